/*
 * Makes a list view choose a row when it gains the focus by any means but a mouse click: an event
 * filter, owned by the view, selects the current row, or else the first row under the view's root.
 * It leaves any existing selection untouched.
 */
#include "ui/controls/FocusChoosesRow.h"

#include <QAbstractItemView>
#include <QFocusEvent>

namespace corvaline::ui {
namespace {

class FocusChoosesRow : public QObject {
  public:
    explicit FocusChoosesRow(QAbstractItemView& view) : QObject(&view), view_(view) {
        view.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn &&
            static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason) {
            choose();
        }
        // The event is passed on unfiltered, so the view still takes the focus as usual.
        return QObject::eventFilter(watched, event);
    }

  private:
    void choose() {
        auto* selection = view_.selectionModel();
        if (!selection || selection->hasSelection() || !view_.model()) {
            return;
        }
        QModelIndex row = view_.currentIndex();
        if (!row.isValid()) {
            row = view_.model()->index(0, 0, view_.rootIndex());
        }
        if (row.isValid()) {
            selection->setCurrentIndex(
                row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
    }

    QAbstractItemView& view_;
};

}  // namespace

void chooseRowOnKeyboardFocus(QAbstractItemView& view) {
    new FocusChoosesRow(view);
}

}  // namespace corvaline::ui
