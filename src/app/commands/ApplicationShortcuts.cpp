#include "app/commands/ApplicationShortcuts.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QWindow>

namespace corvaline::app {
namespace {

QList<QAction*> applicationWide(const QList<QAction*>& actions) {
    QList<QAction*> found;
    for (QAction* action : actions) {
        if (auto* menu = action->menu()) {
            found += applicationWide(menu->actions());
        } else if (action->shortcutContext() == Qt::ApplicationShortcut) {
            found.append(action);
        }
    }
    return found;
}

QWidget* widgetOf(const QWindow* window) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() == window) {
            return widget;
        }
    }
    return nullptr;
}

}  // namespace

ApplicationShortcuts::ApplicationShortcuts(QMenuBar& menus, QObject* parent)
    : QObject(parent), menus_(&menus) {
    connect(qApp, &QGuiApplication::focusWindowChanged, this,
            &ApplicationShortcuts::windowActivated);
}

void ApplicationShortcuts::windowActivated(QWindow* window) {
    // Qt lets an application-wide shortcut act while one window it belongs to is shown and
    // not held by a modal dialog. The main window's menu bar is one; the active window is
    // lent the commands too, and only while it is active, so that a modal dialog over it (or
    // over the main window) leaves none of them free.
    QWidget* active = window ? widgetOf(window) : nullptr;
    if (active == borrower_) {
        return;
    }
    lend(borrower_, false);
    borrower_ = nullptr;
    const bool takes = active && menus_ && active != menus_->window() &&
                       (active->windowType() == Qt::Window || active->windowType() == Qt::Dialog) &&
                       active->windowModality() == Qt::NonModal;
    if (takes) {
        borrower_ = active;
        lend(active, true);
    }
}

void ApplicationShortcuts::lend(QWidget* window, bool lent) {
    if (!window || !menus_) {
        return;
    }
    for (QAction* action : applicationWide(menus_->actions())) {
        if (lent) {
            window->addAction(action);
        } else {
            window->removeAction(action);
        }
    }
}

}  // namespace corvaline::app
