#include "ui/conversation/KeyPressWatch.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace corvaline::ui {

KeyPressWatch::KeyPressWatch() {
    qApp->installEventFilter(this);
}

std::chrono::milliseconds KeyPressWatch::typingOutside(const QWidget* window) const {
    if (!since_.isValid() || !window_ || window_ == window) {
        return std::chrono::milliseconds::zero();
    }
    const std::chrono::milliseconds left = kTyping - std::chrono::milliseconds(since_.elapsed());
    return std::max(left, std::chrono::milliseconds::zero());
}

bool KeyPressWatch::eventFilter(QObject* watched, QEvent* event) {
    // Only keys from the keyboard: a key event that a widget sends on is no new press.
    if (event->type() == QEvent::KeyPress && event->spontaneous() && watched->isWidgetType()) {
        window_ = static_cast<QWidget*>(watched)->window();
        since_.start();
    }
    return false;
}

}  // namespace corvaline::ui
