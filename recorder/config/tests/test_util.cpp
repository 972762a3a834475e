#include "recorder/config/tests/test_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "recorder/config/kwconf_internal.h"

namespace kwtest {

std::string scratchDir(const std::string& name) {
    const char* base = std::getenv("SUITE_TEST_SCRATCH");
    // An unset or empty SUITE_TEST_SCRATCH falls back to /tmp/kwconf-test.
    std::filesystem::path dir = base && *base ? base : "/tmp/kwconf-test";
    // Tests of one executable may run in parallel processes under ctest: keep them apart.
    dir /= name + "-" + std::to_string(getpid());
    // Removing first leaves the folder empty even when an earlier run with the same name and pid
    // left files behind.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

void writeFile(const std::string& path, const std::string& text) {
    // Parent folders are created first, so put can write any nested fixed path.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Binary mode with truncation writes the text byte for byte and replaces any earlier content;
    // no error is reported to the caller.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    // The whole file is copied through its stream buffer in one step.
    ss << in.rdbuf();
    return ss.str();
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

FixtureRoot::FixtureRoot(const std::string& name, const std::string& product)
    : root_(scratchDir(name) + "/root") {
    // The product text gets a trailing newline, a form the sysinfo reader accepts.
    put("/opt/qm/etc/kpl2/product", product + "\n");
    put("/opt/qm/etc/kpl2/version", "3020B1000\n");
    put("/opt/qm/etc/kpl2/build", "b1234\n");
    put("/opt/qm/etc/kpl2/language.xml",
        "<?xml version=\"1.0\"?>\n<languages><langlist>\n"
        "<language name=\"English\" code=\"eng\" locale=\"en_US\" charset=\"ISO-8859-1\"/>\n"
        "<language name=\"Deutsch\" code=\"deu\" locale=\"de_DE\" charset=\"ISO-8859-1\"/>\n"
        "<language name=\"Francais\" code=\"fra\" locale=\"fr_FR\" charset=\"ISO-8859-1\"/>\n"
        "</langlist></languages>\n");
    put("/env/model", "16\n");
    // The overwrite flag 1 replaces any root left by an earlier fixture, and removing
    // NVR_SMB_DEFAULT_PASSWORD makes every fixture start without it.
    setenv("NVR_ROOT", root_.c_str(), 1);
    unsetenv("NVR_SMB_DEFAULT_PASSWORD");
    // The cache is reset after NVR_ROOT changes, so values read under an earlier root are not
    // reused.
    dvr_proc_cache_reset();
}

FixtureRoot::~FixtureRoot() {
    // Dropping NVR_ROOT and the cache again keeps later tests from reading this fixture's files.
    unsetenv("NVR_ROOT");
    dvr_proc_cache_reset();
}

void FixtureRoot::put(const std::string& fixedPath, const std::string& text) const {
    writeFile(root_ + fixedPath, text);
}

void FixtureRoot::remove(const std::string& fixedPath) const {
    std::filesystem::remove(root_ + fixedPath);
}

// The folder comes from the KWCONF_FIXTURE_DIR macro.
std::string fixtureDir() { return KWCONF_FIXTURE_DIR; }

std::string fixtureFile() { return fixtureDir() + "/kestrelwing.xml"; }

}  // namespace kwtest
