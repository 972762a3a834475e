#include "forms/setup/demo/demo_recorder.h"

#include <stdlib.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tools/pagehost/page_host.h"

namespace configdesk {

// done() is tested before each pass, so a condition already true returns true without pumping. The
// guard is checked only between passes of up to 20 ms of events plus a 2 ms sleep, so it can be
// overshot by one pass.
bool processEventsUntil(const std::function<bool()>& done, int guardMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool registerSetupServers(std::string* error) {
    // Stops at the first library that fails, and nothing registered before it is undone here.
    for (const char* path :
         {BLITPANE_PATH, SETUPLINK_PATH, INFOLINK_PATH, ZONE_EDITOR_PATH, CONFIGDESK_PATH})
        if (FAILED(nvr::registerServerLibrary(path, false, error))) return false;
    return true;
}

namespace {

standin::ConfigServiceOptions atApiVersion(const std::string& rmapiVersion) {
    standin::ConfigServiceOptions options;
    options.rmapiVersion = rmapiVersion;
    return options;
}

}  // namespace

DemoRecorder::DemoRecorder(const std::string& root, const std::string& rmapiVersion)
    : DemoRecorder(root, atApiVersion(rmapiVersion)) {}

// NVR_ROOT is set before the services exist, and the server starts only after both services are
// attached to it; port_ keeps whatever start() returns, and running() treats anything not positive
// as not started.
DemoRecorder::DemoRecorder(const std::string& root, const standin::ConfigServiceOptions& options)
    : root_(root) {
    std::filesystem::create_directories(root_);
    setenv("NVR_ROOT", root_.c_str(), 1);
    config_ = std::make_unique<standin::ConfigService>(server_, options);
    snapshot_ = std::make_unique<standin::SnapshotService>(server_);
    port_ = server_.start();
}

DemoRecorder::~DemoRecorder() { server_.stop(); }

namespace {

// Only the first timestamp mark is blanked: `<timestamp timestamp="123">` becomes `<timestamp
// timestamp="">`. Without a closing quote the text is returned as it was.
std::string withoutSaveStamp(std::string text) {
    const std::string mark = "<timestamp timestamp=\"";
    const size_t at = text.find(mark);
    if (at == std::string::npos) return text;
    const size_t end = text.find('"', at + mark.size());
    if (end != std::string::npos) text.erase(at + mark.size(), end - at - mark.size());
    return text;
}

}  // namespace

// Keys are the iterator's full path strings, so readings of the same root line up entry by entry.
// Files are read as binary, so line endings count in the comparison.
std::map<std::string, std::string> DemoRecorder::files() const {
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        out[entry.path().string()] = withoutSaveStamp(text.str());
    }
    return out;
}

std::string DemoRecorder::pageUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/setup/setup.html";
}

}  // namespace configdesk
