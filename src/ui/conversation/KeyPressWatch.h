#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <chrono>

class QWidget;

namespace corvaline::ui {

// Remembers in which window of the application the person last pressed a key, and when: a
// window that comes up for a message must not take the keyboard from the window being typed
// in. It watches every window once made. GUI thread.
class KeyPressWatch : public QObject {
  public:
    // How long after a key press the person still counts as typing.
    static constexpr std::chrono::milliseconds kTyping{2000};

    KeyPressWatch();

    // How much longer the person counts as typing in a window other than `window`; zero
    // when they do not.
    std::chrono::milliseconds typingOutside(const QWidget* window) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<QWidget> window_;
    QElapsedTimer since_;
};

}  // namespace corvaline::ui
