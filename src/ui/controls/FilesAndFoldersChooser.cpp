#include "ui/controls/FilesAndFoldersChooser.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFileSystemModel>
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
        // A folder opened from the list leaves the name its choosing wrote, which names
        // nothing inside it; a name the person typed stays.
        if (name_ && !shownNames_.isEmpty() && name_->text() == shownNames_) {
            name_->clear();
        }
        keepAcceptLabel();
    });
}

QModelIndexList FilesAndFoldersChooser::chosenRows() const {
    QModelIndexList rows;
    if (!list_ || !list_->selectionModel()) {
        return rows;
    }
    for (const auto& row : list_->selectionModel()->selectedRows()) {
        // Qt's completion of an empty name chooses the folder shown itself (after it was
        // opened from the list, say), which the person did not choose and does not see.
        if (row.parent() == list_->rootIndex()) {
            rows.append(row);
        }
    }
    return rows;
}

void FilesAndFoldersChooser::showChosenNames() {
    // The dialog writes only the files it would take into the name field: folders are taken
    // here too, and a field left empty would say nothing is chosen.
    if (!name_ || name_->hasFocus()) {
        return;
    }
    QStringList names;
    for (const auto& row : chosenRows()) {
        names.append(row.data().toString());
    }
    if (names.size() > 1) {
        for (auto& name : names) {
            name = u'"' + name + u'"';
        }
    }
    const QString text = names.join(u' ');
    if (!text.isEmpty()) {
        shownNames_ = text;
        if (text != name_->text()) {
            name_->setText(text);
        }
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

void FilesAndFoldersChooser::accept() {
    QStringList chosen;
    for (const auto& row : chosenRows()) {
        chosen.append(row.data(QFileSystemModel::FilePathRole).toString());
    }
    const bool allThere = std::all_of(chosen.begin(), chosen.end(),
                                      [](const QString& path) { return QFileInfo::exists(path); });
    // Enter in the name field (the dialog accepts at its returnPressed), not the button.
    const bool byEnter = name_ && sender() == name_;
    const bool folderByEnter =
        byEnter && std::any_of(chosen.begin(), chosen.end(),
                               [](const QString& path) { return QFileInfo(path).isDir(); });
    if (chosen.isEmpty() || !allThere || folderByEnter) {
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
