/*
 * Builds icons from the program's SVG resources: status pictures looked up by name, the bare
 * application icon, and the application icon with a status badge in its lower right corner. Badged
 * icons are painted at six fixed sizes and kept in the global pixmap cache under a key made of the
 * status and the size, so later requests for the same status reuse those drawings.
 */
#include "ui/icons/StatusIcons.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

#include "core/model/entities/User.h"

namespace corvaline::ui {
namespace {

QString resource(const std::string& name) {
    return QStringLiteral(":/icons/%1.svg").arg(QString::fromStdString(name));
}

}  // namespace

QIcon statusIcon(const std::string& name) {
    const QString path = resource(name);
    // A name with no resource behind it falls back to the Offline picture.
    return QIcon(QFile::exists(path) ? path : resource("Offline"));
}

QIcon applicationIcon() {
    return QIcon(resource("AppIcon"));
}

QIcon applicationIconWithStatus(const std::string& statusName) {
    const QIcon base = applicationIcon();
    const QIcon badge = statusIcon(statusName);
    QIcon result;
    for (const int size : {16, 22, 32, 48, 64, 128}) {
        // Drawn once for each status and size, whatever number of windows show it: every
        // conversation window carries one, and each status change asks again.
        const QString key = QStringLiteral("corvaline-status-%1-%2")
                                .arg(QString::fromStdString(statusName))
                                .arg(size);
        QPixmap picture;
        if (QPixmapCache::find(key, &picture)) {
            result.addPixmap(picture);
            continue;
        }
        picture = QPixmap(size, size);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        base.paint(&painter, picture.rect());
        // The badge is half the icon but at least 9 pixels: at 16 it is 9x9 at (7,7), and at 128
        // it is 64x64 at (64,64).
        const int badgeSize = std::max(size / 2, 9);
        badge.paint(&painter, QRect(size - badgeSize, size - badgeSize, badgeSize, badgeSize));
        painter.end();
        // The cache may drop entries, and a dropped size is simply painted again on the next
        // request.
        QPixmapCache::insert(key, picture);
        result.addPixmap(picture);
    }
    return result;
}

QIcon dockIcon(const User& user) {
    return applicationIconWithStatus(user.icon());
}

QIcon dockIcon(const Chat& /*chat*/) {
    // Every chat gets the same group badge, and the chat itself is not read.
    return applicationIconWithStatus("Group");
}

}  // namespace corvaline::ui
