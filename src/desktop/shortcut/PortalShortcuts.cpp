/*
 * Marshals the portal's a(sa{sv}) shortcut lists for Qt D-Bus and pulls lists and object paths out
 * of the variants that replies and signals deliver, tolerating forms other than the expected one.
 */
#include "desktop/shortcut/PortalShortcuts.h"

#include <QDBusMetaType>
#include <QDBusObjectPath>

namespace corvaline::desktop {

// Written as a structure of id then properties, matching one (sa{sv}) entry.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

void registerPortalShortcutTypes() {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcuts>();
}

PortalShortcuts portalShortcutsIn(const QVariant& value) {
    // Unregistered or nested arguments arrive still marshalled; they are decoded only when the
    // signature matches, and any other shape yields an empty list.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const auto argument = value.value<QDBusArgument>();
        if (argument.currentSignature() == QLatin1String("a(sa{sv})")) {
            return qdbus_cast<PortalShortcuts>(argument);
        }
        return {};
    }
    // A variant already holding the list is returned as is; any other type yields an empty list.
    return value.value<PortalShortcuts>();
}

QString objectPathIn(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path();
    }
    // A path sent as a plain string passes through unchanged.
    return value.toString();
}

}  // namespace corvaline::desktop
