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

}  // namespace

TextViewForSending* inputOutside(const QWidget& window) {
    QWidget* active = QApplication::activeWindow();
    if (!active || active == &window) {
        return nullptr;
    }
    auto* input = active->findChild<TextViewForSending*>();
    return input && !input->document()->isEmpty() ? input : nullptr;
}

void whenSentOrLeft(TextViewForSending& input, QWidget& waiting, std::function<void()> then) {
    if (waiting.findChild<QObject*>(kWaitName, Qt::FindDirectChildrenOnly)) {
        return;
    }
    auto* wait = new QObject(&waiting);
    wait->setObjectName(kWaitName);
    const QPointer<TextViewForSending> watched(&input);
    const QPointer<QWidget> window(input.window());
    // Looked at once the event that may end the wait is over: the active window is then the
    // new one.
    auto done = std::make_shared<bool>(false);
    auto look = [wait, watched, window, done, then = std::move(then)] {
        QTimer::singleShot(0, wait, [wait, watched, window, done, then] {
            const bool left = !watched || QApplication::activeWindow() != window;
            if (*done || (!left && !watched->document()->isEmpty())) {
                return;
            }
            *done = true;
            wait->setObjectName({});  // the window may wait again from now on
            wait->deleteLater();
            then();
        });
    };
    QObject::connect(&input, &QTextEdit::textChanged, wait, look);
    QObject::connect(&input, &QObject::destroyed, wait, look);
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, wait, look);
}

}  // namespace corvaline::ui::unsent
