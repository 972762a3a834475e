// The path-addressed document: path forms, sibling indexes, missing nodes, attribute set and get,
// appending and removing, the compact output text, the cursors and the kept list of indexed
// elements, and parsing that never leaves the text it is given or builds beyond its bound.
#include "controls/link/xml_path_document.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A text the document answered, or null where none is expected.
void expectText(const char* got, const char* want) {
    // The ASSERT only returns from this helper, so the caller goes on after a null answer.
    if (want) {
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got, want);
    } else {
        EXPECT_EQ(got, nullptr);
    }
}

// A non-cam element and a comment sit between the cams, and the middle user has no name, so index
// and count lookups must skip other nodes.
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
    // The first cam's title for each path that reaches it.
    const char* title;  // title of the element reached, null for nothing
};

// A path's case name: each backslash becomes "_", "empty" for "" and "null" for no path. Also
// what a failure prints: a printed backslash would garble the test listing.
std::string pathName(const char* path) {
    if (!path) return "null";
    if (!*path) return "empty";
    std::string name;
    // A path such as "a\\b" becomes the case name "a_b".
    for (const char* p = path; *p; ++p) name += *p == '\\' ? '_' : *p;
    return name;
}

void PrintTo(const PathCase& c, std::ostream* os) { *os << pathName(c.path); }

class PathForms : public testing::TestWithParam<PathCase> {};

TEST_P(PathForms, ReachTheSameElementOrNothing) {
    CXmlPathDocument doc;
    ASSERT_TRUE(doc.Parse(kCams));
    const PathCase& c = GetParam();
    // A reachable path must also accept SetAttr; one reaching nothing must give a Count of 0 and
    // refuse SetAttr.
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

// Leading, doubled and trailing backslashes are ignored; names match case-sensitively and only
// from the root element down, so "dvrinfo\\cam" finds nothing; empty, all-backslash and null paths
// reach nothing.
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
        // A 511-byte segment still matches; one of 512 bytes is refused.
        expectText(doc.GetAttr(("r\\" + name).c_str(), "a"), name.size() == 511 ? "x" : nullptr);
        if (name.size() == 512) {  // also as a middle segment
            // A 512-byte segment in the middle of a path is refused as well, so Count is 0.
            EXPECT_EQ(doc.Count(("r\\" + name + "\\x").c_str()), 0);
        }
    }
}

TEST(XmlPathDocument, TextChildBeforeElementHidesIt) {
    CXmlPathDocument doc;
    // A text node equal to "cam" before the element makes both GetAttr and Count find nothing
    // under that name.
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
    // The nameless second user still counts, so "guest" is index 2; matching is byte for byte, so
    // "Guest" gives -1.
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
    // An existing attribute keeps its place, a new one goes last, and each element closes as "
    // />".
    EXPECT_STREQ(doc.ToString(), "<r><e a=\"9\" b=\"2\" c=\"3\" /></r>");
}

TEST(XmlPathDocument, AddElementAppendsUnderParentOrChangesNothing) {
    CXmlPathDocument doc;
    ASSERT_TRUE(
        doc.Parse("<kestrelwing><userinfo><user name=\"admin\"/><x/></userinfo></kestrelwing>"));
    const std::string before = doc.ToString();
    // A one-segment path names no parent under which to add, with or without a leading backslash,
    // so AddElement refuses.
    EXPECT_FALSE(doc.AddElement("kestrelwing", "name", "v"));
    EXPECT_FALSE(doc.AddElement("\\kestrelwing", "name", "v"));
    EXPECT_FALSE(doc.AddElement("kestrelwing\\nothing\\user", "name", "v"));
    EXPECT_FALSE(doc.AddElement(("kestrelwing\\" + std::string(256, 'l')).c_str(), nullptr, ""));
    EXPECT_FALSE(doc.AddElement(nullptr, nullptr, nullptr));
    // None of the refused calls changed the text.
    EXPECT_EQ(doc.ToString(), before);

    // The new element goes after the last child of its parent, behind the x element, not next to
    // the other users.
    EXPECT_TRUE(doc.AddElement("kestrelwing\\userinfo\\user\\", "name", "bob"));
    // Null attribute name and value add an element without attributes.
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
    // Count itself is one past the last index, so it is refused.
    EXPECT_FALSE(doc.RemoveAt(path, doc.Count(path)));
    EXPECT_TRUE(doc.RemoveAt(path, 1));
    EXPECT_EQ(doc.Count(path), 2);
    // Removing "yard" moves "gate" down to index 1.
    EXPECT_STREQ(doc.GetAttrAt(path, 1, "title"), "gate");
    // Removing the parent takes its whole subtree, so no cam is left.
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
    // The declaration gets a space before "?>", whitespace text between elements goes, and the
    // comment after the root element is dropped.
    EXPECT_STREQ(doc.ToString(), "<?xml version=\"1.0\" ?><a x=\"1\"><b /></a>");
}

TEST(XmlPathDocument, CompactTextQuotesAndEscapes) {
    CXmlPathDocument doc;
    ASSERT_TRUE(doc.Parse("<a/>"));
    ASSERT_TRUE(doc.SetAttr("a", "q", "say \"hi\""));
    ASSERT_TRUE(doc.SetAttr("a", "amp", "x&y<z"));
    // A value holding double quotes is written in single quotes with the quotes escaped; & and <
    // are escaped in double-quoted values.
    EXPECT_STREQ(doc.ToString(), "<a q='say &quot;hi&quot;' amp=\"x&amp;y&lt;z\" />");
    ASSERT_TRUE(doc.Parse("<a>t&amp;u</a>"));
    EXPECT_STREQ(doc.ToString(), "<a>t&amp;u</a>");
    ASSERT_TRUE(doc.Parse("<a k=\"\xC3\xA9t\xC3\xA9\"/>"));
    // Bytes above ASCII are written back as they came in.
    EXPECT_STREQ(doc.ToString(), "<a k=\"\xC3\xA9t\xC3\xA9\" />");
}

TEST(XmlPathDocument, ParseRefusesEmptyMissingAndIllFormedText) {
    CXmlPathDocument doc;
    EXPECT_FALSE(doc.Parse(""));
    EXPECT_FALSE(doc.Parse(nullptr));
    EXPECT_FALSE(doc.Parse("<a><b></a>"));
    EXPECT_FALSE(doc.Parse("<kestrelwing><dvrinfo>"));
    // A document that never parsed gives empty text, not null.
    EXPECT_STREQ(CXmlPathDocument().ToString(), "");
    // A new parse replaces the tree.
    ASSERT_TRUE(doc.Parse("<a v=\"1\"/>"));
    ASSERT_TRUE(doc.Parse("<b v=\"2\"/>"));
    EXPECT_EQ(doc.GetAttr("a", "v"), nullptr);
    EXPECT_STREQ(doc.GetAttr("b", "v"), "2");
}

// A text whose terminating zero is the last readable byte: the page after it is unreadable, so a
// parse that steps past the terminator faults.
class GuardedText {
public:
    explicit GuardedText(std::string_view text) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // Rounds the text plus its terminator up to whole pages; with 4096-byte pages and a
        // 10-byte text, pages is 1, the mapping is 8192 bytes and the guard page starts at offset
        // 4096.
        const size_t pages = (text.size() + 1 + page - 1) / page;
        size_ = (pages + 1) * page;
        void* base =
            mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) throw std::runtime_error("mmap");
        base_ = static_cast<char*>(base);
        // The page after the text pages is made unreadable, so any read past the terminator
        // faults.
        if (mprotect(base_ + pages * page, page, PROT_NONE) != 0)
            throw std::runtime_error("mprotect");
        // Places the text so its terminator is the last byte before the guard page; in the 10-byte
        // example start_ is at offset 4096 - 11.
        start_ = base_ + pages * page - (text.size() + 1);
        std::memcpy(start_, text.data(), text.size());
        start_[text.size()] = '\0';
    }
    GuardedText(const GuardedText&) = delete;
    GuardedText& operator=(const GuardedText&) = delete;
    // The whole mapping, guard page included, is released.
    ~GuardedText() { munmap(base_, size_); }
    const char* c_str() const { return start_; }

private:
    // Start of the mapping, kept for munmap.
    char* base_ = nullptr;
    // Where the text begins, inside the mapping.
    char* start_ = nullptr;
    size_t size_ = 0;
};

struct TailCase {
    const char* name;
    std::string text;
    bool parses;
};

class ParseStaysInsideText : public testing::TestWithParam<TailCase> {};

// A multi-byte lead byte among the last bytes of a UTF-8 document, its sequence cut by the end.
TEST_P(ParseStaysInsideText, BeforeAnUnreadablePage) {
    const GuardedText text(GetParam().text);
    CXmlPathDocument doc;
    // Every cut case must be refused without reading past the terminator; the complete case must
    // still parse.
    EXPECT_EQ(doc.Parse(text.c_str()), GetParam().parses);
}

const std::string kUtf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

INSTANTIATE_TEST_SUITE_P(
    BrokenTails, ParseStaysInsideText,
    testing::Values(
        TailCase{"FourByteLeadInName", kUtf8 + "<kestrelwing><user name=\"\xF0", false},
        TailCase{"FourByteLeadAndOneInName", kUtf8 + "<kestrelwing><user name=\"ab\xF0\x9F", false},
        TailCase{"ThreeByteLeadAndOneInName", kUtf8 + "<r><d name=\"\xE2\x82", false},
        TailCase{"TwoByteLeadInSingleQuotes", kUtf8 + "<r><d name='\xC3", false},
        TailCase{"FourByteLeadInText", kUtf8 + "<r>text\xF0", false},
        TailCase{"DeclarationWithoutEncoding", "<?xml version=\"1.0\"?><a b=\"\xF4\x8F", false},
        TailCase{"ByteOrderMark", "\xEF\xBB\xBF<a b=\"\xF0", false},
        TailCase{"WholeDocumentStillParses", kUtf8 + "<a b=\"\xC3\xA9\xF0\x9F\x98\x80\"/>", true}),
    [](const testing::TestParamInfo<TailCase>& info) { return std::string(info.param.name); });

// The fuzz target's seed of this kind, a configuration reply of 3 KB, parsed the same way.
TEST(XmlPathDocument, SeedReplyWithCutSequenceStaysInside) {
    // LINK_REPLY_CORPUS is the directory of the fuzz target's seeds, given at build time.
    std::ifstream in(LINK_REPLY_CORPUS "/utf8-lead-before-end.xml", std::ios::binary);
    ASSERT_TRUE(in) << LINK_REPLY_CORPUS;
    const std::string reply{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A shorter read means the seed file was not read whole.
    ASSERT_GT(reply.size(), 2000u);
    const GuardedText text(reply);
    CXmlPathDocument doc;
    EXPECT_FALSE(doc.Parse(text.c_str()));
}

// Every element, attribute and other node costs TinyXML memory, every byte time: a text that
// would build more than kMaxItems of them, or is longer than kMaxText, is refused before any is
// built.
TEST(XmlPathDocument, ParseRefusesTextsBuildingTooMuch) {
    auto elements = [](size_t n) {
        std::string text = "<r>";
        for (size_t i = 0; i < n; ++i) text += "<a/>";
        return text + "</r>";
    };
    auto attributes = [](size_t n) {
        std::string text = "<r";
        for (size_t i = 0; i < n; ++i) text += " a" + std::to_string(i) + "=\"\"";
        return text + "/>";
    };
    // Elements built per case: half the bound fits, while the bound plus the root element goes
    // beyond it.
    const size_t bound = CXmlPathDocument::kMaxItems;
    const std::string longValue(CXmlPathDocument::kMaxText, 'x');
    struct {
        const char* label;
        std::string text;
        bool parses;
    } cases[] = {{"elements within", elements(bound / 2), true},
                 {"elements beyond", elements(bound), false},
                 {"attributes beyond", attributes(bound), false},
                 {"bytes within", "<r v=\"" + longValue.substr(20) + "\"><a/></r>", true},
                 {"bytes beyond", "<r v=\"" + longValue + "\"><a/></r>", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CXmlPathDocument doc;
        EXPECT_EQ(doc.Parse(c.text.c_str()), c.parses);
        // "r\\a" is found only when the text parsed and holds <a/> elements; the attribute case
        // has none.
        EXPECT_EQ(doc.Count("r\\a") > 0, c.parses && c.text.find("<a/>") != std::string::npos);
    }
}

TEST(XmlPathDocument, CursorsWalkRunsOfElements) {
    CXmlPathDocument doc;
    ASSERT_TRUE(doc.Parse(kCams));
    std::vector<std::string> titles;
    // A cursor from Elements walks the run of same-named siblings and tests false once past the
    // last.
    for (CXmlElementCursor cam = doc.Elements("kestrelwing\\dvrinfo\\cam"); cam; cam.Next())
        titles.push_back(cam.Attr("title"));
    EXPECT_EQ(titles, (std::vector<std::string>{"door", "yard", "gate"}));
    EXPECT_FALSE(doc.Elements("kestrelwing\\none"));
    EXPECT_FALSE(doc.Elements(nullptr));

    ASSERT_TRUE(
        doc.Parse("<r><p><a v=\"1\"/>text<!--c--><b v=\"2\"/></p><q/><p><c v=\"3\"/></p></r>"));
    std::vector<std::string> values;
    // The q between the two p elements is skipped by Next, and Children skips the text and
    // comment, so only the three v values come out.
    for (CXmlElementCursor p = doc.Elements("r\\p"); p; p.Next())
        for (CXmlElementCursor child = p.Children(); child; child.Next())
            values.push_back(child.Attr("v"));
    EXPECT_EQ(values, (std::vector<std::string>{"1", "2", "3"}));
    // Children takes the parent's index from 0: index 1 is the second p, 2 is past the last, and
    // the childless q gives a false cursor.
    CXmlElementCursor second = doc.Children("r\\p", 1);
    ASSERT_TRUE(second);
    EXPECT_STREQ(second.Attr("v"), "3");
    EXPECT_EQ(second.Attr("missing"), nullptr);
    EXPECT_FALSE(doc.Children("r\\p", 2));
    EXPECT_FALSE(doc.Children("r\\q", 0));
}

// The list of indexed elements is kept between calls: each change of the tree must leave every
// lookup answering as a fresh walk would.
TEST(XmlPathDocument, IndexesFollowEveryChangeOfTheTree) {
    CXmlPathDocument doc;
    ASSERT_TRUE(doc.Parse("<r><cam a=\"1\"/>cam<cam a=\"2\"/><cam a=\"3\"/></r>"));
    const char* path = "r\\cam";
    EXPECT_EQ(doc.Count(path), 3);
    // Removing the last listed cam must drop it from the kept list, so Count falls to 2 and index
    // 2 answers null.
    EXPECT_TRUE(doc.RemoveAt(path, 2));
    EXPECT_EQ(doc.Count(path), 2);
    EXPECT_EQ(doc.GetAttrAt(path, 2, "a"), nullptr);
    EXPECT_STREQ(doc.GetAttrAt(path, 1, "a"), "2");
    // With the first one gone, the text "cam" comes first and hides the rest.
    EXPECT_TRUE(doc.RemoveAt(path, 0));
    EXPECT_EQ(doc.Count(path), 0);

    ASSERT_TRUE(doc.Parse("<r><p><c v=\"1\"/></p><p><c v=\"2\"/></p><u n=\"a\"/><u n=\"b\"/></r>"));
    EXPECT_STREQ(doc.GetAttrAt("r\\p\\c", 0, "v"), "1");
    // Removing the first p must also drop its c from the list, so index 0 now reaches the second
    // p's c.
    EXPECT_TRUE(doc.RemoveAt("r\\p", 0));  // the parent of the listed element goes
    EXPECT_STREQ(doc.GetAttrAt("r\\p\\c", 0, "v"), "2");
    EXPECT_EQ(doc.IndexOf("r\\u", "n", "b"), 1);
    // An appended element must join the list at its end, so it is index 2.
    EXPECT_TRUE(doc.AddElement("r\\u", "n", "c"));
    EXPECT_EQ(doc.Count("r\\u"), 3);
    EXPECT_EQ(doc.IndexOf("r\\u", "n", "c"), 2);
    // Removing from the last one down, skipping one, as clearing the users does.
    for (int i = doc.Count("r\\u") - 1; i >= 0; --i) {
        if (i != 1) {
            EXPECT_TRUE(doc.RemoveAt("r\\u", i));
        }
    }
    EXPECT_EQ(doc.Count("r\\u"), 1);
    EXPECT_STREQ(doc.GetAttrAt("r\\u", 0, "n"), "b");
    EXPECT_STREQ(doc.ToString(), "<r><p><c v=\"2\" /></p><u n=\"b\" /></r>");
    // A new parse must rebuild the list, so no element of the old tree is found.
    ASSERT_TRUE(doc.Parse("<r><u n=\"x\"/></r>"));
    EXPECT_STREQ(doc.GetAttrAt("r\\u", 0, "n"), "x");
}

}  // namespace
