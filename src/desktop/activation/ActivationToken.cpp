#include "desktop/activation/ActivationToken.h"

#include <QList>
#include <QtGlobal>

namespace corvaline::desktop {
namespace {

constexpr char kXdgActivationToken[] = "XDG_ACTIVATION_TOKEN";
constexpr char kDesktopStartupId[] = "DESKTOP_STARTUP_ID";

// The two values are percent-encoded and joined by a comma: neither may carry a space or a
// line end through the line of the request.
constexpr char kSeparator = ',';

// Tokens are printable text; one with control characters came from no launcher.
QByteArray printable(QByteArray value) {
    for (const char c : value) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return {};
        }
    }
    return value;
}

}  // namespace

ActivationToken ActivationToken::fromEnvironment() {
    return {qgetenv(kXdgActivationToken), qgetenv(kDesktopStartupId)};
}

void ActivationToken::clearEnvironment() {
    qunsetenv(kXdgActivationToken);
    qunsetenv(kDesktopStartupId);
}

QByteArray ActivationToken::encoded() const {
    if (isEmpty()) {
        return {};
    }
    return xdgActivationToken.toPercentEncoding() + kSeparator +
           desktopStartupId.toPercentEncoding();
}

ActivationToken ActivationToken::decoded(QByteArrayView word) {
    const QList<QByteArray> parts = word.toByteArray().split(kSeparator);
    if (parts.size() != 2) {
        return {};
    }
    return {printable(QByteArray::fromPercentEncoding(parts[0])),
            printable(QByteArray::fromPercentEncoding(parts[1]))};
}

}  // namespace corvaline::desktop
