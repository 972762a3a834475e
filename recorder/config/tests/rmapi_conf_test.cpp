// The remote configuration handlers: the all-configuration document checked with xmllint, and
// the set handler's application of posted documents.
#include "recorder/config/rmapi_conf.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <string>

#include "platform/base/tests/run_command.h"
#include "recorder/config/tests/test_util.h"

namespace {

using kwtest::FixtureRoot;

// The text of an XPath expression over a file, as xmllint prints it (empty when it finds
// nothing: xmllint's status 10).
std::string xpath(const std::string& file, const std::string& expr) {
    // The expression is wrapped in double quotes and the path in single quotes for the shell, and
    // stderr is discarded so the output holds only the result. Status 10 is accepted so that an
    // empty answer is not a failure. Any other non-zero status records a failure but still returns
    // what was printed, so the test goes on.
    const nvr::testing::CommandRun ran =
        nvr::testing::runCommand("xmllint --xpath \"" + expr + "\" '" + file + "' 2>/dev/null");
    if (ran.status != 0 && ran.status != 10) ADD_FAILURE() << "xmllint on " << file << ": " << ran;
    std::string out = ran.output;
    // xmllint ends its answer with a newline; dropping one lets callers compare against plain
    // strings such as "16".
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The record is zeroed before loading so fields that neither the load nor the lines below set
// start at zero. The status addresses are set to loopback values, which the document tests read
// back from dvr_status/network.
std::unique_ptr<RMAPI_RSCONF> loadedRecord() {
    auto rs = std::make_unique<RMAPI_RSCONF>();
    std::memset(rs.get(), 0, sizeof *rs);
    kwconf_load(&rs->kwcnf, nullptr, nullptr);
    kwconf_check(&rs->kwcnf, 16);
    std::strcpy(rs->kwstatus.cur_net.ip, "127.0.0.1");
    std::strcpy(rs->kwstatus.cur_net.netmask, "255.0.0.0");
    std::strcpy(rs->kwstatus.cur_net.gateway, "127.0.0.1");
    std::strcpy(rs->kwstatus.cur_net.dns, "127.0.0.1");
    return rs;
}

// The user file holds a full admin entry with 12 attributes, one of them unknown ("other"), a user
// with an empty password and one with none. It also has elements with the wrong case or a plural
// name, and a comment. DocumentShapeAndSecrets expects only the three user elements, with 11
// attributes on the first.
const char kUsers[] =
    "<?xml version=\"1.0\"?><kestrelwing>"
    "<user name=\"admin\" passwd=\"s3cret-admin\" admin=\"1\" play=\"1\" net=\"1\" dial=\"0\" "
    "expire_enable=\"0\""
    " expire_day=\"0\" expire_time=\"0\" remote_do_control=\"1\" perm=\"111\" other=\"x\"/>"
    "<user name=\"empty\" passwd=\"\" admin=\"0\"/>"
    "<user name=\"nopass\" admin=\"0\"/>"
    "<User name=\"wrongcase\" passwd=\"p\"/><users name=\"plural\" passwd=\"p\"/><!-- c -->"
    "</kestrelwing>";

// Five known alarm elements plus one unknown one; the document test expects exactly five children
// under alarminfo, so the unknown element is dropped.
const char kAlarms[] =
    "<?xml version=\"1.0\"?><kestrelwing>"
    "<email srvip=\"127.0.0.1\" smtp=\"25\" user=\"u\" passwd=\"mail-s3cret\" sender=\"s@x\"/>"
    "<ftp ip=\"127.0.0.1\" passive_mode=\"1\" dir=\"/\" user=\"f\" passwd=\"ftp-s3cret\"/>"
    "<sms baudrate=\"9600\" subject=\"hi\"/>"
    "<voice_dialer dialmode=\"1\" voicedialerto1=\"123\"/>"
    "<alarm no=\"0\" duration=\"5\" mail=\"1\" cam=\"0000000000000001\" di=\"0000000000000000\"/>"
    "<unknown a=\"b\"/></kestrelwing>";

class AllConf : public ::testing::Test {
protected:
    // Each test gets fresh user and alarm files written before it runs. The constructor body runs
    // after root_ is built, so the scratch files are created with the fixture root already in
    // place.
    AllConf() : root_("rmapi-allconf") {
        dir_ = kwtest::scratchDir("rmapi-allconf-files");
        users_ = dir_ + "/kwuser.xml";
        alarms_ = dir_ + "/kwalarm.xml";
        out_ = dir_ + "/all.xml";
        kwtest::writeFile(users_, kUsers);
        kwtest::writeFile(alarms_, kAlarms);
    }
    // Every test writes the document to the same out_ path, so each xpath() call reads the file
    // from the latest build.
    int build(RMAPI_RSCONF* rs) {
        return rmapi_allconf_get(rs, out_.c_str(), users_.data(), alarms_.data());
    }

    FixtureRoot root_;
    std::string dir_, users_, alarms_, out_;
};

TEST_F(AllConf, DocumentShapeAndSecrets) {
    auto rs = loadedRecord();
    std::strcpy(rs->kwcnf.samba.passwd, "smb-s3cret");
    std::strcpy(rs->kwcnf.ddns.password, "ddns-s3cret");
    // cam[2] is the third camera, which XPath numbers from 1 as cam[3] below; the name holds
    // non-ASCII bytes that must come back unchanged.
    std::strcpy(rs->kwcnf.cam[2].name, "Hof \xC3\xBC");
    // A net.enable of 2 is expected to appear as the word "dhcp" in dvr_status/network/net.
    rs->kwcnf.net.enable = 2;
    ASSERT_EQ(build(rs.get()), 0);
    const std::string f = out_;
    EXPECT_EQ(xpath(f, "count(/kestrelwing/*)"), "3");
    EXPECT_EQ(xpath(f, "name(/kestrelwing/*[1])"), "dvrinfo");
    EXPECT_EQ(xpath(f, "name(/kestrelwing/*[2])"), "userinfo");
    EXPECT_EQ(xpath(f, "name(/kestrelwing/*[3])"), "alarminfo");
    EXPECT_EQ(xpath(f, "count(/kestrelwing/dvrinfo/cam)"), "16");
    EXPECT_EQ(xpath(f, "string(/kestrelwing/dvrinfo/cam[3]/@name)"), "Hof \xC3\xBC");
    EXPECT_EQ(xpath(f, "count(/kestrelwing/dvrinfo/di)"), "16");
    EXPECT_EQ(xpath(f, "count(/kestrelwing/dvrinfo/do)"), "16");
    // Unlike the saved configuration file, the remote document carries no di2zoom attribute at
    // all.
    EXPECT_EQ(xpath(f, "count(//@di2zoom)"), "0");
    // Order of the recorder section: cameras, audio, dido, then the system elements.
    EXPECT_EQ(xpath(f, "name(/kestrelwing/dvrinfo/*[17])"), "audio");
    // Positions follow from the counts above: 16 cameras at 1–16, audio at 17, dido at 18. The 16
    // di and 16 do fill 19–50, so tvout must sit at 51.
    EXPECT_EQ(xpath(f, "name(/kestrelwing/dvrinfo/*[18])"), "dido");
    EXPECT_EQ(xpath(f, "name(/kestrelwing/dvrinfo/*[51])"), "tvout");
    // Positions 51 to 62 are twelve slots for eleven names. Position 62 yields an empty string,
    // which leaves the two trailing spaces and proves dvr_status is the last element.
    std::string order;
    for (int i = 51; i <= 62; ++i)
        order += xpath(f, "name(/kestrelwing/dvrinfo/*[" + std::to_string(i) + "])") + " ";
    EXPECT_EQ(
        order,
        "tvout comport ddns rmapi samba watchdog timezone model datetime timestamp dvr_status  ");
    // The ddns password is left out entirely, while the samba password below is kept as an
    // attribute holding the placeholder.
    EXPECT_EQ(xpath(f, "count(/kestrelwing/dvrinfo/ddns/@password)"), "0");
    EXPECT_EQ(xpath(f, "string(/kestrelwing/dvrinfo/model/@model)"), "16");
    // The document carries the record's own timestamp; building it does not stamp a new time.
    EXPECT_EQ(xpath(f, "string(/kestrelwing/dvrinfo/timestamp/@timestamp)"),
              std::to_string(rs->kwcnf.timestamp));
    // The date must read month/day/year with a four-digit year starting 20, and the time must read
    // as two-digit hours, minutes and seconds.
    EXPECT_TRUE(std::regex_match(xpath(f, "string(/kestrelwing/dvrinfo/datetime/@date)"),
                                 std::regex(R"((0[1-9]|1[0-2])/[0-3][0-9]/20[0-9]{2})")));
    EXPECT_TRUE(std::regex_match(xpath(f, "string(/kestrelwing/dvrinfo/datetime/@time)"),
                                 std::regex(R"([0-2][0-9]:[0-5][0-9]:[0-6][0-9])")));
    EXPECT_EQ(xpath(f, "string(/kestrelwing/dvrinfo/dvr_status/network/net/@ip)"), "127.0.0.1");
    EXPECT_EQ(xpath(f, "string(/kestrelwing/dvrinfo/dvr_status/network/net/@netmask)"),
              "255.0.0.0");
    EXPECT_EQ(xpath(f, "string(/kestrelwing/dvrinfo/dvr_status/network/net/@enable)"), "dhcp");

    // Secrets: every password is the placeholder, and no stored secret appears anywhere.
    const std::string ph = RMAPI_PASSWORD_PLACEHOLDER;
    EXPECT_EQ(xpath(f, "string(/kestrelwing/dvrinfo/samba/@passwd)"), ph);
    EXPECT_EQ(xpath(f, "count(/kestrelwing/userinfo/user)"), "3");
    EXPECT_EQ(xpath(f, "string(/kestrelwing/userinfo/user[1]/@passwd)"), ph);
    EXPECT_EQ(xpath(f, "string(/kestrelwing/userinfo/user[2]/@passwd)"), ph)
        << "an empty password too";
    // A user with no password attribute gets none; the placeholder is added only where a password
    // existed, empty or not.
    EXPECT_EQ(xpath(f, "count(/kestrelwing/userinfo/user[3]/@passwd)"), "0");
    EXPECT_EQ(xpath(f, "string(/kestrelwing/userinfo/user[1]/@perm)"), "111");
    EXPECT_EQ(xpath(f, "count(/kestrelwing/userinfo/user[1]/@*)"), "11")
        << "only the listed attributes";
    EXPECT_EQ(xpath(f, "string(/kestrelwing/alarminfo/email/@passwd)"), ph);
    EXPECT_EQ(xpath(f, "string(/kestrelwing/alarminfo/ftp/@passwd)"), ph);
    EXPECT_EQ(xpath(f, "string(/kestrelwing/alarminfo/ftp/@user)"), "f");
    EXPECT_EQ(xpath(f, "string(/kestrelwing/alarminfo/alarm/@cam)"), "0000000000000001");
    EXPECT_EQ(xpath(f, "count(/kestrelwing/alarminfo/*)"), "5");
    // The raw text is searched as well as the parsed tree, so a secret leaking into any attribute,
    // comment or text node is caught. The searched fragment is common to every planted password.
    std::string text = kwtest::readFile(f);
    for (const char* secret : {"s3cret"}) EXPECT_EQ(text.find(secret), std::string::npos);
}

TEST_F(AllConf, TvoutAndSerialPortTables) {
    struct Row {
        int tvout, port1, port2;
        const char* format;
        // Each character is the value of that comport attribute, concatenated in this order.
        const char* ports;  // ptz modem gsm voicedialer rfclock raidbox
    } rows[] = {
        {0, 0, 0, "disable", "000000"},  {12, 3, 3, "disable", "002000"},
        {-3, 1, 6, "disable", "100002"}, {3, 7, -1, "pal-b", "000000"},
        {9, 2, 0, "pal-n", "010000"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.format + std::string(" ") + r.ports);
        // A fresh record per row, so one row's ports or tvout cannot leak into the next.
        auto rs = loadedRecord();
        rs->kwcnf.tvout = r.tvout;
        rs->kwcnf.comport[0] = r.port1;
        rs->kwcnf.comport[1] = r.port2;
        ASSERT_EQ(build(rs.get()), 0);
        EXPECT_EQ(xpath(out_, "string(/kestrelwing/dvrinfo/tvout/@format)"), r.format);
        std::string ports;
        for (const char* a : {"ptz", "modem", "gsm", "voicedialer", "rfclock", "raidbox"})
            ports += xpath(out_, std::string("string(/kestrelwing/dvrinfo/comport/@") + a + ")");
        EXPECT_EQ(ports, r.ports);
    }
}

TEST_F(AllConf, RecordIsNotChanged) {
    auto rs = loadedRecord();
    // The live flag and live_audio_device disagree on purpose. If building the document reused a
    // writer that updates the record, the byte comparison below would catch the change to 6.
    rs->kwcnf.audio.audio_dev[6].live = 1;  // the audio writer would set live_audio_device to 6
    rs->kwcnf.audio.live_audio_device = 0;
    RMAPI_RSCONF before;
    // The whole record is copied, including padding, so memcmp compares like with like byte for
    // byte.
    std::memcpy(&before, rs.get(), sizeof before);
    ASSERT_EQ(build(rs.get()), 0);
    EXPECT_EQ(std::memcmp(&before, rs.get(), sizeof before), 0);
}

TEST_F(AllConf, MissingOrBrokenUserAndAlarmFilesLeaveSectionsEmpty) {
    auto rs = loadedRecord();
    // The user file is cut off in the middle of a tag and the alarm path does not exist. The build
    // still returns 0, with both sections present but empty and the recorder section complete.
    kwtest::writeFile(users_, "<kestrelwing><user name=\"a\"");
    std::string missing = dir_ + "/none.xml";
    ASSERT_EQ(rmapi_allconf_get(rs.get(), out_.c_str(), users_.data(), missing.data()), 0);
    EXPECT_EQ(xpath(out_, "count(/kestrelwing/userinfo/*)"), "0");
    EXPECT_EQ(xpath(out_, "count(/kestrelwing/alarminfo/*)"), "0");
    EXPECT_EQ(xpath(out_, "count(/kestrelwing/dvrinfo/cam)"), "16");
}

TEST_F(AllConf, PppAddressWithoutPpp0) {
    // Only meaningful where this process sees no ppp0.
    if (system("ip link show ppp0 >/dev/null 2>&1") == 0)
        GTEST_SKIP() << "this host has a ppp0 interface";
    auto rs = loadedRecord();
    ASSERT_EQ(build(rs.get()), 0);
    EXPECT_EQ(xpath(out_, "string(/kestrelwing/dvrinfo/dvr_status/network/pppoe/@ip)"), "0.0.0.0");
}

TEST_F(AllConf, PppAddressOfPpp0InOwnNetworkNamespace) {
    // A child in a fresh network namespace gives itself an interface named ppp0 (a veth end:
    // the dummy driver is not always available) with the loopback address, and builds the document.
    auto rs = loadedRecord();
    // The namespace change is made in a child so it cannot affect this process or other tests. The
    // child writes out_, which the parent then reads, because the file system is shared.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit codes 77 and 78 let the parent tell a missing permission from a failed interface
        // setup. _exit skips the test framework's exit handlers in the child.
        if (unshare(CLONE_NEWNET) != 0) _exit(77);
        if (system("ip link add ppp0 type veth peer name pppx0 >/dev/null 2>&1 && "
                   "ip addr add 127.0.0.1/32 dev ppp0 >/dev/null 2>&1") != 0)
            _exit(78);
        _exit(build(rs.get()) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Skips are decided only after the child is reaped, so no child is left behind.
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no permission to make a network namespace (needs root)";
    if (WEXITSTATUS(status) == 78)
        GTEST_SKIP() << "cannot add an interface named ppp0 in the namespace";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(xpath(out_, "string(/kestrelwing/dvrinfo/dvr_status/network/pppoe/@ip)"),
              "127.0.0.1");
}

class RsconfSet : public ::testing::Test {
protected:
    RsconfSet()
        : root_("rmapi-set"), dir_(kwtest::scratchDir("rmapi-set-files")), rs_(loadedRecord()) {}
    // Every post overwrites the same file, then applies it to the fixture's record; type defaults
    // to the recorder section.
    int post(const std::string& body, int type = RMAPI_RSCONF_DVR) {
        std::string file = dir_ + "/posted.xml";
        kwtest::writeFile(file, body);
        return rmapi_rsconf_set(rs_.get(), file.c_str(), type);
    }
    // Only kwcnf is compared, not the whole record. before_ is meaningful only after snapshot()
    // has been called in the same test.
    bool unchanged() const { return std::memcmp(&before_, &rs_->kwcnf, sizeof before_) == 0; }
    void snapshot() { std::memcpy(&before_, &rs_->kwcnf, sizeof before_); }

    FixtureRoot root_;
    std::string dir_;
    std::unique_ptr<RMAPI_RSCONF> rs_;
    KWCONF before_;
};

TEST_F(RsconfSet, TypesOtherThanTheRecorderSection) {
    snapshot();
    const std::string doc = "<kestrelwing><cam no=\"1\" name=\"X\"/></kestrelwing>";
    // Types 101 and 102 are accepted with 0 but apply nothing, while 99 and 103 are refused with
    // -1. In all four cases the camera name in the document leaves the record untouched.
    EXPECT_EQ(post(doc, 101), 0);
    EXPECT_EQ(post(doc, 102), 0);
    EXPECT_EQ(post(doc, 99), -1);
    EXPECT_EQ(post(doc, 103), -1);
    EXPECT_TRUE(unchanged());
}

TEST_F(RsconfSet, AppliesRootChildrenAndChecks) {
    // An empty root applies nothing but still goes through the check, which must succeed on the
    // loaded defaults.
    EXPECT_EQ(post("<kestrelwing/>"), 0) << "only the check runs";
    std::string doc =
        "<kestrelwing><cam no=\"6\" name=\"Tor \xC3\xA4\"/><language lang=\"deutsch\"/>"
        "<rmapi port=\"8080\" setup=\"1\"/><watchdog timeout=\"30\"/><timestamp "
        "timestamp=\"12345\"/>"
        "<dido di=\"4\" do=\"2\"/><audio count=\"1\"><device no=\"2\" "
        "cam_no=\"3\"/></audio></kestrelwing>";
    ASSERT_EQ(post(doc), 0);
    const KWCONF& k = rs_->kwcnf;
    // Numbers in the document are 1-based: cam no="6" lands in cam[5], and device no="2" lands in
    // audio_dev[1].
    EXPECT_STREQ(k.cam[5].name, "Tor \xC3\xA4");
    // The language word "deutsch" is stored as the three-letter code.
    EXPECT_STREQ(k.lang, "deu");
    EXPECT_EQ(k.rmapi.port, 8080);
    EXPECT_EQ(k.rmapi.setup_service, 1) << "the remote path takes setup too";
    EXPECT_EQ(k.watchdog, 30);
    EXPECT_EQ(k.timestamp, 12345);
    EXPECT_EQ(k.n_di, 4);
    EXPECT_EQ(k.audio.audio_dev[1].cam_no, 3);
    // Giving device 2 the camera number 3 also fills in that camera's side: cam[2].audio_no
    // becomes the device number 2.
    EXPECT_EQ(k.cam[2].audio_no, 2);
}

TEST_F(RsconfSet, SectionsOfTheSystemElementAreNotApplied) {
    snapshot();
    // Only the root's children count: an all-configuration document and a file's system element
    // apply nothing.
    EXPECT_EQ(
        post("<kestrelwing><dvrinfo><cam no=\"1\" name=\"X\"/><watchdog timeout=\"30\"/></dvrinfo>"
             "<system><tvout format=\"pal-b\"/></system><tvout format=\"pal-b\"/></kestrelwing>"),
        0);
    // The record must stay byte-identical, so neither the nested recorder section, the nested
    // system element nor the tvout element changed anything.
    EXPECT_TRUE(unchanged());
}

TEST_F(RsconfSet, SharePasswordPlaceholderKeepsTheStoredPassword) {
    std::strcpy(rs_->kwcnf.samba.passwd, "stored-pw");
    ASSERT_EQ(
        post("<kestrelwing><samba enable=\"1\" pcname=\"NVR\" passwd=\"" RMAPI_PASSWORD_PLACEHOLDER
             "\"/></kestrelwing>"),
        0);
    // The placeholder is the value the document builder sends out. Posting it back keeps the
    // stored password, while the other attributes of the same element are still applied.
    EXPECT_STREQ(rs_->kwcnf.samba.passwd, "stored-pw");
    EXPECT_STREQ(rs_->kwcnf.samba.pcname, "NVR");
    EXPECT_EQ(rs_->kwcnf.samba.enable, 1);
    // Any other value, here a new one, replaces the stored password.
    ASSERT_EQ(post("<kestrelwing><samba enable=\"1\" passwd=\"new-pw\"/></kestrelwing>"), 0);
    EXPECT_STREQ(rs_->kwcnf.samba.passwd, "new-pw");
}

TEST_F(RsconfSet, UnreadableDocumentsLeaveTheRecord) {
    snapshot();
    EXPECT_EQ(rmapi_rsconf_set(rs_.get(), (dir_ + "/missing.xml").c_str(), RMAPI_RSCONF_DVR), -1);
    // Error codes tell the cases apart: 100 for a file that cannot be read, and 102 for a wrong
    // root element or a document that does not parse.
    EXPECT_EQ(conf_geterrno(), 100);
    EXPECT_EQ(post("<other><cam no=\"1\" name=\"X\"/></other>"), -1);
    EXPECT_EQ(conf_geterrno(), 102);
    EXPECT_EQ(post("<kestrelwing><cam no=\"1\""), -1);
    EXPECT_EQ(conf_geterrno(), 102);
    EXPECT_TRUE(unchanged());
}

TEST_F(RsconfSet, RepairedValuesFailTheSet) {
    // The check repairs the rate and the set reports failure with code 108. Nothing is rolled
    // back, though: the record keeps the repaired srate and the name from the same element.
    EXPECT_EQ(post("<kestrelwing><cam no=\"2\" srate=\"15\" name=\"kept\"/></kestrelwing>"), -1);
    EXPECT_EQ(conf_geterrno(), 108);
    EXPECT_EQ(rs_->kwcnf.cam[1].srate, 60) << "the record holds the repair";
    EXPECT_STREQ(rs_->kwcnf.cam[1].name, "kept");
}

}  // namespace
