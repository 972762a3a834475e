// Loading layout files into the plane and skin views.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "recorder/skin/qm_ui.h"
#include "recorder/skin/qm_ui_ptr.h"
#include "recorder/skin/tests/skin_test_util.h"

using namespace skintest;

namespace {

// Tests of qm_ui_conf_load, which reads a layout file with a "kestrelwing" root into two views: a
// plane and a skin. The plane holds source image names, alpha flags and, per group, ui_object
// records, each with a source state, an output name and a rectangle. The skin holds, per group,
// ui_skin_object records with a state bit mask and the same rectangle. Every test gets its own
// folder and a new, empty plane and skin. load wraps a body in the root element, writes it and
// returns what the loader printed, so warnings can be checked line by line. The lookup helpers
// search the groups' hash tables by name, and the death tests cover layouts that end the process.
class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named after the running test, so tests never share a layout file.
        dir_ = freshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // Loads `body` (the children of the root) and returns what the loader printed.
    std::string load(const std::string& body) {
        // Every call writes the same layout.xml, so a second load in one test replaces the first
        // file; the XML declaration and root element are added here, and the body gives only the
        // root's children.
        std::string path = dir_ + "/layout.xml";
        writeFile(path, "<?xml version=\"1.0\"?>\n<kestrelwing>\n" + body + "\n</kestrelwing>\n");
        // Warnings are read from standard output, so capturing it around the call is what lets a
        // test compare them.
        return loadFile(path);
    }
    std::string loadFile(const std::string& path) {
        ::testing::internal::CaptureStdout();
        // Every readable layout is expected to give 0; unreadable ones never return, as the death
        // tests below show.
        EXPECT_EQ(qm_ui_conf_load(plane_.get(), skin_.get(), path.c_str()), 0);
        return ::testing::internal::GetCapturedStdout();
    }

    ui_group* planeGroup(const char* name) const {
        // Returns null when no group of that name was loaded.
        return static_cast<ui_group*>(g_hash_table_lookup(plane_->ui_group_ht, name));
    }
    ui_group* skinGroup(const char* name) const {
        return static_cast<ui_group*>(g_hash_table_lookup(skin_->ui_group_ht, name));
    }
    // Returns null both when the group is missing and when the object is missing, so a test needs
    // only one ASSERT_NE.
    ui_object* object(const char* group, const char* name) const {
        ui_group* g = planeGroup(group);
        return g ? static_cast<ui_object*>(g_hash_table_lookup(g->ui_object_ht, name)) : nullptr;
    }
    ui_skin_object* skinObject(const char* group, const char* name) const {
        ui_group* g = skinGroup(group);
        return g ? static_cast<ui_skin_object*>(g_hash_table_lookup(g->ui_object_ht, name))
                 : nullptr;
    }

    std::string dir_;
    // The views start empty for each test; table tests replace them with reset so that every case
    // starts empty again.
    skin::PlanePtr plane_{qm_ui_plane_create()};
    skin::SkinPtr skin_{qm_ui_skin_create()};
};

// A new object has no source (-1) and an empty output name in every state and a zero rectangle;
// OR-ing the four numbers gives 0 only when all four are 0.
TEST_F(LayoutTest, NewRecordsStartEmpty) {
    std::unique_ptr<ui_object, decltype(&free_each_plane_object)> object(ui_object_init("x"),
                                                                         free_each_plane_object);
    for (int k = 0; k < UI_OBJECT_STATE_NUM; ++k) {
        EXPECT_EQ(object->src_array[k], -1);
        EXPECT_STREQ(object->dest_array[k], "");
    }
    EXPECT_EQ(object->x | object->y | object->w | object->h, 0);
    EXPECT_EQ(g_hash_table_size(plane_->ui_group_ht), 0u);
    EXPECT_EQ(g_hash_table_size(skin_->ui_group_ht), 0u);
    for (int i = 0; i < UI_PLANE_STATE_NUM; ++i) EXPECT_EQ(plane_->source_pixbuf[i], nullptr);
}

// Element names match case-sensitively ("Normal" and "Active" are ignored), and only the exact
// text "true" sets an alpha flag. A state is recorded only with a known src and a dest: "bogus", a
// missing src and a missing dest each leave it unset, silently. " +12" and "7px" read as 12 and 7.
TEST_F(LayoutTest, ReadsSourcesObjectsAndRectangles) {
    std::string out = load(R"(
  <ui>
    <normal filename="a.png"/>
    <prelight filename="b.png" alpha="true"/>
    <audio-active filename="c.png" alpha="TRUE"/>
    <Normal filename="ignored.png"/>
  </ui>
  <group name="menu">
    <object name="ok">
      <normal src="normal" dest="ok.png"/>
      <prelight src="audio-active" dest="sub/ok-over.png"/>
      <active src="bogus" dest="never.png"/>
      <insensitive dest="no-src.png"/>
      <none src="none"/>
      <Active src="active" dest="wrong-case.png"/>
      <!-- a comment -->
      <size w=" +12" h="7px"/>
      <position x="-3" y="4"/>
    </object>
  </group>)");
    // Nothing is printed because every object has both size and position and the skipped state
    // elements give no warning.
    EXPECT_EQ(out, "");

    EXPECT_STREQ(plane_->source_png_filename[UI_PLANE_NORMAL], "a.png");
    EXPECT_STREQ(plane_->source_png_filename[UI_PLANE_PRELIGHT], "b.png");
    EXPECT_STREQ(plane_->source_png_filename[UI_PLANE_AUDIO_ACTIVE], "c.png");
    EXPECT_EQ(plane_->alpha_status[UI_PLANE_NORMAL], 0u);
    EXPECT_EQ(plane_->alpha_status[UI_PLANE_PRELIGHT], 1u);
    EXPECT_EQ(plane_->alpha_status[UI_PLANE_AUDIO_ACTIVE], 0u)
        << "only exactly \"true\" removes alpha";
    // Plane states that the layout never named keep an empty file name.
    for (int i : {UI_PLANE_ACTIVE, UI_PLANE_INSENSITIVE, UI_PLANE_NONE, UI_PLANE_AUDIO_NORMAL})
        EXPECT_STREQ(plane_->source_png_filename[i], "");

    ui_object* ok = object("menu", "ok");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->src_array[UI_OBJECT_NORMAL], UI_PLANE_NORMAL);
    EXPECT_STREQ(ok->dest_array[UI_OBJECT_NORMAL], "ok.png");
    EXPECT_EQ(ok->src_array[UI_OBJECT_PRELIGHT], 7) << "audio-active is plane state 7";
    EXPECT_STREQ(ok->dest_array[UI_OBJECT_PRELIGHT], "sub/ok-over.png");
    for (int k : {UI_OBJECT_ACTIVE, UI_OBJECT_INSENSITIVE, UI_OBJECT_NONE}) {
        EXPECT_EQ(ok->src_array[k], -1) << k;
        EXPECT_STREQ(ok->dest_array[k], "") << k;
    }
    EXPECT_EQ(ok->x, -3);
    EXPECT_EQ(ok->y, 4);
    EXPECT_EQ(ok->w, 12);
    EXPECT_EQ(ok->h, 7);

    ui_skin_object* skin_ok = skinObject("menu", "ok");
    ASSERT_NE(skin_ok, nullptr);
    // The mask holds one bit per recorded object state: normal gives 1 and prelight gives 2, and
    // the active state alone gives 4 in the duplicate test below.
    EXPECT_EQ(skin_ok->object_status_flag, 1u | 2u);
    EXPECT_EQ(skin_ok->x, -3);
    EXPECT_EQ(skin_ok->y, 4);
    EXPECT_EQ(skin_ok->w, 12);
    EXPECT_EQ(skin_ok->h, 7);
}

// Numbers are read like strtol and clamped to 32 bits. Leading blanks and a sign are accepted and
// trailing text is ignored. No digits give 0, and anything out of range gives INT32_MAX or
// INT32_MIN; "2147483648" is one past INT32_MAX and still clamps. Both views must agree.
TEST_F(LayoutTest, NumbersTable) {
    struct Case {
        const char* text;
        gint32 value;
    };
    const Case cases[] = {
        {"42", 42},
        {"  -5", -5},
        {"+7", 7},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"99999999999999999999", INT32_MAX},
        {"-99999999999999999999", INT32_MIN},
        {"2147483648", INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // New views for each case, so no case can pass on a width left over from the case before
        // it.
        plane_.reset(qm_ui_plane_create());
        skin_.reset(qm_ui_skin_create());
        load(std::string("<group name=\"g\"><object name=\"o\"><size w=\"") + c.text +
             "\" h=\"1\"/><position x=\"0\" y=\"0\"/></object></group>");
        ASSERT_NE(object("g", "o"), nullptr);
        EXPECT_EQ(object("g", "o")->w, c.value);
        EXPECT_EQ(skinObject("g", "o")->w, c.value);
    }
}

// Later elements of the same kind replace earlier ones whole. The second ui/normal has no alpha
// attribute, so the flag falls back to 0 rather than keeping the first element's 1. The second
// normal state, size and position replace the first.
TEST_F(LayoutTest, LaterElementsOverrideEarlierOnes) {
    load(R"(
  <ui><normal filename="first.png" alpha="true"/></ui>
  <ui><normal filename="second.png"/></ui>
  <group name="g"><object name="o">
    <normal src="normal" dest="one.png"/><normal src="active" dest="two.png"/>
    <size w="1" h="1"/><size w="3" h="4"/>
    <position x="1" y="1"/><position x="5" y="6"/>
  </object></group>)");
    EXPECT_STREQ(plane_->source_png_filename[0], "second.png");
    EXPECT_EQ(plane_->alpha_status[0], 0u);
    ui_object* o = object("g", "o");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->src_array[0], UI_PLANE_ACTIVE);
    EXPECT_STREQ(o->dest_array[0], "two.png");
    EXPECT_EQ(o->w, 3);
    EXPECT_EQ(o->h, 4);
    EXPECT_EQ(o->x, 5);
    EXPECT_EQ(o->y, 6);
}

// The second group of a name replaces the first; the table's key must then be the second
// group's own name (the sanitizer build catches a key left pointing into the freed first group).
TEST_F(LayoutTest, DuplicateGroupAndObjectNamesKeepTheLaterOne) {
    // The second "menu" group drops "first" entirely. Inside it, the second "twin" replaces the
    // first rather than merging with it, so twin's normal state from the first copy is gone and
    // only active (mask 4) remains.
    load(R"(
  <group name="menu">
    <object name="first"><normal src="normal" dest="first.png"/><size w="1" h="1"/><position x="0" y="0"/></object>
  </group>
  <group name="menu">
    <object name="twin"><normal src="normal" dest="twin-1.png"/><size w="1" h="1"/><position x="0" y="0"/></object>
    <object name="twin"><active src="active" dest="twin-2.png"/><size w="2" h="2"/><position x="0" y="0"/></object>
  </group>)");
    // Both views must show the same single group with the same single object.
    for (GHashTable* table : {plane_->ui_group_ht, skin_->ui_group_ht}) {
        ASSERT_EQ(g_hash_table_size(table), 1u);
        GHashTableIter iter;
        gpointer key = nullptr, value = nullptr;
        g_hash_table_iter_init(&iter, table);
        ASSERT_TRUE(g_hash_table_iter_next(&iter, &key, &value));
        // Key and value have the same address, and that address reads as "menu": the key is the
        // name at the start of the record itself.
        EXPECT_EQ(key, value) << "the key is the record's own name";
        auto* group = static_cast<ui_group*>(value);
        EXPECT_STREQ(static_cast<const char*>(key), "menu");
        EXPECT_EQ(g_hash_table_size(group->ui_object_ht), 1u);
        EXPECT_EQ(g_hash_table_lookup(group->ui_object_ht, "first"), nullptr);
        gpointer twin_key = nullptr, twin = nullptr;
        ASSERT_TRUE(g_hash_table_lookup_extended(group->ui_object_ht, "twin", &twin_key, &twin));
        EXPECT_EQ(twin_key, twin);
    }
    ui_object* twin = object("menu", "twin");
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->src_array[UI_OBJECT_NORMAL], -1);
    EXPECT_STREQ(twin->dest_array[UI_OBJECT_ACTIVE], "twin-2.png");
    EXPECT_EQ(twin->w, 2);
    EXPECT_EQ(skinObject("menu", "twin")->object_status_flag, 4u);
}

// Missing attributes and elements fall back to "" or 0, with one warning each. Unnamed groups and
// objects are stored under "", and an object with neither size nor position gets 0,0 0x0. A
// missing alpha attribute gives no warning.
TEST_F(LayoutTest, MissingNamesSizesAndPositionsGiveEmptyOrZeroWithWarnings) {
    std::string out = load(R"(
  <ui><normal alpha="true"/></ui>
  <group>
    <object><normal src="normal" dest="a.png"/><size h="3"/><position x="2"/></object>
    <object name="bare"><normal src="normal" dest="b.png"/></object>
  </group>)");
    EXPECT_STREQ(plane_->source_png_filename[0], "");
    ui_object* unnamed = object("", "");
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->w, 0);
    EXPECT_EQ(unnamed->h, 3);
    EXPECT_EQ(unnamed->x, 2);
    EXPECT_EQ(unnamed->y, 0);
    ui_object* bare = object("", "bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->x | bare->y | bare->w | bare->h, 0);

    const std::string file = dir_ + "/layout.xml";
    const char* expected[] = {
        "\"normal\" has no \"filename\" attribute, the empty text used",
        "\"group\" has no \"name\" attribute, the empty text used",
        "\"object\" has no \"name\" attribute, the empty text used",
        "\"size\" has no \"w\" attribute, 0 used",
        "\"position\" has no \"y\" attribute, 0 used",
        "\"object\" has no \"size\" element, 0 x 0 used",
        "\"object\" has no \"position\" element, 0, 0 used",
    };
    for (const char* text : expected)
        EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    // Seven lines and no more: any extra warning would make the counts differ. Every line names
    // the file and a line number.
    const auto printed = lines(out);
    EXPECT_EQ(printed.size(), std::size(expected)) << out;
    for (const auto& line : printed)
        EXPECT_EQ(line.rfind("Warning : " + file + " line ", 0), 0u) << line;
}

// A comment before the root, or a root with no children, loads nothing and prints nothing. The
// call still returns 0, unlike the wrong-root death case below.
TEST_F(LayoutTest, NothingIsLoadedWhenTheRootIsNotTheFirstNode) {
    std::string path = dir_ + "/comment-first.xml";
    writeFile(path,
              "<?xml version=\"1.0\"?>\n<!-- artwork -->\n<kestrelwing><group name=\"g\"><object "
              "name=\"o\"/></group>"
              "<ui><normal filename=\"a.png\"/></ui></kestrelwing>\n");
    EXPECT_EQ(loadFile(path), "");
    EXPECT_EQ(g_hash_table_size(plane_->ui_group_ht), 0u);
    EXPECT_STREQ(plane_->source_png_filename[0], "");

    writeFile(path, "<kestrelwing/>");
    EXPECT_EQ(loadFile(path), "");
    EXPECT_EQ(g_hash_table_size(skin_->ui_group_ht), 0u);
}

// Either view may be null and the other is still filled; with both null the call still returns 0.
TEST_F(LayoutTest, EitherViewMayBeLeftOut) {
    std::string path = dir_ + "/layout.xml";
    writeFile(
        path,
        "<kestrelwing><ui><normal filename=\"a.png\"/></ui><group name=\"g\"><object name=\"o\">"
        "<normal src=\"normal\" dest=\"o.png\"/><size w=\"1\" h=\"1\"/><position x=\"0\" y=\"0\"/>"
        "</object></group></kestrelwing>");
    EXPECT_EQ(qm_ui_conf_load(nullptr, skin_.get(), path.c_str()), 0);
    EXPECT_NE(skinObject("g", "o"), nullptr);
    EXPECT_EQ(qm_ui_conf_load(plane_.get(), nullptr, path.c_str()), 0);
    EXPECT_NE(object("g", "o"), nullptr);
    EXPECT_STREQ(plane_->source_png_filename[0], "a.png");
    EXPECT_EQ(qm_ui_conf_load(nullptr, nullptr, path.c_str()), 0);
}

// 3000-character texts are cut to OBJECT_STR_LEN - 1 characters, leaving room for the terminator.
// The group is then found under the cut name, and the dest is cut the same way.
TEST_F(LayoutTest, LongTextsAreCutToTheField) {
    std::string long_name(3000, 'n');
    load("<group name=\"" + long_name + "\"><object name=\"o\"><normal src=\"normal\" dest=\"" +
         long_name + "\"/><size w=\"1\" h=\"1\"/><position x=\"0\" y=\"0\"/></object></group>");
    std::string cut(OBJECT_STR_LEN - 1, 'n');
    ui_object* o = object(cut.c_str(), "o");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(std::string(o->dest_array[0]), cut);
}

// The loader ends the process on a layout it cannot read; its messages go to standard output
// (sent to standard error here so that the death test can match them).
using LayoutDeathTest = LayoutTest;

// Each unreadable layout (missing, not XML, wrong root, empty) exits with status 1 and prints its
// own line followed by a fixed closing line. Inside EXPECT_EXIT the child sends standard output to
// standard error, which is what the matcher reads. The messages are regular expressions: ".*"
// takes the folder and the brackets are escaped.
TEST_F(LayoutDeathTest, UnreadableLayoutsEndTheProcess) {
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file
        const char* message;
    };
    const Case cases[] = {
        {"missing.xml", nullptr, "the file -- .*missing.xml is not readable or doesn't exist"},
        {"not-xml.xml", "this is not < xml",
         "the file -- .*not-xml.xml format or root tag is error"},
        {"other-root.xml", "<skin><group name=\"g\"/></skin>",
         "the file -- .*other-root.xml format or root tag is error"},
        {"empty.xml", "", "the file -- .*empty.xml format or root tag is error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir_ + "/" + c.name;
        // For missing.xml no file is written at all.
        if (c.content != nullptr) writeFile(path, c.content);
        EXPECT_EXIT(
            {
                dup2(2, 1);
                qm_ui_conf_load(plane_.get(), skin_.get(), path.c_str());
            },
            ::testing::ExitedWithCode(1),
            std::string(c.message) +
                "\ndvr-ui\\[360\\] qm_ui_conf_load--- program error and exit\n");
    }
}

}  // namespace
