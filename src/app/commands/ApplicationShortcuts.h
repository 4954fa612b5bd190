#pragma once

#include <QObject>
#include <QPointer>

class QMenuBar;
class QWidget;
class QWindow;

namespace corvaline::app {

// One menu bar serves every window: the commands of the main window's menu bar whose
// shortcut context is Qt::ApplicationShortcut (Quit, Settings, History, Mass Message, the
// statuses) answer their keys in whichever window of the program is active, also while the
// main window is hidden in the tray. A modal dialog holds them back as it holds back the
// window under it: they go only to the active window that is neither modal nor a popup.
// GUI thread.
class ApplicationShortcuts : public QObject {
    Q_OBJECT
  public:
    ApplicationShortcuts(QMenuBar& menus, QObject* parent);

  private:
    void windowActivated(QWindow* window);
    void lend(QWidget* window, bool lent);

    QPointer<QMenuBar> menus_;
    // The active window that has the commands now; none when it is the main window.
    QPointer<QWidget> borrower_;
};

}  // namespace corvaline::app
