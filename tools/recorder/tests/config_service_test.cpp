// The configuration service with curl as the client: product information, get, edit, post back
// and the file on disk; refused posts change nothing; every knob gives what it names.
#include "tools/recorder/config_service.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/base/tests/run_command.h"
#include "recorder/config/rmapi_conf.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string run(const std::string& cmd, int* exitCode = nullptr) {
    return nvr::testing::commandOutput(cmd, exitCode);
}

// The value of an XPath expression over a file or text (empty when it finds nothing: xmllint's
// status 10).
std::string xpathOf(const std::string& file, const std::string& expr) {
    int status = -1;
    std::string out = run("xmllint --xpath \"" + expr + "\" '" + file + "' 2>/dev/null", &status);
    if (status != 0 && status != 10)
        ADD_FAILURE() << "xmllint on " << file << ": status " << status;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

struct Reply {
    int curlExit = -1;
    int status = 0;
    std::string result;  // "QMDVR-Result", "" when missing
    std::string changed;
    std::string body;
    std::string bodyFile;
};

class ConfigServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The scratch folder comes from SUITE_TEST_SCRATCH when it is set and non-empty, else
        // /tmp, and is named per process id so that runs in separate processes do not share files.
        const char* scratch = std::getenv("SUITE_TEST_SCRATCH");
        dir_ = (fs::path(scratch && *scratch ? scratch : "/tmp") /
                ("cfgsvc-" + std::to_string(getpid())))
                   .string();
        // Leftovers from a previous run with the same process id are removed first, so the stored
        // files start from what the service writes and nothing else.
        fs::remove_all(dir_);
        fs::create_directories(dir_ + "/root");
        // NVR_ROOT is set before start() builds the service; root() reads the stored files from
        // this same folder.
        setenv("NVR_ROOT", (dir_ + "/root").c_str(), 1);
    }
    void TearDown() override {
        // The service is reset before the recorder because it was built from a reference to
        // *recorder_ and must not outlive it.
        service_.reset();
        recorder_.reset();
        unsetenv("NVR_ROOT");
    }
    // The service is built before recorder_->start() so that its routes exist before the server
    // starts answering; start() returns -1 on failure, and port 0 asks for a free port.
    void start(const std::string& version = "1.31", int seedInputsOutputs = 0) {
        recorder_ = std::make_unique<standin::StandinRecorder>();
        standin::ConfigServiceOptions options;
        options.rmapiVersion = version;
        options.seedInputsOutputs = seedInputsOutputs;
        service_ = std::make_unique<standin::ConfigService>(*recorder_, options);
        ASSERT_GT(recorder_->start(), 0);
    }
    std::string url(const std::string& path) const { return recorder_->baseUrl() + path; }

    Reply curl(const std::string& args) {
        Reply r;
        // Each call writes its body to a new numbered file, so an earlier Reply's bodyFile stays
        // readable for later editedCopy or xmllint calls. The headers file is reused and removed
        // first, so a failed curl leaves status 0 rather than an old value.
        std::string headers = dir_ + "/headers", body = dir_ + "/body-" + std::to_string(++calls_);
        std::remove(headers.c_str());
        run("curl -s -o '" + body + "' -D '" + headers + "' " + args, &r.curlExit);
        std::istringstream in(readFile(headers));
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Every status line overwrites status, so after an interim "100 Continue" the final
            // one wins; "HTTP/1.1 200 OK" gives atoi("200 OK") = 200.
            if (line.rfind("HTTP/", 0) == 0)
                r.status = std::atoi(line.c_str() + line.find(' ') + 1);
            // Header names are compared without regard to case, and a header missing from the
            // reply leaves its field "".
            auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon), value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            if (strcasecmp(name.c_str(), "QMDVR-Result") == 0) r.result = value;
            if (strcasecmp(name.c_str(), "X-Standin-Changed") == 0) r.changed = value;
        }
        r.body = readFile(body);
        r.bodyFile = body;
        return r;
    }
    Reply get(const std::string& config) {
        // The URL is single-quoted for the shell because it holds '?' and '='.
        return curl("'" + url("/rmapi/config/get-config.php?config=" + config) + "'");
    }
    Reply postFile(const std::string& config, const std::string& file) {
        // curl -F sends the file as a multipart part named after the config value, typed text/xml;
        // WrongTypeOfData sends a part under another name to test that pairing.
        return curl("-F '" + config + "=@" + file + ";type=text/xml' '" +
                    url("/rmapi/config/set-config.php?config=" + config) + "'");
    }

    // Sets an attribute of the first element matching `path` in an XML file.
    void edit(const std::string& file, const std::string& path, const char* attr,
              const std::string& value) {
        // XML_PARSE_NONET keeps libxml2 from fetching anything over the network while it reads the
        // file.
        xmlDocPtr doc = xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET);
        ASSERT_NE(doc, nullptr);
        xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
        xmlXPathObjectPtr found =
            xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(path.c_str()), ctx);
        ASSERT_TRUE(found && found->nodesetval && found->nodesetval->nodeNr > 0) << path;
        // Only the first node of the XPath result is changed, even when the expression matches
        // several.
        xmlSetProp(found->nodesetval->nodeTab[0], reinterpret_cast<const xmlChar*>(attr),
                   reinterpret_cast<const xmlChar*>(value.c_str()));
        xmlXPathFreeObject(found);
        xmlXPathFreeContext(ctx);
        // The whole document is written back over the file, so later reads see the edit.
        xmlSaveFile(file.c_str(), doc);
        xmlFreeDoc(doc);
    }

    // A copy of a received document with one attribute set.
    std::string editedCopy(const Reply& from, const std::string& name, const std::string& path,
                           const char* attr, const std::string& value) {
        std::string file = dir_ + "/" + name;
        // std::filesystem::copy_file with default options fails when the target exists, so a copy
        // left by an earlier call is removed first.
        fs::remove(file);
        fs::copy_file(from.bodyFile, file);
        edit(file, path, attr, value);
        return file;
    }

    // The fixed path is appended as it is, with no separator added, so it must bring its own
    // leading slash.
    std::string root(const char* fixed) const { return dir_ + "/root" + fixed; }
    // The three files the service stores.
    std::string disk() const {
        // All three stored files are joined into one string, so a single comparison shows whether
        // any of them changed.
        return readFile(root(KWCONF_FILE)) + readFile(root(KWUSER_FILE)) +
               readFile(root(KWALARM_FILE));
    }

    std::string dir_;
    int calls_ = 0;
    std::unique_ptr<standin::StandinRecorder> recorder_;
    std::unique_ptr<standin::ConfigService> service_;
};

TEST_F(ConfigServiceTest, ProductInformation) {
    start();
    Reply r = curl("'" + url("/rmapi/info/productinfo.php") + "'");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.result, "200");
    // These values come from a service started with the default version "1.31" and no seeded
    // inputs or outputs.
    EXPECT_EQ(xpathOf(r.bodyFile, "string(/kestrelwing/dvr/@product)"), "rx-5850");
    EXPECT_EQ(xpathOf(r.bodyFile, "string(/kestrelwing/dvr/@version)"), "1310R1000");
    EXPECT_EQ(xpathOf(r.bodyFile, "string(/kestrelwing/dvr/@channel)"), "16");
    EXPECT_NE(xpathOf(r.bodyFile, "string(/kestrelwing/dvr/@uptime)"), "");
    EXPECT_EQ(xpathOf(r.bodyFile, "string(/kestrelwing/rmapi/@version)"), "1.31");
    EXPECT_EQ(xpathOf(r.bodyFile, "string(/kestrelwing/rmapi/user/@type)"), "admin");
    EXPECT_EQ(xpathOf(r.bodyFile, "string(/kestrelwing/rmapi/monitor/@option)"), "mpeg-4");
    EXPECT_EQ(xpathOf(r.bodyFile, "string(/kestrelwing/rmapi/setup/@option)"), "enable");
}

// The product information lists the model's input/output pairs, or the pairs a test gave.
TEST_F(ConfigServiceTest, ProductInformationListsTheInputOutputPairs) {
    start();
    // Each pair becomes "di/do " from the 1-based XPath positions, so three pairs give "0/0 8/2
    // 16/4 ".
    const auto pairs = [this] {
        Reply r = curl("'" + url("/rmapi/info/productinfo.php") + "'");
        std::string out;
        const int count =
            std::atoi(xpathOf(r.bodyFile, "count(/kestrelwing/dvr/dido/pair)").c_str());
        for (int i = 1; i <= count; ++i) {
            const std::string at = "/kestrelwing/dvr/dido/pair[" + std::to_string(i) + "]";
            out += xpathOf(r.bodyFile, "string(" + at + "/@di)") + "/" +
                   xpathOf(r.bodyFile, "string(" + at + "/@do)") + " ";
        }
        return out;
    };
    EXPECT_EQ(pairs(), "0/0 4/4 8/8 12/12 16/16 ");
    service_->setDidoPairs({{"0", "0"}, {"8", "2"}, {"16", "4"}});
    EXPECT_EQ(pairs(), "0/0 8/2 16/4 ");
    // An empty list brings back the model's own pairs rather than an empty list.
    service_->setDidoPairs({});
    EXPECT_EQ(pairs(), "0/0 4/4 8/8 12/12 16/16 ");
}

// Seeded with inputs and outputs: 8 of each in use, set up and linked in every event matrix;
// the configuration check takes the seed as it is (a get and an unchanged set change nothing).
TEST_F(ConfigServiceTest, SeedWithInputsAndOutputs) {
    start("1.31", 8);
    const std::string file = root(KWCONF_FILE);
    const auto at = [&](const std::string& expr) { return xpathOf(file, "string(" + expr + ")"); };
    EXPECT_EQ(at("/kestrelwing/dido/@di"), "8");
    EXPECT_EQ(at("/kestrelwing/dido/@do"), "8");
    EXPECT_EQ(at("/kestrelwing/di[@no='0']/@stat"), "1");
    EXPECT_EQ(at("/kestrelwing/di[@no='1']/@stat"), "2");
    // The seed is read straight from the stored configuration file, before any get or set has gone
    // through the service.
    EXPECT_EQ(at("/kestrelwing/di[@no='0']/@di2rec"), "1100000000000000");
    EXPECT_EQ(at("/kestrelwing/di[@no='3']/@di2rec"), "0001000000000000");
    EXPECT_EQ(at("/kestrelwing/di[@no='0']/@di2do"), "1000000000000000");
    EXPECT_EQ(at("/kestrelwing/do[@no='0']/@motion2do"), "1111000000000000");
    EXPECT_EQ(at("/kestrelwing/do[@no='1']/@vloss2do"), "1111111111111111");
    EXPECT_EQ(at("/kestrelwing/do[@no='1']/@sysevent2do"), "0100000000000000");
    EXPECT_EQ(at("/kestrelwing/do[@no='1']/@duron"), "30.0");

    Reply all = get("all");
    ASSERT_EQ(all.result, "200");
    EXPECT_EQ(xpathOf(all.bodyFile, "string(/kestrelwing/dvrinfo/dido/@di)"), "8");
    // The document from the get is posted back unchanged and must be accepted with 200, which
    // shows the check leaves the seed as it is.
    Reply set = postFile("all", all.bodyFile);
    EXPECT_EQ(set.result, "200") << set.body;
}

TEST_F(ConfigServiceTest, RoundTripChangesTheFileOnDisk) {
    start();
    Reply all = get("all");
    ASSERT_EQ(all.status, 200);
    ASSERT_EQ(all.result, "200");
    EXPECT_EQ(xpathOf(all.bodyFile, "count(/kestrelwing/dvrinfo/cam)"), "16");
    EXPECT_EQ(xpathOf(all.bodyFile, "string(/kestrelwing/userinfo/user/@passwd)"),
              RMAPI_PASSWORD_PLACEHOLDER);
    // The stored administrator password must not appear anywhere in the body; the placeholder
    // stands in its place.
    EXPECT_EQ(all.body.find("1234"), std::string::npos) << "the stored password never leaves";
    // The seeded administrator holds every right of every camera, as the rights are stored.
    std::string everyRight;
    // Sixteen cameras give a 32-character string of repeated "E0".
    for (int camera = 0; camera < 16; ++camera) everyRight += "E0";
    EXPECT_EQ(xpathOf(all.bodyFile, "string(/kestrelwing/userinfo/user[@name='admin']/@perm)"),
              everyRight);

    // The name is split into separate literals because a hex escape runs on while hex digits
    // follow, and 'd' would otherwise become part of the last escape.
    const std::string name =
        "Hof S\xC3\xBC"
        "d";
    std::string posted =
        editedCopy(all, "posted.xml", "/kestrelwing/dvrinfo/cam[@no='3']", "name", name);
    Reply set = postFile("all", posted);
    ASSERT_EQ(set.status, 200);
    EXPECT_EQ(set.result, "200");
    // Only the camera name was edited, so the changed mask holds one bit.
    EXPECT_EQ(set.changed, "0x1") << "only the cameras changed";

    EXPECT_EQ(xpathOf(root(KWCONF_FILE), "string(/kestrelwing/cam[@no='3']/@name)"), name);
    EXPECT_EQ(xpathOf(root(KWUSER_FILE), "string(/kestrelwing/user[@name='admin']/@passwd)"),
              "1234")
        << "the placeholder kept the stored password";
    // Passwords that never went through the posted document, such as the samba one, keep their
    // stored values after the set.
    EXPECT_EQ(xpathOf(root(KWCONF_FILE), "string(/kestrelwing/system/network/samba/@passwd)"),
              "5826");
    EXPECT_EQ(xpathOf(root(KWALARM_FILE), "count(/kestrelwing/email[@passwd=''])"), "1");
    EXPECT_EQ(xpathOf(root(KWALARM_FILE), "count(/kestrelwing/ftp[@passwd=''])"), "1");
    Reply again = get("all");
    EXPECT_EQ(xpathOf(again.bodyFile, "string(/kestrelwing/dvrinfo/cam[@no='3']/@name)"), name);
    // Camera 2 was not edited and keeps its default name, so the set changed only what the posted
    // document changed.
    EXPECT_EQ(xpathOf(again.bodyFile, "string(/kestrelwing/dvrinfo/cam[@no='2']/@name)"), "Cam 2");
}

TEST_F(ConfigServiceTest, ClientShapedMultipartBody) {
    start();
    Reply all = get("all");
    std::string doc = all.body;
    auto at = doc.find("name=\"Cam 1\"");
    ASSERT_NE(at, std::string::npos);
    // 12 is the length of name="Cam 1" (4 + 1 + 1 + 3 + 1 + 1 + 1 characters), replaced as a whole
    // by the new attribute.
    doc.replace(at, 12, "name=\"Eingang\"");
    const std::string boundary = "--------29C4A1F20B77";
    // The multipart body is built by hand with CRLF line ends and sent with --data-binary, so it
    // reaches the server byte for byte; the Content-Length check below compares against
    // body.size().
    std::string body = "--" + boundary +
                       "\r\nContent-Disposition: form-data; name=\"all\"\r\n\r\n" + doc + "\r\n--" +
                       boundary + "--\r\n";
    writeFile(dir_ + "/raw-body", body);
    Reply set =
        curl("-H 'Content-Type: multipart/form-data; boundary=" + boundary + "' --data-binary @'" +
             dir_ + "/raw-body' '" + url("/rmapi/config/set-config.php?config=all") + "'");
    EXPECT_EQ(set.result, "200");
    EXPECT_EQ(xpathOf(root(KWCONF_FILE), "string(/kestrelwing/cam[@no='1']/@name)"), "Eingang");
    // The body is kept as it arrived, for tests of the clients.
    const std::vector<standin::PostedConfig> posted = service_->postedConfigs();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].target, "/rmapi/config/set-config.php?config=all");
    EXPECT_EQ(posted[0].contentType, "multipart/form-data; boundary=" + boundary);
    EXPECT_EQ(posted[0].contentLength, std::to_string(body.size()));
    EXPECT_EQ(posted[0].body, body);
}

TEST_F(ConfigServiceTest, RefusedPostsChangeNothing) {
    start();
    Reply all = get("all");
    const std::string before = disk();
    struct Case {
        const char* label;
        std::string path;
        const char* attr;
        std::string value;
        const char* result;
    } cases[] = {
        {"a value the check would repair", "/kestrelwing/dvrinfo/cam[@no='2']", "srate", "15",
         "304"},
        {"an event rate the check would repair", "/kestrelwing/dvrinfo/cam[@no='9']",
         "event_low_frate", "9.5", "304"},
        {"a renamed user with the placeholder", "/kestrelwing/userinfo/user", "name", "root",
         "302"},
        {"a stale timestamp", "/kestrelwing/dvrinfo/timestamp", "timestamp", "12", "306"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts again from a fresh copy of the original get, so the edits of one case
        // never carry into the next.
        std::string posted = editedCopy(all, "refused.xml", c.path, c.attr, c.value);
        // Also change a camera name, which must not reach the disk when the post is refused.
        edit(posted, "/kestrelwing/dvrinfo/cam[@no='1']", "name", "changed");
        Reply set = postFile("all", posted);
        EXPECT_EQ(set.status, 200);
        EXPECT_EQ(set.result, c.result);
        // The files are compared after every case, so each refusal is checked on its own.
        EXPECT_TRUE(disk() == before) << "the files on disk changed";
    }
}

// A set whose second file cannot be written stores none of its files: the configuration file,
// written first, gets its old content back, and 300 is answered.
TEST_F(ConfigServiceTest, ASetThatCannotStoreEveryFileStoresNone) {
    start();
    Reply all = get("all");
    ASSERT_EQ(all.result, "200");
    std::string posted =
        editedCopy(all, "posted.xml", "/kestrelwing/dvrinfo/cam[@no='2']", "name", "never stored");
    edit(posted, "/kestrelwing/userinfo/user[@name='admin']", "passwd", "4321");
    // The user file becomes a link into a folder that does not exist: it cannot be written.
    fs::remove(root(KWUSER_FILE));
    // The link points into a folder that does not exist, so writing through it fails while the
    // configuration file, written first, can still be stored.
    fs::create_symlink(dir_ + "/no-such-folder/kwuser.xml", root(KWUSER_FILE));
    std::string before = readFile(root(KWCONF_FILE));
    Reply set = postFile("all", posted);
    EXPECT_EQ(set.result, "300");
    EXPECT_EQ(readFile(root(KWCONF_FILE)), before);
    // The link is still there, so the service neither replaced nor removed the user file when it
    // undid the set.
    EXPECT_TRUE(fs::is_symlink(root(KWUSER_FILE)));
    Reply again = get("all");
    EXPECT_EQ(xpathOf(again.bodyFile, "string(/kestrelwing/dvrinfo/cam[@no='2']/@name)"),
              xpathOf(all.bodyFile, "string(/kestrelwing/dvrinfo/cam[@no='2']/@name)"))
        << "the running record is the stored one";
}

// A get whose document cannot be built answers an error, never an empty success.
TEST_F(ConfigServiceTest, AGetThatCannotBuildItsDocumentAnswersAnError) {
    start();
    fs::remove_all(dir_ + "/root/tmp/rmapi");  // the service's scratch folder becomes a file
    // A plain file now sits where the scratch folder was, so the folder cannot be created again.
    writeFile(dir_ + "/root/tmp/rmapi", "in the way");
    Reply r = get("all");
    EXPECT_NE(r.status, 200);
    EXPECT_EQ(r.result, "300");
    EXPECT_TRUE(r.body.empty());
}

TEST_F(ConfigServiceTest, WrongTypeOfData) {
    start();
    const std::string before = disk();
    writeFile(dir_ + "/other.xml", "<other><dvrinfo/></other>");
    writeFile(dir_ + "/broken.xml", "<kestrelwing><dvrinfo>");
    // The three bodies are refused for different reasons: a wrong root element, a document cut off
    // before its end, and an old-layout config name on a 1.31 service.
    EXPECT_EQ(postFile("all", dir_ + "/other.xml").result, "302");
    EXPECT_EQ(postFile("all", dir_ + "/broken.xml").result, "302");
    EXPECT_EQ(postFile("dvr", dir_ + "/other.xml").result, "302") << "old layout on a new recorder";
    // A part under another name than the config value.
    EXPECT_EQ(curl("-F 'dvr=@" + dir_ + "/other.xml' '" +
                   url("/rmapi/config/set-config.php?config=all") + "'")
                  .result,
              "302");
    // A get of an old-layout document is also refused on a 1.31 service.
    EXPECT_EQ(get("dvr").result, "302");
    EXPECT_TRUE(disk() == before) << "the files on disk changed";
}

TEST_F(ConfigServiceTest, OldLayoutServesAndTakesThreeDocuments) {
    // Version "1.29" switches the service to three separate documents (dvr, user and alarm) in
    // place of "all".
    start("1.29");
    Reply dvr = get("dvr");
    ASSERT_EQ(dvr.result, "200");
    EXPECT_EQ(xpathOf(dvr.bodyFile, "count(/kestrelwing/cam)"), "16");
    Reply user = get("user");
    EXPECT_EQ(xpathOf(user.bodyFile, "string(/kestrelwing/user/@name)"), "admin");
    Reply alarm = get("alarm");
    EXPECT_EQ(xpathOf(alarm.bodyFile, "string(/kestrelwing/email/@passwd)"),
              RMAPI_PASSWORD_PLACEHOLDER);
    EXPECT_EQ(get("all").result, "302");

    std::string posted = editedCopy(user, "user.xml", "/kestrelwing/user", "play", "0");
    EXPECT_EQ(postFile("user", posted).result, "200");
    EXPECT_EQ(xpathOf(root(KWUSER_FILE), "string(/kestrelwing/user/@play)"), "0");
    EXPECT_EQ(xpathOf(root(KWUSER_FILE), "string(/kestrelwing/user/@passwd)"), "1234");

    posted = editedCopy(dvr, "dvr.xml", "/kestrelwing/watchdog", "timeout", "30");
    Reply set = postFile("dvr", posted);
    EXPECT_EQ(set.result, "200");
    // Only the watchdog changed here, so the mask holds that single bit; it is stored under
    // system/watchdog in the configuration file.
    EXPECT_EQ(set.changed, "0x40000");
    EXPECT_EQ(xpathOf(root(KWCONF_FILE), "string(/kestrelwing/system/watchdog/@timeout)"), "30");
}

TEST_F(ConfigServiceTest, EveryKnobGivesWhatItNames) {
    start();
    Reply all = get("all");
    std::string posted =
        editedCopy(all, "posted.xml", "/kestrelwing/dvrinfo/cam[@no='1']", "name", "knobbed");
    // The snapshot is taken after editedCopy, which writes only into dir_, so it holds the files
    // as they were before any knob was set.
    const std::string before = disk();
    struct Case {
        const char* knob;
        int status;
        const char* result;  // nullptr: no header
    } cases[] = {
        {"result:1", 200, "1"},     {"result:2", 200, "2"},     {"result:6", 200, "6"},
        {"result:303", 200, "303"}, {"result:305", 200, "305"}, {"result:306", 200, "306"},
        {"result:307", 200, "307"}, {"noresult", 200, nullptr}, {"status:401", 401, "300"},
        {"status:500", 500, "300"}, {"empty", 200, "300"},      {"malformed", 200, "300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knob);
        standin::ConfigKnobs knobs;
        ASSERT_TRUE(standin::ConfigKnobs::parse(c.knob, knobs));
        service_->setKnobs(knobs);
        Reply set = postFile("all", posted);
        EXPECT_EQ(set.status, c.status);
        EXPECT_EQ(set.result, c.result ? c.result : "");
        EXPECT_TRUE(disk() == before) << "a set under a knob changes nothing";
        Reply got = get("all");
        EXPECT_EQ(got.status, c.status);
        // The get's result header is checked only for result: knobs; under status, empty and
        // malformed knobs only its status and body are checked.
        if (c.result && std::string(c.knob).rfind("result:", 0) == 0) {
            EXPECT_EQ(got.result, c.result);
        }
        if (!c.result) {
            EXPECT_EQ(got.result, "");
        }
        if (std::string(c.knob) == "empty") {
            EXPECT_TRUE(got.body.empty());
        }
        if (std::string(c.knob) == "malformed") {
            EXPECT_FALSE(got.body.empty());
            int lint = 0;
            // xmllint --noout prints nothing and exits non-zero when the file does not parse.
            run("xmllint --noout '" + got.bodyFile + "' 2>/dev/null", &lint);
            EXPECT_NE(lint, 0) << "the body does not parse";
        }
    }
    // A knob limited to one path leaves the others alone.
    standin::ConfigKnobs knobs;
    // The prefix "/rmapi/config/set" matches set-config.php but not get-config.php, so only posts
    // get status 500.
    ASSERT_TRUE(standin::ConfigKnobs::parse("status:500@/rmapi/config/set", knobs));
    service_->setKnobs(knobs);
    EXPECT_EQ(get("all").status, 200);
    EXPECT_EQ(postFile("all", posted).status, 500);

    // Stall: the client gives up first; the default outlasts a 10 s watchdog.
    ASSERT_TRUE(standin::ConfigKnobs::parse("stall", knobs));
    // "stall" without a number parses to 12000 ms.
    EXPECT_EQ(knobs.stallMs, 12000);
    ASSERT_TRUE(standin::ConfigKnobs::parse("stall:3000", knobs));
    service_->setKnobs(knobs);
    // A 3000 ms stall outlasts curl's 1 s --max-time, and curl exits with 28 when an operation
    // times out.
    EXPECT_EQ(curl("--max-time 1 '" + url("/rmapi/info/productinfo.php") + "'").curlExit, 28)
        << "timed out";
    // Clearing the knobs lets the following get answer at once, without the stall.
    service_->clearKnobs();
    EXPECT_EQ(get("all").result, "200");
    EXPECT_TRUE(disk() == before) << "the files on disk changed";

    // Refused connections: a port that is bound but never listens.
    standin::RefusingPort refusing;
    // curl exits with 7 when it cannot connect.
    EXPECT_EQ(curl("'http://127.0.0.1:" + std::to_string(refusing.port()) +
                   "/rmapi/info/productinfo.php'")
                  .curlExit,
              7);

    // Each of these texts is missing a value, has a value that does not parse, has a negative
    // value, is an unknown name, or gives a value to a knob that takes none.
    for (const char* bad : {"result", "status:abc", "stall:-1", "wobble", "noresult:1"}) {
        EXPECT_FALSE(standin::ConfigKnobs::parse(bad, knobs)) << bad;
    }
}

TEST_F(ConfigServiceTest, ParallelRequestsAreServedOneAtATime) {
    start();
    Reply all = get("all");
    std::string posted =
        editedCopy(all, "posted.xml", "/kestrelwing/dvrinfo/cam[@no='4']", "name", "parallel");
    // Eight readers and two writers at once; every reply is whole and well-formed.
    std::string cmd;
    // Every curl ends in '&' and the command ends in "wait", so all ten clients run at once and
    // run() returns only after all of them have finished.
    for (int i = 0; i < 8; ++i)
        cmd += "curl -s -o '" + dir_ + "/par-" + std::to_string(i) + "' '" +
               url("/rmapi/config/get-config.php?config=all") + "' & ";
    for (int i = 0; i < 2; ++i)
        cmd += "curl -s -o /dev/null -F 'all=@" + posted + "' '" +
               url("/rmapi/config/set-config.php?config=all") + "' & ";
    run("sh -c \"" + cmd + "wait\"");
    for (int i = 0; i < 8; ++i) {
        std::string file = dir_ + "/par-" + std::to_string(i);
        // Sixteen cameras in every reader's file shows that no reply was cut short or mixed with a
        // set in progress.
        EXPECT_EQ(xpathOf(file, "count(/kestrelwing/dvrinfo/cam)"), "16") << file;
    }
    // Both writers post the same document, so whichever order they run in, the name is stored.
    EXPECT_EQ(xpathOf(root(KWCONF_FILE), "string(/kestrelwing/cam[@no='4']/@name)"), "parallel");
}

TEST_F(ConfigServiceTest, RemoteSetupDisabledAnswersSix) {
    start();
    Reply all = get("all");
    std::string posted = editedCopy(all, "posted.xml", "/kestrelwing/dvrinfo/rmapi", "setup", "0");
    // The post that turns remote setup off is itself accepted with 200; only the gets and sets
    // after it answer 6.
    ASSERT_EQ(postFile("all", posted).result, "200");
    EXPECT_EQ(get("all").result, "6");
    EXPECT_EQ(postFile("all", posted).result, "6");
    Reply info = curl("'" + url("/rmapi/info/productinfo.php") + "'");
    // The product information still answers while remote setup is off, and it reports setup as
    // disabled.
    EXPECT_EQ(xpathOf(info.bodyFile, "string(/kestrelwing/rmapi/setup/@option)"), "disable");
}

}  // namespace
