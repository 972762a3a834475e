// The setup form's fixed rules as tables: the API version rule, the firmware adaptations, the
// edit boxes' filters and the messages by result code.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

#include "controls/link/vovura_dadiv.h"
#include "forms/setup/input_filters.h"
#include "forms/setup/transfer_messages.h"
#include "forms/setup/version_rule.h"

namespace {

using namespace configdesk;

// The version rule reads the characters at positions one, three and four of the text as digits, so
// "1.30" gives 130 and "1-31" gives 131 because the separator is never read. A missing character
// counts as 0 ("1.3" is 130, "" is 0), and so does a non-digit ("1.x5" is 105).
TEST(VersionRule, ReadsCharactersOneThreeAndFour) {
    // One text, the number expected from it, and whether the rule accepts that number.
    struct Case {
        const char* text;
        int version;
        bool accepted;
    };
    // The accepted cases include 122 and 141, while 121 and 142 are refused, which pins both edges
    // of the accepted span.
    for (const Case& c : {Case{"1.30", 130, true}, Case{"1.3", 130, true}, Case{"1.22", 122, true},
                          Case{"1.41", 141, true}, Case{"1.21", 121, false},
                          Case{"1.42", 142, false}, Case{"2.0", 200, false}, Case{"", 0, false},
                          Case{"1.x5", 105, false}, Case{"1-31", 131, true}}) {
        EXPECT_EQ(ApiVersionFromText(c.text), c.version) << c.text;
        // Acceptance is checked on the parsed number rather than on the text, so a parse error
        // fails both expectations.
        EXPECT_EQ(ApiVersionAccepted(ApiVersionFromText(c.text)), c.accepted) << c.text;
    }
}

// The cases pin the firmware rules by example. "4030" and above ("4030.2b", "9999") have remote
// output control and "4029" has not. "3601" and "36" lack the audio page, while texts that give no
// version ("", "v4.03") and the three-digit "403" keep it but lack remote output control.
TEST(VersionRule, FirmwareAdaptations) {
    struct Case {
        const char* firmware;
        bool remoteOutput;
        bool audio;
    };
    for (const Case& c :
         {Case{"4030", true, true}, Case{"4030.2b", true, true}, Case{"4029", false, true},
          Case{"3601", false, false}, Case{"36", false, false}, Case{"v4.03", false, true},
          Case{"", false, true}, Case{"403", false, true}, Case{"9999", true, true}}) {
        // Both rules take the raw firmware text, so a suffix after the digits must not change the
        // outcome.
        EXPECT_EQ(FirmwareHasRemoteOutputControl(c.firmware), c.remoteOutput) << c.firmware;
        EXPECT_EQ(FirmwareHasAudioPage(c.firmware), c.audio) << c.firmware;
    }
}

// Runs one probe through each filter and lists, in probe order, what each keeps. No filter keeps
// the colon or the escaped trailing bytes, so removed must be true in every case.
TEST(InputFilters, EachFiltersClass) {
    // Which of these characters each filter keeps.
    const std::string probe = "aZ09_ !#$%&()*+-./?^@~:\xC3\xA9";
    struct Case {
        InputFilter filter;
        const char* box;
        const char* kept;
    };
    for (const Case& c : {
             // The box name is passed along with the filter because a rule can depend on the box;
             // the expiry day box below clamps where the dial boxes do not, though both use TypeE.
             Case{InputFilter::OnCheckTypeA, "EDIT_Cameraname", "aZ09_ "},
             Case{InputFilter::OnCheckTypeB, "EDIT_Password", "aZ09_!#$%&()*+-./?^@~"},
             Case{InputFilter::OnCheckTypeC, "EDIT_SMTPUser", "aZ09_+-./@"},
             Case{InputFilter::OnCheckTypeD, "EDIT_Username", "aZ09"},
             Case{InputFilter::OnCheckTypeE, "EDIT_DialNumber1", "09+"},
             Case{InputFilter::OnCheckTypeE, "EDIT_smsto2", "09+"},
             Case{InputFilter::OnCheckTypeF, "MEMO_Subject", "aZ09_ +-./@"},
             Case{InputFilter::OnCheckTypeIP, "EDIT_ftpip", "aZ09-."},
             Case{InputFilter::EDIT_PortChange, "EDIT_Port", "09"},
         }) {
        // The outcome carries the filtered text and whether any character was dropped.
        FilterOutcome out = ApplyFilter(c.filter, c.box, probe);
        EXPECT_EQ(out.text, c.kept) << c.box;
        EXPECT_TRUE(out.removed) << c.box;
    }
}

// For EDIT_day, TypeE also brings the value into 1..365, as these cases show. Empty, "0" and "000"
// become "1", while "400" and an eleven-digit value too large for an int become "365". A clamp or
// default leaves removed false; only "+30", which loses its plus, sets it.
TEST(InputFilters, EdgeCasesAndTheDayClamp) {
    struct Case {
        InputFilter filter;
        const char* box;
        const char* typed;
        const char* result;
        bool removed;
    };
    for (const Case& c : {
             // The third case drops both escaped bytes, not just one.
             Case{InputFilter::OnCheckTypeA, "EDIT_Cameraname", "ab#c", "abc", true},
             Case{InputFilter::OnCheckTypeA, "EDIT_Cameraname", "a b_c", "a b_c", false},
             Case{InputFilter::OnCheckTypeA, "EDIT_Cameraname", "gar\xC3\xA7on", "garon", true},
             Case{InputFilter::OnCheckTypeD, "EDIT_Username", "user_1", "user1", true},
             Case{InputFilter::OnCheckTypeIP, "EDIT_emailsrvip", "mail_host.example",
                  "mailhost.example", true},
             Case{InputFilter::OnCheckTypeE, "EDIT_DialNumber1", "+886 2", "+8862", true},
             Case{InputFilter::OnCheckTypeE, "EDIT_day", "", "1", false},
             Case{InputFilter::OnCheckTypeE, "EDIT_day", "400", "365", false},
             Case{InputFilter::OnCheckTypeE, "EDIT_day", "365", "365", false},
             Case{InputFilter::OnCheckTypeE, "EDIT_day", "0", "1", false},
             Case{InputFilter::OnCheckTypeE, "EDIT_day", "000", "1", false},
             Case{InputFilter::OnCheckTypeE, "EDIT_day", "+30", "30", true},
             Case{InputFilter::OnCheckTypeE, "EDIT_day", "99999999999", "365", false},
         }) {
        FilterOutcome out = ApplyFilter(c.filter, c.box, c.typed);
        EXPECT_EQ(out.text, c.result) << c.box << " " << c.typed;
        EXPECT_EQ(out.removed, c.removed) << c.box << " " << c.typed;
    }
    // Length caps are looked up by box name alone. The day cap of 3 is the digit count of 365, and
    // the port cap of 5 is the digit count of the largest port.
    EXPECT_EQ(FilterMaxLength("EDIT_Cameraname"), 30);
    EXPECT_EQ(FilterMaxLength("EDIT_day"), 3);
    EXPECT_EQ(FilterMaxLength("EDIT_smsto1"), 200);
    EXPECT_EQ(FilterMaxLength("EDIT_Port"), 5);
}

// The bound boxes filter what the user types or pastes; a text the page sets (a stored value)
// is shown and kept as it is.
TEST(InputFilters, BoundBoxesFilterTypedAndPastedText) {
    // Each case's box is a child of this sheet and is destroyed at the end of its loop pass, so no
    // case sees another's text.
    QWidget sheet;
    struct Case {
        const char* box;
        InputFilter filter;
        const char* stored;  // set by program first, kept
        const char* typed;   // typed at the end
        const char* pasted;  // then pasted at the end (nullptr: none)
        const char* result;
    };
    for (const Case& c : {
             // Once the user edits, the whole text is filtered, stored part included. "cam#1" plus
             // the pasted "ab#c" becomes "cam1abc", and "DVR-GROUP" plus typed "-X" becomes
             // "DVRGROUPX".
             Case{"EDIT_Cameraname", InputFilter::OnCheckTypeA, "cam#1", "", "ab#c", "cam1abc"},
             Case{"EDIT_Cameraname", InputFilter::OnCheckTypeA, "", "a b_c", nullptr, "a b_c"},
             Case{"EDIT_WorkGroup", InputFilter::OnCheckTypeD, "DVR-GROUP", "", nullptr,
                  "DVR-GROUP"},
             Case{"EDIT_WorkGroup", InputFilter::OnCheckTypeD, "DVR-GROUP", "-X", nullptr,
                  "DVRGROUPX"},
             Case{"EDIT_Username", InputFilter::OnCheckTypeD, "", "", "user_1", "user1"},
             Case{"EDIT_DialNumber1", InputFilter::OnCheckTypeE, "", "+886 2", nullptr, "+8862"},
             Case{"EDIT_smsto1", InputFilter::OnCheckTypeE, "", "", "+886", "+886"},
             Case{"EDIT_day", InputFilter::OnCheckTypeE, "", "400", nullptr, "365"},
             Case{"EDIT_day", InputFilter::OnCheckTypeE, "", "0", nullptr, "1"},
             Case{"EDIT_day", InputFilter::OnCheckTypeE, "", "", "+30", "30"},
             Case{"EDIT_day", InputFilter::OnCheckTypeE, "400", "", nullptr, "400"},
             Case{"EDIT_emailsrvip", InputFilter::OnCheckTypeIP, "", "", "mail_host.example",
                  "mailhost.example"},
             Case{"EDIT_Port", InputFilter::EDIT_PortChange, "", "8o8", nullptr, "88"},
         }) {
        // A fresh box per case. The name is set before binding, as in every test here, because
        // caps and rules are chosen by box name.
        QLineEdit box(&sheet);
        box.setObjectName(c.box);
        bindFilter(&box, c.filter);
        // Text set by the program passes unfiltered and unclamped: a stored "400" stays in the day
        // box.
        box.setText(c.stored);
        EXPECT_EQ(box.text(), c.stored) << c.box << " stored " << c.stored;
        QTest::keyClicks(&box, c.typed);
        if (c.pasted != nullptr) {
            // The clipboard is shared by the whole process, so it is set right before each paste.
            QGuiApplication::clipboard()->setText(c.pasted);
            box.paste();
        }
        EXPECT_EQ(box.text(), c.result) << c.box << " " << c.typed;
        // After any rewrite the caret sits at the end of the resulting text.
        EXPECT_EQ(box.cursorPosition(), box.text().size()) << c.box << " " << c.typed;
    }
}

// Checks the bound box's length cap, where the caret lands after typing, the day box's default,
// and another textEdited handler acting on the same box.
TEST(InputFilters, BoundBoxKeepsLimitsCaretAndTheDayRule) {
    QWidget sheet;
    QLineEdit name(&sheet);
    name.setObjectName("EDIT_Cameraname");
    bindFilter(&name, InputFilter::OnCheckTypeA);
    EXPECT_EQ(name.maxLength(), 30);
    // A typed text that needs no change keeps its caret.
    name.setText("abcd");
    name.setCursorPosition(1);
    QTest::keyClicks(&name, "x");
    EXPECT_EQ(name.text(), "axbcd");
    EXPECT_EQ(name.cursorPosition(), 2);
    // A rejected character leaves the text unchanged, yet the caret moves to the end (5) instead
    // of staying after the x (2).
    QTest::keyClicks(&name, "#");
    EXPECT_EQ(name.text(), "axbcd");
    EXPECT_EQ(name.cursorPosition(), 5);

    // The user clearing the expiry day gets "1".
    QLineEdit day(&sheet);
    day.setObjectName("EDIT_day");
    bindFilter(&day, InputFilter::OnCheckTypeE);
    EXPECT_EQ(day.maxLength(), 3);
    // Typing "42" and then clearing all of it by the user yields the day's default "1", not an
    // empty box.
    QTest::keyClicks(&day, "42");
    day.selectAll();
    QTest::keyClick(&day, Qt::Key_Backspace);
    EXPECT_EQ(day.text(), "1");

    // Another handler of the same edit that rewrites the text (the user dialog lowers its
    // account names) is filtered too.
    QLineEdit user(&sheet);
    user.setObjectName("EDIT_Username");
    bindFilter(&user, InputFilter::OnCheckTypeD);
    // This handler is connected after bindFilter. The pasted "Admin_2" must come out both lowered
    // and filtered, as "admin2", whichever handler runs first.
    QObject::connect(&user, &QLineEdit::textEdited, &user, [&user](const QString& text) {
        if (text.toLower() != text) user.setText(text.toLower());
    });
    QGuiApplication::clipboard()->setText("Admin_2");
    user.paste();
    EXPECT_EQ(user.text(), "admin2");
    // setText does not emit textEdited, so neither the filter nor the lowering touches a stored
    // name.
    user.setText("Stored_Name");
    EXPECT_EQ(user.text(), "Stored_Name");
}

// The memo follows the same rule as the line edits. The stored "Alarm: cam #1" is kept until the
// user types, and typing " on!" then filters the whole text, dropping the colon, the # and the !.
TEST(InputFilters, BoundMemoFiltersTheUsersEditsOnly) {
    QWidget sheet;
    QPlainTextEdit subject(&sheet);
    subject.setObjectName("MEMO_Subject");
    bindFilter(&subject, InputFilter::OnCheckTypeF);
    subject.setPlainText("Alarm: cam #1");
    EXPECT_EQ(subject.toPlainText(), "Alarm: cam #1");
    subject.moveCursor(QTextCursor::End);
    QTest::keyClicks(&subject, " on!");
    EXPECT_EQ(subject.toPlainText(), "Alarm cam 1 on");
    subject.clear();
    // "Door 2 " is 7 characters, and after filtering the paste is cut to 50 in total, leaving 43
    // x's.
    QGuiApplication::clipboard()->setText("Door #2 " + QString(60, 'x'));
    subject.paste();
    EXPECT_EQ(subject.toPlainText(), "Door 2 " + QString(43, 'x'));
}

// The message depends on both the code and the direction. After a load, codes with no load text
// give the connection message. After a save, codes with no save text give the "Unknow Error!"
// text, and this includes the two done codes and the arbitrary 12345.
TEST(TransferMessages, ByCodeAfterLoadAndSave) {
    struct Case {
        long code;
        const char* afterLoad;
        const char* afterSave;
    };
    for (const Case& c : {
             Case{TransferLoadDone, "Unable to connect to the server!", "Unknow Error!"},
             Case{TransferSaveDone, "Unable to connect to the server!", "Unknow Error!"},
             Case{TransferLoadBusy, "Unknown error occurred!", "Unknown error occurred!"},
             Case{TransferConnectFailed, "Unable to connect to the server!",
                  "Unable to connect to the server!"},
             Case{TransferUnauthorized, "Unauthorized! username or password was invalid!",
                  "Unauthorized! username or password was invalid!"},
             Case{TransferLoadFailed, "Unable to load server configuration!", "Unknow Error!"},
             Case{TransferLoadDenied, "Permission denied!", "Unknow Error!"},
             Case{TransferLoadDisabled, "The server has disabled the remote setup!",
                  "Unknow Error!"},
             Case{TransferSaveFailed, "Unable to connect to the server!",
                  "Unable to save server configuration!"},
             Case{TransferSaveDenied, "Unable to connect to the server!", "Unknow Error!"},
             Case{TransferSaveDisabled, "Unable to connect to the server!",
                  "The server has disabled the remote setup!"},
             Case{TransferSaveRefused, "Unable to connect to the server!",
                  "DVR deny to save server configuration!"},
             Case{TransferSaveWrongType, "Unable to connect to the server!",
                  "The config data type is wrong!"},
             Case{TransferSaveInSetup, "Unable to connect to the server!",
                  "DVR is in setup status!"},
             Case{TransferSaveNeedsReboot, "Unable to connect to the server!",
                  "The config data will reboot DVR!"},
             Case{TransferSaveChanged, "Unable to connect to the server!",
                  "DVR config has been changed!"},
             Case{TransferSaveNotMonitoring, "Unable to connect to the server!",
                  "DVR isn't in monitor status!"},
             Case{12345, "Unable to connect to the server!", "Unknow Error!"},
         }) {
        // Each code goes through both functions, so a code meant for one direction is also checked
        // to fall back in the other.
        EXPECT_EQ(LoadFailureMessage(c.code), c.afterLoad) << c.code;
        EXPECT_EQ(SaveFailureMessage(c.code), c.afterSave) << c.code;
    }
}

}  // namespace
