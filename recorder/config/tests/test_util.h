// Scratch folders and small file helpers for the configuration library's tests.
#pragma once

#include <string>

namespace kwtest {

// A fresh, empty folder under $SUITE_TEST_SCRATCH (or /tmp) for one test.
std::string scratchDir(const std::string& name);
void writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

// A fixture root for the library's fixed files: <root>/opt/qm/etc/kpl2/{product,version,build,
// language.xml} and <root>/env/model. NVR_ROOT points at it for the object's life, and the
// library's caches are forgotten on entry and exit.
class FixtureRoot {
public:
    explicit FixtureRoot(const std::string& name, const std::string& product = "rx-5850");
    ~FixtureRoot();
    FixtureRoot(const FixtureRoot&) = delete;
    FixtureRoot& operator=(const FixtureRoot&) = delete;
    const std::string& path() const { return root_; }
    // Writes a file under the root ("/opt/qm/etc/kpl2/product" -> <root>/opt/...).
    void put(const std::string& fixedPath, const std::string& text) const;
    void remove(const std::string& fixedPath) const;

private:
    std::string root_;
};

// The folder of the committed fixtures.
std::string fixtureDir();
// The committed full configuration file in that folder.
std::string fixtureFile();

}  // namespace kwtest
