#include "player/clipviewer/single_instance.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QThread>

namespace nvr::clip {

namespace {

constexpr char kCloseRequest[] = "close\n";
constexpr int kFolderAlternatives = 15;

// A folder (not a link) of this user's that nobody else may enter or write to.
bool isPrivateFolder(const QByteArray& path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

// The folder at path, made private when missing; false when something else holds the name.
bool takePrivateFolder(const QByteArray& path) {
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return false;
    return isPrivateFolder(path);
}

// The user at the other end of a connected local socket, if the system says.
bool peerIs(const QLocalSocket& socket, uid_t user) {
    ucred peer{};
    socklen_t length = sizeof peer;
    const auto fd = int(socket.socketDescriptor());
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
           length == sizeof peer && peer.uid == user;
}

}  // namespace

QString SingleInstance::privateFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime)) return QString::fromLocal8Bit(runtime);
    const QString base = QDir(QDir::tempPath()).filePath(QString("clipviewer-%1").arg(::getuid()));
    for (int n = 0; n <= kFolderAlternatives; ++n) {
        const QString folder = n == 0 ? base : QString("%1-%2").arg(base).arg(n);
        if (takePrivateFolder(QFile::encodeName(folder))) return folder;
    }
    return {};
}

QString SingleInstance::defaultName() {
    const QString folder = privateFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath("clipviewer.socket");
}

SingleInstance::SingleInstance(QString name, uid_t trustedUser)
    : name_(std::move(name)), trustedUser_(trustedUser) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(&server_, &QLocalServer::newConnection, [this] { onConnection(); });
}

SingleInstance::~SingleInstance() { server_.close(); }

bool SingleInstance::acquire(std::chrono::milliseconds wait) {
    if (name_.isEmpty()) return false;
    QElapsedTimer timer;
    timer.start();
    {
        QLocalSocket other;
        other.connectToServer(name_);
        if (other.waitForConnected(1000) && peerIs(other, trustedUser_)) {
            other.write(kCloseRequest);
            other.flush();
            other.waitForBytesWritten(1000);
            // The running instance answers by closing the connection once its window is gone.
            const int left = int(std::max<int64_t>(0, wait.count() - timer.elapsed()));
            other.waitForDisconnected(left);
        }
    }
    // A socket file without a listener (an instance that ended abruptly), or with a listener of
    // another user, is in the way.
    while (!server_.listen(name_)) {
        // Any other error (a name too long for a socket, a folder not writable) will not pass.
        if (server_.serverError() != QAbstractSocket::AddressInUseError) return false;
        if (timer.elapsed() >= wait.count()) return false;
        QLocalSocket probe;
        probe.connectToServer(name_);
        if (!probe.waitForConnected(200) || !peerIs(probe, trustedUser_)) {
            QLocalServer::removeServer(name_);
            continue;
        }
        QThread::msleep(50);
    }
    return true;
}

void SingleInstance::onConnection() {
    while (QLocalSocket* peer = server_.nextPendingConnection()) {
        QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        if (!peerIs(*peer, trustedUser_)) {
            peer->disconnectFromServer();  // only the user's own starts may close this one
            continue;
        }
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
