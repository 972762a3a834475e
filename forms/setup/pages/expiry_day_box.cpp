/*
 * Creates the expiry-day edit box and its arrows-only spin button, and keeps both showing one day
 * value in 1..365. The two connections run in opposite directions. A button step rewrites the
 * text, and an edit of the text moves the button with its signals blocked, so neither change loops
 * back into the other.
 */
#include "forms/setup/pages/expiry_day_box.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <algorithm>

#include "forms/setup/input_filters.h"
#include "forms/setup/pages/page_values.h"

namespace configdesk {

namespace {

constexpr int kFirstDay = 1;
constexpr int kLastDay = 365;
constexpr int kBoxWidth = 40;
constexpr int kButtonWidth = 18;
constexpr int kHeight = 21;

}  // namespace

ExpiryDayBox MakeExpiryDayBox(QWidget* parent, int x, int y) {
    ExpiryDayBox box;
    box.EDIT_day = new QLineEdit(parent);
    box.EDIT_day->setObjectName("EDIT_day");
    box.EDIT_day->setGeometry(x, y, kBoxWidth, kHeight);
    bindFilter(box.EDIT_day, InputFilter::OnCheckTypeE);
    box.EDIT_day->setText(QString::number(kFirstDay));

    box.UPDOWN_day = new QSpinBox(parent);
    box.UPDOWN_day->setObjectName("UPDOWN_day");
    box.UPDOWN_day->setRange(kFirstDay, kLastDay);
    box.UPDOWN_day->setWrapping(false);
    box.UPDOWN_day->setValue(kFirstDay);
    box.UPDOWN_day->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    // The button is arrows only: the number is typed into EDIT_day.
    box.UPDOWN_day->setFocusPolicy(Qt::NoFocus);
    box.UPDOWN_day->setGeometry(x + kBoxWidth, y, kButtonWidth, kHeight);

    QLineEdit* edit = box.EDIT_day;
    QSpinBox* spin = box.UPDOWN_day;
    QObject::connect(spin, &QSpinBox::valueChanged, edit, [edit](int position) {
        // Rewrites only when the text's number differs, so a step that already matches the typed
        // text leaves that text as it is.
        if (LeadingInt(edit->text().toStdString()) != position)
            edit->setText(QString::number(position));
    });
    QObject::connect(edit, &QLineEdit::textChanged, spin, [spin](const QString& text) {
        // Blocking keeps this setValue from firing valueChanged, which would otherwise overwrite
        // the text being typed: typing "400" would be replaced at once by "365".
        const QSignalBlocker quiet(spin);
        spin->setValue(std::clamp(LeadingInt(text.toStdString()), kFirstDay, kLastDay));
    });
    return box;
}

void SetExpiryDay(const ExpiryDayBox& box, int day) {
    // Clamped so that the text and the button show the same value; a stored 0 shows 1.
    const int position = std::clamp(day, kFirstDay, kLastDay);
    box.UPDOWN_day->setValue(position);
    box.EDIT_day->setText(QString::number(position));
}

void ShowExpiryDay(const ExpiryDayBox& box, bool shown) {
    box.EDIT_day->setVisible(shown);
    box.UPDOWN_day->setVisible(shown);
}

}  // namespace configdesk
