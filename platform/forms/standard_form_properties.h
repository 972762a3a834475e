// The standard properties of a form control, one copy for every form control:
// - StandardFormProperties keeps Visible, AutoScroll, AutoSize, AxBorderStyle (0 none .. 3
//   raised), BorderWidth (not negative), Caption, Color (0x00BBGGRR; a negative value is a system
//   colour the form keeps its own for), Font (a font's description text), KeyPreview,
//   PixelsPerInch (positive), PrintScale (0 none, 1 proportional, 2 print to fit), Scaled,
//   DropTarget, HelpFile, DoubleBuffered and Enabled while no form exists, and gives a new form
//   what it has a meaning for (apply). While a form exists, Visible, Caption, Font, Active,
//   DropTarget and Enabled are read from it, and a new Visible, Caption, Color, Font, DropTarget
//   or Enabled is kept and given to it. AlignDisabled is always false, VisibleDockClientCount
//   always 0. A value out of its range is refused with E_INVALIDARG, a null out-parameter with
//   E_POINTER.
// - StandardFormPropertiesImpl<Derived, Base> implements those getters and setters of the
//   control's dispatch interface (Base is the interface's implementation, such as
//   DispatchImpl<I, info>) on Derived's form(), with the values of the static
//   Derived::standardPropertyDefaults(); the control adds what its interface has beyond them
//   (Font, whose type differs between interfaces, and methods) through props_.
// - standardFormMembers<I>(ids, fontType) lists those properties and Font as members of I's type
//   information (each with its getter and, unless read-only, its setter bound to I's methods),
//   with the dispatch identifiers the interface gives them.
//
// Contract: the kept values may be read and written from any thread (flags and numbers are
// atomic, the texts are under a lock of the object's own); a call that is given a form is for the
// GUI thread. The lock is never held while the form is called: a handler the form runs on a
// change may read any property back.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "platform/forms/control_properties.h"
#include "platform/forms/form.h"

namespace nvr::forms {

class StandardFormProperties {
public:
    // The values a control starts with where they differ between controls.
    struct Defaults {
        std::string caption;  // given to a new form unless empty
        bool keyPreview = false;
        bool doubleBuffered = false;
    };
    explicit StandardFormProperties(Defaults defaults);
    StandardFormProperties(const StandardFormProperties&) = delete;
    StandardFormProperties& operator=(const StandardFormProperties&) = delete;

    // Gives a new form the kept caption and font (those set), colour, Enabled, DropTarget, and
    // hides it when Visible is false.
    void apply(TForm& form) const;

    // Kept only: read back as set. (Qt's widgets are always drawn double-buffered: that flag is
    // kept for the page only.)
    KeptFlag autoScroll{false}, autoSize{false}, keyPreview, scaled{true}, doubleBuffered;
    KeptNumber axBorderStyle{0, 0, 3}, borderWidth{0, 0}, pixelsPerInch{96, 1}, printScale{1, 0, 2};

    // Given to the form or read from it. A form argument is the control's form, null while it
    // has none.
    HRESULT getVisible(const TForm* form, VARIANT_BOOL* out) const;
    HRESULT putVisible(TForm* form, VARIANT_BOOL value);
    HRESULT getCaption(const TForm* form, BSTR* out) const;
    HRESULT putCaption(TForm* form, BSTR value);
    HRESULT getColor(LONG* out) const;
    HRESULT putColor(TForm* form, LONG value);
    HRESULT getFont(const TForm* form, BSTR* out) const;
    HRESULT putFont(TForm* form, BSTR value);  // E_INVALIDARG: not a font's description
    HRESULT getActive(const TForm* form, VARIANT_BOOL* out) const;
    HRESULT getDropTarget(const TForm* form, VARIANT_BOOL* out) const;
    HRESULT putDropTarget(TForm* form, VARIANT_BOOL value);
    HRESULT getHelpFile(BSTR* out) const;
    HRESULT putHelpFile(BSTR value);
    HRESULT getEnabled(const TForm* form, VARIANT_BOOL* out) const;
    HRESULT putEnabled(TForm* form, VARIANT_BOOL value);

private:
    void applyColor(TForm& form) const;
    std::string text(const std::string& field) const;  // a copy taken under the lock
    void setText(std::string& field, std::string value);

    mutable std::mutex mutex_;  // guards the texts; never held while the form is called
    std::string caption_, font_, helpFile_;
    std::atomic<bool> visible_{true}, dropTarget_{false}, enabled_{true};
    std::atomic<LONG> color_{static_cast<LONG>(0x8000000F)};
};

template <class Derived, class Base>
class StandardFormPropertiesImpl : public Base {
public:
    HRESULT get_Visible(VARIANT_BOOL* v) override { return props_.getVisible(currentForm(), v); }
    HRESULT put_Visible(VARIANT_BOOL v) override { return props_.putVisible(currentForm(), v); }
    HRESULT get_AutoScroll(VARIANT_BOOL* v) override { return props_.autoScroll.get(v); }
    HRESULT put_AutoScroll(VARIANT_BOOL v) override { return props_.autoScroll.put(v); }
    HRESULT get_AutoSize(VARIANT_BOOL* v) override { return props_.autoSize.get(v); }
    HRESULT put_AutoSize(VARIANT_BOOL v) override { return props_.autoSize.put(v); }
    HRESULT get_AxBorderStyle(LONG* v) override { return props_.axBorderStyle.get(v); }
    HRESULT put_AxBorderStyle(LONG v) override { return props_.axBorderStyle.put(v); }
    HRESULT get_BorderWidth(LONG* v) override { return props_.borderWidth.get(v); }
    HRESULT put_BorderWidth(LONG v) override { return props_.borderWidth.put(v); }
    HRESULT get_Caption(BSTR* v) override { return props_.getCaption(currentForm(), v); }
    HRESULT put_Caption(BSTR v) override { return props_.putCaption(currentForm(), v); }
    HRESULT get_Color(LONG* v) override { return props_.getColor(v); }
    HRESULT put_Color(LONG v) override { return props_.putColor(currentForm(), v); }
    HRESULT get_KeyPreview(VARIANT_BOOL* v) override { return props_.keyPreview.get(v); }
    HRESULT put_KeyPreview(VARIANT_BOOL v) override { return props_.keyPreview.put(v); }
    HRESULT get_PixelsPerInch(LONG* v) override { return props_.pixelsPerInch.get(v); }
    HRESULT put_PixelsPerInch(LONG v) override { return props_.pixelsPerInch.put(v); }
    HRESULT get_PrintScale(LONG* v) override { return props_.printScale.get(v); }
    HRESULT put_PrintScale(LONG v) override { return props_.printScale.put(v); }
    HRESULT get_Scaled(VARIANT_BOOL* v) override { return props_.scaled.get(v); }
    HRESULT put_Scaled(VARIANT_BOOL v) override { return props_.scaled.put(v); }
    HRESULT get_Active(VARIANT_BOOL* v) override { return props_.getActive(currentForm(), v); }
    HRESULT get_DropTarget(VARIANT_BOOL* v) override {
        return props_.getDropTarget(currentForm(), v);
    }
    HRESULT put_DropTarget(VARIANT_BOOL v) override {
        return props_.putDropTarget(currentForm(), v);
    }
    HRESULT get_HelpFile(BSTR* v) override { return props_.getHelpFile(v); }
    HRESULT put_HelpFile(BSTR v) override { return props_.putHelpFile(v); }
    HRESULT get_DoubleBuffered(VARIANT_BOOL* v) override { return props_.doubleBuffered.get(v); }
    HRESULT put_DoubleBuffered(VARIANT_BOOL v) override { return props_.doubleBuffered.put(v); }
    HRESULT get_AlignDisabled(VARIANT_BOOL* v) override { return answer(v, false); }
    HRESULT get_VisibleDockClientCount(LONG* v) override { return answer(v, LONG{0}); }
    HRESULT get_Enabled(VARIANT_BOOL* v) override { return props_.getEnabled(currentForm(), v); }
    HRESULT put_Enabled(VARIANT_BOOL v) override { return props_.putEnabled(currentForm(), v); }

protected:
    StandardFormPropertiesImpl() : props_(Derived::standardPropertyDefaults()) {}

    StandardFormProperties props_;

private:
    TForm* currentForm() const { return static_cast<const Derived*>(this)->form(); }
};

// The dispatch identifiers an interface gives the standard properties.
struct StandardPropertyIds {
    DISPID visible, autoScroll, autoSize, axBorderStyle, borderWidth, caption, color, font,
        keyPreview, pixelsPerInch, printScale, scaled, active, dropTarget, helpFile, doubleBuffered,
        alignDisabled, visibleDockClientCount, enabled;
};

template <class I>
std::vector<MemberInfo> standardFormMembers(const StandardPropertyIds& id, VARTYPE fontType) {
    return {
        propertyGet(id.visible, "Visible", VT_BOOL, dispatchTo<&I::get_Visible>),
        propertyPut(id.visible, "Visible", VT_BOOL, dispatchTo<&I::put_Visible>),
        propertyGet(id.autoScroll, "AutoScroll", VT_BOOL, dispatchTo<&I::get_AutoScroll>),
        propertyPut(id.autoScroll, "AutoScroll", VT_BOOL, dispatchTo<&I::put_AutoScroll>),
        propertyGet(id.autoSize, "AutoSize", VT_BOOL, dispatchTo<&I::get_AutoSize>),
        propertyPut(id.autoSize, "AutoSize", VT_BOOL, dispatchTo<&I::put_AutoSize>),
        propertyGet(id.axBorderStyle, "AxBorderStyle", VT_I4, dispatchTo<&I::get_AxBorderStyle>),
        propertyPut(id.axBorderStyle, "AxBorderStyle", VT_I4, dispatchTo<&I::put_AxBorderStyle>),
        propertyGet(id.borderWidth, "BorderWidth", VT_I4, dispatchTo<&I::get_BorderWidth>),
        propertyPut(id.borderWidth, "BorderWidth", VT_I4, dispatchTo<&I::put_BorderWidth>),
        propertyGet(id.caption, "Caption", VT_BSTR, dispatchTo<&I::get_Caption>),
        propertyPut(id.caption, "Caption", VT_BSTR, dispatchTo<&I::put_Caption>),
        propertyGet(id.color, "Color", VT_I4, dispatchTo<&I::get_Color>),
        propertyPut(id.color, "Color", VT_I4, dispatchTo<&I::put_Color>),
        propertyGet(id.font, "Font", fontType, dispatchTo<&I::get_Font>),
        propertyPut(id.font, "Font", fontType, dispatchTo<&I::put_Font>),
        propertyGet(id.keyPreview, "KeyPreview", VT_BOOL, dispatchTo<&I::get_KeyPreview>),
        propertyPut(id.keyPreview, "KeyPreview", VT_BOOL, dispatchTo<&I::put_KeyPreview>),
        propertyGet(id.pixelsPerInch, "PixelsPerInch", VT_I4, dispatchTo<&I::get_PixelsPerInch>),
        propertyPut(id.pixelsPerInch, "PixelsPerInch", VT_I4, dispatchTo<&I::put_PixelsPerInch>),
        propertyGet(id.printScale, "PrintScale", VT_I4, dispatchTo<&I::get_PrintScale>),
        propertyPut(id.printScale, "PrintScale", VT_I4, dispatchTo<&I::put_PrintScale>),
        propertyGet(id.scaled, "Scaled", VT_BOOL, dispatchTo<&I::get_Scaled>),
        propertyPut(id.scaled, "Scaled", VT_BOOL, dispatchTo<&I::put_Scaled>),
        propertyGet(id.active, "Active", VT_BOOL, dispatchTo<&I::get_Active>),
        propertyGet(id.dropTarget, "DropTarget", VT_BOOL, dispatchTo<&I::get_DropTarget>),
        propertyPut(id.dropTarget, "DropTarget", VT_BOOL, dispatchTo<&I::put_DropTarget>),
        propertyGet(id.helpFile, "HelpFile", VT_BSTR, dispatchTo<&I::get_HelpFile>),
        propertyPut(id.helpFile, "HelpFile", VT_BSTR, dispatchTo<&I::put_HelpFile>),
        propertyGet(id.doubleBuffered, "DoubleBuffered", VT_BOOL,
                    dispatchTo<&I::get_DoubleBuffered>),
        propertyPut(id.doubleBuffered, "DoubleBuffered", VT_BOOL,
                    dispatchTo<&I::put_DoubleBuffered>),
        propertyGet(id.alignDisabled, "AlignDisabled", VT_BOOL, dispatchTo<&I::get_AlignDisabled>),
        propertyGet(id.visibleDockClientCount, "VisibleDockClientCount", VT_I4,
                    dispatchTo<&I::get_VisibleDockClientCount>),
        propertyGet(id.enabled, "Enabled", VT_BOOL, dispatchTo<&I::get_Enabled>),
        propertyPut(id.enabled, "Enabled", VT_BOOL, dispatchTo<&I::put_Enabled>),
    };
}

}  // namespace nvr::forms
