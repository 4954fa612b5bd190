#pragma once

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace corvaline::testing {

// A D-Bus daemon of the test's own, listening on a socket in a temporary folder, so that no
// real desktop service is reached; it ends with the object, its connections first. The address
// is empty when dbus-daemon is missing or did not start. GUI thread.
class PrivateBus {
  public:
    PrivateBus() {
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                              QStringLiteral("--print-address=1"),
                              QStringLiteral("--address=unix:path=") + folder_.filePath("bus")});
        daemon_.start();
        if (!daemon_.waitForStarted(5000)) {
            return;
        }
        const QDeadlineTimer deadline(5000);
        while (!daemon_.canReadLine() && !deadline.hasExpired() &&
               daemon_.state() == QProcess::Running) {
            daemon_.waitForReadyRead(100);
        }
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        for (const QString& name : names_) {
            QDBusConnection::disconnectFromBus(name);
        }
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) {
            daemon_.kill();
            daemon_.waitForFinished(5000);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const QString& address() const { return address_; }
    // A connection of its own, under a name this bus has not given out yet.
    QDBusConnection connect(const QString& name) {
        const QString unique =
            QStringLiteral("private-bus-%1-%2").arg(reinterpret_cast<quintptr>(this)).arg(name);
        names_.append(unique);
        return QDBusConnection::connectToBus(address_, unique);
    }

  private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

}  // namespace corvaline::testing
