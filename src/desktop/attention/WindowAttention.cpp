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

}  // namespace corvaline::desktop
