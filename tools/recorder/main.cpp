// standin-recorder: plays the recorder on 127.0.0.1 for tests and the demo.
//   standin-recorder [--port N] [--files DIR] [--fault FAULT]... [--port-file FILE] [--data DIR]
// Prints "listening on http://127.0.0.1:PORT" once it answers, then runs until SIGINT or SIGTERM.
// Without --data its generated material lives in a "standin-recorder-XXXXXX" folder in the
// temporary directory, removed again when the program ends (also on SIGINT and SIGTERM).
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "tools/recorder/modules.h"
#include "tools/recorder/standin_recorder.h"

namespace {

int usage() {
    std::cerr << "usage: standin-recorder [--port N] [--files DIR] [--fault FAULT]... "
                 "[--port-file FILE] [--data DIR]\n"
                 "  FAULT: stall:MS | drop | status:CODE | noresult | result:VALUE | empty,\n"
                 "        optionally followed by @/path/prefix and #COUNT\n";
    return 2;
}

// A folder made for this run and removed with everything in it when the run ends.
class RunFolder {
public:
    RunFolder() = default;
    ~RunFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    // Makes "<temporary directory>/standin-recorder-XXXXXX"; "" when it cannot be made.
    const std::string& make() {
        std::error_code error;
        std::string pattern =
            (std::filesystem::temp_directory_path(error) / "standin-recorder-XXXXXX").string();
        if (!error && mkdtemp(pattern.data())) path_ = pattern;
        return path_;
    }

private:
    std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
    // Signals are taken by sigwait below, so every thread started from here on blocks them; one
    // that comes during start-up waits for it, and the run still ends cleanly.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Declared first so that it goes last, after the server and its modules have stopped.
    RunFolder runFolder;
    int port = 0;
    std::string portFile;
    standin::ModuleOptions modules;
    standin::StandinRecorder recorder;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--port" && hasValue) {
            port = std::atoi(argv[++i]);
        } else if (arg == "--files" && hasValue) {
            recorder.serveFolder("/files/", argv[++i]);
        } else if (arg == "--fault" && hasValue) {
            standin::Fault fault;
            if (!standin::Fault::parse(argv[++i], fault)) return usage();
            recorder.setFault(fault);
        } else if (arg == "--port-file" && hasValue) {
            portFile = argv[++i];
        } else if (arg == "--data" && hasValue) {
            modules.dataFolder = argv[++i];
        } else {
            return usage();
        }
    }
    if (modules.dataFolder.empty()) {
        modules.dataFolder = runFolder.make();
        if (modules.dataFolder.empty()) {
            std::cerr << "standin-recorder: cannot make a temporary data folder\n";
            return 1;
        }
    }
    try {
        standin::installModules(recorder, modules);
    } catch (const std::exception& e) {
        // Returned rather than thrown on, so that the run's folder is removed.
        std::cerr << "standin-recorder: " << e.what() << "\n";
        return 1;
    }

    if (recorder.start(port) < 0) {
        std::cerr << "standin-recorder: cannot bind 127.0.0.1:" << port << "\n";
        return 1;
    }
    if (!portFile.empty()) {
        std::ofstream(portFile + ".tmp") << recorder.port() << "\n";
        std::rename((portFile + ".tmp").c_str(), portFile.c_str());
    }
    std::cout << "listening on " << recorder.baseUrl() << std::endl;
    int signal = 0;
    sigwait(&stopSignals, &signal);
    recorder.stop();
    return 0;
}
