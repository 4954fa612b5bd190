#include "desktop/tray/StatusNotifierWatch.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QSystemTrayIcon>

namespace corvaline::desktop {

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
constexpr int kFirstQuestionMilliseconds = 1000;

QDBusMessage hostQuestion() {
    auto call = QDBusMessage::createMethodCall(kWatcher, kWatcherPath,
                                               QStringLiteral("org.freedesktop.DBus.Properties"),
                                               QStringLiteral("Get"));
    call << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
    return call;
}

bool saysHostRegistered(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

// Whether Qt draws its tray icons through the watcher: it decides by the watcher's own
// description, which a watcher that answers the question above may lack. A tray that Qt does
// not use would take a window closed into it out of reach. Asked only once a host is there:
// Qt keeps its first answer.
bool qtUsesTheWatcher() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

}  // namespace

StatusNotifierWatch::StatusNotifierWatch(QDBusConnection bus, QObject* parent)
    : TrayAvailability(parent),
      bus_(std::move(bus)),
      watcher_(
          new QDBusServiceWatcher(kWatcher, bus_, QDBusServiceWatcher::WatchForOwnerChange, this)) {
    // A new owner is a new watcher (a panel restarted): it is asked afresh.
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString& before, const QString& after) {
                ask(!before.isEmpty() && !after.isEmpty());
            });
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
        bus_.connect(kWatcher, kWatcherPath, kWatcher, QLatin1String(signal), this,
                     SLOT(hostsChanged()));
    }
    if (bus_.isConnected()) {
        available_ = saysHostRegistered(
                         bus_.call(hostQuestion(), QDBus::Block, kFirstQuestionMilliseconds)) &&
                     qtUsesTheWatcher();
    }
}

void StatusNotifierWatch::hostsChanged() {
    ask(false);
}

void StatusNotifierWatch::ask(bool replaced) {
    const quint64 question = ++question_;
    if (!bus_.interface() || !bus_.interface()->isServiceRegistered(kWatcher).value()) {
        take(false, false);
        return;
    }
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(hostQuestion()), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, question, replaced](QDBusPendingCallWatcher* answered) {
                answered->deleteLater();
                if (question == question_) {
                    take(saysHostRegistered(answered->reply()), replaced);
                }
            });
}

void StatusNotifierWatch::take(bool available, bool replaced) {
    available = available && qtUsesTheWatcher();
    if (available == available_ && !(available && replaced)) {
        return;
    }
    available_ = available;
    emit availabilityChanged(available);
}

}  // namespace corvaline::desktop
