// Small makers of the pages' controls: each named (the name is the component name the
// translation tables and the tests use), placed and parented in one call.
//
// Contract: GUI thread.
#pragma once

#include <QRect>
#include <QStringList>

#include "forms/setup/input_filters.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace nvr::forms {
class TCheckBox;
}

namespace configdesk {

QGroupBox* MakeGroup(QWidget* parent, const char* name, const char* caption, QRect at);
QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption, QRect at);
QComboBox* MakeList(QWidget* parent, const char* name, const QStringList& items, QRect at);
nvr::forms::TCheckBox* MakeCheckBox(QWidget* parent, const char* name, const char* caption,
                                    QRect at);
QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, QRect at);
// An edit box bound to filter, as long as the box's name allows (FilterMaxLength).
QLineEdit* MakeEdit(QWidget* parent, const char* name, InputFilter filter, QRect at);

}  // namespace configdesk
