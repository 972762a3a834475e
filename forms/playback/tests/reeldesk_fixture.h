// The playback form against the stand-in recorder on 127.0.0.1: recordings made with the sample
// video encoder, the playback and information APIs over them and the product information, the
// servers registered in the test's own registry, and the form opened in the page host.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "forms/playback/reeldesk_itf.h"
#include "tools/pagehost/page_host.h"
#include "tools/recorder/files_service.h"
#include "tools/recorder/info_service.h"
#include "tools/recorder/playback/playback_archive.h"
#include "tools/recorder/standin_recorder.h"

namespace reeldesk::testing {

// 2026-12-13 14:00:00 recorder time (UTC+8), in Unix seconds.
inline constexpr std::uint32_t kDayStart = 1797141600;

// Registers blitpane, tapedeck5, infolink, reeldesk and webfetch2 from $SUITE_LIB_DIR (the test
// launcher gives every run its own registry). False when one fails.
bool registerServers();

// A looped clip of `frames` frames showing the camera number and the time from `start`.
std::shared_ptr<const standin::VideoClip> sampleClip(int camera, int width, int height, int frames,
                                                     std::uint32_t start);
// `cameras` cameras recording from kDayStart for `minutes` minutes in one-minute files.
std::shared_ptr<standin::PlaybackArchive> playingArchive(int cameras, int width, int height,
                                                         int minutes);

// The same recordings named as a recorder names its records ("rec-cam-CCC-dy-YYMMDD-HH-MM-SS",
// the camera 0-based): the play position can be read from what the panes report.
std::shared_ptr<standin::PlaybackArchive> positionalArchive(int cameras, int width, int height,
                                                            int minutes);

class Recorder {
public:
    Recorder(std::shared_ptr<const standin::PlaybackArchive> archive, int cameras);
    ~Recorder();
    int port() const { return server_.port(); }
    int productRequests() const;
    standin::StandinRecorder& server() { return server_; }
    // The file list and download over the same recordings.
    standin::FilesService& files() { return *files_; }

private:
    standin::StandinRecorder server_;
    std::unique_ptr<standin::FilesService> files_;
};

class FormPage {
public:
    explicit FormPage(int port);
    ~FormPage();
    bool opened() const { return probe_.get() != nullptr; }
    std::string read(const std::string& item);
    HRESULT click(const std::string& what, const std::string& argument = "");
    // Runs the event loop until done() or the time runs out (a bound for hangs only).
    bool waitFor(const std::function<bool()>& done, int ms = 60000);
    int readInt(const std::string& item) { return std::atoi(read(item).c_str()); }
    nvr::PageHost& page() { return page_; }

private:
    nvr::PageHost page_;
    nvr::ComPtr<IreeldeskProbe> probe_;
};

}  // namespace reeldesk::testing
