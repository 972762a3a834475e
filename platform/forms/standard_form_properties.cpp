/*
 * Keeps a form control's standard properties and passes them to its form when one exists. Texts
 * are copied in or out under the object's mutex by text and setText, and each copy is used only
 * after the lock is released; flags and the colour are atomics. Each setter stores the value first
 * and then gives it to the form when one is passed, so a form created later receives it through
 * apply.
 */
#include "platform/forms/standard_form_properties.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <utility>

#include "platform/com/bstr.h"
#include "platform/forms/control_properties.h"

namespace nvr::forms {
namespace {

HRESULT answerText(BSTR* out, const std::string& text) {
    // A null out-parameter is refused before the text is converted.
    if (!out) return E_POINTER;
    *out = bstrFromUtf8(text);
    return S_OK;
}

}  // namespace

StandardFormProperties::StandardFormProperties(Defaults defaults)
    : keyPreview(defaults.keyPreview),
      doubleBuffered(defaults.doubleBuffered),
      caption_(std::move(defaults.caption)) {}

void StandardFormProperties::apply(TForm& form) const {
    // Both texts are copied before the form is called, so no lock is held while its handlers run.
    const std::string caption = text(caption_);
    const std::string font = text(font_);
    if (!caption.empty()) form.SetCaption(caption);
    QFont parsed;
    // A font text that does not parse leaves the form's font unchanged.
    if (!font.empty() && parsed.fromString(QString::fromStdString(font))) form.setFont(parsed);
    applyColor(form);
    form.setEnabled(enabled_);
    form.setAcceptDrops(dropTarget_);
    // Visible only hides: a true value leaves the form's visibility as it is.
    if (!visible_) form.setVisible(false);
}

void StandardFormProperties::applyColor(TForm& form) const {
    const LONG bgr = color_;
    if (bgr < 0) return;  // a system colour: the form keeps its own
    QPalette palette = form.palette();
    // The value is 0x00BBGGRR: for 0x00336699 red is 0x99, green 0x66 and blue 0x33.
    palette.setColor(QPalette::Window, QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF));
    form.setPalette(palette);
}

std::string StandardFormProperties::text(const std::string& field) const {
    std::lock_guard lock(mutex_);
    return field;
}

void StandardFormProperties::setText(std::string& field, std::string value) {
    std::lock_guard lock(mutex_);
    field = std::move(value);
}

HRESULT StandardFormProperties::getVisible(const TForm* form, VARIANT_BOOL* out) const {
    // With a form its actual visibility is answered, which can differ from the kept value once the
    // form was shown or hidden directly.
    return answer(out, form ? form->isVisible() : visible_.load());
}

HRESULT StandardFormProperties::putVisible(TForm* form, VARIANT_BOOL value) {
    visible_ = value != VARIANT_FALSE;
    if (form) form->setVisible(value != VARIANT_FALSE);
    return S_OK;
}

HRESULT StandardFormProperties::getCaption(const TForm* form, BSTR* out) const {
    return answerText(out, form ? form->Caption() : text(caption_));
}

HRESULT StandardFormProperties::putCaption(TForm* form, BSTR value) {
    const std::string caption = bstrToUtf8(value);
    setText(caption_, caption);
    if (form) form->SetCaption(caption);
    return S_OK;
}

HRESULT StandardFormProperties::getColor(LONG* out) const { return answer(out, color_.load()); }

HRESULT StandardFormProperties::putColor(TForm* form, LONG value) {
    color_ = value;
    if (form) applyColor(*form);
    return S_OK;
}

HRESULT StandardFormProperties::getFont(const TForm* form, BSTR* out) const {
    return answerText(out, form ? form->font().toString().toStdString() : text(font_));
}

HRESULT StandardFormProperties::putFont(TForm* form, BSTR value) {
    QFont font;
    // An unparsable description is refused and changes nothing; a parsed one is kept as the text
    // QFont::toString gives, so a read without a form returns that text.
    if (!font.fromString(QString::fromStdString(bstrToUtf8(value)))) return E_INVALIDARG;
    setText(font_, font.toString().toStdString());
    if (form) form->setFont(font);
    return S_OK;
}

HRESULT StandardFormProperties::getActive(const TForm* form, VARIANT_BOOL* out) const {
    // Without a form nothing is active, so the answer is false.
    return answer(out, form && form->isActiveWindow());
}

HRESULT StandardFormProperties::getDropTarget(const TForm* form, VARIANT_BOOL* out) const {
    return answer(out, form ? form->acceptDrops() : dropTarget_.load());
}

HRESULT StandardFormProperties::putDropTarget(TForm* form, VARIANT_BOOL value) {
    dropTarget_ = value != 0;
    if (form) form->setAcceptDrops(value != 0);
    return S_OK;
}

HRESULT StandardFormProperties::getHelpFile(BSTR* out) const {
    return answerText(out, text(helpFile_));
}

HRESULT StandardFormProperties::putHelpFile(BSTR value) {
    setText(helpFile_, bstrToUtf8(value));
    return S_OK;
}

HRESULT StandardFormProperties::getEnabled(const TForm* form, VARIANT_BOOL* out) const {
    return answer(out, form ? form->isEnabled() : enabled_.load());
}

HRESULT StandardFormProperties::putEnabled(TForm* form, VARIANT_BOOL value) {
    enabled_ = value != VARIANT_FALSE;
    if (form) form->setEnabled(value != VARIANT_FALSE);
    return S_OK;
}

}  // namespace nvr::forms
