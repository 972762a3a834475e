#include "platform/forms/form.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QResizeEvent>

namespace nvr::forms {

TForm::TForm(QWidget* parent) : QWidget(parent), TControl(this) {}

TForm::~TForm() {
    if (loop_) loop_->exit(mrCancel);
}

std::string TForm::Caption() const { return windowTitle().toStdString(); }
void TForm::SetCaption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
}

void TForm::post(std::function<void()> fn) {
    // A queued call to a context object runs on that object's thread and is dropped with it.
    QMetaObject::invokeMethod(
        this, [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
}

void TForm::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    post([this, msg, wParam, lParam] { fire(OnMessage, msg, wParam, lParam); });
}

int TForm::ShowModal() {
    if (loop_) return mrNone;  // already modal
    modalResult_ = mrNone;
    setWindowModality(Qt::ApplicationModal);
    show();
    QEventLoop loop;
    loop_ = &loop;
    QPointer<TForm> alive(this);
    // A result set before the loop starts (in a show handler) ends it at once.
    if (modalResult_ == mrNone) loop.exec(QEventLoop::DialogExec);
    if (!alive) return mrCancel;  // destroyed while modal
    loop_ = nullptr;
    hide();
    setWindowModality(Qt::NonModal);
    return modalResult_;
}

void TForm::SetModalResult(int result) {
    modalResult_ = result;
    if (result != mrNone && loop_) loop_->exit(result);
}

void TForm::closeEvent(QCloseEvent* event) {
    if (loop_ && modalResult_ == mrNone) SetModalResult(mrCancel);
    QWidget::closeEvent(event);
}

void TForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    noteResize();
}

void TForm::resized() { fire(OnResize, this); }

}  // namespace nvr::forms
