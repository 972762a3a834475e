// Fixtures and probes shared by the skin tests: scratch folders, the fixture artwork (three small
// PNGs with known pixels, made here with GdkPixbuf), running programs, and reading PNG files back
// with ImageMagick so that the cutter's output is checked by an independent reader.
#ifndef SKIN_TEST_UTIL_H
#define SKIN_TEST_UTIL_H

#include <array>
#include <map>
#include <string>
#include <vector>

namespace skintest {

using Rgba = std::array<int, 4>;  // red, green, blue, alpha (255 when the picture has none)

// The fixture artwork, 40 x 30 pixels each.
enum class Art { Normal, Over, Down };
constexpr int kArtWidth = 40;
constexpr int kArtHeight = 30;
const char* artFile(Art art);  // "art-normal.png", ...
bool artHasAlpha(Art art);     // Normal: RGB; Over and Down: RGBA
Rgba artPixel(Art art, int x, int y);
void makeArt(const std::string& dir);  // writes the three files into dir

// A fresh, empty folder below $SUITE_TEST_SCRATCH and the running test's own folder.
std::string freshDir(const std::string& name);
void writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);
bool exists(const std::string& path);

// A relative name of exactly `length` characters ending in `suffix`, through folders of 200
// characters (short enough for any file system); makeParents creates the folders of a path.
std::string nestedName(size_t length, const std::string& suffix);
void makeParents(const std::string& path);

// The committed fixture layouts, and a copy of them in dir.
std::string fixtureLayoutDir();
void copyLayouts(const std::string& dir);

struct RunResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};
RunResult run(const std::vector<std::string>& argv,
              const std::map<std::string, std::string>& env = {});
std::string binDir();  // $SUITE_BIN_DIR

// A PNG as ImageMagick reads it.
struct Png {
    int width = 0;
    int height = 0;
    bool alpha = false;
    std::vector<Rgba> pixels;  // row by row
    Rgba at(int x, int y) const { return pixels.at(static_cast<size_t>(y) * width + x); }
};
Png readPng(const std::string& path);

// The lines of a text.
std::vector<std::string> lines(const std::string& text);

}  // namespace skintest

#endif  // SKIN_TEST_UTIL_H
