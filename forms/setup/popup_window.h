// TFORM_Popupwindow: the setup form's progress popup, a borderless black window that stays on
// top (357 x 158 client pixels) with the program icon, the product name, "Please Wait.." and the
// message line LABEL_Message along its bottom edge. Shown, it centres itself on the middle of an
// 800 x 600 area at the top-left corner of HostRect (the setup form's rectangle).
//
// Contract: GUI thread; the setup form owns it.
#pragma once

#include <QRect>

#include "forms/setup/translation_component.h"
#include "platform/forms/form.h"
#include "platform/forms/std_controls.h"

namespace configdesk {

class TFORM_Popupwindow : public nvr::forms::TForm {
public:
    explicit TFORM_Popupwindow(QWidget* owner);

    QRect HostRect;
    nvr::forms::TLabel* LABEL_Message;
    nvr::forms::TLabel* ProductName;
    nvr::forms::TLabel* LABEL_Wait;
    TranslationComponent siLang1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
};

}  // namespace configdesk
