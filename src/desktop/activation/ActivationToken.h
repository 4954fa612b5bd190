#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace corvaline::desktop {

// What a launcher gives a program it starts so that the window the program brings up may take
// the focus: XDG_ACTIVATION_TOKEN (Wayland, xdg-activation) or DESKTOP_STARTUP_ID (X11
// startup notification). A start with --show hands its token to the running copy, which brings
// its window forward with it. Any thread; the environment functions on the main thread only.
struct ActivationToken {
    QByteArray xdgActivationToken;
    QByteArray desktopStartupId;

    // The launcher's token of this start, read before Qt starts (on X11 Qt takes the startup
    // id out of the environment for the program's first window).
    static ActivationToken fromEnvironment();
    // Takes both variables out of the environment: once the first window has used them,
    // programs started later (a file opened, a link) must not inherit them.
    static void clearEnvironment();

    bool isEmpty() const { return xdgActivationToken.isEmpty() && desktopStartupId.isEmpty(); }
    // One word (no spaces or line ends) to send to the running copy, empty for no token.
    QByteArray encoded() const;
    // The token of encoded(); what does not read as one is no token.
    static ActivationToken decoded(QByteArrayView word);

    friend bool operator==(const ActivationToken&, const ActivationToken&) = default;
};

}  // namespace corvaline::desktop
