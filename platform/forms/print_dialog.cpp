/*
 * Runs the print or PDF-save dialog and drives a print job onto a QPrinter or an in-memory PDF.
 * Execute asks the hook, the Qt print dialog or a save dialog, and fills PrinterName and PdfFile
 * only on a confirmed answer. PrintJob starts its painter on the first printPicture on one of two
 * devices: a QPdfWriter over a buffer when a PDF file was chosen, or the printer. finish, also run
 * by the destructor, ends the painter, checks the printer state and, for a PDF with pages, writes
 * the buffer to the file.
 */
#include "platform/forms/print_dialog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/base/atomic_file.h"
#include "platform/forms/dialogs.h"

namespace nvr::forms {

namespace {

std::mutex& hookMutex() {
    static std::mutex mutex;
    return mutex;
}

PrintDialogHook& hookSlot() {
    static PrintDialogHook hook;
    return hook;
}

bool onGuiThread() { return qApp && QThread::currentThread() == qApp->thread(); }

}  // namespace

PrintDialogHook setPrintDialogHook(PrintDialogHook hook) {
    std::lock_guard lock(hookMutex());
    std::swap(hookSlot(), hook);
    return hook;
}

bool printerConfigured() { return !QPrinterInfo::availablePrinterNames().isEmpty(); }

bool TPrintDialog::Execute() {
    // Printer availability is taken once, before the hook, so the answer is later judged against
    // the same value the hook saw.
    PrintDialogRequest request{FromPage, ToPage, MinPage, MaxPage, printerConfigured()};
    PrintDialogHook hook;
    {
        std::lock_guard lock(hookMutex());
        hook = hookSlot();
    }
    PrintDialogAnswer answer;
    if (hook) {
        answer = hook(request);
    } else if (!onGuiThread()) {
        return false;
    } else if (!request.printerAvailable) {
        TSaveDialog save;
        save.Title = "Print to PDF file";
        save.Filter = "PDF|*.pdf";
        save.DefaultExt = "pdf";
        answer.ok = save.Execute();
        answer.pdfFile = save.FileName;
    } else {
        QPrinter printer;
        printer.setFromTo(FromPage, ToPage);
        QPrintDialog dialog(&printer);
        dialog.setMinMax(MinPage, MaxPage);
        answer.ok = dialog.exec() == QDialog::Accepted;
        if (printer.outputFormat() == QPrinter::PdfFormat)
            answer.pdfFile = printer.outputFileName().toStdString();
        else
            answer.printerName = printer.printerName().toStdString();
    }
    // With no printer only an answer naming a PDF file counts, so a confirmed save dialog with an
    // empty name is treated as a cancel.
    if (!answer.ok || (answer.pdfFile.empty() && !request.printerAvailable)) return false;
    PrinterName = answer.printerName;
    PdfFile = answer.pdfFile;
    return true;
}

// Example: page 800x1000 and picture 400x300 give margins 200 and 250, width 400 and height 300;
// 250+300+250 fits in 1000, so the box is (200,250,400,300). A 100x400 picture gives height 1600,
// which does not fit, so the height becomes 500 and the width 100*500/400 = 125.
QRect quarterMarginBox(QSize page, QSize picture) {
    // An empty picture would divide by zero below, so it gets an empty box.
    if (picture.width() <= 0 || picture.height() <= 0) return {};
    int x = page.width() / 4, y = page.height() / 4;
    // The products are taken in 64 bits so a large picture side times the page width cannot
    // overflow int.
    long long w = page.width() - 2 * x;
    long long h = static_cast<long long>(picture.height()) * w / picture.width();
    if (y + h + y > page.height()) {
        h = page.height() - 2 * y;
        w = static_cast<long long>(picture.width()) * h / picture.height();
    }
    return QRect(x, y, static_cast<int>(w), static_cast<int>(h));
}

PrintJob::PrintJob(const TPrintDialog& dialog, const std::string& documentName)
    : printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)),
      documentName_(documentName),
      pdfFile_(dialog.PdfFile) {
    printer_->setDocName(QString::fromStdString(documentName));
    printer_->setFullPage(true);
    if (!pdfFile_.empty()) {
        // The printer's PDF settings give the page; the file itself is written by commitPdf.
        printer_->setOutputFormat(QPrinter::PdfFormat);
    } else if (!dialog.PrinterName.empty()) {
        printer_->setPrinterName(QString::fromStdString(dialog.PrinterName));
    }
}

PrintJob::~PrintJob() {
    if (!finished_) finish();
}

QSize PrintJob::pageSize() const {
    return printer_->pageLayout().fullRectPixels(printer_->resolution()).size();
}

QPagedPaintDevice* PrintJob::device() const {
    if (pdfWriter_) return pdfWriter_.get();
    return printer_.get();
}

bool PrintJob::begin() {
    if (pdfFile_.empty() && !printer_->isValid()) {
        error_ = "no printer";
        return false;
    }
    if (!pdfFile_.empty()) {
        // Where the file cannot go, say so before any page is made.
        std::filesystem::path path(pdfFile_);
        // A bare file name has no parent path; its folder is then the current one.
        std::string folder = path.parent_path().empty() ? "." : path.parent_path().string();
        struct stat st {};
        // The folder must exist, be a directory and allow creating entries; an existing target
        // must be a regular file.
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            ::access(folder.c_str(), W_OK | X_OK) != 0 ||
            (::stat(pdfFile_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))) {
            error_ = "cannot write the PDF file " + pdfFile_;
            return false;
        }
        pdfBytes_ = std::make_unique<QBuffer>();
        pdfBytes_->open(QIODevice::WriteOnly);
        pdfWriter_ = std::make_unique<QPdfWriter>(pdfBytes_.get());
        pdfWriter_->setTitle(QString::fromStdString(documentName_));
        // The writer takes the printer's resolution and page layout, so pageSize and boxes
        // computed from it hold for the PDF too.
        pdfWriter_->setResolution(printer_->resolution());
        pdfWriter_->setPageLayout(printer_->pageLayout());
    }
    painter_ = std::make_unique<QPainter>();
    if (!painter_->begin(device())) {
        painter_.reset();
        error_ = pdfFile_.empty() ? "the printer cannot start the document"
                                  : "cannot write the PDF file " + pdfFile_;
        return false;
    }
    return true;
}

bool PrintJob::printPicture(const QImage& picture, const QRect& box) {
    if (failed_ || finished_) return false;
    // The first page starts the document in begin, whose painter opens that page itself; only
    // later pages need newPage.
    if (pages_ == 0 ? !begin() : !device()->newPage()) {
        if (error_.empty()) error_ = "the printer refused a new page";
        failed_ = true;
        return false;
    }
    ++pages_;
    painter_->drawImage(box, picture);
    if (printer_->printerState() == QPrinter::Error) {
        error_ = "the printer reported an error";
        failed_ = true;
        return false;
    }
    return true;
}

bool PrintJob::finish() {
    // A second call returns the first outcome without touching the devices again.
    if (finished_) return !failed_;
    finished_ = true;
    if (painter_ && !painter_->end()) {
        if (error_.empty()) error_ = "the printer could not end the document";
        failed_ = true;
    }
    // The painter is released before the writer and buffer below, since it must not outlive its
    // device.
    painter_.reset();
    if (printer_->printerState() == QPrinter::Error ||
        printer_->printerState() == QPrinter::Aborted) {
        if (error_.empty()) error_ = "the printer reported an error";
        failed_ = true;
    }
    // Nothing is written for a job with no pages or one already failed, so an existing file keeps
    // its content.
    if (!failed_ && pages_ > 0 && pdfWriter_ && !commitPdf()) failed_ = true;
    pdfWriter_.reset();
    pdfBytes_.reset();
    return !failed_;
}

bool PrintJob::commitPdf() {
    const QByteArray& bytes = pdfBytes_->data();
    nvr::AtomicWriteOptions options;
    options.newFileMode = 0666;  // less the umask, as any new document
    // An empty buffer means the writer produced nothing; this is reported rather than written as
    // an empty file.
    if (bytes.isEmpty()) {
        error_ = "the PDF file " + pdfFile_ + " was not written";
        return false;
    }
    if (!nvr::replaceFileAtomically(pdfFile_, std::string_view(bytes.constData(), bytes.size()),
                                    options)) {
        error_ = "cannot write the PDF file " + pdfFile_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace nvr::forms
