/*
 * Builds the popup entirely in code: a black borderless top-most window, and a grey panel inset 4
 * pixels that holds the icon, the bold product name and two labels, with English as the starting
 * language; each show repositions the window from HostRect.
 */
#include "forms/setup/popup_window.h"

#include <QApplication>
#include <QStyle>

namespace configdesk {

TFORM_Popupwindow::TFORM_Popupwindow(QWidget* owner)
    : TForm(owner), siLang1(this, TranslationTable::compiled("popupwindow")) {
    setObjectName("FORM_Popupwindow");
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    resize(357, 158);
    setAutoFillBackground(true);
    // The black window shows as a 4-pixel frame around the 349 x 150 panel, since 357 - 349 = 8
    // and 158 - 150 = 8.
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    auto* panel = new nvr::forms::TPanel(this);
    panel->SetBounds(4, 4, 349, 150);
    panel->setAutoFillBackground(true);
    QPalette raised = panel->palette();
    raised.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    panel->setPalette(raised);

    auto* icon = new nvr::forms::TLabel(panel);
    icon->SetBounds(12, 12, 32, 32);
    icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    ProductName = new nvr::forms::TLabel(panel);
    ProductName->setObjectName("ProductName");
    ProductName->SetBounds(56, 16, 280, 24);
    QFont bold("Arial");
    bold.setBold(true);
    bold.setPointSize(14);
    ProductName->setFont(bold);
    ProductName->SetCaption("Vovuradadiv");
    LABEL_Wait = new nvr::forms::TLabel(panel);
    LABEL_Wait->setObjectName("LABEL_Wait");
    LABEL_Wait->SetBounds(56, 60, 280, 20);
    LABEL_Wait->SetCaption("Please Wait..");
    LABEL_Message = new nvr::forms::TLabel(panel);
    LABEL_Message->setObjectName("LABEL_Message");
    LABEL_Message->SetBounds(0, 118, 349, 24);
    LABEL_Message->setAlignment(Qt::AlignCenter);
    siLang1.SetActiveLanguage(languageNumber(Language::English));
}

void TFORM_Popupwindow::showEvent(QShowEvent* event) {
    TForm::showEvent(event);
    FormShow();
}

void TFORM_Popupwindow::FormShow() {
    // Runs on every show and uses only HostRect's top-left corner: with HostRect at (10, 20), the
    // 357 x 158 window moves to (10 + 400 - 178, 20 + 300 - 79) = (232, 241).
    move(HostRect.left() + 400 - width() / 2, HostRect.top() + 300 - height() / 2);
}

}  // namespace configdesk
