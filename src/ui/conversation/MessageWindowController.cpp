#include "ui/conversation/MessageWindowController.h"

#include <QApplication>
#include <QSplitter>
#include <QVBoxLayout>

#include "core/model/defaults/DefaultsKeys.h"
#include "desktop/Desktop.h"
#include "platform/defaults/UserDefaults.h"
#include "ui/format/ScreenPoints.h"

namespace corvaline::ui {

MessageWindowController::MessageWindowController(QWidget* parent)
    : QWidget(parent, Qt::Window), split_(new QSplitter(Qt::Horizontal, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split_);
    readFont();
    fontSize_ = UserDefaults::standard().observe(defaults::kFontSize, [this] {
        readFont();
        fontUpdated();
    });
}

void MessageWindowController::readFont() {
    textFont_ = QApplication::font();
    const auto size = UserDefaults::standard().integerForKey(defaults::kFontSize);
    if (size > 0) {
        textFont_ = withScreenPoints(textFont_, int(size));
    }
}

QWidget* MessageWindowController::rightPane() const {
    return split_->count() > 0 ? split_->widget(split_->count() - 1) : nullptr;
}

void MessageWindowController::toggleRightPane(bool atOnce) {
    QWidget* pane = rightPane();
    if (!pane) {
        return;
    }
    // Where the compositor arranges the windows, the window keeps its size: a tiling one keeps
    // it in its tile and would show a narrower window in the middle of it.
    const bool sizesItself = desktop::Desktop::session().placesWindows();
    if (!pane->isHidden()) {
        // A window not yet on screen has not laid its panes out: the pane's own wish counts.
        rightWidth_ = pane->isVisible() ? pane->width() : pane->sizeHint().width();
        const int narrower = width() - rightWidth_ - split_->handleWidth();
        pane->hide();
        if (!atOnce && sizesItself) {
            resize(std::max(narrower, minimumSizeHint().width()), height());
        }
        return;
    }
    // The divider comes back with the pane: the window widens by both, as it narrowed.
    const int left = split_->width();
    pane->show();
    if (sizesItself) {
        resize(width() + rightWidth_ + split_->handleWidth(), height());
        split_->setSizes({left, rightWidth_});
    } else {
        split_->setSizes({std::max(0, left - rightWidth_ - split_->handleWidth()), rightWidth_});
    }
}

}  // namespace corvaline::ui
