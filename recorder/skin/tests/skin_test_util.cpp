/*
 * Builds and inspects what the skin tests work on. makeArt writes three PNGs whose pixels come
 * from artPixel, so a test can recompute any expected pixel. freshDir, writeFile, nestedName and
 * copyLayouts prepare files below a scratch folder private to the running test. run spawns a
 * program through GLib and captures its output and exit status, and readPng uses it to have
 * ImageMagick's identify and convert report size, alpha and every pixel. Folder roots come from
 * environment variables, with the build's macro paths as fallback.
 */
#include "recorder/skin/tests/skin_test_util.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace skintest {

namespace {

// The test environment names the folders; the build's own paths stand in where it does not.
std::string envOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so a variable set to nothing still falls back.
    return value != nullptr && value[0] != '\0' ? value : fallback;
}

}  // namespace

const char* artFile(Art art) {
    switch (art) {
        case Art::Normal:
            return "art-normal.png";
        case Art::Over:
            return "art-over.png";
        case Art::Down:
            return "art-down.png";
    }
    return "";
}

bool artHasAlpha(Art art) { return art != Art::Normal; }

Rgba artPixel(Art art, int x, int y) {
    switch (art) {
        case Art::Normal:
            // At (10,5) Normal gives {60,40,100,255}; at most x is 39 (234) and y is 29 (232), and
            // Over's alpha reaches 40+39*5=235, so every channel fits 0..255 without wrapping in
            // the guint8 cast.
            return {x * 6, y * 8, 100, 255};
        case Art::Over:
            return {200, x * 6, y * 8, 40 + x * 5};
        case Art::Down:
            return {y * 8, 200, x * 6, 128};
    }
    return {};
}

void makeArt(const std::string& dir) {
    for (Art art : {Art::Normal, Art::Over, Art::Down}) {
        const bool alpha = artHasAlpha(art);
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, kArtWidth, kArtHeight);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        const int channels = gdk_pixbuf_get_n_channels(pixbuf);
        guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
        for (int y = 0; y < kArtHeight; ++y)
            for (int x = 0; x < kArtWidth; ++x) {
                Rgba p = artPixel(art, x, y);
                // Normal has 3 channels, so its fixed 255 in p[3] is never stored; rows are
                // addressed by rowstride because a row may be padded past width*channels.
                for (int c = 0; c < channels; ++c)
                    pixels[y * stride + x * channels + c] = static_cast<guint8>(p[c]);
            }
        GError* error = nullptr;
        std::string path = dir + "/" + artFile(art);
        bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, NULL);
        // Released before the check so a failed save does not leak the pixbuf.
        g_object_unref(pixbuf);
        if (!saved) {
            std::string message = error ? error->message : "?";
            g_clear_error(&error);
            throw std::runtime_error("cannot write " + path + ": " + message);
        }
    }
}

std::string freshDir(const std::string& name) {
    // Below a folder of the running test's own, so that tests run in parallel never share one.
    fs::path dir = envOr("SUITE_TEST_SCRATCH", SKIN_TEST_SCRATCH);
    // Outside a running test this is null and the folder sits directly below the scratch root.
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
        dir /= std::string(info->test_suite_name()) + "." + info->name();
    dir /= name;
    // Clearing first drops leftovers from earlier runs; both calls throw on failure since no
    // error_code is passed.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Checked after writing, so a failed open and a failed write both throw.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened inserts nothing and yields an empty string, the same as an
    // empty file.
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::string& path) {
    std::error_code ec;
    // symlink_status makes a dangling link count as existing; a failed lookup counts as absent
    // instead of throwing.
    return fs::exists(fs::symlink_status(path, ec));
}

std::string nestedName(size_t length, const std::string& suffix) {
    std::string name;
    while (length - name.size() > 210 + suffix.size()) name += std::string(200, 'd') + "/";
    return name + std::string(length - name.size() - suffix.size(), 'f') + suffix;
}

void makeParents(const std::string& path) { fs::create_directories(fs::path(path).parent_path()); }

std::string fixtureLayoutDir() {
    return envOr("SUITE_SOURCE_DIR", SKIN_TEST_SOURCE_DIR) +
           std::string("/recorder/skin/tests/fixtures");
}

void copyLayouts(const std::string& dir) {
    // Only top-level .xml files are copied, replacing earlier copies.
    for (const auto& entry : fs::directory_iterator(fixtureLayoutDir()))
        if (entry.path().extension() == ".xml")
            fs::copy_file(entry.path(), fs::path(dir) / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
}

std::string binDir() { return envOr("SUITE_BIN_DIR", SKIN_TEST_BIN_DIR); }

RunResult run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    std::vector<char*> args;
    // args borrows argv's buffers and ends in the nullptr g_spawn_sync needs.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    gchar** envp = g_get_environ();
    for (const auto& [name, value] : env)
        envp = g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);

    RunResult result;
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint wait_status = 0;
    GError* error = nullptr;
    // G_SPAWN_SEARCH_PATH lets argv[0] be a bare name such as "identify".
    gboolean spawned = g_spawn_sync(nullptr, args.data(), envp, G_SPAWN_SEARCH_PATH, nullptr,
                                    nullptr, &out, &err, &wait_status, &error);
    g_strfreev(envp);
    if (!spawned) {
        std::string message = error ? error->message : "?";
        g_clear_error(&error);
        throw std::runtime_error("cannot run " + argv.at(0) + ": " + message);
    }
    result.out = out ? out : "";
    result.err = err ? err : "";
    g_free(out);
    g_free(err);
    // A program ended by a signal reports -1.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return result;
}

Png readPng(const std::string& path) {
    Png png;
    RunResult info = run({"identify", "-format", "%w %h %A", path});
    if (info.status != 0) throw std::runtime_error("identify failed on " + path + ": " + info.err);
    std::istringstream fields(info.out);
    std::string alpha;
    fields >> png.width >> png.height >> alpha;
    // %A prints a word; anything but False or Undefined counts as alpha.
    png.alpha = alpha != "False" && alpha != "Undefined";

    RunResult text = run({"convert", path, "txt:-"});
    if (text.status != 0) throw std::runtime_error("convert failed on " + path + ": " + text.err);
    // Pixels preset to opaque black keep alpha 255 when an RGB line yields only five numbers, e.g.
    // "3,2: (200,18,16)" fills pixels[2*width+3].
    png.pixels.assign(static_cast<size_t>(png.width) * png.height, Rgba{0, 0, 0, 255});
    for (const auto& line : lines(text.out)) {
        if (line.empty() || line[0] == '#') continue;
        int x = 0, y = 0;
        Rgba p{0, 0, 0, 255};
        int n =
            std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d,%d)", &x, &y, &p[0], &p[1], &p[2], &p[3]);
        if (n < 5 || x < 0 || y < 0 || x >= png.width || y >= png.height)
            throw std::runtime_error("unexpected pixel line from convert: " + line);
        png.pixels[static_cast<size_t>(y) * png.width + x] = p;
    }
    return png;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) result.push_back(line);
    return result;
}

}  // namespace skintest
