#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>

#include "desktop/shortcut/HotKeyGrab.h"
#include "desktop/shortcut/PortalShortcuts.h"

class QDBusMessage;

namespace corvaline::desktop {

// The global shortcut through the desktop portal (org.freedesktop.portal.GlobalShortcuts),
// for Wayland sessions: one session with one shortcut that the desktop binds to keys of its
// choosing, the stored combination being only the preferred trigger. Each grab opens a new
// session and binds the shortcut in it; ungrab closes the session, which drops the binding.
// The session's token is the same at every start, as KDE's back end keeps the keys under it
// (a new name each start finds the keys held by the last one's and gets none), so one
// session is open or asked for at a time. The shortcut is offered already with the session,
// where KDE's back end takes it; one that the session's answer lists is bound without asking
// again (there that would open the desktop's shortcut settings at each start). The hold
// follows the desktop's answers and its later changes. Where the portal lacks the interface,
// nothing is held and the hold says the session offers none.
// GUI thread.
class PortalHotKey : public QObject, public HotKeyGrab {
    Q_OBJECT
  public:
    // The id of our one shortcut in the portal's lists.
    static const QString kShortcutId;

    // Registers the application with the portal (where it asks for that) and asks whether it
    // offers global shortcuts; the answer comes later.
    explicit PortalHotKey(QDBusConnection bus, QObject* parent = nullptr);
    ~PortalHotKey() override;

    // Asks the desktop for the shortcut; false only once the portal is known to lack it.
    bool grab(std::uint32_t flags, std::uint16_t code) override;
    void ungrab() override;
    // The desktop settles conflicts itself.
    bool isTaken(std::uint32_t, std::uint16_t) override { return false; }
    HotKeyHold hold() const override;

  private slots:
    void Activated(const QDBusMessage& message);
    void ShortcutsChanged(const QDBusMessage& message);

  private:
    enum class Portal { Asking, Offered, Missing };
    enum class Binding { None, Asking, Bound, Refused };
    struct Wanted {
        std::uint32_t flags;
        std::uint16_t code;
    };

    void askWhetherOffered();
    void offered(bool offered);
    // Asks for a session once one is wanted and the last one has been answered and closed.
    void proceed();
    void createSession();
    PortalShortcuts shortcuts() const;
    void bind();
    void follow(const PortalShortcuts& shortcuts);
    void refused();
    void closeSession(const QString& session);

    QDBusConnection bus_;
    Portal portal_ = Portal::Asking;
    Binding binding_ = Binding::None;
    std::optional<Wanted> wanted_;
    QString session_;
    // Sessions asked for or closed whose answer has not come: the next waits for them.
    int pending_ = 0;
    // The desktop's text for the keys it assigned; none when it gives no text.
    std::optional<QString> trigger_;
    // Answers to requests of an earlier grab are stale.
    unsigned attempt_ = 0;
};

}  // namespace corvaline::desktop
