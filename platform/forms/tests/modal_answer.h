// Test helper: answers the first modal dialog of type W that opens, from the loop the dialog
// runs. answer(W*) runs once, when ready() holds; after the hang guard any open modal dialog is
// rejected so that a test fails instead of hanging.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTimer>
#include <functional>

namespace nvr::forms::testing {

template <class W>
class ModalAnswer {
public:
    explicit ModalAnswer(std::function<void(W*)> answer, std::function<bool()> ready = {})
        : answer_(std::move(answer)), ready_(std::move(ready)), guard_(20000) {
        QObject::connect(&poll_, &QTimer::timeout, [this] { tick(); });
        poll_.start(5);
    }
    bool answered() const { return answered_; }

private:
    void tick() {
        QWidget* modal = QApplication::activeModalWidget();
        if (guard_.hasExpired()) {
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
            return;
        }
        auto* widget = qobject_cast<W*>(modal);
        if (!widget || answered_ || (ready_ && !ready_())) return;
        answered_ = true;
        answer_(widget);
    }

    std::function<void(W*)> answer_;
    std::function<bool()> ready_;
    QDeadlineTimer guard_;
    QTimer poll_;
    bool answered_ = false;
};

}  // namespace nvr::forms::testing
