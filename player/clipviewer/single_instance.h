// SingleInstance: keeps the player to one running instance per user. The running instance
// listens on a local socket that only its user can reach; a new start connects to it, asks it to
// close its main window, waits until it has gone, and then listens in its place.
//
// Contract: window thread only. acquire() blocks for at most `wait` while the running instance
// closes; closeRequested is called on the window thread when a later start asks this one to go.
#pragma once

#include <QLocalServer>
#include <QString>
#include <chrono>
#include <functional>

namespace nvr::clip {

class SingleInstance {
public:
    // The socket: "clipviewer.socket" in $XDG_RUNTIME_DIR (a folder of the user's own), else
    // "clipviewer-<uid>.socket" in the temporary folder.
    static QString defaultName();

    explicit SingleInstance(QString name = defaultName());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Closes a running instance and starts listening; false when the socket cannot be made.
    bool acquire(std::chrono::milliseconds wait = std::chrono::seconds(10));
    void setCloseRequested(std::function<void()> handler) { closeRequested_ = std::move(handler); }

private:
    void onConnection();

    QString name_;
    QLocalServer server_;
    std::function<void()> closeRequested_;
};

}  // namespace nvr::clip
