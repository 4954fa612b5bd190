#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "platform/observers/ObservationToken.h"
#include "ui/controls/FocusLabel.h"
#include "ui/controls/OpenFolder.h"

class QLabel;
class QProgressBar;

namespace corvaline {
class FileTransfer;
}

namespace corvaline::ui {

// One file transfer in a conversation's text: what is sent or received (top line), how it
// goes (status text and progress bar), and the labels that accept, cancel or open the
// received folder (each reached with Tab and acted on with Space or Return too). It follows the
// transfer live and takes its size from "fontSize". It decides nothing by itself: an offer
// taken while "fileTransferAutoAccept" is on was accepted by the core when it came. GUI thread.
class FileTransferView : public QWidget {
    Q_OBJECT
  public:
    explicit FileTransferView(FileTransfer& transfer, QWidget* parent = nullptr);
    ~FileTransferView() override;

    FileTransfer& transfer() const { return *transfer_; }
    // "fontSize" less 3.
    int fontSize() const { return fontSize_; }

    QString topString() const;
    QString leftString() const;
    QString allowString() const;
    QString cancelString() const;
    QLabel* topLabel() const { return top_; }
    FocusLabel* allowLabel() const { return allow_; }
    FocusLabel* cancelLabel() const { return cancel_; }
    QProgressBar* progressBar() const { return progressBar_; }
    // "Open folder" opens with the desktop's file manager unless told otherwise (tests).
    void setFolderOpener(FolderOpener opener) { openFolder_ = std::move(opener); }

  signals:
    // The item took a new size; the text lays it out again.
    void sizeChanged();

  protected:
    // Presses stay with the item, so that the text under it starts no selection.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void updateTopString();
    // The top line of a transfer that a problem of `folder` stopped (`text` and `tip` take
    // its path as %1), with what to do.
    void showFolderProblem(const QString& text, const QString& tip, const std::string& folder);
    // The top line of a folder sent alone, by its name; false where the files' line says it.
    bool showSentFolder(std::int64_t state);
    // `fill`ed with `name`, cut in the middle as far as the line's room needs.
    void showFitted(const std::function<QString(const QString&)>& fill, const QString& name);
    // The top line of a transfer that failed for another reason this side knows, and why.
    void showReason(const QString& text, const QString& tip);
    void updateLeftString();
    void updateAllowString();
    void updateCancelString();
    void updateProgress();
    void updateSizes();
    // What the labels do, clicked or from the keyboard.
    void accept();
    void cancelOrOpenFolder();
    bool isIncoming() const;

    std::shared_ptr<FileTransfer> transfer_;
    int fontSize_ = 0;
    QLabel* top_;
    QLabel* left_;
    FocusLabel* allow_;
    FocusLabel* cancel_;
    QProgressBar* progressBar_;
    FolderOpener openFolder_ = openWithDesktop;
    ObservationToken fontSizeObservation_;
    ObservationToken bytesObservation_;
    ObservationToken filesObservation_;
    ObservationToken stateObservation_;
};

}  // namespace corvaline::ui
