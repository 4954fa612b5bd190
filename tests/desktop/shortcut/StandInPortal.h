#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QList>
#include <QStringList>
#include <map>

#include "desktop/shortcut/PortalShortcuts.h"

namespace corvaline::testing {

// The desktop portal as the documentation describes it, on a private bus: the host registry,
// and GlobalShortcuts (CreateSession, BindShortcuts, ListShortcuts, the sessions' Close, the
// signals Activated and ShortcutsChanged), each request answered through Request.Response on
// the path its handle token names. Like a portal without the registry (Debian 12's) or without
// the shortcuts it can leave both out. Like the real front end it refuses a session whose
// handle is in use. Like KDE's back end it can take the shortcuts offered with a new session
// and keep their keys under the session's token, across sessions. It records what it is
// asked. GUI thread.
class StandInPortal : public QDBusVirtualObject {
  public:
    struct Offers {
        bool globalShortcuts = true;
        bool registry = true;
        // The answer to BindShortcuts: 0 granted, 1 cancelled by the person, 2 other.
        uint bindResponse = 0;
        // KDE's: the session binds the shortcuts it is offered, each keeping the keys it was
        // given last under the session's token; BindShortcuts binds nothing.
        bool bindsAtCreation = false;
    };

    StandInPortal(QDBusConnection bus, Offers offers);
    ~StandInPortal() override;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

    // Answers wait until released (a desktop slow to answer), in order.
    void holdAnswers() { holding_ = true; }
    void releaseAnswers();

    // The desktop's side: a press of the keys, and the person choosing other keys.
    void activate(const QString& session, const QString& id);
    void reassign(const QString& session, const QString& id, const QString& trigger);

    // The methods called, in order ("Register", "CreateSession", ...).
    QStringList calls;
    QString registeredId;
    // The open sessions and what each binds: the shortcuts as asked for, and as answered.
    std::map<QString, desktop::PortalShortcuts> asked;
    std::map<QString, desktop::PortalShortcuts> bound;

  private:
    void answer(const QDBusMessage& call, const QVariantMap& options, uint response,
                const QVariantMap& results);
    void createSession(const QDBusMessage& call);
    // The shortcuts as the desktop answers them; where it keeps keys, the ones kept.
    desktop::PortalShortcuts assign(const QString& session, const desktop::PortalShortcuts& wanted);

    QDBusConnection bus_;
    Offers offers_;
    bool holding_ = false;
    QList<QDBusMessage> held_;
    // The keys given to each shortcut, by session token and id.
    std::map<std::pair<QString, QString>, QVariant> kept_;
};

}  // namespace corvaline::testing
