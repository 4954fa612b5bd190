#include "desktop/attention/WindowAttention.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace corvaline::desktop {

bool WindowAttention::minimised(const QWidget& window) const {
    return window.isMinimized();
}

void WindowAttention::showWithoutKeys(QWidget& window, void (QWidget::*show)()) {
    // Qt reads the attribute when it makes the native window; a window made earlier is asked
    // through its native window's property.
    const char* const property = "_q_showWithoutActivating";
    QWindow* handle = window.windowHandle();
    const QVariant before = handle ? handle->property(property) : QVariant();
    if (handle) {
        handle->setProperty(property, true);
    }
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    (window.*show)();
    window.setAttribute(Qt::WA_ShowWithoutActivating, false);
    if (handle) {
        handle->setProperty(property, before);
    }
}

void WindowAttention::restoreWithoutKeys(QWidget& window) {
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
}

void WindowAttention::raiseWithoutKeys(QWidget& window) {
    window.raise();
}

void WindowAttention::request(QWidget& window) {
    if (window.isVisible()) {
        QApplication::alert(&window);
    }
}

void WindowAttention::withdraw(QWidget& window) {
    if (QWindow* handle = window.windowHandle()) {
        // Qt takes its alert back by itself only when the time it was given runs out; the
        // same step, now. A Qt without it leaves the alert to the person.
        QMetaObject::invokeMethod(handle, "_q_clearAlert");
    }
}

void WindowAttention::afterDialog(QWidget&, std::function<void()> then) {
    then();
}

}  // namespace corvaline::desktop
