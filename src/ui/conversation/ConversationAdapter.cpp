// What the core holds of a conversation window: a weak pointer to it, so that the window may
// close (and be deleted) while the model still holds the adapter.
#include <QApplication>
#include <QTimer>

#include "desktop/Desktop.h"
#include "desktop/attention/WindowAttention.h"
#include "ui/conversation/Conversation.h"
#include "ui/conversation/UnsentInput.h"

namespace corvaline::ui {

namespace {

std::chrono::milliseconds typingOutside(const Conversation& window,
                                        const ConversationHooks& hooks) {
    return hooks.keys ? hooks.keys->typingOutside(&window) : std::chrono::milliseconds::zero();
}

// Whether the active window is this window or a dialog of its own.
bool holdsTheKeys(const QWidget& window) {
    for (const QWidget* active = QApplication::activeWindow(); active;
         active = active->parentWidget()) {
        if (active == &window) {
            return true;
        }
    }
    return false;
}

desktop::WindowAttention& attention() {
    return desktop::Desktop::session().attention();
}

}  // namespace

class Conversation::Adapter : public ConversationWindow {
  public:
    explicit Adapter(Conversation* window) : window_(window) {}

    void makeKeyAndFront() override {
        if (!window_) {
            return;
        }
        window_->isMinimized() ? window_->showNormal() : window_->show();
        window_->raise();
        // While a dialog of its own has the keys (the file chooser whose files are being
        // sent), they come back to the window when the dialog closes. Asking for them now
        // would only have sway mark the window urgent, as a request while another has them.
        if (!holdsTheKeys(*window_)) {
            window_->activateWindow();
        }
    }
    bool isVisible() const override { return window_ && window_->isVisible(); }
    bool isMiniaturized() const override { return window_ && attention().minimised(*window_); }
    bool isKeyWindow() const override { return window_ && window_->isActiveWindow(); }
    bool isMainWindow() const override { return isKeyWindow(); }
    void showWindow() override {
        if (window_) {
            showWhenNotTyping(window_);
        }
    }
    void deminiaturize() override {
        if (window_) {
            attention().restoreWithoutKeys(*window_);
        }
    }
    void raiseToLevel(long) override {
        if (window_) {
            attention().raiseWithoutKeys(*window_);
        }
    }
    void requestAttention() override {
        if (!window_) {
            return;
        }
        if (window_->isVisible()) {
            attention().request(*window_);
        } else if (window_->hooks_.askForAttention) {
            window_->hooks_.askForAttention();  // held back: it cannot ask for itself
        }
    }
    bool personTypesElsewhere() const override {
        return window_ && (typingOutside(*window_, window_->hooks_).count() > 0 ||
                           unsent::inputOutside(*window_));
    }

    Conversation* window() const { return window_; }

  private:
    // Where a window that appears may be given the keyboard whatever it asks (sway and KWin
    // focus every new window), it waits while the person writes in another window, until
    // that message is sent or the person has left it, however long they pause in it; and
    // until they have stopped typing anywhere else.
    static void showWhenNotTyping(QPointer<Conversation> window) {
        if (!window || window->isVisible()) {
            return;
        }
        if (attention().appearingTakesKeys()) {
            if (auto* input = unsent::inputOutside(*window)) {
                unsent::whenSentOrLeft(*input, *window, [window] { showWhenNotTyping(window); });
                return;
            }
            const auto typing = typingOutside(*window, window->hooks_);
            if (typing.count() > 0) {
                QTimer::singleShot(typing, window, [window] { showWhenNotTyping(window); });
                return;
            }
        }
        desktop::WindowAttention::showWithoutKeys(*window, &QWidget::show);
    }

    QPointer<Conversation> window_;
};

std::shared_ptr<ConversationWindow> Conversation::adapter() {
    auto made = adapter_.lock();
    if (!made) {
        made = std::make_shared<Adapter>(this);
        adapter_ = made;
    }
    return made;
}

Conversation* Conversation::from(const std::shared_ptr<ConversationWindow>& window) {
    const auto* adapter = dynamic_cast<const Adapter*>(window.get());
    return adapter ? adapter->window() : nullptr;
}

}  // namespace corvaline::ui
