// A form: the top widget of a form's tree, with the form library's caption, `Tag`, modal run and
// message posting.
//
// Contract:
// - Everything but post() and PostMessage() is for the GUI thread.
// - post() and PostMessage() may be called from any thread and never wait: the call or message
//   is handled on the GUI thread, in the order posted, while the form lives (also while a modal
//   dialog runs); a form destroyed first drops what is still queued.
// - ShowModal() shows the form as a modal window and returns its ModalResult once code sets one
//   (mrOk 1, mrCancel 2, ...); closing the window gives mrCancel. Posted calls and messages, timers
//   and repaints keep being delivered while it runs.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "platform/base/win_types.h"
#include "platform/forms/control.h"
#include "platform/forms/events.h"

class QEventLoop;

namespace nvr::forms {

enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
};

using TMessageEvent = std::function<void(UINT msg, WPARAM wParam, LPARAM lParam)>;

class TForm : public QWidget, public TControl, public TObject {
public:
    explicit TForm(QWidget* parent = nullptr);
    ~TForm() override;

    std::string Caption() const;
    void SetCaption(const std::string& caption);

    // Any thread: runs fn on the GUI thread.
    void post(std::function<void()> fn);
    // Any thread: hands the message to OnMessage on the GUI thread.
    void PostMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    TMessageEvent OnMessage;

    int ShowModal();
    int ModalResult() const { return modalResult_; }
    // A non-zero result ends a running ShowModal.
    void SetModalResult(int result);

    TNotifyEvent OnResize;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void resized() override;

private:
    int modalResult_ = mrNone;
    QEventLoop* loop_ = nullptr;  // the running ShowModal's loop, on its stack
};

}  // namespace nvr::forms
