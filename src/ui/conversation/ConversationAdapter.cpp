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
        if (!unsent::holdsTheKeys(*window_)) {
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
    // Over the window being written in, the person would finish the sentence blind: while
    // they write elsewhere the window stays below (or minimised) and asks for attention.
    void deminiaturize() override {
        if (window_ && !personTypesElsewhere()) {
            attention().restoreWithoutKeys(*window_);
        }
    }
    void raiseToLevel(long) override {
        if (window_ && !personTypesElsewhere()) {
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
            window_->hooks_.askForAttention(*window_);  // held back: it cannot ask for itself
        }
    }
    bool personTypesElsewhere() const override { return window_ && writesElsewhere(*window_); }

    Conversation* window() const { return window_; }

  private:
    // Whether the person types, or has a message not yet sent, in another window.
    static bool writesElsewhere(const Conversation& window) {
        return typingOutside(window, window.hooks_).count() > 0 || unsent::inputOutside(window);
    }

    // Where a window that appears may be given the keyboard whatever it asks (sway and KWin
    // focus every new window), it waits while the person writes in another window, until
    // that message is sent and they have not typed there for a while, or they have left it,
    // however long they pause in it; and until they have stopped typing anywhere else.
    // Elsewhere it opens below the window the person writes in, not over it.
    static void showWhenNotTyping(QPointer<Conversation> window) {
        if (!window || window->isVisible()) {
            return;
        }
        bool below = false;
        if (!attention().appearingTakesKeys()) {
            below = writesElsewhere(*window);
        } else if (auto* input = unsent::inputOutside(*window)) {
            unsent::whenSentOrLeft(*input, *window, [window] { showWhenNotTyping(window); });
            return;
        } else if (const auto typing = typingOutside(*window, window->hooks_); typing.count() > 0) {
            QTimer::singleShot(typing, window, [window] { showWhenNotTyping(window); });
            return;
        }
        desktop::WindowAttention::showWithoutKeys(*window, &QWidget::show);
        if (below) {
            window->lower();
        }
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
