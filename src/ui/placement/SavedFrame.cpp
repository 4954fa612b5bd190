/*
 * Keeps one window's frame in the user defaults under a key. An event filter turns moves, resizes
 * and state changes into a save delayed on the main queue, and each further change pushes that
 * save back. Hiding, quitting and a new name flush a pending save at once. setName restores what
 * was saved under the new key, and read parses the stored text for both paths.
 */
#include "ui/placement/SavedFrame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <sstream>

#include "core/model/services/CoreServices.h"
#include "platform/defaults/UserDefaults.h"
#include "ui/placement/WindowPlacement.h"

namespace corvaline::ui {
namespace {

// How long a frame has to stay put before it is saved.
constexpr Duration kFrameSettles{0.5};

constexpr std::string_view kMaximized = "maximized";

}  // namespace

SavedFrame::SavedFrame(QWidget& window) : QObject(&window), window_(window) {
    window_.installEventFilter(this);
    // Quitting closes no window: a frame that has not settled yet is saved then.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &SavedFrame::saveIfPending);
}

SavedFrame::~SavedFrame() {
    settle_.cancel();
}

// Example: "10 20 640 480 maximized" gives the rectangle at (10, 20) sized 640×480, maximised. A
// missing number, or a width or height of 0 or less, gives nothing. Any fifth word other than
// kMaximized reads as not maximised.
std::optional<SavedFrame::Frame> SavedFrame::read(const std::string& name) {
    std::istringstream numbers(UserDefaults::standard().stringForKey(name));
    int x = 0, y = 0, width = 0, height = 0;
    if (!(numbers >> x >> y >> width >> height) || width <= 0 || height <= 0) {
        return std::nullopt;
    }
    std::string state;
    numbers >> state;
    return Frame{QRect(x, y, width, height), state == kMaximized};
}

void SavedFrame::setName(std::string name) {
    saveIfPending();  // under the name it was moved under
    name_ = std::move(name);
    if (name_.empty()) {
        return;
    }
    if (const auto saved = read(name_)) {
        placeWindow(window_, saved->geometry);
        if (saved->maximized) {
            // The state is added after placing, so the saved rectangle stays the normal frame to
            // return to.
            window_.setWindowState(window_.windowState() | Qt::WindowMaximized);
        }
    }
}

bool SavedFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::WindowStateChange:
                changed();
                break;
            case QEvent::Hide:
                saveIfPending();  // the frame is still the one the person saw
                break;
            default:
                break;
        }
    }
    // Always false, so the window still gets every event.
    return false;
}

void SavedFrame::changed() {
    if (name_.empty() || !window_.isVisible()) {
        return;
    }
    // A drag sends many moves. Each one pushes the pending save another half second back, so the
    // save fires once, 0.5 s after the last step.
    if (settle_) {
        settle_.reschedule(kFrameSettles);
        return;
    }
    auto* main = CoreServices::shared().mainQueue;
    // Without a main queue there is nothing to wait on, so each change is written at once.
    if (!main) {
        save();
        return;
    }
    // The timer can outlive this object; the QPointer turns a late callback into nothing.
    QPointer<SavedFrame> self(this);
    settle_ = main->postAfter(kFrameSettles, [self] {
        if (self) {
            self->save();
        }
    });
}

void SavedFrame::saveIfPending() {
    // Only a change waiting to be written is flushed; a hide with nothing pending writes nothing.
    if (settle_.isScheduled()) {
        save();
    }
}

void SavedFrame::save() {
    settle_.cancel();
    // While the window is minimised nothing is written, and the frame saved before stays.
    if (name_.empty() || window_.isMinimized()) {
        return;
    }
    const bool maximized = window_.isMaximized() || window_.isFullScreen();
    const auto before = read(name_);
    // Maximised, the frame to come back to is the one before; on Wayland the place is unknown.
    QRect frame = window_.geometry();
    if (maximized) {
        frame = before ? before->geometry : window_.normalGeometry();
    } else if (!canPlaceWindows()) {
        frame.moveTopLeft(before ? before->geometry.topLeft() : QPoint());
    }
    if (frame.isEmpty()) {
        return;
    }
    std::ostringstream numbers;
    numbers << frame.x() << ' ' << frame.y() << ' ' << frame.width() << ' ' << frame.height();
    if (maximized) {
        numbers << ' ' << kMaximized;
    }
    UserDefaults::standard().setString(name_, numbers.str());
}

}  // namespace corvaline::ui
