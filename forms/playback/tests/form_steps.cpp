#include "forms/playback/tests/form_steps.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <string>

namespace reeldesk::testing {

std::vector<int> frames(FormPage& form, int panes) {
    std::vector<int> n;
    for (int i = 0; i < panes; ++i) n.push_back(form.readInt("frames:" + std::to_string(i)));
    return n;
}

bool allAtLeast(const std::vector<int>& n, const std::vector<int>& base, int more) {
    for (std::size_t i = 0; i < n.size(); ++i)
        if (n[i] < base[i] + more) return false;
    return true;
}

void onDialog(const char* name, std::function<void(QWidget*)> act, const char* className) {
    auto* poll = new QTimer;
    poll->setInterval(20);
    const std::string wanted = name, cls = className;
    QObject::connect(poll, &QTimer::timeout, [poll, act, wanted, cls] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            const bool match =
                !cls.empty() ? w->inherits(cls.c_str()) : w->objectName().toStdString() == wanted;
            if (match && w->isVisible()) {
                poll->stop();
                poll->deleteLater();
                act(w);
                return;
            }
        }
    });
    poll->start();
}

void clickChild(QWidget* dialog, const char* name) {
    auto* b = dialog->findChild<QAbstractButton*>(name);
    ASSERT_NE(b, nullptr) << name;
    b->click();
}

void answerNextMessageBox(std::vector<std::string>* texts) {
    onDialog(
        "",
        [texts](QWidget* box) {
            auto* message = qobject_cast<QMessageBox*>(box);
            if (texts) texts->push_back(message ? message->text().toStdString() : std::string());
            if (auto* ok = box->findChild<QAbstractButton*>()) ok->click();
        },
        "QMessageBox");
}

void playCamerasOneAndTwo(FormPage& form) {
    ASSERT_EQ(form.click("date", "261213"), S_OK);
    ASSERT_TRUE(form.waitFor([&] { return form.read("hours") == "14:00"; })) << form.read("hours");
    while (form.readInt("split") != 4) ASSERT_EQ(form.click("split"), S_OK);
    ASSERT_EQ(form.click("cameras", "1,2"), S_OK);
    ASSERT_EQ(form.click("hour", "14"), S_OK);
    const auto start = frames(form, 2);
    ASSERT_TRUE(form.waitFor([&] { return allAtLeast(frames(form, 2), start, 10); }, 120000));
}

}  // namespace reeldesk::testing
