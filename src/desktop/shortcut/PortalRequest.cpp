/*
 * Sends one GlobalShortcuts call whose result comes later as a Response signal on a request object
 * path. The path is computed from our unique bus name and a fresh handle token, and the signal is
 * subscribed before the call is made. Call errors and Response both pass through answer(), which
 * runs the callback once and schedules the object's deletion.
 */
#include "desktop/shortcut/PortalRequest.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QUuid>

#include "desktop/shortcut/PortalShortcuts.h"

namespace corvaline::desktop {

namespace {

// Where the portal answers a request of ours: our unique bus name without its ':' and with
// '_' for '.', then the token.
QString requestPath(const QDBusConnection& bus, const QString& token) {
    QString sender = bus.baseService();
    // Example: the unique name ":1.42" becomes "1_42", giving ".../request/1_42/<token>".
    sender.remove(0, sender.startsWith(QLatin1Char(':')) ? 1 : 0);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return portal::kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

}  // namespace

QString PortalRequest::token() {
    // Id128 gives the UUID as bare hex digits, with no braces or dashes, so the token stays a
    // valid path element.
    return QStringLiteral("corvaline") + QUuid::createUuid().toString(QUuid::Id128);
}

PortalRequest::PortalRequest(QDBusConnection bus, QString path, Answered answered, QObject* parent)
    : QObject(parent),
      bus_(std::move(bus)),
      path_(std::move(path)),
      answered_(std::move(answered)) {
    bus_.connect(portal::kService, path_, portal::kRequest, QStringLiteral("Response"), this,
                 SLOT(Response(uint, QVariantMap)));
}

void PortalRequest::send(QDBusConnection bus, const QString& method, QVariantList arguments,
                         QVariantMap options, Answered answered, QObject* parent) {
    const QString handle = token();
    options.insert(QStringLiteral("handle_token"), handle);
    // Constructing the request subscribes to Response before the call is sent below, so a fast
    // answer is not missed.
    auto* request = new PortalRequest(bus, requestPath(bus, handle), std::move(answered), parent);
    auto call = QDBusMessage::createMethodCall(portal::kService, portal::kPath,
                                               portal::kGlobalShortcuts, method);
    arguments.append(options);
    call.setArguments(arguments);
    // On success the reply carries only the handle, and the result waits for Response; only a
    // failed call is answered here, as kOther with no results.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), request);
    connect(watcher, &QDBusPendingCallWatcher::finished, request, [request, watcher] {
        watcher->deleteLater();
        if (watcher->isError()) {
            request->answer(kOther, {});
        }
    });
}

void PortalRequest::Response(uint response, const QVariantMap& results) {
    answer(response, results);
}

void PortalRequest::answer(uint response, const QVariantMap& results) {
    if (!answered_) {
        return;  // answered already
    }
    bus_.disconnect(portal::kService, path_, portal::kRequest, QStringLiteral("Response"), this,
                    SLOT(Response(uint, QVariantMap)));
    // answered_ is emptied first, so a second answer (Response after an error, or the reverse)
    // returns early; deleteLater defers deletion, so this object stays valid through the callback.
    const Answered answered = std::exchange(answered_, nullptr);
    deleteLater();
    answered(response, results);
}

}  // namespace corvaline::desktop
