// The skin-cutter program run as the maintenance tool runs it: three folders in, cut-outs,
// "vendor.rc" and a log on standard output out, and the exit status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "recorder/skin/tests/skin_test_util.h"

using namespace skintest;
namespace fs = std::filesystem;

namespace {

// One cut-out of the fixture set: where it lands below the output folder and what it holds.
struct CutOut {
    // End-to-end tests run the built skin-cutter with a layouts folder, an art folder and an
    // output folder. They then compare the output tree, vendor.rc and the log against fixed
    // expectations. SetUp recreates the fixture layouts and the 40x30 art in a folder of the
    // test's own. kCutOuts gives each PNG the fixture set must produce, with its art rectangle and
    // alpha, and kVendorRc gives the exact style file. Helper functions snapshot folders, match
    // log lines in order and count text. edit spoils one layout, and GtkRcTest has GTK+ 2 parse
    // the written style file under xvfb-run.
    const char* file;
    // Which test picture the cut-out comes from; the rectangle is its place in that picture.
    Art art;
    int x, y, w, h;
    // True when the written PNG keeps an alpha channel; when false every alpha byte is expected to
    // be 255.
    bool alpha;
};
// Seventeen cut-outs; common/ptz-up-down.png is reached from the ui-quellview3 plane through
// "../common/".
const CutOut kCutOuts[] = {
    {"ui-quellview3/play-normal.png", Art::Normal, 2, 3, 8, 6, false},
    {"ui-quellview3/play-over.png", Art::Over, 2, 3, 8, 6, false},  // alpha="true"
    {"ui-quellview3/play-down.png", Art::Down, 2, 3, 8, 6, true},
    {"ui-quellview3/stop-normal.png", Art::Normal, 30, 20, 5, 4, false},
    {"ui-quellview3/ptz-up.png", Art::Normal, 0, 0, 4, 4, false},
    {"common/ptz-up-down.png", Art::Down, 0, 0, 4, 4, true},
    {"ui-quellreel/rewind.png", Art::Normal, 30, 20, 10, 10, false},
    {"ui-quellreel/rewind-over.png", Art::Over, 30, 20, 10, 10, true},  // no "alpha": kept
    {"ui-quellship/row-disable.png", Art::Down, 0, 0, 40, 30, true},    // alpha="false": kept
    {"ui-quellview3/setup-tab.png", Art::Normal, 1, 1, 3, 3, false},
    {"vendor/widget_normal.png", Art::Normal, 10, 5, 6, 5, false},
    {"vendor/widget_over.png", Art::Over, 10, 5, 6, 5, false},
    {"vendor/widget_down.png", Art::Down, 10, 5, 6, 5, true},
    {"vendor/widget_insensitive.png", Art::Normal, 20, 10, 6, 5, false},
    {"ui-quellward/record.png", Art::Normal, 5, 25, 7, 3, false},
    {"ui-quellvault/record-none.png", Art::Down, 5, 25, 7, 3, true},
    {"common/gear.png", Art::Over, 38, 28, 2, 2, true},
};

// Colours are 8-bit values over 255, with seven decimals: 120/255 = 0.4705882 and 80/255 =
// 0.3137255, the numbers GtkAcceptsTheStyleFile reads back. SELECTED reuses the down image.
const char kVendorRc[] =
    "style \"styleWindow\"\n"
    "{\n"
    "  bg[NORMAL] = {0.4705882, 0.3137255, 0.3921569}\n"
    "  bg[PRELIGHT] = {0.7843137, 0.2352941, 0.1568627}\n"
    "  bg[ACTIVE] = {0.1568627, 0.7843137, 0.2352941}\n"
    "}\n"
    "\n"
    "style \"styleDialog\"\n"
    "{\n"
    "  bg[NORMAL] = {0.2352941, 0.1568627, 0.3921569}\n"
    "  bg[PRELIGHT] = {0.7843137, 0.2352941, 0.1568627}\n"
    "  bg[ACTIVE] = {0.1568627, 0.7843137, 0.2352941}\n"
    "}\n"
    "\n"
    "style \"styleWidget\"\n"
    "{\n"
    "  bg_pixmap[NORMAL] = \"widget_normal.png\"\n"
    "  bg_pixmap[PRELIGHT] = \"widget_over.png\"\n"
    "  bg_pixmap[ACTIVE] = \"widget_down.png\"\n"
    "  bg_pixmap[SELECTED] = \"widget_down.png\"\n"
    "  bg_pixmap[INSENSITIVE] = \"widget_insensitive.png\"\n"
    "}\n";

// The order in which the cutter loads the layouts, matching the numbers 0 to 6 in its log.
const char* const kLayoutFiles[7] = {"ui-monitor.xml",   "ui-monitor-ptz-2.xml", "ui-playback.xml",
                                     "ui-quellship.xml", "ui-setup.xml",         "ui-icon.xml",
                                     "ui-setup-icon.xml"};
// Every one of these folders must exist after a run, including those that only receive cut-outs
// reached through "../".
const char* const kSevenFolders[7] = {"ui-quellview3", "ui-quellreel",  "ui-quellship", "common",
                                      "ui-quellward",  "ui-quellvault", "vendor"};

// Every regular file below dir, relative path -> bytes.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    // Keys are relative paths, so snapshots of two output folders can be compared directly, names
    // and bytes together.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), dir).string()] = readFile(entry.path().string());
    return files;
}

// True when `wanted` appear in `text` as whole lines in this order (other lines may come between).
bool linesInOrder(const std::string& text, const std::vector<std::string>& wanted) {
    // The search resumes after each match, so a line wanted seven times must occur seven times.
    auto have = lines(text);
    auto at = have.begin();
    for (const auto& w : wanted) {
        at = std::find(at, have.end(), w);
        if (at == have.end()) return false;
        ++at;
    }
    return true;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Each search restarts one character after the last match, so overlapping occurrences count
    // too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class CutterTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = freshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        layouts_ = dir_ + "/layouts";
        src_ = dir_ + "/art";
        out_ = dir_ + "/out";
        // The three folders given to the cutter as its arguments.
        for (const auto& d : {layouts_, src_, out_}) fs::create_directories(d);
        copyLayouts(layouts_);
        makeArt(src_);
    }

    RunResult cutter(const std::vector<std::string>& args) const {
        // The binary is run by path with the given arguments; the result carries the exit status
        // and both output streams.
        std::vector<std::string> argv{binDir() + "/skin-cutter"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv);
    }
    RunResult cutter() const { return cutter({layouts_, src_, out_}); }

    // Replaces text in one of the copied layouts.
    void edit(const char* layout, const std::string& from, const std::string& to) const {
        // Only the first occurrence is replaced. A failed ASSERT here ends only this helper and
        // the test goes on, so a wrong `from` shows as its own failure.
        std::string path = layouts_ + "/" + layout;
        std::string text = readFile(path);
        auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        writeFile(path, text);
    }

    // Only .png files are listed, so vendor.rc never counts as a cut-out.
    std::vector<std::string> pngsWritten() const {
        std::vector<std::string> found;
        for (const auto& [file, bytes] : snapshot(out_))
            if (fs::path(file).extension() == ".png") found.push_back(file);
        return found;
    }

    std::string dir_, layouts_, src_, out_;
};

TEST_F(CutterTest, CutsTheFixtureSetIntoTheSevenFolders) {
    // A clean run exits 0 and prints nothing on standard error.
    RunResult r = cutter();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");

    for (const char* folder : kSevenFolders)
        EXPECT_TRUE(fs::is_directory(out_ + "/" + folder)) << folder;

    std::set<std::string> expected_files{"vendor/vendor.rc"};
    for (const CutOut& c : kCutOuts) {
        SCOPED_TRACE(c.file);
        expected_files.insert(c.file);
        Png png = readPng(out_ + "/" + c.file);
        ASSERT_EQ(png.width, c.w);
        ASSERT_EQ(png.height, c.h);
        EXPECT_EQ(png.alpha, c.alpha);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                Rgba want = artPixel(c.art, c.x + x, c.y + y);
                // Opaque cut-outs are compared with alpha 255, whatever the art held there.
                if (!c.alpha) want[3] = 255;
                ASSERT_EQ(png.at(x, y), want) << x << "," << y;
            }
    }
    std::set<std::string> written;
    for (const auto& [file, bytes] : snapshot(out_)) written.insert(file);
    // The tree must hold exactly the cut-outs and vendor.rc, nothing more.
    EXPECT_EQ(written, expected_files);
    EXPECT_EQ(readFile(out_ + "/vendor/vendor.rc"), kVendorRc);

    // The log: inputs, the seven layouts in order, the listing and cuts per layout, vendor.rc.
    std::vector<std::string> fixed{
        "Use input path of xml source files : " + layouts_ + " ",
        "Use input path of PNG source files : " + src_ + " ",
        "Use input dest path of cropped PNG source files : " + out_ + " ",
    };
    // Layouts are announced in kLayoutFiles order, each with the folder and file name joined.
    for (int k = 0; k < 7; ++k)
        fixed.push_back("xml_source_filename[" + std::to_string(k) + "] = " + layouts_ + "/" +
                        kLayoutFiles[k]);
    // The listing of "play". Mask 7 = 1|2|4 for normal, prelight and active, which are its three
    // cut-outs. Then come the nine plane source names, of which only three are set.
    fixed.insert(fixed.end(), {
                                  " ptr_ui_skin_object->name = play ",
                                  " ptr_ui_skin_object->object_status_flag = 7 ",
                                  " ptr_ui_skin_object->x = 2 ",
                                  " ptr_ui_skin_object->y = 3 ",
                                  " ptr_ui_skin_object->w = 8 ",
                                  " ptr_ui_skin_object->h = 6 ",
                                  "normal_filename         =  art-normal.png",
                                  "prelight_filename       =  art-over.png",
                                  "active_filename         =  art-down.png",
                                  "insensitive_filename    =  ",
                                  "none_filename           =  ",
                                  "audio-normal_filename   =  ",
                                  "audio-prelight_filename =  ",
                                  "audio-active_filename   =  ",
                                  "audio-insensitive_filename =  ",
                                  "crop ui -- ok!!!",
                              });
    // One "crop ui -- ok!!!" per layout, seven in all with the one above.
    for (int k = 1; k < 7; ++k) fixed.push_back("crop ui -- ok!!!");
    // The style step prints each widget image path followed by a colour line, in this order, with
    // an empty line before the popup background.
    fixed.insert(fixed.end(), {
                                  out_ + "/vendor/widget_insensitive.png",
                                  "[Normal  ] R: 0.4705882, G: 0.3137255, B: 0.3921569",
                                  out_ + "/vendor/widget_over.png",
                                  "[Prelight] R: 0.7843137, G: 0.2352941, B: 0.1568627",
                                  out_ + "/vendor/widget_down.png",
                                  "[Active  ] R: 0.1568627, G: 0.7843137, B: 0.2352941",
                                  "",
                                  out_ + "/vendor/widget_normal.png",
                                  "[Popup background] R: 0.2352941, G: 0.1568627, B: 0.3921569",
                              });
    EXPECT_TRUE(linesInOrder(r.out, fixed)) << r.out;
    EXPECT_EQ(lines(r.out).back(), "[Popup background] R: 0.2352941, G: 0.1568627, B: 0.3921569");

    // Every cut-out is announced once (in table order, which the test does not fix); the skipped
    // insensitive state of "stop" is not.
    std::set<std::string> announced;
    for (const auto& line : lines(r.out))
        if (line.rfind("  Write to ", 0) == 0) announced.insert(line);
    // The set and the raw count must both be 17, so no cut-out is announced twice.
    EXPECT_EQ(announced.size(), std::size(kCutOuts));
    EXPECT_EQ(count(r.out, "  Write to "), std::size(kCutOuts));
    EXPECT_NE(r.out.find("  Write to " + out_ + "/ui-quellview3/play-normal.png\n"),
              std::string::npos);
    // The path is printed unresolved: the plane's folder joined with a dest that climbs out
    // through "../".
    EXPECT_NE(r.out.find("  Write to " + out_ + "/ui-quellview3/../common/ptz-up-down.png\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("  Write to " + out_ + "/ui-quellward/record.png\n"), std::string::npos);
    EXPECT_EQ(r.out.find("Can't write to"), std::string::npos);
    EXPECT_EQ(r.out.find("stop-disable"), std::string::npos);
    // Counting "\nname = " counts every cut object once, and no layout's object is cut twice.
    EXPECT_EQ(count(r.out, "\nname = "), 10u) << "every object of the seven layouts is cut once";
    EXPECT_EQ(count(r.out, "\n ptr_ui_skin_object->name = "), 10u) << "and listed once";
}

// A second run over existing files writes the same bytes, and trailing slashes on the arguments
// change nothing.
TEST_F(CutterTest, RunsTwiceAndWithOrWithoutTrailingSlashesToTheSameFiles) {
    ASSERT_EQ(cutter().status, 0);
    auto first = snapshot(out_);
    ASSERT_EQ(cutter().status, 0);
    EXPECT_EQ(snapshot(out_), first);

    std::string out2 = dir_ + "/out2";
    fs::create_directories(out2);
    ASSERT_EQ(cutter({layouts_ + "/", src_ + "/", out2 + "/"}).status, 0);
    EXPECT_EQ(snapshot(out2), first);
}

TEST_F(CutterTest, ExtraArgumentsAreIgnored) {
    // Arguments after the third are not read.
    RunResult r = cutter({layouts_, src_, out_, "ignored", "too"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(exists(out_ + "/vendor/vendor.rc"));
}

// Arguments of exactly 1024 characters are legal and used whole; one more is refused.
TEST_F(CutterTest, ArgumentsOfTheLongestLengthAreUsedWhole) {
    // Each argument is padded with slashes to exactly 1024 characters; the repeated slashes still
    // name the same folders.
    auto pad = [](const std::string& folder) {
        return folder + std::string(1024 - folder.size(), '/');
    };
    RunResult r = cutter({pad(layouts_), pad(src_), pad(out_)});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(readFile(out_ + "/vendor/vendor.rc"), kVendorRc);
    EXPECT_EQ(pngsWritten().size(), std::size(kCutOuts));
}

// Every usage and argument error, with its whole log and exit status.
TEST_F(CutterTest, UsageAndArgumentErrorsTable) {
    // Fewer than three arguments print only this usage text and exit 1.
    const std::string usage =
        "Usage : ./skin-cutter [path of xml source files] [path of PNG source file] [dest path of "
        "cropped png files]\n"
        "You must input the argv[1] -- path of xml source files, ex : ../kw3120/ui-svga/ \n"
        "You must input the argv[2] -- path of PNG source files, ex : ../art/kw3120/888/ \n"
        "You must input the argv[3] -- dest path of cropped png files, ex : ./work/ \n"
        "Program error and exit \n";
    // One character past the 1024 limit.
    const std::string too_long(1025, 'x');
    const std::string missing = dir_ + "/missing";
    const std::string file = dir_ + "/plain-file";
    writeFile(file, "not a folder");
    // Arguments are echoed one by one, and a too-long argument stops the run right after its own
    // echo, so later ones are not shown. Empty a2 or a3 means that line is absent.
    auto use = [](const std::string& a1, const std::string& a2, const std::string& a3) {
        return "Use input path of xml source files : " + a1 + " \n" +
               (a2.empty() ? "" : "Use input path of PNG source files : " + a2 + " \n") +
               (a3.empty() ? ""
                           : "Use input dest path of cropped PNG source files : " + a3 + " \n");
    };
    // The limit is printed as ":1024", after a message that names OBJECT_STR_LEN.
    const std::string length_end = ":1024\nProgram error and exit \n";

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string out;
    };
    // Folder checks come only after all three arguments are echoed and stop at the first bad one,
    // so "all missing" names only argument 1. A plain file is reported as not existing, like a
    // missing folder.
    const Case cases[] = {
        {"no arguments", {}, usage},
        {"one argument", {layouts_}, usage},
        {"two arguments", {layouts_, src_}, usage},
        {"first too long",
         {too_long, src_, out_},
         use(too_long, "", "") +
             "input argument -- path of xml source file string length is larger than "
             "OBJECT_STR_LEN" +
             length_end},
        {"second too long",
         {layouts_, too_long, out_},
         use(layouts_, too_long, "") +
             "input argument -- path of PNG source file string length is larger than "
             "OBJECT_STR_LEN" +
             length_end},
        {"third too long",
         {layouts_, src_, too_long},
         use(layouts_, src_, too_long) +
             "input argument -- dest path of cropped PNG source file string length is larger than "
             "OBJECT_STR_LEN" +
             length_end},
        {"first missing",
         {missing, src_, out_},
         use(missing, src_, out_) + "input argument[1]  path dir -- " + missing +
             " is not exist\nProgram exit \n"},
        {"second missing",
         {layouts_, missing, out_},
         use(layouts_, missing, out_) + "input argument[2]  path dir -- " + missing +
             " is not exist\nProgram exit \n"},
        {"third missing",
         {layouts_, src_, missing},
         use(layouts_, src_, missing) + "input argument[3]  path dir -- " + missing +
             " is not exist\nProgram exit \n"},
        {"second a file",
         {layouts_, file, out_},
         use(layouts_, file, out_) + "input argument[2]  path dir -- " + file +
             " is not exist\nProgram exit \n"},
        {"all missing",
         {missing, missing, missing},
         use(missing, missing, missing) + "input argument[1]  path dir -- " + missing +
             " is not exist\nProgram exit \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = cutter(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
    // No case writes a cut-out or creates the missing folder.
    EXPECT_TRUE(pngsWritten().empty());
    EXPECT_FALSE(exists(missing));
}

// Layouts and source images that cannot be read end the run before anything is cut.
TEST_F(CutterTest, UnreadableLayoutsAndSourcesTable) {
    struct Case {
        const char* name;
        const char* layout;   // the layout to spoil
        const char* content;  // its new content; nullptr removes it
        int layouts_loaded;   // layouts announced before the failure
        std::string tail;     // the log's end
    };
    const std::string L = layouts_ + "/";
    // A layout is announced only once it has loaded, so a missing ui-icon.xml (index 5) leaves
    // five announcements. A source that fails in ui-quellship.xml (index 3) leaves four, since
    // that layout loaded. The PNG_STATUS number is the plane state: 4 for none, 5 for
    // audio-normal. "audio-none" is not a state name, so its "x" is never opened.
    const Case cases[] = {
        {"missing ui-icon.xml", "ui-icon.xml", nullptr, 5,
         "the file -- " + L +
             "ui-icon.xml is not readable or doesn't exist\n"
             "dvr-ui[360] qm_ui_conf_load--- program error and exit\n"},
        {"ui-playback.xml not XML", "ui-playback.xml", "<kestrelwing><group>", 2,
         "the file -- " + L +
             "ui-playback.xml format or root tag is error\n"
             "dvr-ui[360] qm_ui_conf_load--- program error and exit\n"},
        {"ui-setup.xml other root", "ui-setup.xml", "<layout/>", 4,
         "the file -- " + L +
             "ui-setup.xml format or root tag is error\n"
             "dvr-ui[360] qm_ui_conf_load--- program error and exit\n"},
        {"first layout missing", "ui-monitor.xml", nullptr, 0,
         "the file -- " + L +
             "ui-monitor.xml is not readable or doesn't exist\n"
             "dvr-ui[360] qm_ui_conf_load--- program error and exit\n"},
        {"missing source image", "ui-quellship.xml",
         "<kestrelwing><ui><none filename=\"no-such.png\"/></ui></kestrelwing>", 4,
         "PNG_STATUS: 4\nptr_ui_plane->source_png_filename[i] = no-such.png\n"
         "create pixbuf from " +
             src_ + "/no-such.png fail\nError : No such file or directory\n"},
        {"source outside the source folder", "ui-setup-icon.xml",
         "<kestrelwing><ui><audio-none filename=\"x\"/><audio-normal "
         "filename=\"../layouts/../art/../secret.png\"/>"
         "</ui></kestrelwing>",
         7,
         "PNG_STATUS: 5\nptr_ui_plane->source_png_filename[i] = ../layouts/../art/../secret.png\n"
         "create pixbuf from " +
             src_ +
             "/../layouts/../art/../secret.png fail\n"
             "Error : the file lies outside the source folder\n"},
    };
    // The "secret" is real art next to the art folder. Its path resolves to dir_/secret.png and
    // could be read, so only the containment check stops it.
    makeArt(dir_);  // the "secret" lies next to the source folder
    fs::copy_file(dir_ + "/" + artFile(Art::Normal), dir_ + "/secret.png");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All layouts are restored first, so each case spoils exactly one.
        copyLayouts(layouts_);
        if (c.content == nullptr)
            fs::remove(layouts_ + "/" + c.layout);
        else
            writeFile(layouts_ + "/" + c.layout, c.content);
        RunResult r = cutter();
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(count(r.out, "xml_source_filename["), static_cast<size_t>(c.layouts_loaded))
            << r.out;
        ASSERT_GE(r.out.size(), c.tail.size());
        EXPECT_EQ(r.out.substr(r.out.size() - c.tail.size()), c.tail) << r.out;
        // Every load happens before any cutting, so a failure leaves no "Write to" line.
        EXPECT_EQ(r.out.find("Write to"), std::string::npos);
        EXPECT_TRUE(pngsWritten().empty());
    }
}

// Hostile or faulty layouts: the rest is still cut, the failure shows in the log, and the exit
// status is 1 so that the maintenance tool does not burn an incomplete set.
TEST_F(CutterTest, CutOutsThatCannotBeWrittenFailTheRun) {
    struct Case {
        const char* name;
        const char* layout;
        std::string from, to;
        std::string refused;  // the path of the "Can't write to" line, below the output folder
    };
    // Each edit spoils one cut-out. The escape dest lands on dir_/escape.png and an absolute dest
    // is appended to the output folder (out_//tmp/escape.png). x 36 + w 5 = 41 passes the 40-pixel
    // edge, and the huge h clamps to INT32_MAX.
    const Case cases[] = {
        {"dest reaching out of the output folder", "ui-monitor.xml", "dest=\"stop-normal.png\"",
         "dest=\"../../escape.png\"", "ui-quellview3/../../escape.png"},
        {"absolute dest", "ui-icon.xml", "dest=\"ui-quellward/record.png\"",
         "dest=\"/tmp/escape.png\"", "/tmp/escape.png"},
        {"rectangle past the right edge", "ui-monitor.xml", "<position x=\"30\"",
         "<position x=\"36\"", "ui-quellview3/stop-normal.png"},
        {"huge rectangle", "ui-quellship.xml", "<size w=\"40\" h=\"30\"/>",
         "<size w=\"2147483647\" h=\"99999999999\"/>", "ui-quellship/row-disable.png"},
        {"negative size", "ui-setup-icon.xml", "<size w=\"2\"", "<size w=\"-5\"",
         "common/gear.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The output folder is emptied for each case, so the count of written files covers only
        // this run.
        fs::remove_all(out_);
        fs::create_directories(out_);
        copyLayouts(layouts_);
        edit(c.layout, c.from, c.to);
        RunResult r = cutter();
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(count(r.out, "Can't write to "), 1u) << r.out;
        EXPECT_NE(r.out.find("Can't write to " + out_ + "/" + c.refused + "\n"), std::string::npos)
            << r.out;
        // Only the refused cut-out is missing, and the style file is still written.
        EXPECT_EQ(pngsWritten().size(), std::size(kCutOuts) - 1);
        EXPECT_EQ(readFile(out_ + "/vendor/vendor.rc"), kVendorRc);
    }
    EXPECT_FALSE(exists(dir_ + "/escape.png"));
}

TEST_F(CutterTest, UnwritableCutOutOrStyleFileFailsTheRun) {
    // A folder in the way fails that one cut-out and the exit status, but vendor.rc is still
    // written.
    fs::create_directories(out_ + "/ui-quellreel/rewind.png");  // a folder where a cut-out goes
    RunResult r = cutter();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Can't write to " + out_ + "/ui-quellreel/rewind.png\n"),
              std::string::npos);
    EXPECT_EQ(readFile(out_ + "/vendor/vendor.rc"), kVendorRc);

    fs::remove_all(out_);
    // A folder where vendor.rc goes makes the style step fail on its own, and every cut-out still
    // succeeds.
    fs::create_directories(out_ + "/vendor/vendor.rc");  // a folder where the style file goes
    r = cutter();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines(r.out).back(), "No such file!!");
    EXPECT_EQ(r.out.find("Can't write to"), std::string::npos);
}

TEST_F(CutterTest, MissingWidgetImageFailsTheRunWithoutStyleFile) {
    // Removing the widget's prelight state leaves widget_over.png unwritten. The style step prints
    // that image's path, fails to open it and ends with an error, so vendor.rc is never written.
    edit("ui-setup.xml", "<prelight src=\"prelight\" dest=\"../vendor/widget_over.png\"/>", "");
    RunResult r = cutter();
    EXPECT_EQ(r.status, 1);
    const std::string image = out_ + "/vendor/widget_over.png";
    EXPECT_TRUE(linesInOrder(r.out, {image, "create pixbuf from " + image + " fail"})) << r.out;
    EXPECT_EQ(lines(r.out).back().rfind("Error : ", 0), 0u);
    EXPECT_FALSE(exists(out_ + "/vendor/vendor.rc"));
    EXPECT_EQ(r.err, "");
}

TEST_F(CutterTest, DuplicateGroupsLeaveOnlyTheLaterGroupsCutOuts) {
    // An earlier "transport" group holding "early" is put before the real one. The later group
    // replaces it, so "early" is never cut or listed and the run still exits 0.
    edit("ui-playback.xml", "<group name=\"transport\">",
         "<group name=\"transport\"><object name=\"early\"><normal src=\"normal\" "
         "dest=\"early.png\"/>"
         "<size w=\"1\" h=\"1\"/><position x=\"0\" y=\"0\"/></object></group>\n"
         "  <group name=\"transport\">");
    RunResult r = cutter();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(exists(out_ + "/ui-quellreel/early.png"));
    EXPECT_TRUE(exists(out_ + "/ui-quellreel/rewind.png"));
    EXPECT_EQ(r.out.find("early"), std::string::npos);
}

// GTK+ 2's own rc parser reads the vendor.rc the cutter wrote and yields the colours and images.
class GtkRcTest : public CutterTest {
protected:
    // HOME, XDG_CONFIG_HOME and an empty GTK2_RC_FILES point GTK at this test's own folder, so no
    // rc file of the user's is parsed besides the one under test.
    RunResult check(const std::string& rc) const {
        std::string home = dir_ + "/home";
        fs::create_directories(home);
        writeFile(home + "/empty.rc", "");
        return run(
            // Search for a free display from a number of this process's own, so that tests run
            // in parallel rarely race for the same one.
            {"xvfb-run", "-a", "-n", std::to_string(200 + getpid() % 500),
             binDir() + "/vendor-rc-check", rc},
            {{"HOME", home}, {"GTK2_RC_FILES", home + "/empty.rc"}, {"XDG_CONFIG_HOME", home}});
    }
};

TEST_F(GtkRcTest, GtkAcceptsTheStyleFile) {
    ASSERT_EQ(cutter().status, 0);
    RunResult r = check(out_ + "/vendor/vendor.rc");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("error"), std::string::npos) << r.err;

    struct Colour {
        const char* style;
        const char* state;
        int r, g, b;
    };
    // GTK stores 16-bit colours, 8-bit x 257: 120 becomes 30840, while 0.4705882 x 65535 is
    // 30839.98, hence the tolerance of 1.
    const Colour colours[] = {
        {"styleWindow", "NORMAL", 120, 80, 100},  {"styleWindow", "PRELIGHT", 200, 60, 40},
        {"styleWindow", "ACTIVE", 40, 200, 60},   {"styleDialog", "NORMAL", 60, 40, 100},
        {"styleDialog", "PRELIGHT", 200, 60, 40}, {"styleDialog", "ACTIVE", 40, 200, 60},
    };
    std::map<std::string, std::vector<int>> got;
    std::set<std::string> pixmaps;
    // The checker prints "style bg state r g b" and "style bg_pixmap state file" lines; other
    // lines are skipped.
    for (const auto& line : lines(r.out)) {
        std::istringstream in(line);
        std::string style, kind, state;
        in >> style >> kind >> state;
        if (kind == "bg") {
            int red = 0, green = 0, blue = 0;
            in >> red >> green >> blue;
            got[style + " " + state] = {red, green, blue};
        } else if (kind == "bg_pixmap") {
            std::string file;
            in >> file;
            pixmaps.insert(style + " " + state + " " + file);
        }
    }
    EXPECT_EQ(got.size(), std::size(colours)) << r.out;
    for (const Colour& c : colours) {
        SCOPED_TRACE(std::string(c.style) + " " + c.state);
        auto found = got.find(std::string(c.style) + " " + c.state);
        ASSERT_NE(found, got.end()) << r.out;
        const int want[3] = {c.r * 257, c.g * 257, c.b * 257};
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(found->second[i], want[i], 1);
    }
    EXPECT_EQ(pixmaps,
              (std::set<std::string>{
                  "styleWidget NORMAL widget_normal.png", "styleWidget PRELIGHT widget_over.png",
                  "styleWidget ACTIVE widget_down.png", "styleWidget SELECTED widget_down.png",
                  "styleWidget INSENSITIVE widget_insensitive.png"}));
    // The checker reports how many parse messages GTK gave, and the file must give none.
    EXPECT_NE(r.out.find("parse-messages 0\n"), std::string::npos) << r.out << r.err;
}

// The checker itself notices a style file that GTK cannot read, and an image it cannot find.
TEST_F(GtkRcTest, TheCheckerSeesABrokenStyleFile) {
    fs::create_directories(out_ + "/vendor");
    writeFile(out_ + "/vendor/vendor.rc",
              "style \"styleWindow\"\n{\n  bg[NORMAL] = {0.5, oops}\n}\n");
    RunResult r = check(out_ + "/vendor/vendor.rc");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("vendor.rc:3: error"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("styleWindow bg NORMAL"), std::string::npos) << r.out;

    // A pixmap that cannot be found gives no bg_pixmap line, and the "parse-messages 0" line is
    // absent.
    writeFile(out_ + "/vendor/vendor.rc",
              "style \"styleWidget\"\n{\n  bg_pixmap[NORMAL] = \"missing.png\"\n}\n");
    r = check(out_ + "/vendor/vendor.rc");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("bg_pixmap"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("parse-messages 0\n"), std::string::npos) << r.out << r.err;
}

}  // namespace
