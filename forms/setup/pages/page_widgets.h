// Small makers of the pages' controls: each named (the name is the component name the
// translation tables and the tests use), placed and parented in one call.
//
// Contract: GUI thread.
#pragma once

#include <QRect>
#include <QStringList>

class QComboBox;
class QGroupBox;
class QLabel;
class QWidget;

namespace configdesk {

QGroupBox* MakeGroup(QWidget* parent, const char* name, const char* caption, QRect at);
QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption, QRect at);
QComboBox* MakeList(QWidget* parent, const char* name, const QStringList& items, QRect at);

}  // namespace configdesk
