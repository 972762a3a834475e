// Downloads one URL through the webfetch2 control, the way the download dialog does: the control
// is created by ProgID from a private registry, activated in an offscreen page, and its
// DownloadURLtoFile (file mode) or OpenURL (text mode, --text) runs until OnDisconnected.
//   webfetch2-fetch URL FILE [--text]   prints bytes, seconds and MB/s; exit 1 on failure.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "controls/transfer/http_itf.h"
#include "platform/base/offscreen.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: webfetch2-fetch URL FILE [--text]\n");
        return 2;
    }
    bool text = argc > 3 && std::strcmp(argv[3], "--text") == 0;
    nvr::defaultToOffscreen();
    // The registry made for this one run is thrown away at exit, yet every key written to it is
    // synced to disk; on a disk busy writing back earlier downloads those syncs cost a few tenths
    // of a second. A memory-backed folder, where one exists, makes them free.
    std::error_code noShm;
    std::filesystem::path scratch = std::filesystem::is_directory("/dev/shm", noShm)
                                        ? std::filesystem::path("/dev/shm")
                                        : std::filesystem::temp_directory_path();
    std::string registry = scratch / ("webfetch2-fetch-" + std::to_string(getpid()));
    setenv("NVR_REGISTRY_DIR", registry.c_str(), 1);
    QApplication app(argc, argv);

    void* server = dlopen(WEBFETCH2_PATH, RTLD_NOW | RTLD_LOCAL);
    auto registerServer =
        server ? reinterpret_cast<HRESULT (*)()>(dlsym(server, "DllRegisterServer")) : nullptr;
    if (!registerServer || registerServer() != S_OK) return 1;

    int exitCode = 1;
    {
        nvr::ComPtr<nvr::ClientSite> site;
        nvr::ClientSite::create(site, "http://127.0.0.1/", nvr::ComPtr<IWebBrowser2>());
        nvr::HostedControl control;
        if (control.create("webfetch2.http", site.get()) != S_OK) return 1;
        auto http = control.as<Ihttp>();
        nvr::ComPtr<nvr::EventSink> sink;
        nvr::EventSink::create(sink, DIID__IhttpEvents);
        bool done = false;
        size_t bytes = 0;
        FILE* out = text ? std::fopen(argv[2], "wb") : nullptr;
        sink->on(DISPID_OnDisconnected, [&](int32_t code) {
            done = true;
            exitCode = code;
        });
        sink->on(DISPID_OnGetPercent, [&](double, int32_t downloaded, int32_t) {
            bytes = size_t(uint32_t(downloaded));
        });
        sink->on(DISPID_OnData, [&](uint8_t* ptr, int32_t size) {
            std::fwrite(ptr, 1, size_t(size), out);
            bytes += size_t(size);
        });
        control.advise(sink->identity());
        QWidget page;
        page.setGeometry(0, 0, 200, 100);
        control.activate(&page, RECT{0, 0, 100, 50});
        page.show();

        auto start = std::chrono::steady_clock::now();
        HRESULT started =
            text ? http->OpenURL(nvr::Bstr(argv[1]), nvr::Bstr(""), nvr::Bstr(""), nvr::Bstr(""), 0)
                 : http->DownloadURLtoFile(nvr::Bstr(argv[1]), nvr::Bstr(""), nvr::Bstr(""),
                                           nvr::Bstr(""), nvr::Bstr(argv[2]), 0);
        if (started != S_OK) return 1;
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (out) std::fclose(out);
        std::printf("%zu bytes in %.3f s, %.1f MB/s\n", bytes, seconds, bytes / seconds / 1e6);
        control.close();
    }
    std::filesystem::remove_all(registry);
    return exitCode;
}
