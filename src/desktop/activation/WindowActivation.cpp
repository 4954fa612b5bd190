/*
 * Runs the subclass's activation, then always clears the launcher's token from the environment, so
 * programs started later inherit none.
 */
#include "desktop/activation/WindowActivation.h"

#include <QWidget>

#include "desktop/activation/ActivationToken.h"

namespace corvaline::desktop {

void WindowActivation::activate(QWidget& window, const ActivationToken& token) {
    activateWith(window, token);
    ActivationToken::clearEnvironment();
}

void WindowActivation::activateWith(QWidget& window, const ActivationToken&) {
    window.activateWindow();
}

}  // namespace corvaline::desktop
