#include "ui/controls/FilesAndFoldersChooser.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QUrl>
#include <algorithm>

namespace corvaline::ui {

FilesAndFoldersChooser::FilesAndFoldersChooser(QWidget* parent, const QString& caption,
                                               const QString& folder, const QString& acceptLabel)
    : QFileDialog(parent, caption, folder), acceptLabel_(acceptLabel) {
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFiles);
    setLabelText(QFileDialog::Accept, acceptLabel_);
    // The list and the detail view share one selection; "listView" is the dialog's own name.
    list_ = findChild<QListView*>(QStringLiteral("listView"));
    // With a folder chosen the dialog names its button "Open", which here would be a lie: the
    // label is put back after each of the dialog's own updates, which run first.
    name_ = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name_) {
        connect(name_, &QLineEdit::textChanged, this, &FilesAndFoldersChooser::keepAcceptLabel);
    }
    if (list_ && list_->selectionModel()) {
        connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
            showChosenNames();
            keepAcceptLabel();
        });
    }
    connect(this, &QFileDialog::currentChanged, this, &FilesAndFoldersChooser::keepAcceptLabel);
    connect(this, &QFileDialog::directoryEntered, this, [this] {
        // The names written for the rows chosen in the folder left would be looked for in
        // this one.
        if (name_ && !written_.isEmpty() && name_->text() == written_) {
            name_->clear();
        }
        keepAcceptLabel();
    });
}

void FilesAndFoldersChooser::showChosenNames() {
    // The dialog writes only the files it would take into the name field: folders are taken
    // here too, and a field left empty would say nothing is chosen.
    if (!name_ || name_->hasFocus()) {
        return;
    }
    QStringList names;
    for (const auto& row : shownRowsChosen()) {
        names.append(row.data().toString());
    }
    if (names.size() > 1) {
        for (auto& name : names) {
            name = u'"' + name + u'"';
        }
    }
    const QString text = names.join(u' ');
    if (!text.isEmpty() && text != name_->text()) {
        name_->setText(text);
        written_ = text;
    }
}

void FilesAndFoldersChooser::keepAcceptLabel() {
    if (auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
        for (auto* button : buttons->buttons()) {
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) {
                button->setText(acceptLabel_);
            }
        }
    }
}

QModelIndexList FilesAndFoldersChooser::shownRowsChosen() const {
    // With the name field empty the dialog chooses the row of the folder it shows, in the
    // folder above: the person chose nothing.
    QModelIndexList rows;
    if (list_ && list_->selectionModel()) {
        for (const auto& row : list_->selectionModel()->selectedRows()) {
            if (row.parent() == list_->rootIndex()) {
                rows.append(row);
            }
        }
    }
    return rows;
}

void FilesAndFoldersChooser::accept() {
    const bool chosenInList = !shownRowsChosen().isEmpty();
    QStringList chosen = selectedFiles();
    chosen.removeAll(directory().absolutePath());
    const bool allThere = std::all_of(chosen.begin(), chosen.end(),
                                      [](const QString& path) { return QFileInfo::exists(path); });
    // Enter in the name field (the dialog accepts at its returnPressed), not the button.
    const bool byEnter = name_ && sender() == name_;
    const bool folderByEnter =
        byEnter && std::any_of(chosen.begin(), chosen.end(),
                               [](const QString& path) { return QFileInfo(path).isDir(); });
    if (!chosenInList || chosen.isEmpty() || !allThere || folderByEnter) {
        // Typed names and paths, and Enter on a folder: the dialog's own way (a folder opens,
        // a missing file is named).
        QFileDialog::accept();
        return;
    }
    QList<QUrl> urls;
    for (const auto& path : chosen) {
        urls.append(QUrl::fromLocalFile(path));
    }
    if (chosen.size() == 1) {
        emit fileSelected(chosen.front());
        emit urlSelected(urls.front());
    }
    emit filesSelected(chosen);
    emit urlsSelected(urls);
    QDialog::accept();
}

}  // namespace corvaline::ui
