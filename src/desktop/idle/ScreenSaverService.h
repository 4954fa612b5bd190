#pragma once

class QDBusConnection;

namespace corvaline::desktop {

// Whether a screen saver on the session bus tells when it runs (the notices the core follows
// for "Away while the screen saver runs"). GUI thread.
bool screenSaverServiceRuns(const QDBusConnection& bus);

}  // namespace corvaline::desktop
