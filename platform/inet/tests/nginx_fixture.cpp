#include "platform/inet/tests/nginx_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <utility>

namespace nvr::testing {

namespace {

bool canConnect(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

// Binding to port 0 makes the kernel pick an unused port, which getsockname reads back. The socket
// is closed before returning, so another process can take the port before nginx binds it; start()
// retries for that reason.
int freeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The same seed and size give the same bytes on every run, so a test can compare a download with
// the returned string. Each byte is the low 8 bits of one mt19937 output.
std::string writeRandomFile(const std::string& path, size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (auto& c : data) c = char(random() & 0xFF);
    writeFile(path, data);
    return data;
}

void writeFile(const std::string& path, const std::string& content) {
    // Parent folders are created first, so a path such as root() + "/a/b.bin" needs no setup.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

std::string scratchDir(const std::string& name) {
    const char* base = std::getenv("SUITE_TEST_SCRATCH");
    // Each test process gets its own folder: ctest runs the cases of one program in parallel.
    std::string dir = std::string(base ? base : "/tmp/suite-scratch") + "/" + name + "-" +
                      std::to_string(::getpid());
    // Wiping the folder removes leftovers from an earlier run that had the same process id, so
    // each test starts empty.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

NginxServer::NginxServer(const std::string& scratch, std::string extraLocations)
    : scratch_(scratch), extraLocations_(std::move(extraLocations)) {
    // nginx needs the served root and the temp parent to exist; the temp subfolders are named in
    // the generated configuration.
    std::filesystem::create_directories(root());
    std::filesystem::create_directories(scratch_ + "/temp");
}

NginxServer::~NginxServer() {
    // pid_ is positive only while a started nginx is running. The blocking waitpid leaves no
    // zombie and frees the port before the next test.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string NginxServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool NginxServer::start() {
    // Allows up to five attempts, each with a fresh port, because a port from freeLoopbackPort may
    // be taken in the meantime; nginx then fails to bind and exits.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = freeLoopbackPort();
        std::string conf = scratch_ + "/nginx.conf";
        // The configuration is rewritten on each attempt because the listen port changes. "daemon
        // off" and "master_process off" keep nginx in the forked process itself, so pid_ is the
        // process to signal and wait for.
        std::ofstream out(conf);
        out << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
            << "pid " << scratch_ << "/nginx.pid;\n"
            << "error_log " << scratch_ << "/error.log;\n"
            << "events { worker_connections 512; }\n"
            << "http {\n  access_log off;\n"
            << "  client_body_temp_path " << scratch_ << "/temp/body;\n"
            << "  proxy_temp_path " << scratch_ << "/temp/proxy;\n"
            << "  fastcgi_temp_path " << scratch_ << "/temp/fastcgi;\n"
            << "  uwsgi_temp_path " << scratch_ << "/temp/uwsgi;\n"
            << "  scgi_temp_path " << scratch_ << "/temp/scgi;\n"
            << "  default_type application/octet-stream;\n  types { text/plain txt; }\n"
            << "  sendfile on;\n  keepalive_requests 100000;\n"
            << "  server {\n    listen 127.0.0.1:" << port_ << ";\n"
            << "    root " << root() << ";\n"
            << "    location /slow/ { alias " << root() << "/; limit_rate 100k; }\n"
            << "    location /chunked/ { alias " << root() << "/; sub_filter_types *;"
            << " sub_filter 'never-in-any-fixture' 'x'; sub_filter_once off; }\n"
            << "    location = /moved { return 302 /small.txt; }\n"
            << extraLocations_ << "\n"
            << "  }\n}\n";
        out.close();
        pid_ = ::fork();
        if (pid_ == 0) {
            // A test that dies without its destructors takes its nginx with it.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::execlp("nginx", "nginx", "-c", conf.c_str(), "-p", scratch_.c_str(), "-e",
                     (scratch_ + "/error.log").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Polls up to 200 times at 10 ms, about two seconds. It returns as soon as a connect
        // succeeds, and leaves early if the child has already exited, for example on a bind
        // failure or with 127 when nginx cannot be executed.
        for (int i = 0; i < 200; ++i) {
            if (canConnect(port_)) return true;
            int status;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The child is still running but never listened in time, so it is stopped and reaped
        // before the next port is tried.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    // Reached only after five failed attempts; pid_ is -1 here, so the destructor sends nothing.
    return false;
}

}  // namespace nvr::testing
