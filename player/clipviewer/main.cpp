// clipviewer: the recording file player.
//
//   clipviewer [FILE]
//   clipviewer --job OUTDIR [--codec dib|xvid] FILE
//
// The first form is the program: one instance per user (a new start closes the running one and
// takes over), FILE opened and played at once. The second runs the main job without a screen or
// a user: it opens FILE in the main window (offscreen), plays it for a second, captures the
// frame on screen, checks the signature and converts the recording to AVI, answering each dialog
// with a file in OUTDIR, and prints where each file is. It does not touch a running instance.
// Exit status of the job: 0 when every step succeeded, 1 otherwise, 2 for a bad command line.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QSlider>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/offscreen.h"
#include "player/avi/avi_converter.h"
#include "player/clipviewer/event_wait.h"
#include "player/clipviewer/main_frame.h"
#include "player/clipviewer/scripted_dialogs.h"
#include "player/clipviewer/single_instance.h"
#include "player/clipviewer/video_player.h"

namespace {

using nvr::clip::MainFrame;

int usage() {
    std::fprintf(stderr,
                 "usage: clipviewer [FILE]\n"
                 "       clipviewer --job OUTDIR [--codec dib|xvid] FILE\n");
    return 2;
}

int runJob(const std::string& outDir, const std::string& codec, const std::string& file) {
    nvr::clip::ScriptedDialogs dialogs;
    dialogs.echo = stdout;
    if (codec == "xvid") dialogs.compression.handler = nvr::avi::fourcc("XVID");
    const QFileInfo source(QString::fromStdString(file));
    const std::string base = source.completeBaseName().toStdString();
    const std::string dir = QDir(QString::fromStdString(outDir)).absolutePath().toStdString();
    if (!QDir().mkpath(QString::fromStdString(dir))) {
        std::fprintf(stderr, "clipviewer: cannot make the folder \"%s\"\n", dir.c_str());
        return 1;
    }
    dialogs.captureName = dir + "/" + base + ".jpg";
    dialogs.aviName = dir + "/" + base + ".avi";

    // The job writes only files it creates: it does not replace what is already there.
    for (const std::string* target : {&*dialogs.captureName, &*dialogs.aviName}) {
        if (QFileInfo::exists(QString::fromStdString(*target))) {
            std::fprintf(stderr, "clipviewer: \"%s\" exists; remove it or choose another folder\n",
                         target->c_str());
            return 1;
        }
    }
    MainFrame window(&dialogs);
    window.show();
    window.LoadFile(source.absoluteFilePath().toStdString());
    if (window.path().empty()) return 1;
    std::printf("opened: %s\n", window.path().c_str());
    // Play for a second of media time (or two of wall time) with a picture on screen.
    QElapsedTimer played;
    played.start();
    nvr::clip::processEventsUntil(
        [&] {
            return window.player()->HasFrame() &&
                   (window.seekBar()->value() >= 1 || played.elapsed() > 2000);
        },
        20000);
    std::printf("played: %.1f s, state %d\n", played.elapsed() / 1000.0, window.playerState());
    bool ok = true;
    auto step = [&](int id, auto succeeded) {
        const size_t before = dialogs.messages.size();
        window.command(id);
        if (!succeeded(before)) ok = false;
    };
    step(nvr::clip::kCmdCapture, [&](size_t before) {
        const bool good = dialogs.messages.size() == before &&
                          QFileInfo::exists(QString::fromStdString(*dialogs.captureName));
        std::printf("capture: %s%s\n", dialogs.captureName->c_str(), good ? "" : " (failed)");
        return good;
    });
    step(nvr::clip::kCmdCheckSignature, [&](size_t before) {
        return dialogs.messages.size() == before + 1 &&
               dialogs.messages.back().icon == nvr::clip::MessageIcon::kInformation;
    });
    step(nvr::clip::kCmdConvert, [&](size_t before) {
        const bool good = dialogs.messages.size() == before + 1 &&
                          dialogs.messages.back().icon == nvr::clip::MessageIcon::kInformation;
        std::printf("avi: %s%s\n", dialogs.aviName->c_str(), good ? "" : " (failed)");
        return good;
    });
    window.Close();
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string jobDir, codec = "dib", file;
    bool job = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--job" && i + 1 < argc) {
            job = true;
            jobDir = argv[++i];
        } else if (a == "--codec" && i + 1 < argc) {
            codec = argv[++i];
            if (codec != "dib" && codec != "xvid") return usage();
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else if (file.empty()) {
            file = a;
        } else {
            return usage();
        }
    }
    if (job && file.empty()) return usage();
    if (job) nvr::defaultToOffscreen();
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER") && job) qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    QApplication::setApplicationName(nvr::clip::kProductTitle);
    QApplication::setApplicationVersion("1.0.0.3");
    QApplication::setOrganizationName("Quellmark");  // the player keeps no settings there
    if (job) return runJob(jobDir, codec, file);

    nvr::clip::SingleInstance instance;
    if (!instance.acquire()) {
        QMessageBox box(QMessageBox::NoIcon, "Warning", "Create Mutex fail", QMessageBox::Ok);
        box.exec();
        return 1;
    }
    MainFrame window;
    instance.setCloseRequested([&window] { window.close(); });
    window.show();
    if (!file.empty()) {
        // An existing file opens under its full name; any other name is reported by LoadFile.
        const QFileInfo info(QString::fromStdString(file));
        window.LoadFile(info.exists() ? info.absoluteFilePath().toStdString() : file);
    }
    return app.exec();
}
