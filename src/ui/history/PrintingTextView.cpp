/*
 * A read-only text browser that prints its document. print keeps one QPrinter across prints and
 * opens a window-modal print dialog. On acceptance it calls printPrepared, which hands the print
 * step to the preparation callback when one is set, so the text can be completed first. printTo
 * sets full-page mode and the margins, then lets PrintedPages lay out and paint each page; the
 * characters that it reports as unprintable fill a warning box.
 */
#include "ui/history/PrintingTextView.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include "ui/history/PrintedPages.h"

namespace corvaline::ui {

PrintingTextView::PrintingTextView(QWidget* parent) : QTextBrowser(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setOpenLinks(false);  // the only links are the program's own folder links
    connect(this, &QTextBrowser::anchorClicked, this,
            [](const QUrl& url) { QDesktopServices::openUrl(url); });
    document()->setDocumentMargin(0.0);
}

PrintingTextView::~PrintingTextView() = default;

void PrintingTextView::print() {
    if (!printer_) {
        // Made only once, so the settings chosen in the dialog carry over to the next print.
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    }
    auto* panel = new QPrintDialog(printer_.get(), this);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOptions(panel->options() | QAbstractPrintDialog::PrintToFile |
                      QAbstractPrintDialog::PrintShowPageSize);
    panel->setWindowModality(Qt::WindowModal);
    // printer_ is a member and outlives the dialog, so the lambda can use it after accepted.
    connect(panel, &QDialog::accepted, this, [this] { printPrepared(*printer_); });
    panel->open();
}

void PrintingTextView::printPrepared(QPrinter& printer) {
    // printer is captured by reference, so it must still exist when the preparation calls back.
    auto print = [this, &printer] {
        const QStringList missing = printTo(printer);
        if (missing.isEmpty()) {
            return;
        }
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Print"),
                                    tr("Some characters could not be printed: no font on this "
                                       "computer prints them."),
                                    QMessageBox::Ok, this);
        box->setInformativeText(missing.join(QLatin1Char(' ')));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        unprintableBox_ = box;
        box->open();
    };
    if (preparation_) {
        // The preparation may run print at once, later, or never, as when its wait is cancelled.
        preparation_(print);
    } else {
        print();
    }
}

QStringList PrintingTextView::printTo(QPrinter& printer) const {
    printer.setDocName(printJobName_);
    // The pages are drawn from the paper's corner: the header and the footer stand in the
    // margins, and no margin of the printer's own comes on top.
    printer.setFullPage(true);
    // These margins, in points, give PrintedPages its body rectangle; the header and the footer
    // are drawn inside them.
    printer.setPageMargins(QMarginsF(10.0, 20.0, 10.0, 20.0), QPageLayout::Point);
    QPainter painter;
    if (!painter.begin(&printer)) {
        return {};  // no printer to draw on; the print system has said why
    }
    // The time is taken once, so every page's header shows the same moment.
    const PrintedPages pages(*document(), printer, printer.pageLayout(), printJobName_,
                             QDateTime::currentDateTime());
    for (int page = 0; page < pages.count(); ++page) {
        if (page > 0) {
            // newPage comes before every page except the first, so no blank page leads or trails.
            printer.newPage();
        }
        pages.paint(painter, page);
    }
    return pages.unprintable();
}

}  // namespace corvaline::ui
