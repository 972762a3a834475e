// tapedeck5-pageplay: opens a tapedeck5 pane in the page host and plays a camera from a recorder,
// as the remote playback form opens its panes (OpenEx, then Test once the cache is ready).
// It saves snapshots of the frame on show (SnapShot) and a picture of the page while it plays.
//
//   tapedeck5-pageplay --port P [--host 127.0.0.1] [--camera 3] [--date 2026-12-13]
//                      [--time 14:00:00] [--daylight out] [--seconds 6] [--every 1000]
//                      [--out DIR]
// Runs on the display when there is one, else headless (Qt's offscreen platform), and says
// where its pictures are. Exit status 0 when frames were played and saved, 1 otherwise.
#include <QApplication>
#include <QImage>
#include <QTimer>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>

#include "controls/playback/player5.h"
#include "platform/base/offscreen.h"
#include "platform/base/utc_seconds.h"
#include "platform/window/gdi.h"
#include "tools/pagehost/page_host.h"

namespace {

struct Args {
    std::string host = "127.0.0.1";
    std::string port;
    int camera = 3;
    int year = 2026, month = 12, day = 13, hour = 14, minute = 0, second = 0;
    std::string daylight = "out";
    double seconds = 6;
    int everyMs = 1000;
    std::string out = "pageplay-out";
};

int usage() {
    std::fprintf(stderr,
                 "usage: tapedeck5-pageplay --port P [--host H] [--camera N] [--date YYYY-MM-DD]\n"
                 "                          [--time HH:MM:SS] [--daylight TAG] [--seconds S]\n"
                 "                          [--every MS] [--out DIR]\n");
    return 2;
}

// The frame on show, copied through SnapShot into a 24-bit bitmap and kept as a QImage.
QImage snapshot(Iplayer* player) {
    ULONG w = 0, h = 0;
    player->SnapShot(0, &w, &h);
    if (w == 0 || h == 0) return {};
    BITMAPINFO info{};
    info.bmiHeader.biWidth = static_cast<LONG>(w);
    info.bmiHeader.biHeight = -static_cast<LONG>(h);  // top-down, as QImage lays rows out
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    HDC dc = CreateCompatibleDC(0);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    SelectObject(dc, bitmap);
    player->SnapShot(dc, &w, &h);
    QImage image(static_cast<const uchar*>(bits), static_cast<int>(w), static_cast<int>(h),
                 static_cast<int>(w) * 4, QImage::Format_RGB32);
    QImage copy = image.copy();
    DeleteDC(dc);
    DeleteObject(bitmap);
    return copy;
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
        else if (arg == "--camera")
            a.camera = std::atoi(v);
        else if (arg == "--date")
            std::sscanf(v, "%d-%d-%d", &a.year, &a.month, &a.day);
        else if (arg == "--time")
            std::sscanf(v, "%d:%d:%d", &a.hour, &a.minute, &a.second);
        else if (arg == "--daylight")
            a.daylight = v;
        else if (arg == "--seconds")
            a.seconds = std::strtod(v, nullptr);
        else if (arg == "--every")
            a.everyMs = std::max(40, std::atoi(v));
        else if (arg == "--out")
            a.out = v;
        else
            return usage();
    }
    if (a.port.empty()) return usage();

    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    std::filesystem::create_directories(a.out);
    bool headless = QGuiApplication::platformName() == "offscreen";

    nvr::PageHost page("http://" + a.host + ":" + a.port + "/playback.html");
    std::string failed;
    if (FAILED(page.open("tapedeck5.player", {}, 352, 288, &failed))) {
        std::fprintf(stderr, "tapedeck5-pageplay: cannot open tapedeck5.player (registered? %s)\n",
                     failed.c_str());
        return 1;
    }
    page.show();
    nvr::ComPtr<Iplayer> player = page.control().as<Iplayer>();

    std::mutex lock;
    std::string lastTime, lastStatus;
    std::atomic<int> shown{0};
    nvr::ComPtr<nvr::EventSink> sink;
    nvr::EventSink::create(sink, DIID__IplayerEvents);
    sink->on(1, [&](int32_t yy, int32_t mm, int32_t dd, int32_t hh, int32_t mi, int32_t ss,
                    int32_t ms) {
        // The event gives the frame's time + the control's 8 zone hours; shown, like the
        // playback form shows it, without them: the recorder's clock, as in the picture.
        const std::time_t clock = nvr::utcSeconds(yy, mm, dd, hh, mi, ss) - 8 * 3600;
        std::tm tm{};
        gmtime_r(&clock, &tm);
        char text[64];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
        std::lock_guard hold(lock);
        lastTime = text;
    });
    // Status reports come from the pane's fetch thread: the answer (Test) is posted to this one.
    sink->on(2, [&](int32_t status, BSTR message, int32_t) {
        std::string text = nvr::bstrToUtf8(message);
        {
            std::lock_guard hold(lock);
            lastStatus = text;
        }
        std::printf("tapedeck5: status %d %s\n", status, text.c_str());
        if (status == 1)
            QMetaObject::invokeMethod(
                &app, [&] { player->Test(); }, Qt::QueuedConnection);
    });
    sink->on(4, [&](int32_t count, int32_t, int32_t, LONG*) {
        if (count > 0) ++shown;
    });
    page.control().advise(sink.get(), DIID__IplayerEvents);

    nvr::Bstr ip(a.host.c_str()), port(a.port.c_str()), empty(""), tag(a.daylight.c_str());
    player->OpenEx(ip.get(), port.get(), empty.get(), empty.get(), a.camera, a.year, a.month, a.day,
                   a.hour, a.minute, a.second, tag.get());

    int saved = 0;
    QTimer every;
    QObject::connect(&every, &QTimer::timeout, [&] {
        if (shown.load() == 0) return;
        QImage frame = snapshot(player.get());
        if (frame.isNull()) return;
        char name[64];
        std::snprintf(name, sizeof name, "tapedeck5-cam%02d-%02d.png", a.camera, ++saved);
        frame.save(QString::fromStdString((std::filesystem::path(a.out) / name).string()));
        std::lock_guard hold(lock);
        std::printf("tapedeck5: %s at %s\n", name, lastTime.c_str());
    });
    every.start(a.everyMs);
    QTimer::singleShot(static_cast<int>(a.seconds * 1000), &app, [&] {
        every.stop();
        page.grab().save(
            QString::fromStdString((std::filesystem::path(a.out) / "tapedeck5-page.png").string()));
        app.quit();
    });
    app.exec();

    std::printf("tapedeck5: played camera %d %s: %d frames shown, %d snapshots%s in %s\n", a.camera,
                headless ? "headless (offscreen)" : "on the display", shown.load(), saved,
                " and the page picture tapedeck5-page.png",
                std::filesystem::absolute(a.out).c_str());
    page.control().close();
    return shown.load() > 0 && saved > 0 ? 0 : 1;
}
