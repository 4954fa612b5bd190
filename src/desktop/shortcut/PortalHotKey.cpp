/*
 * Drives the portal's global shortcut through asynchronous D-Bus calls. The constructor registers
 * the application and then reads the interface's version to learn whether the portal offers it.
 * Each grab records the wanted combination and bumps attempt_. proceed() opens a session only when
 * the portal is offered, a shortcut is wanted, and no earlier session is open or awaiting an
 * answer. A session's answer either lists the shortcut, which is then followed, or leads to
 * BindShortcuts. Every answer checks attempt_, so one from an earlier grab is dropped or its
 * session closed.
 */
#include "desktop/shortcut/PortalHotKey.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

#include "desktop/shortcut/PortalRequest.h"
#include "desktop/shortcut/XdgTrigger.h"

namespace corvaline::desktop {

namespace {

// The desktop entry's base name, by which the portal knows an unsandboxed application.
const QString kApplicationId = QStringLiteral("com.tarvelo.Corvaline");
// Our session's token. KDE's back end names the shortcut's owner after it where the portal
// gives no application id (Debian 12's), and shows that name in its shortcut settings.
const QString kSessionToken = QStringLiteral("corvaline");

}  // namespace

const QString PortalHotKey::kShortcutId = QStringLiteral("show");

PortalHotKey::PortalHotKey(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    // Without a connection the portal counts as missing at once, so every grab returns false and
    // hold() says Unavailable.
    if (!bus_.isConnected()) {
        portal_ = Portal::Missing;
        return;
    }
    // The shortcut list type must be known to Qt D-Bus before CreateSession sends one or an answer
    // is read.
    registerPortalShortcutTypes();
    // First of all, as newer portals ask of applications outside a sandbox; older ones lack
    // the method, which is no fault.
    auto registration = QDBusMessage::createMethodCall(
        portal::kService, portal::kPath, portal::kRegistry, QStringLiteral("Register"));
    registration.setArguments({kApplicationId, QVariantMap()});
    // The watcher is a child of this object, so it goes with it if no reply ever comes.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(registration), this);
    // Whether Register succeeds or fails, the check for the interface follows; its reply is not
    // looked at.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        askWhetherOffered();
    });
}

PortalHotKey::~PortalHotKey() {
    closeSession(session_);
}

void PortalHotKey::askWhetherOffered() {
    auto get = QDBusMessage::createMethodCall(portal::kService, portal::kPath,
                                              QStringLiteral("org.freedesktop.DBus.Properties"),
                                              QStringLiteral("Get"));
    // Any error in the reply, such as an unknown interface or property, is taken as the portal
    // lacking global shortcuts.
    get.setArguments({portal::kGlobalShortcuts, QStringLiteral("version")});
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        offered(!watcher->isError());
    });
}

void PortalHotKey::offered(bool offered) {
    if (!offered) {
        portal_ = Portal::Missing;
        holdChanged();
        return;
    }
    portal_ = Portal::Offered;
    // Signals are subscribed only once the interface is known to exist; both handlers drop
    // messages for sessions other than session_.
    bus_.connect(portal::kService, portal::kPath, portal::kGlobalShortcuts,
                 QStringLiteral("Activated"), this, SLOT(Activated(QDBusMessage)));
    bus_.connect(portal::kService, portal::kPath, portal::kGlobalShortcuts,
                 QStringLiteral("ShortcutsChanged"), this, SLOT(ShortcutsChanged(QDBusMessage)));
    // A grab made while the portal was still being asked left wanted_ and Binding::Asking in
    // place; its session starts here.
    proceed();
}

// Ungrab first: it closes the earlier session and bumps attempt_, so answers to that grab's
// requests are ignored.
bool PortalHotKey::grab(std::uint32_t flags, std::uint16_t code) {
    ungrab();
    // While portal_ is still Asking the grab is accepted and waits for offered().
    if (portal_ == Portal::Missing) {
        return false;
    }
    wanted_ = Wanted{flags, code};
    binding_ = Binding::Asking;
    proceed();
    return true;
}

void PortalHotKey::ungrab() {
    ++attempt_;
    // session_ is cleared before the close goes out, so Activated and ShortcutsChanged for the old
    // session no longer match.
    closeSession(std::exchange(session_, QString()));
    wanted_.reset();
    binding_ = Binding::None;
    trigger_.reset();
}

HotKeyHold PortalHotKey::hold() const {
    // Checked before wanted_, so a portal without the interface reads as Unavailable even with
    // nothing grabbed.
    if (portal_ == Portal::Missing) {
        return HotKeyHold{HotKeyHold::State::Unavailable};
    }
    if (!wanted_) {
        return {};
    }
    switch (binding_) {
        case Binding::Bound:
            return HotKeyHold{HotKeyHold::State::Held,
                              trigger_ ? std::optional(trigger_->toStdString()) : std::nullopt};
        case Binding::Refused:
            return HotKeyHold{HotKeyHold::State::NotHeld};
        case Binding::None:
        case Binding::Asking:
            break;
    }
    // Binding::None does not occur while wanted_ is set, because grab sets Asking; both states
    // read as still asking.
    return HotKeyHold{HotKeyHold::State::Asking};
}

void PortalHotKey::proceed() {
    // pending_ == 0 keeps the fixed session token from being reused while an old session is open
    // or asked for. Example: a second grab before the first answer bumps attempt_ from 1 to 2
    // while pending_ stays 1. The stale answer closes its session, which keeps pending_ at 1. The
    // Close reply brings pending_ to 0, and that proceed() opens the new session.
    if (portal_ == Portal::Offered && wanted_ && binding_ == Binding::Asking &&
        session_.isEmpty() && pending_ == 0) {
        createSession();
    }
}

void PortalHotKey::createSession() {
    const unsigned attempt = attempt_;
    // Decremented in the callback, which PortalRequest runs once, also when the call itself fails;
    // if this object goes first, the child request is never answered.
    ++pending_;
    PortalRequest::send(
        bus_, QStringLiteral("CreateSession"), {},
        {{QStringLiteral("session_handle_token"), kSessionToken},
         {QStringLiteral("shortcuts"), QVariant::fromValue(shortcuts())}},
        [this, attempt](uint response, const QVariantMap& results) {
            --pending_;
            // Read before the attempt check so that a stale answer's session can still be closed.
            const QString session = objectPathIn(results.value(QStringLiteral("session_handle")));
            if (attempt != attempt_) {
                closeSession(session);  // withdrawn meanwhile
                // If the stale answer carried no session, nothing was closed, and this call can
                // start the current grab's session at once.
                proceed();
                return;
            }
            if (response != PortalRequest::kSuccess || session.isEmpty()) {
                refused();
                return;
            }
            session_ = session;
            const auto listed = portalShortcutsIn(results.value(QStringLiteral("shortcuts")));
            // Listed already: following it avoids a BindShortcuts call for a shortcut the desktop
            // already holds.
            if (std::ranges::find(listed, kShortcutId, &PortalShortcut::id) != listed.end()) {
                follow(listed);
            } else {
                bind();
            }
        },
        this);
}

PortalShortcuts PortalHotKey::shortcuts() const {
    QVariantMap properties{{QStringLiteral("description"), tr("Bring Corvaline forward")}};
    // wanted_ is set on both paths here: proceed() checks it, and bind() runs only from the
    // current attempt's answer. Without a preferred trigger the desktop chooses the keys alone.
    if (const auto trigger = xdgTrigger(wanted_->flags, wanted_->code)) {
        properties.insert(QStringLiteral("preferred_trigger"), QString::fromStdString(*trigger));
    }
    return {{kShortcutId, properties}};
}

void PortalHotKey::bind() {
    const unsigned attempt = attempt_;
    // Arguments: the session as an object path, the shortcut list, and an empty parent window;
    // PortalRequest appends the options with the handle token.
    PortalRequest::send(
        bus_, QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts()),
         QString()},
        {},
        [this, attempt](uint response, const QVariantMap& results) {
            if (attempt != attempt_) {
                // Nothing to clean up: the ungrab that bumped attempt_ has closed this session
                // already.
                return;
            }
            if (response != PortalRequest::kSuccess) {
                refused();
                return;
            }
            follow(portalShortcutsIn(results.value(QStringLiteral("shortcuts"))));
        },
        this);
}

// Serves both the bind answer and later ShortcutsChanged signals; each call reports the hold anew,
// even when it has not changed.
void PortalHotKey::follow(const PortalShortcuts& shortcuts) {
    const auto ours = std::ranges::find(shortcuts, kShortcutId, &PortalShortcut::id);
    if (ours == shortcuts.end()) {
        refused();  // the desktop left it out
        return;
    }
    binding_ = Binding::Bound;
    const auto trigger = ours->properties.find(QStringLiteral("trigger_description"));
    // Without "trigger_description" trigger_ is none, and hold() passes no trigger.
    trigger_ =
        trigger == ours->properties.end() ? std::nullopt : std::optional(trigger->toString());
    holdChanged();
}

void PortalHotKey::refused() {
    binding_ = Binding::Refused;
    trigger_.reset();
    holdChanged();
}

void PortalHotKey::closeSession(const QString& session) {
    if (session.isEmpty()) {
        return;
    }
    // The close counts as pending, so the next CreateSession with the same token waits for the old
    // session to be gone.
    ++pending_;
    auto* watcher = new QDBusPendingCallWatcher(
        bus_.asyncCall(QDBusMessage::createMethodCall(portal::kService, session, portal::kSession,
                                                      QStringLiteral("Close"))),
        this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        // Success or error alike ends the wait, and the next session may start.
        --pending_;
        proceed();
    });
}

void PortalHotKey::Activated(const QDBusMessage& message) {
    const auto arguments = message.arguments();
    // Arguments are the session handle, then the shortcut id; presses count only while a session
    // is held, and only for our id.
    if (arguments.size() >= 2 && !session_.isEmpty() && objectPathIn(arguments[0]) == session_ &&
        arguments[1].toString() == kShortcutId) {
        pressed();
    }
}

void PortalHotKey::ShortcutsChanged(const QDBusMessage& message) {
    const auto arguments = message.arguments();
    if (arguments.size() >= 2 && !session_.isEmpty() && objectPathIn(arguments[0]) == session_) {
        // The changed list replaces the hold; if the desktop dropped our shortcut, follow() marks
        // it refused.
        follow(portalShortcutsIn(arguments[1]));
    }
}

}  // namespace corvaline::desktop
