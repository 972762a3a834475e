// The form as a control: activated in a host's widget with a client site, the form sits at the
// host's rectangle, knows the page address, moves with SetObjectRects and goes with Close.
#include "platform/forms/active_form.h"

#include <gtest/gtest.h>

#include <QPointer>

#include "platform/com/host.h"
#include "platform/forms/form.h"
#include "platform/forms/std_controls.h"

using namespace nvr::forms;

namespace {

// Keeps the FormHost it was built with and owns a label, so the test can check which host the form
// received and that child widgets hang off the form.
class SampleForm : public TForm {
public:
    SampleForm(QWidget* parent, FormHost* host) : TForm(parent), host_(host) {
        Status = new TLabel(this);
        Status->SetBounds(4, 4, 120, 16);
    }
    FormHost* host() const { return host_; }
    TLabel* Status;

private:
    FormHost* host_;
};

class SampleFormControl
    : public nvr::ComObject<SampleFormControl, ActiveFormImpl<SampleFormControl, SampleForm>> {
public:
    // Counted so the test can tell that repeated activation builds the form only once; the caption
    // set here is read back from the form.
    void formCreated(SampleForm& form) {
        ++created;
        form.SetCaption("Playback");
    }
    // Expected to run once, when Close tears the control down.
    void controlWindowDestroyed() { ++destroyed; }
    int created = 0;
    int destroyed = 0;
};

TEST(ActiveForm, FormLivesInTheHostsWindowWithThePageAddress) {
    nvr::ComPtr<SampleFormControl> control;
    ASSERT_EQ(SampleFormControl::create(control), S_OK);
    // With no client site given yet, the page address is empty.
    EXPECT_EQ(control->pageAddress(), "");  // no site yet

    auto site = nvr::ComPtr<nvr::ClientSite>();
    ASSERT_EQ(nvr::ClientSite::create(site, "http://127.0.0.1:8080/playback.htm",
                                      nvr::ComPtr<IWebBrowser2>()),
              S_OK);
    QWidget page;
    page.resize(900, 700);
    // RECT holds left, top, right, bottom, and the form's QRect holds x, y, width, height: 822 -
    // 10 = 812 wide and 707 - 20 = 687 high.
    const RECT rect{10, 20, 822, 707};
    ASSERT_EQ(control->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site.get(), 0, &page, &rect),
              S_OK);
    SampleForm* form = control->form();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(control->created, 1);
    EXPECT_EQ(form->parentWidget(), &page);
    EXPECT_EQ(form->geometry(), QRect(10, 20, 812, 687));
    EXPECT_EQ(form->Caption(), "Playback");
    ASSERT_EQ(form->host(), static_cast<FormHost*>(control.get()));
    EXPECT_EQ(form->host()->pageAddress(), "http://127.0.0.1:8080/playback.htm");
    // The site was created with an empty IWebBrowser2 pointer.
    EXPECT_FALSE(form->host()->browser());          // this site offers no browser service
    EXPECT_EQ(form->Status->parentWidget(), form);  // the form owns its widget tree

    // Activating again keeps the same form; a new rectangle moves it.
    const RECT moved{0, 0, 400, 300};
    // SetObjectRects moves the live form, and the later DoVerb with a null rectangle leaves that
    // geometry alone.
    ASSERT_EQ(control->SetObjectRects(&moved, &moved), S_OK);
    ASSERT_EQ(control->DoVerb(OLEIVERB_SHOW, nullptr, site.get(), 0, &page, nullptr), S_OK);
    EXPECT_EQ(control->form(), form);
    EXPECT_EQ(control->created, 1);
    EXPECT_EQ(form->geometry(), QRect(0, 0, 400, 300));

    // The QPointer goes null only when the form is deleted, so it shows that Close destroys the
    // form rather than hiding it.
    QPointer<SampleForm> watch(form);
    ASSERT_EQ(control->Close(0), S_OK);
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(control->destroyed, 1);
    EXPECT_EQ(control->form(), nullptr);
}

TEST(ActiveForm, ReleasingTheControlDeletesItsForm) {
    QWidget page;
    QPointer<QWidget> watch;
    {
        nvr::ComPtr<SampleFormControl> control;
        ASSERT_EQ(SampleFormControl::create(control), S_OK);
        const RECT rect{0, 0, 100, 100};
        // No client site is given, yet activation still builds a form.
        ASSERT_EQ(control->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, &page, &rect),
                  S_OK);
        watch = control->form();
        ASSERT_FALSE(watch.isNull());
    }
    // Leaving the scope drops the last reference, and the form is deleted with the control even
    // though page, its Qt parent, still exists.
    EXPECT_TRUE(watch.isNull());
}

}  // namespace
