/*
 * Plays the desktop portal on a private bus for tests. handleMessage routes each call by path,
 * interface and member, and records its name in calls. It answers portal requests through answer,
 * which replies with a request path and then emits Request.Response, or holds that signal after
 * holdAnswers until releaseAnswers sends the held ones in order. Sessions stay in asked and bound,
 * keyed by session path, from CreateSession until Close. kept_ stores keys by session token and
 * shortcut id, so with bindsAtCreation a new session with the same token gets the keys given
 * before.
 */
#include "desktop/shortcut/StandInPortal.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace corvaline::testing {

namespace {

using desktop::PortalShortcuts;
namespace portal = desktop::portal;

// The sender's unique name without its first character, with dots turned to underscores, as used
// in request and session paths; for example ":1.42" becomes "1_42".
QString senderElement(const QDBusMessage& message) {
    QString sender = message.service().mid(1);
    return sender.replace(QLatin1Char('.'), QLatin1Char('_'));
}

// qdbus_cast unpacks the a{sv} options whether the variant holds a QDBusArgument or an already
// demarshalled map.
QVariantMap optionsIn(const QVariant& value) {
    return qdbus_cast<QVariantMap>(value);
}

}  // namespace

StandInPortal::StandInPortal(QDBusConnection bus, Offers offers)
    : bus_(std::move(bus)), offers_(offers) {
    // Done before the object is registered, so no call carrying these types reaches handleMessage
    // first.
    desktop::registerPortalShortcutTypes();
    // SubPath lets this one object also receive calls on the session paths below kPath, which the
    // Close branch depends on.
    bus_.registerVirtualObject(portal::kPath, this, QDBusConnection::SubPath);
    bus_.registerService(portal::kService);
}

StandInPortal::~StandInPortal() {
    bus_.unregisterService(portal::kService);
    // UnregisterTree removes kPath together with every path under it.
    bus_.unregisterObject(portal::kPath, QDBusConnection::UnregisterTree);
}

QString StandInPortal::introspect(const QString&) const {
    return {};
}

bool StandInPortal::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
    const QString interface = message.interface();
    const QString member = message.member();
    const QVariantList arguments = message.arguments();
    const bool shortcuts = offers_.globalShortcuts;
    // Close forgets both what the session asked for and what it bound; erase does nothing for a
    // path never created, and the reply is sent either way.
    if (message.path().startsWith(portal::kPath + QStringLiteral("/session/")) &&
        interface == portal::kSession && member == QLatin1String("Close")) {
        calls << member;
        asked.erase(message.path());
        bound.erase(message.path());
        bus_.send(message.createReply());
        return true;
    }
    // Past this point only the portal's own path is served; returning false leaves the call
    // unhandled.
    if (message.path() != portal::kPath) {
        return false;
    }
    // With registry off, Register falls through to the UnknownInterface error below.
    if (interface == portal::kRegistry && offers_.registry && member == QLatin1String("Register")) {
        calls << member;
        registeredId = arguments.value(0).toString();
        bus_.send(message.createReply());
        return true;
    }
    // Only the GlobalShortcuts version property is served, with the value 1; any other Get reaches
    // the UnknownInterface error below.
    if (interface == QLatin1String("org.freedesktop.DBus.Properties") &&
        member == QLatin1String("Get") && shortcuts &&
        arguments.value(0).toString() == portal::kGlobalShortcuts &&
        arguments.value(1).toString() == QLatin1String("version")) {
        calls << member;
        bus_.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
        return true;
    }
    // With globalShortcuts off, every call on that interface is refused the same way as an unknown
    // interface.
    if (interface != portal::kGlobalShortcuts || !shortcuts) {
        bus_.send(message.createErrorReply(QDBusError::UnknownInterface, interface));
        return true;
    }
    // Recorded before dispatch, so unknown GlobalShortcuts methods also appear in calls.
    calls << member;
    if (member == QLatin1String("CreateSession")) {
        createSession(message);
    } else if (member == QLatin1String("BindShortcuts")) {
        // BindShortcuts takes the session handle, the shortcuts, the parent window and the
        // options, which is why the options are read from index 3.
        const QString session = qdbus_cast<QDBusObjectPath>(arguments.value(0)).path();
        const auto wanted = desktop::portalShortcutsIn(arguments.value(1));
        // In this mode nothing new is bound, and the answer lists what CreateSession bound;
        // bound[session] inserts an empty entry for a session it does not know.
        if (offers_.bindsAtCreation) {
            // KDE's opens its shortcut settings and lists what the session holds.
            answer(message, optionsIn(arguments.value(3)), 0,
                   {{QStringLiteral("shortcuts"), QVariant::fromValue(bound[session])}});
        } else if (offers_.bindResponse == 0 && bound.contains(session)) {
            // A grant binds only on a session that CreateSession opened; an unknown session, or a
            // nonzero bindResponse, gets the else branch with no results.
            asked[session] = wanted;
            bound[session] = assign(session, wanted);
            answer(message, optionsIn(arguments.value(3)), 0,
                   {{QStringLiteral("shortcuts"), QVariant::fromValue(bound[session])}});
        } else {
            answer(message, optionsIn(arguments.value(3)), offers_.bindResponse, {});
        }
    } else if (member == QLatin1String("ListShortcuts")) {
        // For ListShortcuts the options come second, after the session handle.
        const QString session = qdbus_cast<QDBusObjectPath>(arguments.value(0)).path();
        answer(message, optionsIn(arguments.value(1)), 0,
               {{QStringLiteral("shortcuts"), QVariant::fromValue(bound[session])}});
    } else {
        bus_.send(message.createErrorReply(QDBusError::UnknownMethod, member));
    }
    return true;
}

void StandInPortal::createSession(const QDBusMessage& call) {
    // CreateSession's only argument is its options map.
    const QVariantMap options = optionsIn(call.arguments().value(0));
    // Builds kPath/session/SENDER/TOKEN; a missing session_handle_token leaves the last element
    // empty.
    const QString session = portal::kPath + QStringLiteral("/session/") + senderElement(call) +
                            QLatin1Char('/') +
                            options.value(QStringLiteral("session_handle_token")).toString();
    // A second CreateSession with the same sender and token is refused until the first one is
    // closed.
    if (asked.contains(session)) {
        bus_.send(call.createErrorReply(QDBusError::Failed, QStringLiteral("session in use")));
        return;
    }
    // operator[] opens empty entries, which marks the session as in use and lets BindShortcuts
    // grant on it.
    asked[session];
    bound[session];
    QVariantMap results{{QStringLiteral("session_handle"), session}};
    if (offers_.bindsAtCreation) {
        asked[session] = desktop::portalShortcutsIn(options.value(QStringLiteral("shortcuts")));
        bound[session] = assign(session, asked[session]);
        results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(bound[session]));
    }
    answer(call, options, 0, results);
}

// With bindsAtCreation, try_emplace stores the preferred trigger only the first time a token and
// id pair is seen. For example, after reassign sets CTRL+b, a new session with that token still
// gets CTRL+b even if it prefers CTRL+a.
PortalShortcuts StandInPortal::assign(const QString& session, const PortalShortcuts& wanted) {
    const QString token = session.section(QLatin1Char('/'), -1);
    PortalShortcuts answered;
    for (const auto& shortcut : wanted) {
        QVariant trigger = shortcut.properties.value(QStringLiteral("preferred_trigger"));
        if (offers_.bindsAtCreation) {
            trigger = kept_.try_emplace({token, shortcut.id}, trigger).first->second;
        }
        answered.append({shortcut.id,
                         {{QStringLiteral("description"), shortcut.properties.value("description")},
                          {QStringLiteral("trigger_description"), trigger}}});
    }
    return answered;
}

void StandInPortal::answer(const QDBusMessage& call, const QVariantMap& options, uint response,
                           const QVariantMap& results) {
    // Built from the call's handle_token as the portal does, so a caller that subscribed to
    // Response on this path before calling hears the answer.
    const QString request = portal::kPath + QStringLiteral("/request/") + senderElement(call) +
                            QLatin1Char('/') +
                            options.value(QStringLiteral("handle_token")).toString();
    // The reply carrying the request handle always goes out at once; only the Response signal can
    // be held.
    bus_.send(call.createReply(QVariant::fromValue(QDBusObjectPath(request))));
    auto signal = QDBusMessage::createSignal(request, portal::kRequest, QStringLiteral("Response"));
    signal.setArguments({response, results});
    if (holding_) {
        held_.append(signal);
    } else {
        bus_.send(signal);
    }
}

void StandInPortal::releaseAnswers() {
    holding_ = false;
    // std::exchange empties held_ before sending, leaving it ready for a later hold.
    for (const auto& signal : std::exchange(held_, {})) {
        bus_.send(signal);
    }
}

// Emits Activated with a fixed timestamp of 1000 and empty options, without checking that the
// session or id exists.
void StandInPortal::activate(const QString& session, const QString& id) {
    auto signal = QDBusMessage::createSignal(portal::kPath, portal::kGlobalShortcuts,
                                             QStringLiteral("Activated"));
    signal.setArguments(
        {QVariant::fromValue(QDBusObjectPath(session)), id, qulonglong(1000), QVariantMap()});
    bus_.send(signal);
}

void StandInPortal::reassign(const QString& session, const QString& id, const QString& trigger) {
    // operator[] opens an empty entry for an unknown session; in that case only kept_ and the
    // signal carry the change.
    for (auto& shortcut : bound[session]) {
        if (shortcut.id == id) {
            shortcut.properties.insert(QStringLiteral("trigger_description"), trigger);
        }
    }
    // Stored under the token as well, so a later session with this token starts from the new
    // trigger when bindsAtCreation is on.
    kept_[{session.section(QLatin1Char('/'), -1), id}] = trigger;
    auto signal = QDBusMessage::createSignal(portal::kPath, portal::kGlobalShortcuts,
                                             QStringLiteral("ShortcutsChanged"));
    signal.setArguments(
        {QVariant::fromValue(QDBusObjectPath(session)), QVariant::fromValue(bound[session])});
    bus_.send(signal);
}

}  // namespace corvaline::testing
