#pragma once

#include <QFileDialog>
#include <QModelIndexList>

class QAbstractItemView;
class QLineEdit;

namespace corvaline::ui {

// A file chooser that takes files and folders alike, several at once:
//
//   auto* chooser = new FilesAndFoldersChooser(window, tr("Send Files"), folder);
//   connect(chooser, &QFileDialog::filesSelected, ...);  // files and folders, list order
//   chooser->open();
//
// A folder chosen in the list is taken by the accept button, not opened; a double-click or
// Enter still opens it, whether in the list or on a name typed into the name field (which
// the completion also chooses in the list), as in every file dialog; inside it, only what is
// chosen there is taken, never the folder itself. The desktop's own choosers pick either files
// or folders, never both, so this is always Qt's own dialog. GUI thread.
class FilesAndFoldersChooser : public QFileDialog {
    Q_OBJECT
  public:
    FilesAndFoldersChooser(QWidget* parent, const QString& caption, const QString& folder,
                           const QString& acceptLabel);

    void accept() override;

  private:
    void showChosenNames();
    void keepAcceptLabel();
    // The rows chosen among those the list shows.
    QModelIndexList shownRowsChosen() const;

    QString acceptLabel_;
    QAbstractItemView* list_ = nullptr;
    QLineEdit* name_ = nullptr;
    QString written_;  // what showChosenNames last wrote into the name field
};

}  // namespace corvaline::ui
