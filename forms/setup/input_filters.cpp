#include "forms/setup/input_filters.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <array>
#include <charconv>
#include <memory>

namespace configdesk {

namespace {

bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

struct FilterClass {
    InputFilter filter;
    bool letters;
    bool digits;
    std::string_view extra;  // further characters kept
};

// The classes of every filter; OnCheckTypeE's EDIT_day box is digits only (see classOf).
constexpr std::array<FilterClass, 8> kClasses{{
    {InputFilter::OnCheckTypeA, true, true, "_ "},
    {InputFilter::OnCheckTypeB, true, true, "_!#$%&()*+-./?^@~"},
    {InputFilter::OnCheckTypeC, true, true, "_-./+@"},
    {InputFilter::OnCheckTypeD, true, true, ""},
    {InputFilter::OnCheckTypeE, false, true, "+"},
    {InputFilter::OnCheckTypeF, true, true, " _-./+@"},
    {InputFilter::OnCheckTypeIP, true, true, "-."},
    {InputFilter::EDIT_PortChange, false, true, ""},
}};

constexpr FilterClass kDayClass{InputFilter::OnCheckTypeE, false, true, ""};

const FilterClass& classOf(InputFilter filter, std::string_view boxName) {
    if (filter == InputFilter::OnCheckTypeE && boxName == "EDIT_day") return kDayClass;
    for (const FilterClass& c : kClasses)
        if (c.filter == filter) return c;
    return kClasses[3];
}

struct BoxLength {
    std::string_view box;
    int maxLength;
};

constexpr std::array<BoxLength, 27> kMaxLengths{{
    {"EDIT_Cameraname", 30},  {"EDIT_Password", 20},     {"EDIT_RePassword", 20},
    {"EDIT_SMTPUser", 40},    {"EDIT_SMTPPassword", 20}, {"EDIT_Sender", 80},
    {"EDIT_FTPUser", 40},     {"EDIT_FTPPassword", 20},  {"EDIT_FTPDir", 200},
    {"EDIT_mailto1", 50},     {"EDIT_mailto2", 50},      {"EDIT_mailto3", 50},
    {"EDIT_Username", 20},    {"EDIT_PCName", 63},       {"EDIT_WorkGroup", 15},
    {"EDIT_NetPassword", 63}, {"EDIT_day", 3},           {"EDIT_DialNumber1", 60},
    {"EDIT_DialNumber2", 60}, {"EDIT_DialNumber3", 60},  {"EDIT_smsto1", 200},
    {"EDIT_smsto2", 200},     {"EDIT_smsto3", 200},      {"MEMO_Subject", 50},
    {"EDIT_emailsrvip", 255}, {"EDIT_ftpip", 255},       {"EDIT_Port", 5},
}};

// EDIT_day after filtering: empty gives "1", above 365 gives "365", 0 or less gives "1".
std::string clampDay(std::string text) {
    if (text.empty()) return "1";
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range || value > 365) return "365";
    if (error != std::errc() || end != text.data() + text.size()) return "1";
    if (value <= 0) return "1";
    return text;
}

}  // namespace

bool FilterAllows(InputFilter filter, std::string_view boxName, unsigned char c) {
    if (c >= 0x80) return false;
    const FilterClass& allowed = classOf(filter, boxName);
    if (allowed.letters && isLetter(c)) return true;
    if (allowed.digits && isDigit(c)) return true;
    return allowed.extra.find(static_cast<char>(c)) != std::string_view::npos;
}

FilterOutcome ApplyFilter(InputFilter filter, std::string_view boxName, std::string_view text) {
    FilterOutcome out;
    out.text.reserve(text.size());
    for (unsigned char c : text) {
        if (FilterAllows(filter, boxName, c))
            out.text.push_back(static_cast<char>(c));
        else
            out.removed = true;
    }
    if (filter == InputFilter::OnCheckTypeE && boxName == "EDIT_day")
        out.text = clampDay(std::move(out.text));
    return out;
}

int FilterMaxLength(std::string_view boxName) {
    for (const BoxLength& b : kMaxLengths)
        if (b.box == boxName) return b.maxLength;
    return 32767;
}

void bindFilter(QLineEdit* box, InputFilter filter) {
    box->setMaxLength(FilterMaxLength(box->objectName().toStdString()));
    // The filter runs on the user's edits only: a text the page sets from the recorder's stored
    // configuration is shown and written back as it is. Qt announces a typed or pasted change
    // with textEdited and then, for the same change, textChanged; every change made in between
    // (by this filter or another handler of the same edit that rewrites the text) belongs to the
    // user's edit and is filtered as well. The edit ends with the textChanged of the text the
    // user produced.
    struct UserEdit {
        bool open = false;
        QString text;
    };
    auto edit = std::make_shared<UserEdit>();
    QObject::connect(box, &QLineEdit::textEdited, box, [edit](const QString& now) {
        edit->open = true;
        edit->text = now;
    });
    QObject::connect(box, &QLineEdit::textChanged, box, [box, filter, edit](const QString& now) {
        if (!edit->open) return;
        if (now == edit->text) edit->open = false;
        const std::string text = box->text().toStdString();
        FilterOutcome out = ApplyFilter(filter, box->objectName().toStdString(), text);
        if (out.text != text) box->setText(QString::fromStdString(out.text));
        if (out.removed) box->setCursorPosition(static_cast<int>(box->text().size()));
    });
}

void bindFilter(QPlainTextEdit* memo, InputFilter filter) {
    QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [memo, filter] {
        // setPlainText (the page showing a stored value, or this filter's own result) replaces
        // the text with the document's undo history switched off; the user's typing, pasting and
        // cutting are recorded for undo. Only the latter are filtered.
        if (!memo->document()->isUndoRedoEnabled()) return;
        const std::string name = memo->objectName().toStdString();
        const std::string text = memo->toPlainText().toStdString();
        FilterOutcome out = ApplyFilter(filter, name, text);
        const int limit = FilterMaxLength(name);
        if (static_cast<int>(out.text.size()) > limit) out.text.resize(limit);
        if (out.text == text) return;
        memo->setPlainText(QString::fromStdString(out.text));
        memo->moveCursor(QTextCursor::End);
    });
}

}  // namespace configdesk
