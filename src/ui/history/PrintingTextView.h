#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTextBrowser>
#include <functional>
#include <memory>

class QPrinter;

namespace corvaline::ui {

// The history text, printable: the print panel (paper size and orientation among its
// choices) opens over the window, and the pages carry margins of 10 points left and right
// and 20 points top and bottom, a header with the job's name and the time, and page numbers
// (ui/history/PrintedPages.h). The printer and its settings are made at the first print and
// kept. Before a print the text may be completed (the preparation). Characters that no font
// prints are named in a message box afterwards. Links open in the desktop's handler. GUI thread.
class PrintingTextView : public QTextBrowser {
    Q_OBJECT
  public:
    explicit PrintingTextView(QWidget* parent = nullptr);
    ~PrintingTextView() override;

    // The job's name on the printer (the shown row's name).
    void setPrintJobName(const QString& name) { printJobName_ = name; }
    const QString& printJobName() const { return printJobName_; }

    // Runs before each print and calls `ready` once the text is complete (perhaps never).
    using Preparation = std::function<void(std::function<void()> ready)>;
    void setPreparation(Preparation preparation) { preparation_ = std::move(preparation); }

    // Opens the print panel; printing follows its OK.
    void print();
    // After the preparation, prints to `printer` and says what could not be printed.
    void printPrepared(QPrinter& printer);
    // Prints the whole text to `printer` with the margins, the header and the job name;
    // answers the characters that no font could print.
    QStringList printTo(QPrinter& printer) const;
    // The message box naming them while it is open.
    QMessageBox* unprintableBox() const { return unprintableBox_; }

  private:
    QString printJobName_;
    std::unique_ptr<QPrinter> printer_;
    Preparation preparation_;
    QPointer<QMessageBox> unprintableBox_;
};

}  // namespace corvaline::ui
