#include "desktop/activation/WaylandWindowActivation.h"

#include <QWidget>
#include <QtGlobal>

#include "desktop/activation/ActivationToken.h"

namespace corvaline::desktop {

void WaylandWindowActivation::activateWith(QWidget& window, const ActivationToken& token) {
    if (!token.xdgActivationToken.isEmpty()) {
        // Qt's Wayland client activates with the token it finds here and takes it out again.
        qputenv("XDG_ACTIVATION_TOKEN", token.xdgActivationToken);
    } else if (window.isVisible() && !window.isActiveWindow()) {
        window.hide();
        window.show();
    }
    window.activateWindow();
}

}  // namespace corvaline::desktop
