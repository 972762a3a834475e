// Printing for the forms: the print dialog (TPrintDialog) and a print job that places pictures on
// pages (PrintJob). Where no printer is configured, the dialog asks for a PDF file instead and the
// job writes that file. Print errors are reported: a job says it succeeded only when the page
// device accepted every page and the document was closed without error (for a PDF: the file was
// written whole). A PDF is made in memory and written through a temporary file in the chosen
// folder, flushed and renamed over the chosen name only when all of it was written: a failed
// write (a full disk) is reported and leaves a PDF that was there as it was. A test hook, when
// set, answers every print dialog instead (any thread); without a hook a print dialog asked for
// off the GUI thread is cancelled.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <functional>
#include <memory>
#include <string>

class QBuffer;
class QPagedPaintDevice;
class QPainter;
class QPdfWriter;
class QPrinter;

namespace nvr::forms {

struct PrintDialogRequest {
    int fromPage = 1, toPage = 1, minPage = 1, maxPage = 1;
    bool printerAvailable = false;  // whether the system has a printer configured
};
struct PrintDialogAnswer {
    bool ok = false;
    std::string printerName;  // "" with a PDF file, or for the system's default printer
    std::string pdfFile;      // printing goes to this PDF file when not empty
};
using PrintDialogHook = std::function<PrintDialogAnswer(const PrintDialogRequest&)>;
// Installs the hook (empty: none) and returns the previous one.
PrintDialogHook setPrintDialogHook(PrintDialogHook hook);

// True when the system has at least one printer.
bool printerConfigured();

class TPrintDialog {
public:
    int Options = 0;  // the form library's option bits; none are acted on
    int FromPage = 1, ToPage = 1, MinPage = 1, MaxPage = 1;
    // After a confirmed Execute: the printer chosen ("" = default), or the PDF file to write.
    std::string PrinterName;
    std::string PdfFile;
    // Runs the print dialog, or, where no printer is configured, a save dialog for a PDF file.
    bool Execute();
};

// The box a picture is printed in: a quarter of the page's width and height as the left and top
// margins, the width in between and the height that keeps the picture's shape; when that leaves
// less than the top margin below, the height in between and the width that keeps the shape.
QRect quarterMarginBox(QSize page, QSize picture);

// One print job on the chosen printer or PDF file. Pages are added one at a time.
class PrintJob {
public:
    explicit PrintJob(const TPrintDialog& dialog, const std::string& documentName = "Picture");
    ~PrintJob();
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    // The printable page in device pixels (empty before the first page when the device failed).
    QSize pageSize() const;
    // Stretches the picture into box (device pixels) on a new page. False once the job failed.
    bool printPicture(const QImage& picture, const QRect& box);
    // Ends the document; true only when every page was printed and the device reports no error
    // (for a PDF: the whole file was written and took the chosen name).
    bool finish();
    // What failed, in words ("" while nothing did).
    const std::string& error() const { return error_; }

private:
    bool begin();
    QPagedPaintDevice* device() const;
    bool commitPdf();

    std::unique_ptr<QPrinter> printer_;  // for a PDF: its page layout and resolution only
    std::unique_ptr<QBuffer> pdfBytes_;
    std::unique_ptr<QPdfWriter> pdfWriter_;
    std::unique_ptr<QPainter> painter_;  // declared last: it ends before its device goes
    std::string documentName_;
    std::string pdfFile_;
    int pages_ = 0;
    bool failed_ = false;
    bool finished_ = false;
    std::string error_;
};

}  // namespace nvr::forms
