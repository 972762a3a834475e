// reeldesk-pageplay: opens the remote playback form in the page host against a recorder and plays
// 1, 4 or 16 cameras side by side from the first recorded hour of the calendar's first recording
// day, saving a picture of the form every second.
//
//   reeldesk-pageplay --port P [--host 127.0.0.1] [--cameras 4] [--seconds 5] [--out DIR]
//                     [--download DIR]
//
// With --download, it then presses the form's Save File button and works the download dialog as
// a user would: Select All, Save, the folder DIR in the folder browser, Yes (to all) to its
// questions; it prints the dialog's tabs and messages and every file that arrived.
// The servers (reeldesk, tapedeck5, blitpane, infolink, and webfetch2 for --download) must be
// registered (pagehost --register). Runs on the display when there is one, else headless (Qt's
// offscreen platform), and says where its pictures are. Exit status 0 when every shown pane played
// frames (and, with --download, the dialog said "Download Completed "), 1 otherwise, 2 for usage.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QMessageBox>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "forms/playback/reeldesk_itf.h"
#include "platform/base/offscreen.h"
#include "tools/pagehost/page_host.h"

namespace {

struct Args {
    std::string host = "127.0.0.1";
    std::string port;
    int cameras = 4;
    int seconds = 5;
    std::string out = "reeldesk-out";
    std::string download;
};

int usage() {
    std::fprintf(stderr,
                 "usage: reeldesk-pageplay --port P [--host H] [--cameras 1|4|16] [--seconds S]\n"
                 "                         [--out DIR] [--download DIR]\n");
    return 2;
}

std::string read(IreeldeskProbe* probe, const std::string& item) {
    nvr::Bstr name(item);
    BSTR value = nullptr;
    if (FAILED(probe->Read(name.get(), &value))) return {};
    return nvr::Bstr::attach(value).utf8();
}

void click(IreeldeskProbe* probe, const std::string& what, const std::string& argument = "") {
    nvr::Bstr name(what), arg(argument);
    probe->Click(name.get(), arg.get());
}

// Runs the event loop until `done` holds or `ms` pass.
bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= text.size() && !text.empty()) {
        const auto bar = text.find('|', at);
        parts.push_back(text.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        if (bar == std::string::npos) break;
        at = bar + 1;
    }
    return parts;
}

// A visible top-level window named `name` or of class `className`.
QWidget* topLevel(const char* name, const char* className = "") {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        if (*className ? w->inherits(className) : w->objectName() == name) return w;
    }
    return nullptr;
}

// Presses Save File and works the download dialog: Select All, Save, `folder` in the folder
// browser, Yes (to all) or OK to every question. True when it said "Download Completed ".
bool downloadThroughTheDialog(IreeldeskProbe* p, const std::string& folder) {
    std::filesystem::create_directories(folder);
    bool saved = false, completed = false;
    auto leaveDialog = [] {
        QWidget* dialog = topLevel("FORM_Download");
        auto* exit = dialog ? dialog->findChild<QAbstractButton*>("ImageBtn1") : nullptr;
        if (exit) QTimer::singleShot(0, exit, [exit] { exit->click(); });
    };
    QTimer dialogDriver, answerer, watchdog;
    QObject::connect(&dialogDriver, &QTimer::timeout, [&] {
        QWidget* dialog = topLevel("FORM_Download");
        auto* save = dialog ? dialog->findChild<QAbstractButton*>("IMAGEBTN_Save") : nullptr;
        if (saved || !save || !save->isEnabled()) return;
        saved = true;
        if (auto* tabs = dialog->findChild<QTabWidget*>("PageControl1")) {
            for (int i = 0; i < tabs->count(); ++i) {
                if (!tabs->isTabVisible(i)) continue;
                auto* list =
                    dialog->findChild<QTreeWidget*>(QString("LISTVIEW_channel%1").arg(i + 1));
                std::printf("download: tab \"%s\", %d file(s) listed\n",
                            tabs->tabText(i).toStdString().c_str(),
                            list ? list->topLevelItemCount() : 0);
            }
        }
        if (auto* all = dialog->findChild<QAbstractButton*>("BUTTON_SelAll")) all->click();
        QTimer::singleShot(0, save, [save] { save->click(); });
    });
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        if (auto* chooser = qobject_cast<QFileDialog*>(topLevel("", "QFileDialog"))) {
            chooser->setDirectory(QString::fromStdString(folder));
            QMetaObject::invokeMethod(chooser, "accept", Qt::QueuedConnection);
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(topLevel("", "QMessageBox"));
        if (!box) return;
        const std::string text = box->text().toStdString();
        std::printf("download: message \"%s\"\n", text.c_str());
        completed = completed || text == "Download Completed ";
        QAbstractButton* answer = box->button(QMessageBox::YesToAll);
        if (!answer) answer = box->button(QMessageBox::Yes);
        if (!answer) answer = box->button(QMessageBox::Ok);
        if (!answer && !box->buttons().isEmpty()) answer = box->buttons().front();
        if (answer) QTimer::singleShot(0, answer, [answer] { answer->click(); });
        // Nothing listed to download: leave the dialog.
        if (text == "Please Select File to Download") leaveDialog();
    });
    // A bound for a hang only: the dialog is left (its partial file deleted) after ten minutes.
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [leaveDialog] {
        std::printf("download: no end after ten minutes, leaving the dialog\n");
        leaveDialog();
    });
    dialogDriver.start(50);
    answerer.start(50);
    watchdog.start(600000);
    QElapsedTimer clock;
    clock.start();
    click(p, "download");
    const double seconds = clock.elapsed() / 1000.0;
    std::uintmax_t bytes = 0;
    int files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        ++files;
        bytes += e.file_size();
        std::printf("download: %10ju bytes  %s\n", static_cast<std::uintmax_t>(e.file_size()),
                    e.path().c_str());
    }
    std::printf("download: %d file(s), %ju bytes in %s, %.1f s; %s\n", files, bytes,
                std::filesystem::absolute(folder).c_str(), seconds,
                completed ? "completed" : "not completed");
    return completed;
}

}  // namespace

int main(int argc, char** argv) {
    nvr::defaultToOffscreenWithoutDisplay();
    Args a;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!v) return usage();
        ++i;
        if (arg == "--host")
            a.host = v;
        else if (arg == "--port")
            a.port = v;
        else if (arg == "--cameras")
            a.cameras = std::atoi(v);
        else if (arg == "--seconds")
            a.seconds = std::max(1, std::atoi(v));
        else if (arg == "--out")
            a.out = v;
        else if (arg == "--download")
            a.download = v;
        else
            return usage();
    }
    if (a.port.empty() || (a.cameras != 1 && a.cameras != 4 && a.cameras != 16)) return usage();

    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    std::filesystem::create_directories(a.out);
    const bool headless = QGuiApplication::platformName() == "offscreen";

    nvr::PageHost page("http://" + a.host + ":" + a.port + "/playback.htm");
    std::string failed;
    if (FAILED(page.open("reeldeskProj1.reeldesk", {}, 812, 687, &failed))) {
        std::fprintf(stderr,
                     "reeldesk-pageplay: cannot open reeldeskProj1.reeldesk (registered? %s)\n",
                     failed.c_str());
        return 1;
    }
    page.show();
    nvr::ComPtr<IreeldeskProbe> probe = page.control().as<IreeldeskProbe>();
    if (!probe) {
        std::fprintf(stderr, "reeldesk-pageplay: the control has no automation interface\n");
        return 1;
    }
    IreeldeskProbe* p = probe.get();

    // The start-up loads the calendar; then the first recording day and its hours.
    if (!waitFor([&] { return !read(p, "dates").empty(); }, 30000)) {
        std::fprintf(stderr, "reeldesk-pageplay: no recording calendar (status \"%s\")\n",
                     read(p, "status").c_str());
        return 1;
    }
    auto dates = split(read(p, "dates"));
    std::sort(dates.begin(), dates.end());
    const std::string first = dates.front();  // "yyyy-mm-dd"
    const std::string yymmdd = first.substr(2, 2) + first.substr(5, 2) + first.substr(8, 2);
    click(p, "date", yymmdd);
    if (!waitFor([&] { return read(p, "hours").find(':') != std::string::npos; }, 30000)) {
        std::fprintf(stderr, "reeldesk-pageplay: no recorded hour on %s\n", first.c_str());
        return 1;
    }
    // The layout of the asked number of panes, cameras 1..n in them.
    while (read(p, "split") != std::to_string(a.cameras)) click(p, "split");
    std::string cameras;
    for (int c = 1; c <= a.cameras; ++c) cameras += (c > 1 ? "," : "") + std::to_string(c);
    click(p, "cameras", cameras);
    const std::string hour = split(read(p, "hours")).front().substr(0, 2);
    click(p, "hour", hour);
    std::printf("reeldesk: playing %d camera(s) of %s from %s:00\n", a.cameras, first.c_str(),
                hour.c_str());

    // A picture of the form every second.
    auto frames = [&] {
        std::vector<int> n;
        for (int i = 0; i < a.cameras; ++i)
            n.push_back(std::atoi(read(p, "frames:" + std::to_string(i)).c_str()));
        return n;
    };
    waitFor([&] { return read(p, "lastFrameTime") != "0"; }, 30000);
    for (int s = 1; s <= a.seconds; ++s) {
        waitFor([] { return false; }, 1000);
        char name[64];
        std::snprintf(name, sizeof name, "reeldesk-%02dcam-%02d.png", a.cameras, s);
        page.grab().save(QString::fromStdString((std::filesystem::path(a.out) / name).string()));
        std::string counts;
        for (int n : frames()) counts += " " + std::to_string(n);
        std::printf("reeldesk: %s at %s, %s; frames shown per pane:%s\n", name,
                    read(p, "time").c_str(), read(p, "word").c_str(), counts.c_str());
    }
    const auto shown = frames();
    const bool played = std::all_of(shown.begin(), shown.end(), [](int n) { return n > 0; });
    std::printf("reeldesk: %d camera(s) played %s: %d pictures in %s\n", a.cameras,
                headless ? "headless (offscreen)" : "on the display", a.seconds,
                std::filesystem::absolute(a.out).c_str());
    const bool downloaded = a.download.empty() || downloadThroughTheDialog(p, a.download);
    page.control().close();
    return played && downloaded ? 0 : 1;
}
