/*
 * Makes a label act like a button for the keyboard only: Space, Return or Enter emit activated,
 * and a focus frame is drawn round its text. Mouse events are ignored, so they reach the parent
 * widget.
 */
#include "ui/controls/FocusLabel.h"

#include <QKeyEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace corvaline::ui {

FocusLabel::FocusLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setReachable(false);
}

void FocusLabel::setReachable(bool reachable) {
    setFocusPolicy(reachable ? Qt::TabFocus : Qt::NoFocus);
    // A label that becomes unreachable while it has the focus hands the focus on, so the focus
    // never rests where Tab can no longer reach.
    if (!reachable && hasFocus()) {
        focusNextChild();
    }
}

void FocusLabel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Keypad Enter carries KeypadModifier, so it counts as unmodified. Shift+Space,
            // Ctrl+Return and the like fall through to the base handler.
            if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
                emit activated();
                return;
            }
            break;
        default:
            break;
    }
    QWidget::keyPressEvent(event);  // not to the text control
}

void FocusLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!hasFocus() || text().isEmpty()) {
        return;
    }
    QStylePainter painter(this);
    QStyleOptionFocusRect frame;
    frame.initFrom(this);
    const QRect around =
        style()->itemTextRect(fontMetrics(), contentsRect(), int(alignment()), isEnabled(), text());
    // The frame is the text's own rectangle widened by 2 pixels each side, then clipped to the
    // label so it never draws outside it.
    frame.rect = around.adjusted(-2, 0, 2, 0) & rect();
    frame.backgroundColor = palette().color(backgroundRole());
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, frame);
}

void FocusLabel::mousePressEvent(QMouseEvent* event) {
    event->ignore();
}

void FocusLabel::mouseReleaseEvent(QMouseEvent* event) {
    event->ignore();
}

void FocusLabel::mouseMoveEvent(QMouseEvent* event) {
    event->ignore();
}

void FocusLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    event->ignore();
}

void FocusLabel::contextMenuEvent(QContextMenuEvent* event) {
    event->ignore();
}

}  // namespace corvaline::ui
