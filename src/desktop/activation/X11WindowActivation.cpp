/*
 * Activates a window on X11 with the launcher's startup id. activateWith sets the id as the
 * window's _NET_STARTUP_ID property and asks the window manager for the focus with the launch time
 * taken from the id. When the id carries no time it falls back to Qt's activation. It then sends
 * the startup-notification remove message and flushes. X11Activation is made for each call from
 * the application's connection and the window, and sends its client messages to the first screen's
 * root. Without a startup id, only Qt's activation runs.
 */
#include "desktop/activation/X11WindowActivation.h"

#include <QByteArray>
#include <QWidget>
#include <algorithm>
#include <cstring>

#include "desktop/activation/ActivationToken.h"
#include "desktop/x11/XcbAtom.h"

namespace corvaline::desktop {
namespace {

// The launch time in a startup id ("..._TIME<number>"); 0 when it carries none.
xcb_timestamp_t launchTime(const QByteArray& startupId) {
    // The last "_TIME" is taken; e.g. "abc_TIME1234" gives at = 3 and mid(8) = "1234", read as
    // 1234, while a tail that is not a number gives 0.
    const auto at = startupId.lastIndexOf("_TIME");
    if (at < 0) {
        return 0;
    }
    bool ok = false;
    const auto time = startupId.mid(at + 5).toUInt(&ok);
    return ok ? time : 0;
}

// A value of a startup-notification message, quoted where it has to be.
QByteArray quoted(const QByteArray& value) {
    // Quotes only when a space, quote or backslash is present; e.g. a"b becomes "a\"b".
    if (!value.contains(' ') && !value.contains('"') && !value.contains('\\')) {
        return value;
    }
    QByteArray text = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') {
            text += '\\';
        }
        text += c;
    }
    return text + '"';
}

class X11Activation {
  public:
    X11Activation(xcb_connection_t* connection, xcb_window_t window)
        : connection_(connection), window_(window) {
        const auto screen = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        root_ = screen.rem > 0 ? screen.data->root : 0;
    }

    void nameLaunch(const QByteArray& startupId) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_,
                            internAtom(connection_, "_NET_STARTUP_ID"),
                            internAtom(connection_, "UTF8_STRING"), 8,
                            static_cast<std::uint32_t>(startupId.size()), startupId.constData());
    }

    // Asks the window manager for the focus as the application (source 1) at `time`.
    void requestFocus(xcb_timestamp_t time) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window_;
        message.type = internAtom(connection_, "_NET_ACTIVE_WINDOW");
        message.data.data32[0] = 1;
        message.data.data32[1] = time;
        sendToRoot(message,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    }

    // The startup-notification "remove" message: the launch is complete.
    void endLaunch(const QByteArray& startupId) {
        QByteArray text = "remove: ID=" + quoted(startupId);
        text.append('\0');  // the message ends with its terminating zero
        const auto begin = internAtom(connection_, "_NET_STARTUP_INFO_BEGIN");
        const auto more = internAtom(connection_, "_NET_STARTUP_INFO");
        // The text, with its terminating zero, goes out in 20-byte pieces, the data size of a
        // format-8 client message; the first piece is typed BEGIN and the rest continue it. E.g.
        // 25 bytes go as 20, then 5 padded with the zeros of message{}.
        for (qsizetype at = 0; at < text.size(); at += 20) {
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 8;
            message.window = window_;
            message.type = at == 0 ? begin : more;
            const auto length = std::min<qsizetype>(20, text.size() - at);
            std::memcpy(message.data.data8, text.constData() + at, std::size_t(length));
            sendToRoot(message, XCB_EVENT_MASK_PROPERTY_CHANGE);
        }
    }

    void flush() { xcb_flush(connection_); }

  private:
    void sendToRoot(const xcb_client_message_event_t& message, std::uint32_t mask) {
        xcb_send_event(connection_, 0, root_, mask, reinterpret_cast<const char*>(&message));
    }

    xcb_connection_t* connection_;
    xcb_window_t window_;
    xcb_window_t root_ = 0;
};

}  // namespace

void X11WindowActivation::activateWith(QWidget& window, const ActivationToken& token) {
    const QByteArray& startupId = token.desktopStartupId;
    if (startupId.isEmpty()) {
        window.activateWindow();
        return;
    }
    X11Activation x11(connection_, static_cast<xcb_window_t>(window.winId()));
    x11.nameLaunch(startupId);
    // An id without a launch time yields 0, which is false here, so Qt's activation is used
    // instead of the window manager request.
    if (const auto time = launchTime(startupId)) {
        x11.requestFocus(time);
    } else {
        window.activateWindow();
    }
    x11.endLaunch(startupId);
    // The property change and the messages stay buffered in the connection until this flush.
    x11.flush();
}

}  // namespace corvaline::desktop
