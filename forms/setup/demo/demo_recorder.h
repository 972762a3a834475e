// What the setup form's tests, benchmark and headless tool start: a stand-in recorder on
// 127.0.0.1 with the configuration and snapshot services (files under a root folder of the
// caller's), and the registration of the five servers the form needs (blitpane, setuplink,
// infolink, zone_editor, configdesk) into the current registry ($NVR_REGISTRY_DIR).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "tools/recorder/config_service.h"
#include "tools/recorder/snapshot_service.h"
#include "tools/recorder/standin_recorder.h"

namespace configdesk {

// Runs the GUI thread's events until done() holds; false when guardMs passed first (a hang).
bool processEventsUntil(const std::function<bool()>& done, int guardMs);

// Registers the servers from the build's library folder; false (and *error) on a failure.
bool registerSetupServers(std::string* error);

class DemoRecorder {
public:
    // Sets NVR_ROOT to root (created when missing) for the configuration service's files; a
    // configuration seeded there follows options (inputs and outputs in use, camera names).
    DemoRecorder(const std::string& root, const standin::ConfigServiceOptions& options);
    explicit DemoRecorder(const std::string& root, const std::string& rmapiVersion = "1.31");
    ~DemoRecorder();
    DemoRecorder(const DemoRecorder&) = delete;
    DemoRecorder& operator=(const DemoRecorder&) = delete;

    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    // The setup page's address on this recorder.
    std::string pageUrl() const;
    standin::StandinRecorder& server() { return server_; }
    standin::ConfigService& config() { return *config_; }
    standin::SnapshotService& snapshot() { return *snapshot_; }
    const std::string& root() const { return root_; }
    // Every file under the root by path, with the save stamp the recorder writes into a stored
    // configuration blanked: what must not change when an unchanged configuration is saved.
    std::map<std::string, std::string> files() const;

private:
    std::string root_;
    standin::StandinRecorder server_;
    std::unique_ptr<standin::ConfigService> config_;
    std::unique_ptr<standin::SnapshotService> snapshot_;
    int port_ = -1;
};

}  // namespace configdesk
