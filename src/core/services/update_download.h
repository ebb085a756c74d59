#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkReply;

// The HTTP client of one update download: GETs over https, or plain http to
// this machine only (also for every redirect), streamed to a file while the
// bytes are hashed. Error texts never carry the URL (a signed link is a secret).
class UpdateDownload : public QObject {
    Q_OBJECT
public:
    static constexpr int kConnectTimeoutMs = 30000;

    struct Result {
        qint64 contentLength = 0; // 0 when the server gave none
        qint64 received = 0;
        QByteArray sha256;
    };
    // Called for every chunk written: bytes so far and the content length (0 = unknown).
    using Progress = std::function<void(qint64 received, qint64 contentLength)>;

    explicit UpdateDownload(QObject* parent = nullptr);
    // A running request is aborted: its awaiting call throws rather than waits forever.
    ~UpdateDownload() override;

    static bool isAllowedUrl(const QUrl& url);

    // A small body in memory; throws beyond `maxBytes`, on a status outside 2xx or a network error.
    QCoro::Task<QByteArray> fetch(QUrl url, qint64 maxBytes);
    // The body written to `path` (created or truncated), with the same failures.
    QCoro::Task<Result> toFile(QUrl url, QString path, Progress progress);
    // Force-closes the running request; the awaiting call then throws.
    void abort();

private:
    QNetworkReply* get(const QUrl& url);
    static void throwIfFailed(QNetworkReply* reply);

    // Shared with the running call: its reply, a child of the manager, may outlive this object.
    std::shared_ptr<QNetworkAccessManager> m_network;
    QPointer<QNetworkReply> m_reply;
};
