// recording-fetch: the download dialog's work without its widgets, headless. Lists a camera's
// recording files around a play position through the HTTP transfer control (text mode, one or two
// requests as around midnight), then downloads every listed file into the folder layout through
// the same control, refusing names that would leave the folder.
//   recording-fetch BASE_URL CAMERA YYMMDD HH-MM-SS FOLDER [CAMERA_NAME]
// e.g. recording-fetch http://127.0.0.1:PORT 3 261213 14-05-00 /tmp/out Lobby
// Prints one line per file (its outcome and size); a file that fails does not stop the others.
// Exit 0 only when every list arrived whole and every file arrived whole.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <string>

#include "controls/transfer/http_itf.h"
#include "forms/playback/download/file_list.h"
#include "forms/playback/download/list_requests.h"
#include "forms/playback/download/local_layout.h"
#include "forms/playback/download/recording_download.h"
#include "platform/base/offscreen.h"

namespace {

using namespace nvr::download;

// The list one text-mode request through the control gave: judged as the download dialog judges
// it (ListReply), so a reply cut mid-body is no list.
FileList fetchList(Ihttp* http, nvr::EventSink* sink, const std::string& url) {
    ListReply reply;
    std::optional<int32_t> exitCode;
    sink->on(DISPID_OnData, [&](uint8_t* ptr, int32_t size) {
        if (size > 0) reply.append(ptr, std::size_t(size));
    });
    sink->on(DISPID_OnDisconnected, [&](int32_t code) { exitCode = code; });
    if (http->OpenURL(nvr::Bstr(url), nvr::Bstr(""), nvr::Bstr(""), nvr::Bstr(""), 0) != S_OK)
        return {};
    while (!exitCode) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    LONG status = 0;
    http->get_StatusCode(&status);
    return reply.finish(status, *exitCode);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(
            stderr,
            "usage: recording-fetch BASE_URL CAMERA YYMMDD HH-MM-SS FOLDER [CAMERA_NAME]\n");
        return 2;
    }
    std::string base = argv[1];
    int camera = std::atoi(argv[2]);
    std::string folder = argv[5];
    std::string cameraName = argc > 6 ? argv[6] : "Camera " + std::to_string(camera);
    char id[128];
    std::snprintf(id, sizeof id, "rec:idx:%03d-cm-%s-%s:%-14s", camera - 1, argv[3], argv[4], "");
    auto at = parseRecordIdentifier(id);
    if (camera < 1 || camera > 16 || !at) {
        std::fprintf(stderr, "recording-fetch: camera 1..16, date YYMMDD, time HH-MM-SS\n");
        return 2;
    }

    nvr::defaultToOffscreen();
    std::string registry =
        std::filesystem::temp_directory_path() / ("recording-fetch-" + std::to_string(getpid()));
    setenv("NVR_REGISTRY_DIR", registry.c_str(), 1);
    QApplication app(argc, argv);
    void* server = dlopen(WEBFETCH2_PATH, RTLD_NOW | RTLD_LOCAL);
    auto registerServer =
        server ? reinterpret_cast<HRESULT (*)()>(dlsym(server, "DllRegisterServer")) : nullptr;
    if (!registerServer || registerServer() != S_OK) {
        std::fprintf(stderr, "recording-fetch: cannot register the transfer control\n");
        return 1;
    }

    int exitCode = 1;
    {
        QWidget page;
        page.setGeometry(0, 0, 200, 50);
        page.show();
        std::vector<FileListEntry> entries;
        int refused = 0;  // lists that failed and entries refused
        {
            // The list control: one per pane in the dialog, one here.
            nvr::ComPtr<nvr::ClientSite> site;
            nvr::ClientSite::create(site, base + "/playback.htm", nvr::ComPtr<IWebBrowser2>());
            nvr::HostedControl control;
            if (control.create(nvr::guidToString(CLSID_http), site.get()) != S_OK) return 1;
            nvr::ComPtr<nvr::EventSink> sink;
            nvr::EventSink::create(sink, DIID__IhttpEvents);
            control.advise(sink->identity());
            control.activate(&page, RECT{0, 0, 1, 1});
            auto http = control.as<Ihttp>();
            ListRound round;
            std::optional<ListRequest> request = round.plan(base, 1, camera, *at);
            while (request) {
                std::printf("list %s\n", request->url.c_str());
                FileList list = fetchList(http.get(), sink.get(), request->url);
                if (!list.isFileList) {
                    std::printf("  no file list (refused, cut short or not one)\n");
                    ++refused;
                }
                entries.insert(entries.end(), list.entries.begin(), list.entries.end());
                request = round.complete(request->pane, request->half);
            }
            control.close();
        }

        std::vector<DownloadItem> items;
        for (const auto& e : entries) {
            std::string why;
            auto target = localTarget(folder, base, cameraName, e, &why);
            if (!target) {
                std::printf("  %s: %s\n", why.c_str(), printableName(e.name).c_str());
                ++refused;
                continue;
            }
            std::error_code error;
            std::filesystem::create_directories(target->cameraFolder, error);
            items.push_back({downloadUrl(base, camera, e, items.empty()), target->file, e.size});
        }
        RecordingDownload download(base + "/playback.htm", &page);
        bool finished = false, allDone = false;
        download.onFileEnded = [&](const FileResult& r) {
            std::printf("%-18s %10llu of %10llu bytes  %s\n", outcomeText(r.outcome),
                        static_cast<unsigned long long>(r.bytes),
                        static_cast<unsigned long long>(r.expected),
                        items[r.index].target.string().c_str());
        };
        download.onFinished = [&](bool all) {
            finished = true;
            allDone = all;
        };
        if (!download.start(items)) return 1;
        while (!finished) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        std::printf("%zu listed, %d refused or failed, %s\n", entries.size(), refused,
                    allDone ? "all downloaded" : "some files failed");
        exitCode = allDone && refused == 0 ? 0 : 1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(registry, ignored);
    return exitCode;
}
