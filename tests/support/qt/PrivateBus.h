#pragma once

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <cstring>

namespace corvaline::testing {

// A D-Bus daemon of the test's own, listening on a socket in a temporary folder, so that no
// real desktop service is reached: it starts none of the machine's services on demand (a
// portal installed there would answer in place of the test's stand-in). It ends with the
// object, its connections first. The address is empty when dbus-daemon is missing or did not
// start. GUI thread.
class PrivateBus {
  public:
    PrivateBus() {
        QFile config(folder_.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly) ||
            config.write(kConfig) != qint64(std::strlen(kConfig))) {
            return;
        }
        config.close();
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments({QStringLiteral("--config-file=") + config.fileName(),
                              QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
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
    // A session bus as dbus-daemon's own configuration makes it, less the service folders.
    static constexpr const char* kConfig =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>\n"
        "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";

    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

}  // namespace corvaline::testing
