// Closed handles give their memory back when they are closed, not when their session closes:
// many requests and connections on one long-lived session leave the count of live heap blocks
// flat. Every operator new of the process is counted (the HTTP layer's objects are made with
// it; curl's own buffers are not), so the server is an nginx in its own process.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/inet/internet.h"
#include "platform/inet/tests/nginx_fixture.h"

namespace {
std::atomic<long> liveBlocks{0};
}  // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return p;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

// One GET on its own connection and request handles, read to the end, both handles closed.
void fetchOnce(HINTERNET session, int port) {
    HINTERNET connection = InternetConnect(session, "127.0.0.1", INTERNET_PORT(port), nullptr,
                                           nullptr, INTERNET_SERVICE_HTTP, 0, 1);
    ASSERT_TRUE(connection);
    HINTERNET request =
        HttpOpenRequest(connection, "GET", "/small.txt", nullptr, nullptr, nullptr, 0, 2);
    ASSERT_TRUE(request);
    ASSERT_TRUE(HttpSendRequest(request, nullptr, 0, nullptr, 0));
    char buffer[64];
    DWORD got = 0;
    std::string body;
    while (InternetReadFile(request, buffer, sizeof buffer, &got) && got > 0)
        body.append(buffer, got);
    EXPECT_EQ(body, "small\n");
    InternetCloseHandle(request);
    InternetCloseHandle(connection);
}

// Only the request is opened and closed, on one connection that stays open.
void openAndCloseRequest(HINTERNET connection) {
    HINTERNET request =
        HttpOpenRequest(connection, "GET", "/small.txt", nullptr, nullptr, nullptr, 0, 2);
    ASSERT_TRUE(request);
    InternetCloseHandle(request);
}

TEST(InetMemory, ClosedHandlesAreFreedWhileTheirSessionLives) {
    nvr::testing::NginxServer nginx(nvr::testing::scratchDir("inet-memory"));
    nvr::testing::writeFile(nginx.root() + "/small.txt", "small\n");
    ASSERT_TRUE(nginx.start());

    HINTERNET session = InternetOpen("memory", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_TRUE(session);
    HINTERNET connection = InternetConnect(session, "127.0.0.1", INTERNET_PORT(nginx.port()),
                                           nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 1);
    ASSERT_TRUE(connection);

    // Warm up: the engine's worker, curl's connection cache and the tables reach their size.
    for (int i = 0; i < 50; ++i) fetchOnce(session, nginx.port());
    for (int i = 0; i < 50; ++i) openAndCloseRequest(connection);

    constexpr int kRounds = 1000;
    const long before = liveBlocks.load();
    for (int i = 0; i < kRounds; ++i) {
        fetchOnce(session, nginx.port());
        openAndCloseRequest(connection);
        if (HasFatalFailure()) break;
    }
    const long grown = liveBlocks.load() - before;
    // A block kept per closed handle would show as 2000 or more; a few are transient notices
    // and buffers of the worker at the moment of counting.
    EXPECT_LT(grown, kRounds / 10) << "heap blocks kept after " << kRounds << " rounds";

    InternetCloseHandle(connection);
    InternetCloseHandle(session);
}

}  // namespace
