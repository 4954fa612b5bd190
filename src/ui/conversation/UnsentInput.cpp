#include "ui/conversation/UnsentInput.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <memory>

#include "ui/conversation/TextViewForSending.h"

namespace corvaline::ui::unsent {

namespace {

// The name of the object through which a window waits; it goes with the window.
constexpr char kWaitName[] = "corvaline-waits-for-unsent-text";

// The window that owns `window`: itself, or the window a dialog of it belongs to.
QWidget* owner(QWidget* window) {
    QWidget* parent = window->parentWidget();
    return parent ? parent->window() : nullptr;
}

// The message input of `window` itself, not of a window it owns.
TextViewForSending* ownInput(const QWidget& window) {
    for (auto* input : window.findChildren<TextViewForSending*>()) {
        if (input->window() == &window) {
            return input;
        }
    }
    return nullptr;
}

}  // namespace

bool holdsTheKeys(const QWidget& window) {
    for (QWidget* active = QApplication::activeWindow(); active; active = owner(active)) {
        if (active == &window) {
            return true;
        }
    }
    return false;
}

TextViewForSending* inputOutside(const QWidget& window) {
    for (QWidget* active = QApplication::activeWindow(); active; active = owner(active)) {
        if (active == &window) {
            return nullptr;
        }
        if (auto* input = ownInput(*active)) {
            return input->document()->isEmpty() ? nullptr : input;
        }
    }
    return nullptr;
}

void whenSentOrLeft(TextViewForSending& input, QWidget& waiting, std::function<void()> then,
                    std::chrono::milliseconds quiet) {
    if (waiting.findChild<QObject*>(kWaitName, Qt::FindDirectChildrenOnly)) {
        return;
    }
    auto* wait = new QObject(&waiting);
    wait->setObjectName(kWaitName);
    auto* sent = new QTimer(wait);
    sent->setSingleShot(true);
    sent->setInterval(quiet);
    const QPointer<TextViewForSending> watched(&input);
    const QPointer<QWidget> window(input.window());
    auto done = std::make_shared<bool>(false);
    auto end = [wait, done, then = std::move(then)] {
        if (*done) {
            return;
        }
        *done = true;
        wait->setObjectName({});  // the window may wait again from now on
        wait->deleteLater();
        then();
    };
    QObject::connect(sent, &QTimer::timeout, wait, end);
    // Looked at once the event that may end the wait is over: the active window is then the
    // new one.
    auto look = [wait, sent, watched, window, done, end] {
        QTimer::singleShot(0, wait, [sent, watched, window, done, end] {
            if (*done) {
                return;
            }
            if (!watched || !window || !holdsTheKeys(*window)) {
                end();
            } else if (!watched->document()->isEmpty()) {
                sent->stop();  // writing again
            } else if (!sent->isActive()) {
                sent->start();
            }
        });
    };
    QObject::connect(&input, &QTextEdit::textChanged, wait, look);
    QObject::connect(&input, &QObject::destroyed, wait, look);
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, wait, look);
}

}  // namespace corvaline::ui::unsent
