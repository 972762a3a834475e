// The form as a control, both sides of it:
// - TActiveForm, the form: a TForm that raises its own events to the slots its control assigns:
//   OnClick (a mouse button let go over the form), OnDblClick, OnPaint, OnActivate and
//   OnDeactivate (its window gains or loses the activation) and OnKeyPress (the first character
//   of a pressed key's text). Each is raised before the form handles the event; a slot left empty
//   raises nothing.
// - ActiveFormImpl<Derived, FormT>, the mixin a control class lists (in place of OleControlImpl)
//   to own a form's widget tree placed in the host's window. In-place activation creates FormT as
//   a child of the host's widget at the given rectangle, SetObjectRects moves it, Close /
//   InPlaceDeactivate / the control's end delete it. The form reaches its control through the
//   FormHost it is given at construction: the page address of the client site and the browser
//   service of the page host.
//
// FormT is constructed as FormT(QWidget* parent, FormHost* host). Derived may provide
// `void formCreated(FormT& form)` (after the form is made, before it is placed and shown) and
// `void controlWindowDestroyed()` (before the form is deleted). The form is deleted in
// FinalRelease, while the whole control still lives; a Derived with a FinalRelease of its own
// calls ActiveFormImpl::FinalRelease from it.
//
// Contract: activation, placement, the form and its events are for the GUI thread; pageAddress()
// and browser() may be called from any thread (they read the client site under its lock).
#pragma once

#include <QWidget>
#include <string>

#include "platform/com/control.h"
#include "platform/forms/events.h"
#include "platform/forms/form.h"

namespace nvr::forms {

class TActiveForm : public TForm {
public:
    using TForm::TForm;

    TNotifyEvent OnActivate, OnClick, OnDblClick, OnDeactivate, OnPaint;
    TKeyPressEvent OnKeyPress;

protected:
    bool event(QEvent* event) override;
};

class FormHost {
public:
    virtual ~FormHost() = default;
    // The hosting page's address ("http://host:port/..."), "" without a site.
    virtual std::string pageAddress() const = 0;
    // The browser service; empty when the host offers none.
    virtual ComPtr<IWebBrowser2> browser() const = 0;
};

template <class Derived, class FormT>
class ActiveFormImpl : public OleControlImpl<Derived>, public FormHost {
public:
    QWidget* createControlWindow(QWidget* parent) {
        auto* form = new FormT(parent, this);
        if constexpr (requires(Derived & d) { d.formCreated(*form); })
            static_cast<Derived*>(this)->formCreated(*form);
        return form;
    }

    // The form while the control is active, else null (GUI thread).
    FormT* form() const { return static_cast<FormT*>(this->controlWidget()); }

    std::string pageAddress() const override { return nvr::pageAddress(this->clientSite().get()); }
    ComPtr<IWebBrowser2> browser() const override {
        return nvr::webBrowser(this->clientSite().get());
    }

    void FinalRelease() { this->destroyControlWindow(); }

protected:
    ActiveFormImpl() = default;
};

}  // namespace nvr::forms
