#include "forms/setup/pages/page_widgets.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>

namespace configdesk {

QGroupBox* MakeGroup(QWidget* parent, const char* name, const char* caption, QRect at) {
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(name);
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

}  // namespace configdesk
