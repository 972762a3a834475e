// pagehost: plays the browser's part for the suite's controls.
//   pagehost --register LIB.so | --unregister LIB.so
//   pagehost --url http://host:port/page --progid ProgID [--width W] [--height H]
//            [--offscreen-seconds S] [--grab FILE.png] [name=value ...]
#include <QApplication>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/offscreen.h"
#include "tools/pagehost/page_host.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: pagehost --register LIB.so\n"
                 "       pagehost --unregister LIB.so\n"
                 "       pagehost --url URL --progid PROGID [--width W] [--height H]\n"
                 "                [--offscreen-seconds S] [--grab FILE.png] [name=value ...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string registerPath, unregisterPath, url, progId, grabFile;
    int width = 640, height = 480;
    double offscreenSeconds = -1;
    std::vector<std::pair<std::string, std::string>> params;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--register" && (v = next()))
            registerPath = v;
        else if (a == "--unregister" && (v = next()))
            unregisterPath = v;
        else if (a == "--url" && (v = next()))
            url = v;
        else if (a == "--progid" && (v = next()))
            progId = v;
        else if (a == "--width" && (v = next()))
            width = std::atoi(v);
        else if (a == "--height" && (v = next()))
            height = std::atoi(v);
        else if (a == "--offscreen-seconds" && (v = next()))
            offscreenSeconds = std::strtod(v, nullptr);
        else if (a == "--grab" && (v = next()))
            grabFile = v;
        else if (a.rfind("--", 0) != 0 && a.find('=') != std::string::npos)
            params.emplace_back(a.substr(0, a.find('=')), a.substr(a.find('=') + 1));
        else
            return usage();
    }

    if (!registerPath.empty() || !unregisterPath.empty()) {
        bool unregister = registerPath.empty();
        const std::string& path = unregister ? unregisterPath : registerPath;
        std::string error;
        HRESULT hr = nvr::registerServerLibrary(path, unregister, &error);
        if (FAILED(hr)) {
            std::fprintf(stderr, "pagehost: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s in %s succeeded.\n",
                    unregister ? "DllUnregisterServer" : "DllRegisterServer", path.c_str());
        return 0;
    }
    if (url.empty() || progId.empty() || width <= 0 || height <= 0) return usage();

    // A headless run needs no display.
    if (offscreenSeconds >= 0) nvr::defaultToOffscreen();
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");

    nvr::PageHost host(url);
    std::string failed;
    HRESULT hr = host.open(progId, params, width, height, &failed);
    if (FAILED(hr)) {
        if (!failed.empty())
            std::fprintf(stderr, "pagehost: parameter %s refused: 0x%08X\n", failed.c_str(),
                         static_cast<unsigned>(hr));
        else
            std::fprintf(stderr, "pagehost: cannot open %s: 0x%08X %s\n", progId.c_str(),
                         static_cast<unsigned>(hr), nvr::lastLoadError().c_str());
        return 1;
    }
    host.show();
    if (offscreenSeconds >= 0) {
        QTimer::singleShot(static_cast<int>(offscreenSeconds * 1000), &app, [&] {
            if (!grabFile.empty() && !host.grab().save(QString::fromStdString(grabFile))) {
                std::fprintf(stderr, "pagehost: cannot write %s\n", grabFile.c_str());
                app.exit(1);
                return;
            }
            app.quit();
        });
    }
    return app.exec();
}
