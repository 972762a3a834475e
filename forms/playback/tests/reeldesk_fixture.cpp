/*
 * Sets up the world the playback form tests run in: registered server libraries, sample archives
 * built from encoded clips, a local recorder serving them over HTTP, and a page hosting the form.
 * An archive is built with playingArchive or positionalArchive and handed to Recorder, which
 * mounts the playback, info, product and files services and only then starts its server. FormPage
 * opens the playback page on that recorder's port and keeps the form's probe interface; read and
 * click go through it. waitFor pumps Qt events between polls, so the form and its timers progress
 * while a test waits.
 */
#include "forms/playback/tests/reeldesk_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tools/recorder/playback/playback_api.h"
#include "tools/samplemaker/include/samplevideo/sample_video.h"

namespace reeldesk::testing {

// Stops at the first library that fails and returns false, giving no reason. Without
// SUITE_LIB_DIR, a test binary at /x/bin/test looks in /x/lib.
bool registerServers() {
    // The test launcher names the build's library folder; elsewhere it lies beside bin/.
    const char* given = std::getenv("SUITE_LIB_DIR");
    const std::string dir =
        given
            ? std::string(given)
            : (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "lib")
                  .string();
    for (const char* name : {"blitpane", "tapedeck5", "infolink", "reeldesk", "webfetch2"}) {
        const std::string path = dir + "/" + name + ".so";
        if (FAILED(nvr::registerServerLibrary(path, false))) return false;
    }
    return true;
}

// The encoder's clock starts 8 hours after start, so the picture's time runs that much ahead. At
// 25 frames per second, with a gop of 25, there is one key frame each second. The loop ends at
// frames or when the encoder stops giving frames, whichever comes first.
std::shared_ptr<const standin::VideoClip> sampleClip(int camera, int width, int height, int frames,
                                                     std::uint32_t start) {
    nvr::samplevideo::Options o;
    o.camera = camera;
    o.width = width;
    o.height = height;
    o.fps = 25;
    o.gop = 25;
    o.startTime = start + 8 * 3600;
    nvr::samplevideo::SampleEncoder encoder(o);
    auto clip = std::make_shared<standin::VideoClip>();
    clip->width = width;
    clip->height = height;
    nvr::samplevideo::EncodedFrame frame;
    for (int i = 0; i < frames && encoder.next(&frame); ++i) {
        clip->frames.push_back(frame.data);
        clip->key.push_back(frame.key);
    }
    return clip;
}

// Camera c, counted from 0, gets its picture from sample camera c+1 and has minutes files of 60
// seconds at 25 fps. The same 50-frame (two-second) clip is passed for every file.
std::shared_ptr<standin::PlaybackArchive> playingArchive(int cameras, int width, int height,
                                                         int minutes) {
    auto archive = std::make_shared<standin::PlaybackArchive>();
    for (int c = 0; c < cameras; ++c)
        standin::addCameraRecordings(*archive, c, kDayStart, minutes, 60, 25,
                                     sampleClip(c + 1, width, height, 50, kDayStart));
    return archive;
}

// Copies playingArchive's files under positional names, camera by camera. For example,
// "cam00-261213-140000.m4v" becomes "rec-cam-000-dy-261213-14-00-00". The substr offsets rely on
// that exact name layout; cameras without files are skipped.
std::shared_ptr<standin::PlaybackArchive> positionalArchive(int cameras, int width, int height,
                                                            int minutes) {
    auto plain = playingArchive(cameras, width, height, minutes);
    auto archive = std::make_shared<standin::PlaybackArchive>();
    for (int c = 0; c < cameras; ++c) {
        const auto* files = plain->files(c);
        if (!files) continue;
        for (standin::RecordingFile f : *files) {
            // "camCC-YYMMDD-HHMMSS.m4v" -> "rec-cam-0CC-dy-YYMMDD-HH-MM-SS"
            char name[64];
            std::snprintf(name, sizeof name, "rec-cam-%03d-dy-%s-%s-%s-%s", c,
                          f.name.substr(6, 6).c_str(), f.name.substr(13, 2).c_str(),
                          f.name.substr(15, 2).c_str(), f.name.substr(17, 2).c_str());
            f.name = name;
            archive->addFile(c, std::move(f));
        }
    }
    return archive;
}

// Seek and read share one PlaybackService. The product answer reports the channel count given
// here. The files service is kept as a member, and start comes last so that every route is in
// place before the first request.
Recorder::Recorder(std::shared_ptr<const standin::PlaybackArchive> archive, int cameras) {
    auto playback = std::make_shared<standin::PlaybackService>(archive);
    auto serve = [playback](const httplib::Request& req, httplib::Response& res) {
        playback->serve(req, res);
    };
    server_.server().set_tcp_nodelay(true);
    server_.addRoute("GET", "/rmapi/qrw/seek", serve);
    server_.addRoute("GET", "/rmapi/qrw/read", serve);
    auto info = std::make_shared<standin::InfoService>(archive, cameras);
    info->mount(server_, info);
    const std::string product =
        "<?xml version=\"1.0\"?>\n<kestrelwing><dvr product=\"QX-16\" version=\"2.1.7\" "
        "channel=\"" +
        std::to_string(cameras) +
        "\" uptime=\"10\"/><rmapi version=\"1.32\"><user type=\"admin\"/><monitor "
        "option=\"Enable\"/>"
        "<setup option=\"Enable\"/></rmapi></kestrelwing>\n";
    server_.addRoute("GET", "/rmapi/info/productinfo.php",
                     [product](const httplib::Request&, httplib::Response& r) {
                         r.set_content(product, "text/xml");
                     });
    files_ = std::make_unique<standin::FilesService>(server_, archive);
    server_.start();
}

Recorder::~Recorder() { server_.stop(); }

// Counts the logged requests whose line contains "productinfo".
int Recorder::productRequests() const {
    int n = 0;
    for (const auto& line : server_.requestLog())
        if (line.find("productinfo") != std::string::npos) ++n;
    return n;
}

// Opens the form at 812x687. If that fails, probe_ stays empty: read then returns an empty string
// and click returns E_FAIL.
FormPage::FormPage(int port) : page_("http://127.0.0.1:" + std::to_string(port) + "/playback.htm") {
    if (FAILED(page_.open("reeldeskProj1.reeldesk", {}, 812, 687))) return;
    page_.show();
    probe_ = page_.control().as<IreeldeskProbe>();
}

// Drops the probe before closing the control it came from.
FormPage::~FormPage() {
    probe_ = {};
    page_.control().close();
}

// Gives an empty string when there is no probe or Read fails. Otherwise attach takes ownership of
// the returned BSTR.
std::string FormPage::read(const std::string& item) {
    if (!probe_) return {};
    nvr::Bstr name(item);
    BSTR value = nullptr;
    if (FAILED(probe_->Read(name.get(), &value))) return {};
    return nvr::Bstr::attach(value).utf8();
}

HRESULT FormPage::click(const std::string& what, const std::string& argument) {
    if (!probe_) return E_FAIL;
    nvr::Bstr name(what), arg(argument);
    return probe_->Click(name.get(), arg.get());
}

// Polls done, then pumps events for up to 20 ms and sleeps 2 ms. It gives false only after more
// than ms have passed with done still false, and done is always checked before the time.
bool FormPage::waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

}  // namespace reeldesk::testing
