#include "player/clipviewer/single_instance.h"

#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>

namespace nvr::clip {

namespace {

constexpr char kCloseRequest[] = "close\n";

}  // namespace

QString SingleInstance::defaultName() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return QDir(QString::fromLocal8Bit(runtime)).filePath("clipviewer.socket");
    return QDir(QDir::tempPath()).filePath(QString("clipviewer-%1.socket").arg(::getuid()));
}

SingleInstance::SingleInstance(QString name) : name_(std::move(name)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(&server_, &QLocalServer::newConnection, [this] { onConnection(); });
}

SingleInstance::~SingleInstance() { server_.close(); }

bool SingleInstance::acquire(std::chrono::milliseconds wait) {
    QElapsedTimer timer;
    timer.start();
    {
        QLocalSocket other;
        other.connectToServer(name_);
        if (other.waitForConnected(1000)) {
            other.write(kCloseRequest);
            other.flush();
            other.waitForBytesWritten(1000);
            // The running instance answers by closing the connection once its window is gone.
            const int left = int(std::max<int64_t>(0, wait.count() - timer.elapsed()));
            other.waitForDisconnected(left);
        }
    }
    // A socket file without a listener (an instance that ended abruptly) is in the way.
    while (!server_.listen(name_)) {
        // Any other error (a name too long for a socket, a folder not writable) will not pass.
        if (server_.serverError() != QAbstractSocket::AddressInUseError) return false;
        QLocalSocket probe;
        probe.connectToServer(name_);
        if (!probe.waitForConnected(200)) {
            QLocalServer::removeServer(name_);
            continue;
        }
        if (timer.elapsed() >= wait.count()) return false;
        QThread::msleep(50);
    }
    return true;
}

void SingleInstance::onConnection() {
    while (QLocalSocket* peer = server_.nextPendingConnection()) {
        QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        QObject::connect(peer, &QLocalSocket::readyRead, [this, peer] {
            if (!peer->readAll().contains("close")) return;
            // Stop listening first, so that the new instance can take the name.
            server_.close();
            if (closeRequested_) closeRequested_();
            peer->disconnectFromServer();
        });
    }
}

}  // namespace nvr::clip
