// One load-check-save cycle of a full configuration file, and its parts.
//
// Runs against a private root prefix (product, version and language files) in a temporary folder,
// so the check reads the same files it reads on a recorder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "recorder/config/kwconf.h"

namespace {

namespace fs = std::filesystem;

// Builds a root prefix under the system temporary folder holding the product, version, build and
// language files, with the fixture configuration beside it. It points NVR_ROOT at that prefix.
// Each benchmark builds its own instance, and the destructor deletes the whole tree.
class Scratch {
public:
    Scratch() {
        // The process id in the folder name keeps benchmark processes that run at the same time
        // out of each other's files.
        dir_ = fs::temp_directory_path() / ("kwconf-bench-" + std::to_string(getpid()));
        fs::create_directories(dir_ / "root/opt/qm/etc/kpl2");
        write("root/opt/qm/etc/kpl2/product", "rx-5420\n");
        write("root/opt/qm/etc/kpl2/version", "3020B1000\n");
        write("root/opt/qm/etc/kpl2/build", "b1\n");
        write(
            "root/opt/qm/etc/kpl2/language.xml",
            "<r><langlist><language name=\"English\" code=\"eng\" locale=\"en\" charset=\"UTF-8\"/>"
            "<language name=\"Deutsch\" code=\"deu\" locale=\"de\" "
            "charset=\"UTF-8\"/></langlist></r>");
        fs::copy_file(std::string(KWCONF_FIXTURE_DIR) + "/kestrelwing.xml",
                      dir_ / "kestrelwing.xml");
        // Overwrites any NVR_ROOT already set, so the library's fixed files resolve under this
        // folder rather than the host's.
        setenv("NVR_ROOT", (dir_ / "root").c_str(), 1);
    }
    ~Scratch() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(dir_, ec);
    }
    std::string file() const { return (dir_ / "kestrelwing.xml").string(); }

private:
    // The stream is a temporary, so it is flushed and closed at the end of this statement.
    void write(const char* rel, const char* text) { std::ofstream(dir_ / rel) << text; }
    fs::path dir_;
};

// Each iteration saves over the file it loaded, so every iteration after the first reads what the
// previous save wrote.
void BM_LoadCheckSave(benchmark::State& state) {
    Scratch scratch;
    std::string file = scratch.file();
    KWCONF conf;
    for (auto _ : state) {
        if (kwconf_load(&conf, nullptr, file.c_str()) != 0) state.SkipWithError("load failed");
        // The fixture is expected to need no repairs, so a 108 from the check is reported as an
        // error, not timed.
        if (kwconf_check(&conf, 16) != 0) state.SkipWithError("check repaired");
        if (kwconf_save(&conf, file.c_str()) != 0) state.SkipWithError("save failed");
    }
}
// Real time is used because the cycle is dominated by file reads, writes and flushes, not CPU
// work.
BENCHMARK(BM_LoadCheckSave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Load(benchmark::State& state) {
    Scratch scratch;
    std::string file = scratch.file();
    KWCONF conf;
    for (auto _ : state) benchmark::DoNotOptimize(kwconf_load(&conf, nullptr, file.c_str()));
}
BENCHMARK(BM_Load)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Check(benchmark::State& state) {
    Scratch scratch;
    KWCONF conf;
    // Loaded once outside the loop; after any first repair, the loop times a check that finds
    // nothing to repair.
    kwconf_load(&conf, nullptr, scratch.file().c_str());
    for (auto _ : state) benchmark::DoNotOptimize(kwconf_check(&conf, 16));
}
BENCHMARK(BM_Check)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Save(benchmark::State& state) {
    Scratch scratch;
    std::string file = scratch.file();
    KWCONF conf;
    kwconf_load(&conf, nullptr, file.c_str());
    for (auto _ : state) benchmark::DoNotOptimize(kwconf_save(&conf, file.c_str()));
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
