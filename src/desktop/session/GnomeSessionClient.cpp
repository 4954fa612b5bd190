/*
 * Registers the program as a client of the GNOME session manager and follows the signals sent to
 * that client. registerWith makes a blocking RegisterClient call and keeps the client path from
 * its reply; the constructor connects three signals on that path. A query is answered yes at once.
 * EndSession runs `ending` once, answers and calls `quit`, while Stop only quits. Both mark the
 * client as ended, so the destructor skips the UnregisterClient call it sends otherwise.
 */
#include "desktop/session/GnomeSessionClient.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <utility>

namespace corvaline::desktop {

namespace {

const QString kService = QStringLiteral("org.gnome.SessionManager");
const QString kPath = QStringLiteral("/org/gnome/SessionManager");
const QString kClientInterface = QStringLiteral("org.gnome.SessionManager.ClientPrivate");
// A session manager that does not answer soon must not hold the start back.
constexpr int kCallTimeoutMilliseconds = 2000;

}  // namespace

std::unique_ptr<GnomeSessionClient> GnomeSessionClient::registerWith(QDBusConnection bus,
                                                                     std::function<void()> ending,
                                                                     std::function<void()> quit) {
    // Without a session manager on the bus there is no object, and the caller goes on without one.
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(kService).value()) {
        return nullptr;
    }
    auto call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("RegisterClient"));
    // The session manager names autostarted programs by this id; others register without.
    call << QStringLiteral("com.tarvelo.Corvaline") << qEnvironmentVariable("DESKTOP_AUTOSTART_ID");
    // Blocks for at most two seconds; an error, a timeout or an empty reply gives no object.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return nullptr;
    }
    // The reply's first argument is the object path given to this client, on which its signals
    // arrive.
    const QString path = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    if (path.isEmpty()) {
        return nullptr;
    }
    return std::make_unique<GnomeSessionClient>(Private{}, bus, path, std::move(ending),
                                                std::move(quit));
}

GnomeSessionClient::GnomeSessionClient(Private, QDBusConnection bus, QString clientPath,
                                       std::function<void()> ending, std::function<void()> quit)
    : bus_(std::move(bus)),
      clientPath_(std::move(clientPath)),
      ending_(std::move(ending)),
      quit_(std::move(quit)) {
    // Signals are matched on the client path, so only those meant for this client reach the slots.
    // The slots are named by string, so their signatures must match these.
    bus_.connect(kService, clientPath_, kClientInterface, QStringLiteral("QueryEndSession"), this,
                 SLOT(queryEndSession(uint)));
    bus_.connect(kService, clientPath_, kClientInterface, QStringLiteral("EndSession"), this,
                 SLOT(endSession(uint)));
    bus_.connect(kService, clientPath_, kClientInterface, QStringLiteral("Stop"), this,
                 SLOT(stop()));
}

GnomeSessionClient::~GnomeSessionClient() {
    if (ended_) {
        return;  // the session manager is done with this client
    }
    // A program that quits by itself leaves the session, or the manager counts it as failed.
    auto call = QDBusMessage::createMethodCall(kService, kPath, kService,
                                               QStringLiteral("UnregisterClient"));
    // The manager knows the client by the path it handed out at registration.
    call << QVariant::fromValue(QDBusObjectPath(clientPath_));
    bus_.call(call, QDBus::Block, kCallTimeoutMilliseconds);
}

void GnomeSessionClient::queryEndSession(uint) {
    respond();  // nothing here holds a session's end back
}

void GnomeSessionClient::endSession(uint) {
    // Set first, so that the destructor does not unregister a client the manager is already
    // ending.
    ended_ = true;
    if (ending_) {
        // exchange empties ending_ before calling it, so a repeated EndSession does not run it
        // again.
        std::exchange(ending_, nullptr)();
    }
    // Answers only after the shut-down has run, and only then quits.
    respond();
    quit_();
}

void GnomeSessionClient::stop() {
    // No response is sent here, only the quit.
    ended_ = true;
    quit_();
}

void GnomeSessionClient::respond() {
    auto call = QDBusMessage::createMethodCall(kService, clientPath_, kClientInterface,
                                               QStringLiteral("EndSessionResponse"));
    // true agrees to the end of the session; the empty string is the reason given.
    call << true << QString();
    bus_.call(call, QDBus::Block, kCallTimeoutMilliseconds);
}

}  // namespace corvaline::desktop
