// SingleInstance: keeps the player to one running instance per user. The running instance
// listens on a local socket in a folder that only its user can create things in; a new start
// connects to it, asks it to close its main window, waits until it has gone, and then listens in
// its place. A listener of another user (its peer credentials say so) is never asked anything
// nor waited for: its socket is taken over, and its requests are ignored.
//
// Contract: window thread only. acquire() blocks for at most `wait` while the running instance
// closes; closeRequested is called on the window thread when a later start asks this one to go.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <QLocalServer>
#include <QString>
#include <chrono>
#include <functional>

namespace nvr::clip {

class SingleInstance {
public:
    // The folder of the socket: $XDG_RUNTIME_DIR when it is a private folder of the user's (a
    // folder, not a link, owned by the user, no access for group or others); else
    // "clipviewer-<uid>" in the temporary folder, made 0700 when missing and used only when it is
    // such a private folder; when something else holds that name (another user's folder, a link,
    // a folder others may enter), the first of "clipviewer-<uid>-1" ... "-15" that is free or
    // private. "" when there is none.
    static QString privateFolder();
    // "clipviewer.socket" in privateFolder(); "" when there is no private folder.
    static QString defaultName();

    // trustedUser: the user whose listener may be asked to close (this process's user; tests
    // name another to stand in for a stranger).
    explicit SingleInstance(QString name = defaultName(), uid_t trustedUser = ::getuid());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Closes a running instance and starts listening; false when the socket cannot be made (no
    // private folder, say).
    bool acquire(std::chrono::milliseconds wait = std::chrono::seconds(10));
    void setCloseRequested(std::function<void()> handler) { closeRequested_ = std::move(handler); }

private:
    void onConnection();

    QString name_;
    uid_t trustedUser_;
    QLocalServer server_;
    std::function<void()> closeRequested_;
};

}  // namespace nvr::clip
