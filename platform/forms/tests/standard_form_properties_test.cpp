// The forms' standard properties: values kept while no form exists reach the next form, values
// out of range are refused and leave the kept one, a form's own state is what is read while it
// exists, and no lock is held while the form is called: a handler the form runs on the change
// reads the properties back from another thread at once.
#include "platform/forms/standard_form_properties.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QFont>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/bstr.h"

using namespace nvr::forms;

namespace {

StandardFormProperties::Defaults playbackDefaults() { return {"Playback", false, true}; }

std::string captionOf(const StandardFormProperties& props, const TForm* form) {
    nvr::Bstr text;
    EXPECT_EQ(props.getCaption(form, text.out()), S_OK);
    return text.utf8();
}

TEST(StandardFormProperties, KeptValuesReachTheNextForm) {
    StandardFormProperties props(playbackDefaults());
    EXPECT_EQ(captionOf(props, nullptr), "Playback");
    EXPECT_EQ(props.putCaption(nullptr, nvr::Bstr("Remote playback").get()), S_OK);
    EXPECT_EQ(props.putFont(nullptr, nvr::Bstr("Sans Serif,13,-1,5,400,0,0,0,0,0").get()), S_OK);
    EXPECT_EQ(props.putColor(nullptr, 255), S_OK);
    EXPECT_EQ(props.putEnabled(nullptr, VARIANT_FALSE), S_OK);
    EXPECT_EQ(props.putDropTarget(nullptr, VARIANT_TRUE), S_OK);
    EXPECT_EQ(props.putVisible(nullptr, VARIANT_FALSE), S_OK);

    TForm form;
    form.show();
    props.apply(form);
    EXPECT_EQ(form.Caption(), "Remote playback");
    EXPECT_EQ(form.font().pointSize(), 13);
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(255, 0, 0));
    EXPECT_FALSE(form.isEnabled());
    EXPECT_TRUE(form.acceptDrops());
    EXPECT_FALSE(form.isVisible());

    // A system colour (negative) leaves the form's own palette; an empty caption its own caption.
    StandardFormProperties plain({"", true, false});
    ASSERT_EQ(plain.putColor(nullptr, static_cast<LONG>(0x8000000F)), S_OK);
    TForm other;
    other.SetCaption("Setup");
    const QColor before = other.palette().color(QPalette::Window);
    plain.apply(other);
    EXPECT_EQ(other.Caption(), "Setup");
    EXPECT_EQ(other.palette().color(QPalette::Window), before);
    EXPECT_TRUE(other.isEnabled());
    EXPECT_FALSE(other.acceptDrops());
}

TEST(StandardFormProperties, ValuesOutOfRangeAreRefusedAndKeepTheOldOne) {
    struct Case {
        const char* name;
        KeptNumber StandardFormProperties::*field;
        LONG good, bad;
    };
    const Case cases[] = {
        {"AxBorderStyle", &StandardFormProperties::axBorderStyle, 3, 4},
        {"AxBorderStyle", &StandardFormProperties::axBorderStyle, 0, -1},
        {"BorderWidth", &StandardFormProperties::borderWidth, 0, -1},
        {"PixelsPerInch", &StandardFormProperties::pixelsPerInch, 1, 0},
        {"PrintScale", &StandardFormProperties::printScale, 2, 3},
        {"PrintScale", &StandardFormProperties::printScale, 0, -1},
    };
    for (const Case& c : cases) {
        StandardFormProperties props(playbackDefaults());
        KeptNumber& field = props.*c.field;
        EXPECT_EQ(field.put(c.good), S_OK) << c.name << "=" << c.good;
        EXPECT_EQ(field.put(c.bad), E_INVALIDARG) << c.name << "=" << c.bad;
        LONG value = -99;
        EXPECT_EQ(field.get(&value), S_OK) << c.name;
        EXPECT_EQ(value, c.good) << c.name;
        EXPECT_EQ(field.get(nullptr), E_POINTER) << c.name;
    }
    StandardFormProperties props(playbackDefaults());
    EXPECT_EQ(props.putFont(nullptr, nvr::Bstr("").get()), E_INVALIDARG);
}

TEST(StandardFormProperties, WhileAFormExistsItsOwnStateIsRead) {
    StandardFormProperties props(playbackDefaults());
    TForm form;
    form.show();
    form.SetCaption("Changed by the form");
    form.setAcceptDrops(true);
    form.setEnabled(false);
    EXPECT_EQ(captionOf(props, &form), "Changed by the form");
    EXPECT_EQ(captionOf(props, nullptr), "Playback");
    VARIANT_BOOL flag = VARIANT_FALSE;
    EXPECT_EQ(props.getDropTarget(&form, &flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    EXPECT_EQ(props.getEnabled(&form, &flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    EXPECT_EQ(props.putVisible(&form, VARIANT_FALSE), S_OK);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(props.getVisible(&form, &flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
}

// A form that, on every change of its caption, font, palette or enabled state, reads the kept
// caption, font and help file on another thread and waits for the answer. Were a lock of the
// properties held across the call into the form, that thread could not answer until the call
// returned: the wait would run out (a safety net far beyond any real answer) and say so.
class ReadingBackForm : public TForm {
public:
    explicit ReadingBackForm(const StandardFormProperties& props) : props_(props) {}
    ~ReadingBackForm() override {
        for (std::thread& t : readers_) t.join();
    }

    std::vector<std::string> read;  // "caption|font|help" per change, "blocked" for none
    int changes = 0;

protected:
    void changeEvent(QEvent* event) override {
        const auto type = event->type();
        if (type == QEvent::WindowTitleChange || type == QEvent::FontChange ||
            type == QEvent::PaletteChange || type == QEvent::EnabledChange) {
            ++changes;
            std::packaged_task<std::string()> task([this] {
                nvr::Bstr caption, font, help;
                props_.getCaption(nullptr, caption.out());
                props_.getFont(nullptr, font.out());
                props_.getHelpFile(help.out());
                return caption.utf8() + "|" + font.utf8() + "|" + help.utf8();
            });
            std::future<std::string> answer = task.get_future();
            readers_.emplace_back(std::move(task));
            read.push_back(answer.wait_for(std::chrono::seconds(60)) == std::future_status::ready
                               ? answer.get()
                               : "blocked");
        }
        TForm::changeEvent(event);
    }

private:
    const StandardFormProperties& props_;
    std::vector<std::thread> readers_;
};

TEST(StandardFormProperties, NoLockIsHeldWhileTheFormIsCalled) {
    const std::string font = QFont("Serif", 17).toString().toStdString();
    struct Case {
        const char* name;
        std::function<void(StandardFormProperties&, TForm&)> act;
        std::string want;
    };
    const Case cases[] = {
        {"caption",
         [](StandardFormProperties& p, TForm& f) {
             p.putCaption(&f, nvr::Bstr("Remote playback").get());
         },
         "Remote playback||help.hlp"},
        {"font", [&](StandardFormProperties& p, TForm& f) { p.putFont(&f, nvr::Bstr(font).get()); },
         "Playback|" + font + "|help.hlp"},
        {"colour", [](StandardFormProperties& p, TForm& f) { p.putColor(&f, 0x00FF00); },
         "Playback||help.hlp"},
        {"enabled", [](StandardFormProperties& p, TForm& f) { p.putEnabled(&f, VARIANT_FALSE); },
         "Playback||help.hlp"},
        {"apply", [](StandardFormProperties& p, TForm& f) { p.apply(f); }, "Playback||help.hlp"},
    };
    for (const Case& c : cases) {
        StandardFormProperties props(playbackDefaults());
        ASSERT_EQ(props.putHelpFile(nvr::Bstr("help.hlp").get()), S_OK);
        ReadingBackForm form(props);
        form.changes = 0;
        form.read.clear();
        c.act(props, form);
        EXPECT_GE(form.changes, 1) << c.name;
        for (const std::string& got : form.read) EXPECT_EQ(got, c.want) << c.name;
    }
}

}  // namespace
