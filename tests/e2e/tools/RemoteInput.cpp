// corvaline-remote-input: a person's input through mutter's remote-desktop service, for the
// end-to-end tests.
//
//   corvaline-remote-input BUS-ADDRESS
//
// Opens a remote-desktop session on the bus and keeps it for as long as it runs (mutter ends
// the session when its bus client goes). Reads commands, one a line, and answers each with
// "ok" or "error TEXT":
//   motion DX DY   moves the pointer by DX, DY
//   key KEYSYM     presses and releases the key (an X keysym in decimal)
//   press KEYSYM   presses the key and holds it down
//   release KEYSYM releases a key held down
// Ends at the end of its input. One thread.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <iostream>
#include <sstream>
#include <string>

namespace {

const QString kService = QStringLiteral("org.gnome.Mutter.RemoteDesktop");

// The reply to a call, or an error message when the call failed.
QDBusMessage call(QDBusConnection& bus, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments = {}) {
    auto message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, 10000);
}

bool answer(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ReplyMessage) {
        std::cout << "ok" << std::endl;
        return true;
    }
    std::cout << "error " << reply.errorMessage().toStdString() << std::endl;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: corvaline-remote-input BUS-ADDRESS\n";
        return 2;
    }
    QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromUtf8(argv[1]), QStringLiteral("remote-input"));
    const auto created = call(bus, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), kService,
                              QStringLiteral("CreateSession"));
    if (created.type() != QDBusMessage::ReplyMessage) {
        answer(created);
        return 1;
    }
    const QString session = created.arguments().constFirst().value<QDBusObjectPath>().path();
    const QString interface = kService + QStringLiteral(".Session");
    if (!answer(call(bus, session, interface, QStringLiteral("Start")))) {
        return 1;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        if (verb == "motion") {
            double dx = 0;
            double dy = 0;
            words >> dx >> dy;
            answer(call(bus, session, interface, QStringLiteral("NotifyPointerMotionRelative"),
                        {dx, dy}));
        } else if (verb == "key" || verb == "press" || verb == "release") {
            uint keysym = 0;
            words >> keysym;
            const auto method = QStringLiteral("NotifyKeyboardKeysym");
            const bool down = verb != "release";
            if (answer(call(bus, session, interface, method, {keysym, down})) && verb == "key") {
                call(bus, session, interface, method, {keysym, false});
            }
        } else {
            std::cout << "error unknown command" << std::endl;
        }
    }
    call(bus, session, interface, QStringLiteral("Stop"));
    return 0;
}
