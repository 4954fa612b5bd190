/*
 * The status line under the shortcut field. setState picks the text and an information or warning
 * sign for each state. It hides the whole widget when the text is empty. It emits availableChanged
 * only when the state moves into or out of Unavailable. The size hints report the height that the
 * layout's height-for-width gives at the present width, so a window sized from hints grows to show
 * every wrapped line.
 */
#include "ui/settings/HotKeyNote.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QStyle>

namespace corvaline::ui {

HotKeyNote::HotKeyNote(QWidget* parent)
    : QWidget(parent), sign_(new QLabel(this)), text_(new QLabel(this)) {
    setObjectName(QStringLiteral("shortcutNote"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    text_->setObjectName(QStringLiteral("shortcutNoteText"));
    text_->setTextFormat(Qt::PlainText);  // the desktop names the keys
    text_->setWordWrap(true);
    // The command is there to be copied into the desktop's settings.
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(sign_, 0, Qt::AlignTop);
    layout->addWidget(text_, 1);
    hide();
}

void HotKeyNote::setState(State state, const QString& trigger) {
    // Read before state_ changes. The first state is Quiet, so a first move to Unavailable emits
    // false.
    const bool wasAvailable = state_ != State::Unavailable;
    state_ = state;
    QString text;
    QStyle::StandardPixmap sign = QStyle::SP_MessageBoxInformation;
    switch (state) {
        case State::Quiet:
            break;
        case State::Asking:
            text = tr("Waiting for the desktop to confirm the shortcut\u2026");
            break;
        case State::Assigned:
            text = tr("Keys the desktop assigned: %1").arg(trigger);
            break;
        case State::NoKeys:
            text =
                tr("The desktop assigned no keys to this shortcut; choose them in its "
                   "keyboard settings.");
            break;
        case State::NotHeld:
            text =
                tr("This shortcut is not active: another program or the desktop holds these "
                   "keys.");
            sign = QStyle::SP_MessageBoxWarning;
            break;
        case State::Unavailable:
            text =
                tr("This desktop does not let applications set a global shortcut. To bring "
                   "Corvaline forward with keys, add a shortcut in the desktop's keyboard "
                   "settings that runs the command: corvaline --show");
            break;
    }
    text_->setText(text);
    // The sign is scaled to one text line's height.
    const int h = text_->fontMetrics().height();
    sign_->setPixmap(style()->standardIcon(sign).pixmap(h, h));
    // Quiet is the only state with no text, so it is the only one that hides the note.
    setVisible(!text.isEmpty());
    // The visibility or the number of lines may have changed, so the layout is asked to recompute.
    updateGeometry();  // other lines
    // Example: Asking to NotHeld emits nothing; Quiet to Unavailable emits false; Unavailable to
    // Assigned emits true.
    if (wasAvailable != (state != State::Unavailable)) {
        emit availableChanged(!wasAvailable);
    }
}

QString HotKeyNote::text() const {
    return text_->text();
}

QSize HotKeyNote::sizeHint() const {
    // Before the first layout the width is not the section's yet.
    const int width = std::max(this->width(), text_->fontMetrics().averageCharWidth() * 40);
    return {0, layout()->heightForWidth(width)};
}

QSize HotKeyNote::minimumSizeHint() const {
    return sizeHint();
}

void HotKeyNote::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A change of height alone does not change the wrapping, so only a new width asks for new
    // hints.
    if (event->size().width() != event->oldSize().width()) {
        updateGeometry();  // another width, another number of lines
    }
}

}  // namespace corvaline::ui
