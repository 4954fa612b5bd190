#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

namespace corvaline::desktop {

// One call of the portal's global shortcuts that answers later: the answer
// (org.freedesktop.portal.Request.Response on the path that the call's handle token names) is
// subscribed to before the call goes out, so that none is missed, and reaches `answered` once;
// a call that fails is answered as "other". The request deletes itself after the answer; one
// whose parent goes first is never answered. GUI thread.
class PortalRequest : public QObject {
    Q_OBJECT
  public:
    using Answered = std::function<void(uint response, const QVariantMap& results)>;
    // The portal's answers: granted, cancelled by the person, anything else.
    static constexpr uint kSuccess = 0;
    static constexpr uint kOther = 2;

    // Calls `method` with `arguments` followed by `options`, to which the handle token is added.
    static void send(QDBusConnection bus, const QString& method, QVariantList arguments,
                     QVariantMap options, Answered answered, QObject* parent);
    // A token that no other request of this program uses, for handle and session tokens.
    static QString token();

  private slots:
    void Response(uint response, const QVariantMap& results);

  private:
    PortalRequest(QDBusConnection bus, QString path, Answered answered, QObject* parent);
    void answer(uint response, const QVariantMap& results);

    QDBusConnection bus_;
    QString path_;
    Answered answered_;
};

}  // namespace corvaline::desktop
