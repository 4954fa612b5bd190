#pragma once

// A window's frame kept in the user defaults, so that the window reopens where it was:
//
//   frame_ = new SavedFrame(*this);  // a child of the window
//   frame_->setName(key);             // restored now, saved from now on
//
// A move or a resize is saved once it has settled (a drag is one save, not one per step), and
// at once when the window hides or the application quits. The value is "x y width height" of
// the window's contents, followed by " maximized" while it is maximised (the numbers are then
// those of its last frame before). On Wayland, where clients learn nothing of their place,
// only the size changes and the place saved on X11 is kept.

#include <QObject>
#include <QRect>
#include <optional>
#include <string>

#include "platform/runloop/Executor.h"

class QWidget;

namespace corvaline::ui {

// GUI thread (the main queue's), like the window.
class SavedFrame : public QObject {
    Q_OBJECT
  public:
    explicit SavedFrame(QWidget& window);
    ~SavedFrame() override;

    // From now on the frame is saved under `name` (empty: not saved); a frame saved under it
    // before is given to the window, inside a screen that shows it.
    void setName(std::string name);
    const std::string& name() const { return name_; }

    // What is saved under `name`: the contents' geometry and whether it was maximised.
    struct Frame {
        QRect geometry;
        bool maximized = false;
    };
    static std::optional<Frame> read(const std::string& name);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void changed();
    void save();
    void saveIfPending();

    QWidget& window_;
    std::string name_;
    TimerHandle settle_;
};

}  // namespace corvaline::ui
