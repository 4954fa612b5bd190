#include "ui/placement/WindowPlacement.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "desktop/Desktop.h"

namespace corvaline::ui {
namespace {

qint64 surface(const QRect& rect) {
    return rect.isEmpty() ? 0 : qint64(rect.width()) * rect.height();
}

// Asked of the platform each time: the widget's own copy is only renewed when it moves.
QMargins marginsOf(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

bool decorated(const QWidget& window) {
    return window.isWindow() && window.windowType() != Qt::ToolTip &&
           window.windowType() != Qt::Popup &&
           !window.windowFlags().testFlag(Qt::FramelessWindowHint);
}

QList<QRect> availableAreas() {
    QList<QRect> areas;
    for (const auto* screen : QGuiApplication::screens()) {
        areas.append(screen->availableGeometry());
    }
    return areas;
}

// Where new windows open and where those go that no screen shows.
QRect homeArea() {
    const QWidget* active = QApplication::activeWindow();
    const auto* screen = active ? active->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// A new window opens centred; not exactly over another window that opened there.
QRect newFrame(const QWidget& window, QRect outer, const QMargins& margins) {
    outer.moveCenter(homeArea().center());
    const int step = std::max(margins.top(), 24);
    const auto windows = QApplication::topLevelWidgets();
    for (qsizetype tries = 0; tries < windows.size(); ++tries) {
        const QPoint contents = outer.marginsRemoved(margins).topLeft();
        const bool covers = std::any_of(windows.begin(), windows.end(), [&](const QWidget* other) {
            return other != &window && other->isVisible() && decorated(*other) &&
                   other->geometry().topLeft() == contents;
        });
        if (!covers) {
            break;
        }
        outer.translate(step, step);
    }
    return outer;
}

// Places a window as it is shown; and once more when it is first drawn, when the window manager
// has framed it with decorations nobody knew before (the application's first window).
class OnScreenKeeper : public QObject {
  public:
    explicit OnScreenKeeper(QWidget& window) : QObject(&window) { window.installEventFilter(this); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto& window = *static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && !event->spontaneous()) {
            placedWith_ = decorationMargins(window);
            drawn_ = false;
            placeWindow(window);
        } else if (event->type() == QEvent::Paint && !drawn_) {
            drawn_ = true;
            if (decorationMargins(window) != placedWith_) {
                QPointer<QWidget> later(&window);
                QMetaObject::invokeMethod(
                    this,
                    [later] {
                        if (later) {
                            placeWindow(*later);
                        }
                    },
                    Qt::QueuedConnection);
            }
        }
        return false;
    }

  private:
    QMargins placedWith_;
    bool drawn_ = true;
};

}  // namespace

QRect fittedFrame(const QRect& frame, const QList<QRect>& areas, const QRect& home) {
    const QRect* shows = nullptr;
    for (const auto& area : areas) {
        if (surface(area.intersected(frame)) > (shows ? surface(shows->intersected(frame)) : 0)) {
            shows = &area;
        }
    }
    const QRect area = shows ? *shows : home;
    if (area.isEmpty()) {
        return frame;  // no screen at all: nothing to fit into
    }
    QRect fitted(frame.topLeft(), frame.size().boundedTo(area.size()));
    if (!shows) {
        fitted.moveCenter(area.center());
    }
    fitted.moveLeft(std::clamp(fitted.left(), area.left(), area.right() - fitted.width() + 1));
    fitted.moveTop(std::clamp(fitted.top(), area.top(), area.bottom() - fitted.height() + 1));
    return fitted;
}

bool canPlaceWindows() {
    return desktop::Desktop::session().placesWindows();
}

QMargins decorationMargins(const QWidget& window) {
    if (!decorated(window)) {
        return {};
    }
    if (window.testAttribute(Qt::WA_WState_Created)) {
        if (const QMargins own = marginsOf(window); !own.isNull()) {
            return own;
        }
    }
    for (const auto* other : QApplication::topLevelWidgets()) {
        if (other != &window && other->isVisible() && decorated(*other)) {
            if (const QMargins theirs = marginsOf(*other); !theirs.isNull()) {
                return theirs;
            }
        }
    }
    return {};
}

void placeWindow(QWidget& window, const std::optional<QRect>& wanted) {
    if (!wanted && (window.isMaximized() || window.isFullScreen())) {
        return;  // the window manager fits those to the screen
    }
    const QMargins margins = decorationMargins(window);
    const QRect contents = wanted.value_or(window.geometry());
    if (!canPlaceWindows()) {
        // The size alone, fitted to the screen the compositor shows the window on.
        const auto* screen = window.screen();
        const QRect area = screen ? screen->availableGeometry() : homeArea();
        const QSize room = area.marginsRemoved(margins).size();
        window.resize(area.isEmpty() ? contents.size() : contents.size().boundedTo(room));
        return;
    }
    QRect outer = contents.marginsAdded(margins);
    const bool isNew = !wanted && !window.testAttribute(Qt::WA_Moved);
    if (isNew) {
        outer = newFrame(window, outer, margins);
    }
    const QRect fitted = fittedFrame(outer, availableAreas(), homeArea()).marginsRemoved(margins);
    if (isNew || fitted != window.geometry()) {
        window.setGeometry(fitted);  // placed: from now on it stays where it is put
    }
}

void keepOnScreen(QWidget& window) {
    new OnScreenKeeper(window);
}

}  // namespace corvaline::ui
