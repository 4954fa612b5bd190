/*
 * Keeps one running copy per folder, using a QLockFile and a QLocalServer at fixed names in that
 * folder. acquire tries the lock first. On failure it sends the running copy a show request, with
 * the token if there is one, or a quit request. It then runs a local event loop that polls the
 * lock every 50 ms until it gets the lock or the deadline passes. The holder listens on the socket
 * and turns each line into quitRequested or showRequested, with a token line setting the token for
 * that client's next show. release closes the server and unlocks.
 */
#include "app/instance/SingleInstance.h"

#include <unistd.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <memory>
#include <utility>

namespace corvaline::app {
namespace {

// Both the connect and the write in ask wait at most this long each.
constexpr int kAnswerWaitMs = 2000;
constexpr int kPollMs = 50;

const QByteArray kQuit = "quit\n";
const QString kLockName = QStringLiteral("com.tarvelo.Corvaline.lock");
const QByteArray kShow = "show\n";
// Comes before "show" with the launcher's token, so that a copy that knows no tokens still
// shows itself.
const QByteArray kToken = "token ";

}  // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), lock_(QDir(folder_).filePath(kLockName)) {
    // Only a lock whose process is gone is stale, never one merely old.
    lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
    release();
}

QString SingleInstance::runtimeFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) {
        return runtime;
    }
    // A fallback folder named by the user id, e.g. corvaline-1000 in the temporary folder, is
    // created and then limited to its owner.
    const QString own = QDir::temp().filePath(QStringLiteral("corvaline-%1").arg(getuid()));
    QDir().mkpath(own);
    QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return own;
}

QString SingleInstance::lockPath() const {
    return QDir(folder_).filePath(kLockName);
}

QString SingleInstance::socketPath() const {
    return QDir(folder_).filePath(QStringLiteral("com.tarvelo.Corvaline.socket"));
}

SingleInstance::Outcome SingleInstance::acquire(bool show, std::chrono::milliseconds wait,
                                                const desktop::ActivationToken& token) {
    if (lock_.tryLock(0)) {
        listen();
        return Outcome::Acquired;
    }
    const QByteArray word = token.encoded();
    // With a token, "token <word>\n" comes before "show\n"; with none, only "show\n" is sent. A
    // completed write counts as shown, and no reply is awaited.
    if (show && ask((word.isEmpty() ? QByteArray() : kToken + word + '\n') + kShow)) {
        return Outcome::Shown;
    }
    // A show request that could not be sent falls through to asking the running copy to quit.
    ask(kQuit);
    // Events keep flowing while waiting, so a copy in this very process could answer too.
    const QDeadlineTimer deadline(wait);
    QEventLoop loop;
    QTimer poll;
    // Each tick tries the lock, and the loop ends on success or once the deadline has passed.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (lock_.tryLock(0) || deadline.hasExpired()) {
            loop.quit();
        }
    });
    poll.start(kPollMs);
    loop.exec();
    // Still unlocked here means the deadline passed before the old copy let go.
    if (!lock_.isLocked()) {
        return Outcome::OldCopyStayed;
    }
    listen();
    return Outcome::Acquired;
}

void SingleInstance::release() {
    if (server_) {
        server_->close();
        server_->deleteLater();  // a request being read may still be on the stack
        server_ = nullptr;
    }
    if (lock_.isLocked()) {
        lock_.unlock();
    }
}

bool SingleInstance::ask(const QByteArray& request) {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(kAnswerWaitMs)) {
        return false;
    }
    socket.write(request);
    const bool written = socket.waitForBytesWritten(kAnswerWaitMs);
    socket.disconnectFromServer();
    return written;
}

void SingleInstance::listen() {
    // A socket file left by a killed copy is ours to replace: we hold the lock.
    QLocalServer::removeServer(socketPath());
    server_ = new QLocalServer(this);
    // UserAccessOption limits the socket to the same user.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->listen(socketPath());
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (auto* client = server_->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            // Each connection gets its own token, shared by its readyRead handler across calls.
            auto token = std::make_shared<desktop::ActivationToken>();
            connect(client, &QLocalSocket::readyRead, this, [this, client, token] {
                // Only complete lines are read; a partial line waits for the next readyRead.
                while (client->canReadLine()) {
                    const QByteArray line = client->readLine();
                    if (line == kQuit) {
                        emit quitRequested();
                    } else if (line.startsWith(kToken)) {
                        *token =
                            desktop::ActivationToken::decoded(line.mid(kToken.size()).trimmed());
                    } else if (line == kShow) {
                        // std::exchange hands the token to the signal and clears it, so a later
                        // show on this connection without its own token line carries none.
                        emit showRequested(std::exchange(*token, {}));
                    }
                }
            });
        }
    });
}

}  // namespace corvaline::app
