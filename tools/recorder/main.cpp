// standin-recorder: plays the recorder on 127.0.0.1 for tests and the demo.
//   standin-recorder [--port N] [--files DIR] [--fault FAULT]... [--port-file FILE] [--data DIR]
// Prints "listening on http://127.0.0.1:PORT" once it answers, then runs until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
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

}  // namespace

int main(int argc, char** argv) {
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
    standin::installModules(recorder, modules);

    // Signals are taken by sigwait below, so every thread started from here on blocks them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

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
