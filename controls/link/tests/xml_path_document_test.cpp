// The path-addressed document: path forms, sibling indexes, missing nodes, attribute set and get,
// appending and removing, and the compact output text.
#include "controls/link/xml_path_document.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A text the document answered, or null where none is expected.
void expectText(const char* got, const char* want) {
    if (want) {
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got, want);
    } else {
        EXPECT_EQ(got, nullptr);
    }
}

const char* const kCams =
    "<?xml version=\"1.0\"?>\n"
    "<kestrelwing>\n"
    "  <dvrinfo>\n"
    "    <cam no=\"1\" title=\"door\"/>\n"
    "    <audio/>\n"
    "    <cam no=\"2\" title=\"yard\"/>\n"
    "    <!-- between -->\n"
    "    <cam no=\"3\" title=\"gate\"/>\n"
    "  </dvrinfo>\n"
    "  <userinfo>\n"
    "    <user name=\"admin\"/><user/><user name=\"guest\"/>\n"
    "  </userinfo>\n"
    "</kestrelwing>\n";

struct PathCase {
    const char* path;
    const char* title;  // title of the element reached, null for nothing
};

// A path's case name: each backslash becomes "_", "empty" for "" and "null" for no path. Also
// what a failure prints: a printed backslash would garble the test listing.
std::string pathName(const char* path) {
    if (!path) return "null";
    if (!*path) return "empty";
    std::string name;
    for (const char* p = path; *p; ++p) name += *p == '\\' ? '_' : *p;
    return name;
}

void PrintTo(const PathCase& c, std::ostream* os) { *os << pathName(c.path); }

class PathForms : public testing::TestWithParam<PathCase> {};

TEST_P(PathForms, ReachTheSameElementOrNothing) {
    CXmlPathDocument doc;
    ASSERT_TRUE(doc.Parse(kCams));
    const PathCase& c = GetParam();
    const char* title = doc.GetAttr(c.path, "title");
    if (c.title) {
        ASSERT_NE(title, nullptr);
        EXPECT_STREQ(title, c.title);
        EXPECT_TRUE(doc.SetAttr(c.path, "seen", "1"));
    } else {
        EXPECT_EQ(title, nullptr);
        EXPECT_EQ(doc.Count(c.path), 0);
        EXPECT_FALSE(doc.SetAttr(c.path, "seen", "1"));
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, PathForms,
                         testing::Values(PathCase{"kestrelwing\\dvrinfo\\cam", "door"},
                                         PathCase{"\\kestrelwing\\dvrinfo\\cam", "door"},
                                         PathCase{"\\\\kestrelwing\\\\dvrinfo\\cam", "door"},
                                         PathCase{"kestrelwing\\dvrinfo\\cam\\", "door"},
                                         PathCase{"kestrelwing\\dvrinfo\\\\cam\\\\", "door"},
                                         PathCase{"", nullptr}, PathCase{"\\", nullptr},
                                         PathCase{"\\\\\\", nullptr},
                                         PathCase{"kestrelwing\\dvrinfo\\Cam", nullptr},
                                         PathCase{"kestrelwing\\nothing\\cam", nullptr},
                                         PathCase{"dvrinfo\\cam", nullptr},
                                         PathCase{nullptr, nullptr}),
                         [](const auto& info) { return pathName(info.param.path); });

TEST(XmlPathDocument, SegmentLengthLimit) {
    const std::string name511(511, 'n');
    const std::string name512(512, 'n');
    for (const std::string& name : {name511, name512}) {
        CXmlPathDocument doc;
        ASSERT_TRUE(doc.Parse(("<r><" + name + " a=\"x\"/></r>").c_str()));
        expectText(doc.GetAttr(("r\\" + name).c_str(), "a"), name.size() == 511 ? "x" : nullptr);
        if (name.size() == 512) {  // also as a middle segment
            EXPECT_EQ(doc.Count(("r\\" + name + "\\x").c_str()), 0);
        }
    }
}

TEST(XmlPathDocument, TextChildBeforeElementHidesIt) {
    CXmlPathDocument doc;
    ASSERT_TRUE(doc.Parse("<kestrelwing>cam<cam a=\"1\"/></kestrelwing>"));
    EXPECT_EQ(doc.GetAttr("kestrelwing\\cam", "a"), nullptr);
    EXPECT_EQ(doc.Count("kestrelwing\\cam"), 0);
}

TEST(XmlPathDocument, SiblingIndexesSkipOtherNodes) {
    CXmlPathDocument doc;
    ASSERT_TRUE(doc.Parse(kCams));
    const char* path = "kestrelwing\\dvrinfo\\cam";
    EXPECT_EQ(doc.Count(path), 3);
    struct {
        int index;
        const char* title;
    } cases[] = {{0, "door"}, {1, "yard"}, {2, "gate"}, {3, nullptr}, {-1, nullptr}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.index);
        expectText(doc.GetAttrAt(path, c.index, "title"), c.title);
        if (!c.title) {
            EXPECT_FALSE(doc.SetAttrAt(path, c.index, "title", "x"));
            EXPECT_FALSE(doc.RemoveAt(path, c.index));
        }
    }
    EXPECT_EQ(doc.GetAttrAt(path, 0, "missing"), nullptr);
}

TEST(XmlPathDocument, IndexOfMatchesExactBytesAndCountsSkippedElements) {
    CXmlPathDocument doc;
    ASSERT_TRUE(doc.Parse(kCams));
    const char* path = "kestrelwing\\userinfo\\user";
    EXPECT_EQ(doc.IndexOf(path, "name", "guest"), 2);
    EXPECT_EQ(doc.IndexOf(path, "name", "admin"), 0);
    EXPECT_EQ(doc.IndexOf(path, "name", "Guest"), -1);
    EXPECT_EQ(doc.IndexOf("kestrelwing\\none", "name", "guest"), -1);
}

TEST(XmlPathDocument, SetAttrKeepsPlaceAndAppendsNew) {
    CXmlPathDocument doc;
    ASSERT_TRUE(doc.Parse("<r><e a=\"1\" b=\"2\"/></r>"));
    EXPECT_TRUE(doc.SetAttr("r\\e", "a", "9"));
    EXPECT_TRUE(doc.SetAttr("r\\e", "c", "3"));
    EXPECT_STREQ(doc.ToString(), "<r><e a=\"9\" b=\"2\" c=\"3\" /></r>");
}

TEST(XmlPathDocument, AddElementAppendsUnderParentOrChangesNothing) {
    CXmlPathDocument doc;
    ASSERT_TRUE(
        doc.Parse("<kestrelwing><userinfo><user name=\"admin\"/><x/></userinfo></kestrelwing>"));
    const std::string before = doc.ToString();
    EXPECT_FALSE(doc.AddElement("kestrelwing", "name", "v"));
    EXPECT_FALSE(doc.AddElement("\\kestrelwing", "name", "v"));
    EXPECT_FALSE(doc.AddElement("kestrelwing\\nothing\\user", "name", "v"));
    EXPECT_FALSE(doc.AddElement(("kestrelwing\\" + std::string(256, 'l')).c_str(), nullptr, ""));
    EXPECT_FALSE(doc.AddElement(nullptr, nullptr, nullptr));
    EXPECT_EQ(doc.ToString(), before);

    EXPECT_TRUE(doc.AddElement("kestrelwing\\userinfo\\user\\", "name", "bob"));
    EXPECT_TRUE(doc.AddElement("kestrelwing\\userinfo\\note", nullptr, nullptr));
    EXPECT_STREQ(doc.ToString(),
                 "<kestrelwing><userinfo><user name=\"admin\" /><x /><user name=\"bob\" />"
                 "<note /></userinfo></kestrelwing>");
    EXPECT_EQ(doc.Count("kestrelwing\\userinfo\\user"), 2);
}

TEST(XmlPathDocument, RemoveAtDeletesSubtree) {
    CXmlPathDocument doc;
    ASSERT_TRUE(doc.Parse(kCams));
    const char* path = "kestrelwing\\dvrinfo\\cam";
    EXPECT_FALSE(doc.RemoveAt(path, doc.Count(path)));
    EXPECT_TRUE(doc.RemoveAt(path, 1));
    EXPECT_EQ(doc.Count(path), 2);
    EXPECT_STREQ(doc.GetAttrAt(path, 1, "title"), "gate");
    EXPECT_TRUE(doc.RemoveAt("kestrelwing\\dvrinfo", 0));
    EXPECT_EQ(doc.Count(path), 0);
}

TEST(XmlPathDocument, GetChildAttrCountsChildElementsOfAnyName) {
    CXmlPathDocument doc;
    ASSERT_TRUE(doc.Parse("<r><p><a v=\"1\"/>text<!--c--><b v=\"2\"/></p><p><c v=\"3\"/></p></r>"));
    struct {
        int index, child;
        const char* value;
    } cases[] = {{0, 0, "1"},     {0, 1, "1"}, {0, -5, "1"},   {0, 2, "2"},
                 {0, 3, nullptr}, {1, 1, "3"}, {2, 1, nullptr}};
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << "/" << c.child);
        expectText(doc.GetChildAttr("r\\p", c.index, c.child, "v"), c.value);
    }
}

TEST(XmlPathDocument, CompactTextDropsLayoutAndTrailingNodes) {
    CXmlPathDocument doc;
    ASSERT_TRUE(doc.Parse("<?xml version=\"1.0\"?>\n<a x=\"1\">\n  <b/>\n</a>\n<!-- after -->\n"));
    EXPECT_STREQ(doc.ToString(), "<?xml version=\"1.0\" ?><a x=\"1\"><b /></a>");
}

TEST(XmlPathDocument, CompactTextQuotesAndEscapes) {
    CXmlPathDocument doc;
    ASSERT_TRUE(doc.Parse("<a/>"));
    ASSERT_TRUE(doc.SetAttr("a", "q", "say \"hi\""));
    ASSERT_TRUE(doc.SetAttr("a", "amp", "x&y<z"));
    EXPECT_STREQ(doc.ToString(), "<a q='say &quot;hi&quot;' amp=\"x&amp;y&lt;z\" />");
    ASSERT_TRUE(doc.Parse("<a>t&amp;u</a>"));
    EXPECT_STREQ(doc.ToString(), "<a>t&amp;u</a>");
    ASSERT_TRUE(doc.Parse("<a k=\"\xC3\xA9t\xC3\xA9\"/>"));
    EXPECT_STREQ(doc.ToString(), "<a k=\"\xC3\xA9t\xC3\xA9\" />");
}

TEST(XmlPathDocument, ParseRefusesEmptyMissingAndIllFormedText) {
    CXmlPathDocument doc;
    EXPECT_FALSE(doc.Parse(""));
    EXPECT_FALSE(doc.Parse(nullptr));
    EXPECT_FALSE(doc.Parse("<a><b></a>"));
    EXPECT_FALSE(doc.Parse("<kestrelwing><dvrinfo>"));
    EXPECT_STREQ(CXmlPathDocument().ToString(), "");
    // A new parse replaces the tree.
    ASSERT_TRUE(doc.Parse("<a v=\"1\"/>"));
    ASSERT_TRUE(doc.Parse("<b v=\"2\"/>"));
    EXPECT_EQ(doc.GetAttr("a", "v"), nullptr);
    EXPECT_STREQ(doc.GetAttr("b", "v"), "2");
}

}  // namespace
