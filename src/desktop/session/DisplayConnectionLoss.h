#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>

namespace corvaline::desktop {

// Qt's platform plugins end the process on the spot when the connection to the display server
// breaks (the compositor or the X server went away, the usual end of a Wayland session): on
// Wayland with _exit, so that no atexit handler and no destructor runs. Each says so in a warning
// first, on the GUI thread, and that warning is the one moment left to run the program's
// shut-down. One instance per process, while the program runs. GUI thread.
class DisplayConnectionLoss {
  public:
    // `ending` runs once, on the GUI thread, when the connection broke; the process ends soon
    // after it returns.
    explicit DisplayConnectionLoss(std::function<void()> ending);
    ~DisplayConnectionLoss();
    DisplayConnectionLoss(const DisplayConnectionLoss&) = delete;
    DisplayConnectionLoss& operator=(const DisplayConnectionLoss&) = delete;

    // Whether a message is a platform plugin's last words about its display connection.
    static bool isConnectionLoss(QtMsgType type, const QString& message);

  private:
    struct Progress;
    static void onMessage(QtMsgType type, const QMessageLogContext& context,
                          const QString& message);
    // On the GUI thread.
    void runEnding();

    std::function<void()> ending_;
    std::shared_ptr<Progress> progress_;
    QtMessageHandler previous_ = nullptr;
};

}  // namespace corvaline::desktop
