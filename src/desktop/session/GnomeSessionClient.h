#pragma once

#include <QDBusConnection>
#include <QObject>
#include <functional>
#include <memory>

namespace corvaline::desktop {

// The program as a client of GNOME's session manager (org.gnome.SessionManager), which on
// Wayland has no X11 session management to reach it by: asked whether the session may end, it
// agrees; told that the session ends, it runs the program's shut-down before it answers, so the
// goodbye is out before the session manager goes on; told to stop, it quits. GUI thread.
class GnomeSessionClient : public QObject {
    Q_OBJECT
  public:
    // `ending` runs the program's shut-down, whole, before it returns; `quit` leaves the event
    // loop. None when no GNOME session manager is on the bus or it refuses the client.
    static std::unique_ptr<GnomeSessionClient> registerWith(QDBusConnection bus,
                                                            std::function<void()> ending,
                                                            std::function<void()> quit);
    ~GnomeSessionClient() override;

    struct Private {};
    GnomeSessionClient(Private, QDBusConnection bus, QString clientPath,
                       std::function<void()> ending, std::function<void()> quit);

  private slots:
    void queryEndSession(uint flags);
    void endSession(uint flags);
    void stop();

  private:
    void respond();

    QDBusConnection bus_;
    QString clientPath_;
    std::function<void()> ending_;
    std::function<void()> quit_;
    bool ended_ = false;
};

}  // namespace corvaline::desktop
