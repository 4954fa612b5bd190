#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace corvaline::ui {

// The line under the shortcut field that tells whether the shortcut is held: nothing while it
// is held as recorded; the keys the desktop assigned where the desktop chooses them; a caution
// where it is not held; and, where the session lets no application hold one, the command to
// bind in the desktop's own keyboard settings instead. GUI thread.
class HotKeyNote : public QWidget {
    Q_OBJECT
  public:
    enum class State {
        Quiet,        // held as recorded, or not wanted
        Asking,       // the desktop has not answered yet
        Assigned,     // the desktop holds it on the keys it names
        NoKeys,       // the desktop holds it on no keys
        NotHeld,      // refused or lost
        Unavailable,  // no global shortcut in this session
    };

    explicit HotKeyNote(QWidget* parent = nullptr);

    // `trigger` is the desktop's text for the keys (Assigned only).
    void setState(State state, const QString& trigger = {});
    State state() const { return state_; }
    QString text() const;

    // As wide as the section gives it, never wider; as high as its wrapped lines then need
    // (the settings window takes its size from the hints, where a wrapped label's own hint
    // would cut lines off).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

  signals:
    // False while the session offers no global shortcut: recording one is then of no use.
    void availableChanged(bool available);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    State state_ = State::Quiet;
    QLabel* sign_;
    QLabel* text_;
};

}  // namespace corvaline::ui
