#pragma once

#include <QObject>
#include <QString>
#include <map>
#include <string>

namespace corvaline::ui {

// What the person had written in a conversation with one user but not sent when they closed
// its window, for the window's next opening in this run. GUI thread.
class UnsentDrafts : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // Keeps `text` for the user's next window; an empty text keeps nothing.
    void keep(const std::string& userId, const QString& text);
    // The kept text, which is no longer kept; empty when there was none.
    QString take(const std::string& userId);

  private:
    std::map<std::string, QString> drafts_;
};

}  // namespace corvaline::ui
