#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QTest>

namespace corvaline::testing {

// The rows and the accept button of Qt's own file dialog, as a person clicks them. GUI thread.
class FileDialogRows {
  public:
    explicit FileDialogRows(QFileDialog& dialog)
        : dialog_(dialog),
          list_(dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"))) {}

    QAbstractItemView* list() const { return list_; }
    // The button that ends the dialog with what is chosen.
    QAbstractButton* acceptButton() const {
        auto* buttons = dialog_.findChild<QDialogButtonBox*>();
        for (auto* button : buttons ? buttons->buttons() : QList<QAbstractButton*>{}) {
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) {
                return button;
            }
        }
        return nullptr;
    }

    // The row of the entry of the folder shown; invalid while the entry is not there.
    QModelIndex row(const QString& name) const {
        const auto* model = list_->model();
        for (int r = 0; r < model->rowCount(list_->rootIndex()); ++r) {
            const auto index = model->index(r, 0, list_->rootIndex());
            if (index.data().toString() == name) {
                return index;
            }
        }
        return {};
    }
    // The folder is read on a thread of the dialog's model: waits (at most 10 s) for the entry.
    bool waitFor(const QString& name) const {
        return QTest::qWaitFor([&] { return row(name).isValid(); }, 10000);
    }
    // As clicks do: the view shown (the list or the details, which share one selection) takes
    // the focus.
    void choose(const QStringList& names) const {
        auto* shown = list_->isVisible()
                          ? list_
                          : dialog_.findChild<QAbstractItemView*>(QStringLiteral("treeView"));
        shown->setFocus(Qt::MouseFocusReason);
        for (const auto& name : names) {
            list_->selectionModel()->select(
                row(name), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

  private:
    QFileDialog& dialog_;
    QAbstractItemView* list_;
};

}  // namespace corvaline::testing
