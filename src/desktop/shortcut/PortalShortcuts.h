#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace corvaline::desktop {

// The desktop portal's names for the global shortcuts.
namespace portal {
inline const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString kGlobalShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
inline const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
inline const QString kSession = QStringLiteral("org.freedesktop.portal.Session");
inline const QString kRegistry = QStringLiteral("org.freedesktop.host.portal.Registry");
}  // namespace portal

// One entry of the portal's shortcut lists, a(sa{sv}): the shortcut's id and its properties
// ("description", "preferred_trigger" when asked; "trigger_description" when answered).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcuts = QList<PortalShortcut>;

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

// Makes the list known to Qt D-Bus; before the first call that sends or reads one. GUI thread.
void registerPortalShortcutTypes();
// The list inside an answer or a signal (as Qt D-Bus hands it over); empty when it is none.
// Any thread.
PortalShortcuts portalShortcutsIn(const QVariant& value);
// An object path that a portal may send as 'o' or as 's'. Any thread.
QString objectPathIn(const QVariant& value);

}  // namespace corvaline::desktop

Q_DECLARE_METATYPE(corvaline::desktop::PortalShortcut)
