// Timed tool: what one hostile recorder reply costs the link controls. Each run does one case in a
// fresh process and prints its wall time, CPU time and the process's peak memory, so that a case's
// peak is its own:
//
//   link_reply_cost <case> <size>
//
// date-query N     a date-query reply of one camera with N dated children, parsed and read into
//                  a list of 16 cameras (the information control's date step)
// date-query-bad N the same with N children whose names are no date
// users N          a configuration reply with N accounts, listed as the users page does (count,
//                  then name and type of each row up to the page's 128 rows)
// users-unnamed N  the same with N accounts without a name (every index is read, none listed)
// config-small M   a configuration reply of M MiB of small elements, parsed (the setup form's load)
// config-long M    a configuration reply of M MiB in one attribute value, parsed
//
// Every reply is first grown in a buffer the way the request reads a body (chunk by chunk, kept
// ended by a zero) before the clock starts; the times are the controls' work on it, the peak
// includes holding the reply.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "controls/link/remote_calendar.h"
#include "controls/link/xml_path_document.h"

namespace {

constexpr int kPageRows = 128;
constexpr size_t kChunk = 16 * 1024;

// The reply as the request holds it: grown by reads of kChunk bytes, ended by a zero.
std::vector<char> received(const std::string& text) {
    std::vector<char> body;
    for (size_t at = 0; at < text.size(); at += kChunk) {
        const size_t n = std::min(kChunk, text.size() - at);
        const size_t have = body.size();
        body.resize(have + n + 1);
        std::memcpy(body.data() + have, text.data() + at, n);
        body.resize(have + n);
    }
    body.push_back('\0');
    return body;
}

std::string repeated(const std::string& head, const std::string& item, size_t n,
                     const std::string& tail) {
    std::string text = head;
    text.reserve(head.size() + item.size() * n + tail.size());
    for (size_t i = 0; i < n; ++i) text += item;
    return text + tail;
}

std::string ofSize(const std::string& head, const std::string& item, size_t bytes,
                   const std::string& tail) {
    return repeated(head, item, bytes / item.size(), tail);
}

std::vector<char> dateReply(size_t n, const char* name) {
    return received(repeated("<?xml version=\"1.0\"?><kestrelwing><cam>",
                             std::string("<d name=\"") + name + "\"/>", n, "</cam></kestrelwing>"));
}

long dateQuery(const std::vector<char>& body) {
    CXmlPathDocument doc;
    infolink::RemoteCalendar cameras(infolink::kMaxCameras);
    if (doc.Parse(body.data())) infolink::ReadDateQuery(cameras, doc);
    return static_cast<long>(cameras[0].dates.size());
}

std::vector<char> userReply(size_t n, bool named) {
    std::string item =
        named ? "<user name=\"uNNNNNN\" admin=\"0\" perm=\"\"/>" : "<user admin=\"0\"/>";
    return received(
        repeated("<?xml version=\"1.0\"?><kestrelwing><userinfo><user name=\"admin\" admin=\"1\"/>",
                 item, n - 1, "</userinfo></kestrelwing>"));
}

long users(const std::vector<char>& body) {
    CXmlPathDocument doc;
    if (!doc.Parse(body.data())) return -1;
    const char* path = "kestrelwing\\userinfo\\user";
    long rows = 0;
    const int count = doc.Count(path);
    for (int i = 0; i < count && rows < kPageRows; ++i) {
        const char* userName = doc.GetAttrAt(path, i, "name");
        if (!userName || !*userName) continue;
        doc.GetAttrAt(path, i, "admin");
        ++rows;
    }
    return rows;
}

std::vector<char> configReply(size_t mib, bool small) {
    const size_t bytes = mib << 20;
    const std::string head = "<?xml version=\"1.0\"?><kestrelwing><dvrinfo";
    return received(small ? ofSize(head + ">", "<a/>", bytes, "</dvrinfo></kestrelwing>")
                          : ofSize(head + " v=\"", "x", bytes, "\"/></kestrelwing>"));
}

long config(const std::vector<char>& body) {
    CXmlPathDocument doc;
    return doc.Parse(body.data()) ? 1 : 0;
}

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <case> <size>\n", argv[0]);
        return 2;
    }
    const std::string name = argv[1];
    const size_t size = std::strtoul(argv[2], nullptr, 10);
    // The reply is built and held first; the clock measures what the controls do with it.
    std::vector<char> body;
    long (*work)(const std::vector<char>&) = nullptr;
    if (name == "date-query" || name == "date-query-bad") {
        body = dateReply(size, name == "date-query" ? "2007-03-01" : "x");
        work = dateQuery;
    } else if (name == "users" || name == "users-unnamed") {
        body = userReply(size, name == "users");
        work = users;
    } else if (name == "config-small" || name == "config-long") {
        body = configReply(size, name == "config-small");
        work = config;
    } else {
        std::fprintf(stderr, "unknown case %s\n", name.c_str());
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const double cpu0 = cpuSeconds();
    const long result = work(body);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%-15s %9zu  %6.1f MB  result %5ld  wall %7.3f s  cpu %7.3f s  peak %6.1f MB\n",
                name.c_str(), size, body.size() / 1048576.0, result, wall, cpuSeconds() - cpu0,
                usage.ru_maxrss / 1024.0);
    return 0;
}
