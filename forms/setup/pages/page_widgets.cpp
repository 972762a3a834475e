/*
 * Creates the pages' standard controls in one call each: the widget is made with its parent (which
 * owns it under Qt's parent rule), given its component name as object name, and placed at the
 * given rectangle. MakeEdit also limits the length by the name and attaches the input filter, so
 * that a page's edits follow the shared filtering rules.
 */
#include "forms/setup/pages/page_widgets.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/forms/std_controls.h"

namespace configdesk {

QGroupBox* MakeGroup(QWidget* parent, const char* name, const char* caption, QRect at) {
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(name);
    // The caption text is given as is; translation finds the widget later through the object name
    // set above.
    box->setGeometry(at);
    return box;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption, QRect at) {
    auto* text = new QLabel(caption, parent);
    text->setObjectName(name);
    text->setGeometry(at);
    return text;
}

QComboBox* MakeList(QWidget* parent, const char* name, const QStringList& items, QRect at) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->addItems(items);
    box->setGeometry(at);
    return box;
}

nvr::forms::TCheckBox* MakeCheckBox(QWidget* parent, const char* name, const char* caption,
                                    QRect at) {
    auto* box = new nvr::forms::TCheckBox(parent);
    box->setObjectName(name);
    box->setText(caption);
    box->setGeometry(at);
    return box;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, QRect at) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(at);
    return button;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, InputFilter filter, QRect at) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    // The maximum length depends on the component name, so the name must be set before
    // FilterMaxLength is called.
    box->setMaxLength(FilterMaxLength(name));
    box->setGeometry(at);
    // The filter is attached after the length limit is set; bindFilter decides how typed input is
    // checked.
    bindFilter(box, filter);
    return box;
}

}  // namespace configdesk
