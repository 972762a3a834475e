// Printing: the picture box as a table, the dialog's hook and thread rule, pictures in a printed
// PDF where they were placed (read back with pdfimages), and a failing print reported.
#include "platform/forms/print_dialog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <QPainter>
#include <QPrinter>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

#include "platform/base/tests/run_command.h"

namespace {

using nvr::forms::PrintDialogAnswer;
using nvr::forms::PrintDialogRequest;

// Uses SUITE_TEST_SCRATCH if set, otherwise /tmp, and creates the folder; files from earlier runs
// may remain, so tests remove what they check.
std::string scratch() {
    const char* dir = std::getenv("SUITE_TEST_SCRATCH");
    std::string path = std::string(dir ? dir : "/tmp") + "/print_dialog_test";
    std::filesystem::create_directories(path);
    return path;
}

// Saves the hook in place at construction and puts it back on destruction, so a failing ASSERT
// does not leave a test's hook for the next test.
struct HookGuard {
    explicit HookGuard(nvr::forms::PrintDialogHook hook)
        : previous(nvr::forms::setPrintDialogHook(std::move(hook))) {}
    ~HookGuard() { nvr::forms::setPrintDialogHook(previous); }
    nvr::forms::PrintDialogHook previous;
};

// For 640x480 the white block is the 320x240 top-left quarter; the rest keeps the colour given.
QImage picture(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h / 2, Qt::white);  // not a flat picture
    return image;
}

struct ListedImage {
    int page = 0, width = 0, height = 0, xppi = 0, yppi = 0;
};

// `pdfimages -list` of a file: page, size and resolution of each image.
std::vector<ListedImage> listImages(const std::string& pdf) {
    // The path is single-quoted for the shell, and stderr is folded into the output so that a
    // failure message shows what pdfimages said.
    const nvr::testing::CommandRun ran =
        nvr::testing::runCommand("pdfimages -list '" + pdf + "' 2>&1");
    EXPECT_TRUE(ran.succeeded()) << ran << ": " << ran.output;
    std::istringstream lines(ran.output);
    std::string line;
    std::vector<ListedImage> out;
    int row = 0;
    while (std::getline(lines, line)) {
        if (row++ < 2) continue;  // the heading and the rule
        std::istringstream in(line);
        ListedImage image;
        // Columns are read in the listing's order; only page, width, height and the two ppi values
        // are kept.
        std::string num, type, color, comp, bpc, enc, interp, object, id;
        in >> image.page >> num >> type >> image.width >> image.height >> color >> comp >> bpc >>
            enc >> interp >> object >> id >> image.xppi >> image.yppi;
        // Rows of any other type are skipped, as are lines that did not parse, since type then
        // stays empty.
        if (type == "image") out.push_back(image);
    }
    return out;
}

TEST(PrintDialog, QuarterMarginBox) {
    struct Case {
        QSize page, picture;
        QRect box;
    } cases[] = {
        // Portrait: half the page's width, centred, a quarter down.
        {{4960, 7016}, {640, 480}, {1240, 1754, 2480, 1860}},
        // Landscape: the height limits, the width follows the shape.
        {{7016, 4960}, {640, 480}, {1754, 1240, 3306, 2480}},
        // A tall picture on a portrait page.
        {{1000, 1000}, {100, 400}, {250, 250, 125, 500}},
        {{1000, 1000}, {0, 480}, {}},
    };
    // The box starts a quarter of the page in from the top and left, and the picture fills as much
    // of half the page as its shape allows. Portrait 4960x7016 with 640x480: the width 2480
    // limits, height 2480*480/640 = 1860. Landscape 7016x4960: the height 2480 limits, width
    // 2480*640/480 = 3306. A zero-width picture gives an empty rect.
    for (const auto& c : cases)
        EXPECT_EQ(nvr::forms::quarterMarginBox(c.page, c.picture), c.box)
            << c.page.width() << "x" << c.page.height();
}

TEST(PrintDialog, HookAnswersAndCancels) {
    PrintDialogRequest seen;
    HookGuard guard([&](const PrintDialogRequest& r) {
        seen = r;
        return PrintDialogAnswer{true, "", "/somewhere/out.pdf"};
    });
    nvr::forms::TPrintDialog dialog;
    // A one-page range, so the request the hook sees carries maxPage 1.
    dialog.FromPage = dialog.ToPage = dialog.MinPage = dialog.MaxPage = 1;
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.PdfFile, "/somewhere/out.pdf");
    EXPECT_EQ(seen.maxPage, 1);
    // Replaces the hook without saving it; the guard still restores the one it saved at
    // construction.
    nvr::forms::setPrintDialogHook([](const PrintDialogRequest&) { return PrintDialogAnswer{}; });
    // A default answer counts as cancelled, so Execute returns false.
    EXPECT_FALSE(dialog.Execute());
}

TEST(PrintDialog, OffTheGuiThreadWithoutAHookIsCancelled) {
    // HookGuard(nullptr) takes away any hook for this test and restores it afterwards.
    HookGuard guard(nullptr);
    // Starts true so that only Execute returning false can pass.
    bool ok = true;
    std::thread([&] {
        nvr::forms::TPrintDialog dialog;
        ok = dialog.Execute();
    }).join();
    EXPECT_FALSE(ok);
}

TEST(PrintDialog, PicturesArriveInThePdfWhereTheyWerePlaced) {
    std::string pdf = scratch() + "/pictures.pdf";
    // Removed first so the listing can only come from this run's output.
    std::filesystem::remove(pdf);
    HookGuard guard([&](const PrintDialogRequest&) { return PrintDialogAnswer{true, "", pdf}; });
    nvr::forms::TPrintDialog dialog;
    ASSERT_TRUE(dialog.Execute());
    QImage first = picture(640, 480, Qt::red), second = picture(320, 240, Qt::blue);
    QRect firstBox, secondBox;
    int resolution = 0;
    {
        // The job lives in this scope, so it has been destroyed before pdfimages reads the file.
        nvr::forms::PrintJob job(dialog);
        QSize page = job.pageSize();
        ASSERT_GT(page.width(), 0);
        firstBox = nvr::forms::quarterMarginBox(page, first.size());
        // A second box at the origin, an eighth of the page each way, so the two pictures are
        // placed at different scales.
        secondBox = QRect(0, 0, page.width() / 8, page.height() / 8);
        ASSERT_TRUE(job.printPicture(first, firstBox)) << job.error();
        ASSERT_TRUE(job.printPicture(second, secondBox)) << job.error();
        ASSERT_TRUE(job.finish()) << job.error();
        // The device units per inch used for the expected ppi are taken from a HighResolution
        // QPrinter.
        resolution = QPrinter(QPrinter::HighResolution).resolution();
    }
    auto images = listImages(pdf);
    ASSERT_EQ(images.size(), 2u);
    struct Expected {
        int page, width, height;
        QRect box;
    } expected[] = {{1, 640, 480, firstBox}, {2, 320, 240, secondBox}};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& e = expected[i];
        EXPECT_EQ(images[i].page, e.page);
        EXPECT_EQ(images[i].width, e.width);
        EXPECT_EQ(images[i].height, e.height);
        // The picture's resolution on paper says how large it was placed.
        double xppi = e.width * double(resolution) / e.box.width();
        double yppi = e.height * double(resolution) / e.box.height();
        // The tolerance of 2 absorbs pdfimages reporting whole ppi values.
        EXPECT_NEAR(images[i].xppi, xppi, 2) << i;
        EXPECT_NEAR(images[i].yppi, yppi, 2) << i;
    }
}

TEST(PrintDialog, AFailedPrintIsReported) {
    // The folder is never created, so the file cannot be opened.
    std::string pdf = scratch() + "/no-such-folder/out.pdf";
    HookGuard guard([&](const PrintDialogRequest&) { return PrintDialogAnswer{true, "", pdf}; });
    nvr::forms::TPrintDialog dialog;
    ASSERT_TRUE(dialog.Execute());
    nvr::forms::PrintJob job(dialog);
    EXPECT_FALSE(job.printPicture(picture(64, 48, Qt::green), QRect(10, 10, 64, 48)));
    EXPECT_FALSE(job.finish());
    EXPECT_FALSE(job.error().empty());
    // A failed job leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(pdf));
}

// A picture that does not compress: its PDF is far larger than the picture's byte count / 4.
QImage noise(int w, int h) {
    // With the seed fixed at 7 the picture is the same on every run; the OR sets the alpha byte so
    // every pixel is opaque.
    QImage image(w, h, QImage::Format_RGB32);
    std::mt19937 generator(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, generator() | 0xff000000u);
    return image;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a missing file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Files bigger than `bytes` cannot be written by this process while it lives (a full disk, as far
// as the writer can tell: writes fail with EFBIG instead of the signal).
struct FileSizeLimit {
    // SIGXFSZ is ignored so that going over the limit fails the write instead of ending the
    // process; only the soft limit changes, and the hard limit is kept from saved.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        previousHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The limit is restored before the signal handler, so no write made between the two steps
        // can still meet the small limit.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, previousHandler);
    }
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};

TEST(PrintDialog, AFailedWriteIsReportedAndKeepsTheFileThatWasThere) {
    const std::string folder = scratch() + "/full";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string pdf = folder + "/print.pdf";
    std::ofstream(pdf) << "an earlier print";
    HookGuard guard([&](const PrintDialogRequest&) { return PrintDialogAnswer{true, "", pdf}; });
    nvr::forms::TPrintDialog dialog;
    ASSERT_TRUE(dialog.Execute());
    const QImage picture = noise(320, 240);  // about 300 KB in the PDF
    {
        // 64 KiB is far below the roughly 300 KB this picture takes in the PDF.
        FileSizeLimit full(64 * 1024);
        nvr::forms::PrintJob job(dialog);
        // The result of printPicture is not checked: under the limit the failure may only show up
        // at finish().
        job.printPicture(picture, nvr::forms::quarterMarginBox(job.pageSize(), picture.size()));
        EXPECT_FALSE(job.finish());
        EXPECT_NE(job.error().find(pdf), std::string::npos) << job.error();
    }
    // The earlier file must still hold its old bytes after the failed write.
    EXPECT_EQ(readAll(pdf), "an earlier print") << "touched before the job succeeded";
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        left.push_back(e.path().filename());
    // Only print.pdf may remain in the folder after the failed job.
    EXPECT_EQ(left, std::vector<std::string>{"print.pdf"}) << "a temporary file was left";

    // With room, the same job replaces it with the whole document.
    nvr::forms::PrintJob job(dialog);
    // One device unit per picture pixel: the box is the same 320x240 as the picture.
    ASSERT_TRUE(job.printPicture(picture, QRect(0, 0, 320, 240))) << job.error();
    ASSERT_TRUE(job.finish()) << job.error();
    const auto images = listImages(pdf);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].width, 320);
}

}  // namespace
