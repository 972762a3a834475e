// Per-request cost of the synchronous mode: N small GETs, each with its own session, connection
// and request handles as the link controls make them, read to the end.
//   inet-get-loop URL [N]    prints "N requests, X us per request"; exit 1 on any failure.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/inet/internet.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: inet-get-loop URL [N]\n");
        return 2;
    }
    int count = argc > 2 ? std::atoi(argv[2]) : 1000;
    char host[256], path[2000];
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = sizeof path;
    if (!InternetCrackUrl(argv[1], 0, 0, &parts)) return 2;
    auto start = std::chrono::steady_clock::now();
    char buffer[4096];
    for (int i = 0; i < count; ++i) {
        HINTERNET session =
            InternetOpen("get-loop", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        HINTERNET connection =
            InternetConnect(session, host, parts.nPort, "", "", INTERNET_SERVICE_HTTP, 0, 0);
        const char* accept[] = {"*/*", nullptr};
        HINTERNET request =
            HttpOpenRequest(connection, "GET", path, nullptr, nullptr, accept, 0x04200300, 0);
        bool ok = HttpSendRequest(request, nullptr, 0, nullptr, 0);
        DWORD status = 0, size = sizeof status;
        ok = ok &&
             HttpQueryInfo(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                           nullptr) &&
             status == 200;
        DWORD got = 0;
        while (ok && InternetReadFile(request, buffer, sizeof buffer, &got) && got > 0) {
        }
        InternetCloseHandle(request);
        InternetCloseHandle(connection);
        InternetCloseHandle(session);
        if (!ok) {
            std::fprintf(stderr, "request %d failed (status %u, error %u)\n", i, status,
                         GetLastError());
            return 1;
        }
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d requests, %.1f us per request\n", count, seconds * 1e6 / count);
    return 0;
}
