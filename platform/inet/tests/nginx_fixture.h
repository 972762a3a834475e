// Test support: an nginx started on 127.0.0.1 on a free port from a generated configuration,
// serving a folder, stopped when the object goes. Locations:
//   /            static files of root()
//   /slow/       the same files at 100 kB/s (limit_rate)
//   /chunked/    the same files through a body filter: chunked, no Content-Length
//   /moved       302 to /small.txt
// and any further server-block text the test gives (its own locations).
#pragma once

#include <sys/types.h>

#include <string>

namespace nvr::testing {

class NginxServer {
public:
    // scratch: a folder of its own (created); files go in root().
    explicit NginxServer(const std::string& scratch, std::string extraLocations = "");
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    bool start();  // after the files are in place
    int port() const { return port_; }
    std::string root() const { return scratch_ + "/www"; }
    std::string url(const std::string& path) const;

private:
    std::string scratch_;
    std::string extraLocations_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// A port on 127.0.0.1 that was free a moment ago.
int freeLoopbackPort();
// Writes `size` pseudo-random bytes (fixed seed) to path and returns them.
std::string writeRandomFile(const std::string& path, size_t size, unsigned seed = 1);
void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
// A fresh folder under $SUITE_TEST_SCRATCH, private to this process.
std::string scratchDir(const std::string& name);

}  // namespace nvr::testing
