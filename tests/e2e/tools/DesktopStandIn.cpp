// corvaline-desktop-stand-in: a small stand-in for a desktop service on a bus, for the
// end-to-end tests of how the program follows its session.
//
//   corvaline-desktop-stand-in ROLE BUS-ADDRESS
//
// ROLE is one of
//   tray     the StatusNotifier watcher of a panel with its host (org.kde.StatusNotifierWatcher);
//            prints "item SERVICE" when an icon registers
//   foreign-tray  a watcher that answers that a host is registered but describes no watcher
//            interface, so Qt's tray does not use it; prints "described" when asked for its
//            description
//   session  GNOME's session manager (org.gnome.SessionManager); prints "registered APP-ID",
//            "response OK" for each answer (1 or 0) and "unregistered"; reads "query" and "end"
//            (the session asks whether it may end, and ends)
//   logind   logind's manager (org.freedesktop.login1); prints "inhibit WHAT MODE" when a lock is
//            taken and "released" when its last holder lets it go; reads "shutdown"
// It prints "ready" once it owns its name, and ends at the end of its input. One thread.
#include <fcntl.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <iostream>
#include <string>

namespace {

void say(const std::string& line) {
    std::cout << line << std::endl;
}

class StandIn : public QDBusVirtualObject {
  public:
    StandIn(QString role, QDBusConnection bus) : role_(std::move(role)), bus_(std::move(bus)) {}

    bool tray() const { return role_.endsWith(QLatin1String("tray")); }

    QString service() const {
        if (tray())
            return QStringLiteral("org.kde.StatusNotifierWatcher");
        if (role_ == QLatin1String("session"))
            return QStringLiteral("org.gnome.SessionManager");
        return QStringLiteral("org.freedesktop.login1");
    }
    QString path() const {
        if (tray())
            return QStringLiteral("/StatusNotifierWatcher");
        if (role_ == QLatin1String("session"))
            return QStringLiteral("/org/gnome/SessionManager");
        return QStringLiteral("/org/freedesktop/login1");
    }

    // Qt asks for the watcher's description before it reads its properties.
    QString introspect(const QString&) const override {
        if (role_ == QLatin1String("foreign-tray")) {
            say("described");
        }
        if (role_ != QLatin1String("tray")) {
            return {};
        }
        return QStringLiteral(
            "<interface name=\"org.kde.StatusNotifierWatcher\">"
            "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" "
            "direction=\"in\"/></method>"
            "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" "
            "direction=\"in\"/></method>"
            "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
            "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
            "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
            "<signal name=\"StatusNotifierItemRegistered\"><arg type=\"s\"/></signal>"
            "<signal name=\"StatusNotifierItemUnregistered\"><arg type=\"s\"/></signal>"
            "<signal name=\"StatusNotifierHostRegistered\"/>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        const QVariantList in = message.arguments();
        QVariantList out;
        if (member == QLatin1String("Get") || member == QLatin1String("GetAll")) {
            const QVariant registered = QVariant::fromValue(QDBusVariant(true));
            out << (member == QLatin1String("Get")
                        ? registered
                        : QVariant::fromValue(
                              QVariantMap{{QStringLiteral("IsStatusNotifierHostRegistered"), true},
                                          {QStringLiteral("ProtocolVersion"), 0}}));
        } else if (member == QLatin1String("RegisterStatusNotifierItem")) {
            const QString item = in.value(0).toString();
            say("item " +
                (item.startsWith(QLatin1Char('/')) ? message.service() : item).toStdString());
        } else if (member == QLatin1String("RegisterClient")) {
            say("registered " + in.value(0).toString().toStdString());
            out << QVariant::fromValue(QDBusObjectPath(clientPath()));
        } else if (member == QLatin1String("UnregisterClient")) {
            say("unregistered");
        } else if (member == QLatin1String("EndSessionResponse")) {
            say(std::string("response ") + (in.value(0).toBool() ? "1" : "0"));
        } else if (member == QLatin1String("Inhibit")) {
            out << QVariant::fromValue(QDBusUnixFileDescriptor(takeLock(in)));
            ::close(lockEnd_);  // the reply keeps a copy for the caller
            lockEnd_ = -1;
        } else if (member != QLatin1String("RegisterStatusNotifierHost")) {
            return false;
        }
        connection.send(message.createReply(out));
        return true;
    }

    void command(const std::string& line) {
        if (line == "query" || line == "end") {
            auto signal = QDBusMessage::createSignal(
                clientPath(), QStringLiteral("org.gnome.SessionManager.ClientPrivate"),
                line == "query" ? QStringLiteral("QueryEndSession") : QStringLiteral("EndSession"));
            signal << 0u;
            bus_.send(signal);
        } else if (line == "shutdown") {
            auto signal =
                QDBusMessage::createSignal(path(), QStringLiteral("org.freedesktop.login1.Manager"),
                                           QStringLiteral("PrepareForShutdown"));
            signal << true;
            bus_.send(signal);
        }
    }

  private:
    QString clientPath() const { return QStringLiteral("/org/gnome/SessionManager/Client1"); }

    // A pipe as logind's lock: the caller holds the write end, and when the last copy of it
    // closes the read end here hears the end of the file.
    int takeLock(const QVariantList& in) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            return -1;
        }
        say("inhibit " + in.value(0).toString().toStdString() + " " +
            in.value(3).toString().toStdString());
        auto* released = new QSocketNotifier(ends[0], QSocketNotifier::Read);
        QObject::connect(released, &QSocketNotifier::activated, [released, fd = ends[0]] {
            char byte;
            if (::read(fd, &byte, 1) <= 0) {
                say("released");
                released->deleteLater();
                ::close(fd);
            }
        });
        lockEnd_ = ends[1];
        return ends[1];
    }

    QString role_;
    QDBusConnection bus_;
    int lockEnd_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QString role = argc == 3 ? QString::fromUtf8(argv[1]) : QString();
    if (role != QLatin1String("tray") && role != QLatin1String("foreign-tray") &&
        role != QLatin1String("session") && role != QLatin1String("logind")) {
        std::cerr << "usage: corvaline-desktop-stand-in tray|foreign-tray|session|logind "
                     "BUS-ADDRESS\n";
        return 2;
    }
    QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromUtf8(argv[2]), QStringLiteral("stand-in"));
    StandIn standIn(role, bus);
    if (!bus.registerVirtualObject(standIn.path(), &standIn, QDBusConnection::SubPath) ||
        !bus.registerService(standIn.service())) {
        std::cerr << "cannot own " << standIn.service().toStdString() << ": "
                  << bus.lastError().message().toStdString() << "\n";
        return 1;
    }
    say("ready");
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[256];
        const auto count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(chunk, static_cast<std::size_t>(count));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            standIn.command(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
    });
    return QCoreApplication::exec();
}
