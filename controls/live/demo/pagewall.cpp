// livewall-pagewall: the live wall in the page host showing 16 cameras of a recorder live, as a
// recorder's page opens it (ChangeScreenMode, SetMonitorCH for every camera, Play), and a picture
// of the wall saved once the cameras play.
//
//   livewall-pagewall [--port P] [--host 127.0.0.1] [--mode 7] [--seconds 30] [--out DIR]
// Without --port it starts the stand-in recorder's live API in this process on 127.0.0.1 and
// takes the picture once every camera has played for a second (at most --seconds after Play);
// with --port it takes it --seconds after Play.
// Registers livewall.so first (the page host's --register job). Runs on the display when there
// is one, else headless (Qt's offscreen platform), and says where its pictures are. Exit status
// 0 when the dataflow opened, no error was reported and every camera's pane was drawn.
#include <QApplication>
#include <QImage>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "controls/live/remote_monitor.h"
#include "platform/base/offscreen.h"
#include "platform/window/pixel_store.h"
#include "platform/window/window.h"
#include "tools/pagehost/page_host.h"
#include "tools/recorder/live/live_api.h"
#include "tools/recorder/standin_recorder.h"

namespace {

struct Args {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: an in-process stand-in recorder
    int mode = 7;
    double seconds = 30;
    std::string out = "pagewall-out";
};

int usage() {
    std::fprintf(stderr,
                 "usage: livewall-pagewall [--port P] [--host H] [--mode 0-8] [--seconds S]"
                 " [--out DIR]\n");
    return 2;
}

const char* eventName(DISPID id) {
    switch (id) {
        case livewall::DISPID_OnError:
            return "OnError";
        case livewall::DISPID_OnStatusInfo:
            return "OnStatusInfo";
        default:
            return "event";
    }
}

// The control window's picture as the screen shows it.
QImage wallPicture(HWND hwnd) {
    const auto buffer = nvr::windowBackBuffer(hwnd);
    if (!buffer) return {};
    std::lock_guard lock(buffer->mutex());
    return buffer->image().copy();
}

}  // namespace

int main(int argc, char** argv) {
    nvr::defaultToOffscreenWithoutDisplay();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress shows as it happens, also in a pipe
    Args a;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!v) return usage();
        ++i;
        if (arg == "--host")
            a.host = v;
        else if (arg == "--port")
            a.port = std::atoi(v);
        else if (arg == "--mode")
            a.mode = std::atoi(v);
        else if (arg == "--seconds")
            a.seconds = std::strtod(v, nullptr);
        else if (arg == "--out")
            a.out = v;
        else
            return usage();
    }

    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    std::filesystem::create_directories(a.out);
    const bool headless = QGuiApplication::platformName() == "offscreen";

    standin::StandinRecorder recorder;
    std::shared_ptr<standin::LiveService> live;
    if (a.port == 0) {
        live = std::make_shared<standin::LiveService>();
        live->install(recorder);
        a.port = recorder.start(0);
        if (a.port <= 0) {
            std::fprintf(stderr, "livewall-pagewall: the stand-in recorder did not start\n");
            return 1;
        }
        std::printf("livewall: stand-in recorder on http://127.0.0.1:%d\n", a.port);
    }

    std::string error;
    if (FAILED(nvr::registerServerLibrary(LIVEWALL_PATH, false, &error))) {
        std::fprintf(stderr, "livewall-pagewall: cannot register %s: %s\n", LIVEWALL_PATH,
                     error.c_str());
        return 1;
    }
    const std::string page = "http://" + a.host + ":" + std::to_string(a.port) + "/live.html";
    nvr::PageHost host(page);
    if (FAILED(host.open("livewall.RemoteMonitor", {}, 640, 480))) {
        std::fprintf(stderr, "livewall-pagewall: cannot open livewall.RemoteMonitor\n");
        return 1;
    }
    host.show();
    nvr::ComPtr<IRemoteMonitor> wall = host.control().as<IRemoteMonitor>();
    LONG hwnd = 0;
    wall->get_HWND(&hwnd);

    bool opened = false, failed = false;
    nvr::ComPtr<nvr::EventSink> sink;
    nvr::EventSink::create(sink, DIID__IRemoteMonitorEvents);
    for (DISPID id : {livewall::DISPID_OnError, livewall::DISPID_OnStatusInfo}) {
        sink->on(id, [&, id](int32_t code, int32_t param) {
            std::printf("livewall: %s 0x%04X %d\n", eventName(id), static_cast<unsigned>(code),
                        param);
            if (id == livewall::DISPID_OnError) failed = true;
            if (code == livewall::kStatusDataflowOpen) opened = true;
        });
    }
    host.control().advise(sink.get(), DIID__IRemoteMonitorEvents);

    wall->ChangeScreenMode(a.mode);
    for (int ch = 0; ch < 16; ++ch) wall->SetMonitorCH(ch, 1);
    wall->Play();

    const std::filesystem::path wallFile = std::filesystem::path(a.out) / "livewall-wall.png";
    const std::filesystem::path pageFile = std::filesystem::path(a.out) / "livewall-page.png";
    auto savePictures = [&] {
        wallPicture(static_cast<HWND>(hwnd)).save(QString::fromStdString(wallFile.string()));
        host.grab().save(QString::fromStdString(pageFile.string()));
        std::printf("livewall: pictures saved\n");
        app.quit();
    };
    QTimer::singleShot(static_cast<int>(a.seconds * 1000), &app, savePictures);
    // With the recorder in this process: as soon as every camera has sent a second of video.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (int camera = 0; camera < 16; ++camera)
            if (live->framesSent(camera) < 25) return;
        poll.stop();
        QTimer::singleShot(500, &app, savePictures);
    });
    if (live) poll.start(200);
    app.exec();

    int playing = 16;
    if (live) {
        playing = 0;
        for (int camera = 0; camera < 16; ++camera) playing += live->framesSent(camera) > 0;
    }
    wall->Stop();
    std::printf("livewall: %d of 16 cameras live %s; the wall is %s, the page %s\n", playing,
                headless ? "headless (offscreen)" : "on the display",
                std::filesystem::absolute(wallFile).c_str(),
                std::filesystem::absolute(pageFile).c_str());
    wall.reset();
    host.control().close();
    recorder.stop();
    return opened && !failed && playing == 16 ? 0 : 1;
}
