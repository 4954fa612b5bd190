/*
 * Keeps a URL, a hover flag and whether a left press began on the text. Mouse moves and leaving
 * the widget switch the hover look. A left press and release both inside trackingRect open the URL
 * through the opener, and FocusLabel's activated signal opens it too.
 */
#include "ui/controls/LinkLabel.h"

#include <QDesktopServices>
#include <QMouseEvent>

namespace corvaline::ui {

LinkLabel::LinkLabel(QWidget* parent)
    : FocusLabel(parent), openUrl_([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
    // Mouse tracking delivers moves with no button held, so the hover look follows the pointer
    // without a press.
    setMouseTracking(true);
    applyLook();
    connect(this, &FocusLabel::activated, this, [this] {
        if (!url_.isEmpty() && openUrl_) {
            openUrl_(url_);
        }
    });
}

void LinkLabel::setUrl(const QUrl& url) {
    url_ = url;
    setToolTip(url.toString());
    setReachable(!url.isEmpty());
    applyLook();
}

QRect LinkLabel::trackingRect() const {
    const QFontMetrics metrics(font());
    // Example: text 100 pixels wide in a 200-pixel label gives w = 106 and a rectangle starting at
    // x = 47.
    const int w = metrics.horizontalAdvance(text()) + 6;
    if (width() > w) {
        return QRect((width() - w) / 2, 0, w, metrics.height());
    }
    return rect();
}

void LinkLabel::applyLook() {
    QPalette look = palette();
    const QColor colour = hovered_ ? QColor(Qt::red) : palette().color(QPalette::Link);
    look.setColor(QPalette::WindowText, colour);
    setPalette(look);
    QFont face = font();
    face.setUnderline(hovered_);
    setFont(face);
}

void LinkLabel::setHovered(bool hovered) {
    if (hovered == hovered_) {
        return;
    }
    hovered_ = hovered;
    setCursor(hovered ? Qt::PointingHandCursor : Qt::ArrowCursor);
    applyLook();
}

void LinkLabel::mouseMoveEvent(QMouseEvent* event) {
    setHovered(trackingRect().contains(event->position().toPoint()));
    FocusLabel::mouseMoveEvent(event);
}

void LinkLabel::leaveEvent(QEvent* event) {
    setHovered(false);
    FocusLabel::leaveEvent(event);
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
    if (url_.isEmpty() || event->button() != Qt::LeftButton) {
        FocusLabel::mousePressEvent(event);
        return;
    }
    pressedInside_ = trackingRect().contains(event->position().toPoint());
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    // The press flag is cleared on every release, so a later release without a fresh press inside
    // never opens the link.
    const bool pressedInside = std::exchange(pressedInside_, false);
    if (url_.isEmpty() || event->button() != Qt::LeftButton) {
        FocusLabel::mouseReleaseEvent(event);
        return;
    }
    if (pressedInside && trackingRect().contains(event->position().toPoint()) && openUrl_) {
        openUrl_(url_);
    }
}

}  // namespace corvaline::ui
