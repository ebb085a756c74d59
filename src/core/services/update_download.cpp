/*
 * Downloads over HTTP, either into memory with a size cap or into a file with a running SHA-256.
 * Both ways send the request through one method that checks the address and each redirect, then
 * wait for the reply to finish while a chunk handler takes the bytes as they arrive. Failures
 * reach the caller as exceptions. The latest reply is remembered so that an abort from outside can
 * end the wait.
 */
#include "services/update_download.h"

#include "errors/tavlem_error.h"

#include <QCoroSignal>
#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>

using namespace Qt::Literals::StringLiterals;

namespace {
// Gives 0 when no HTTP answer arrived, because the attribute is then missing.
int statusOf(QNetworkReply* reply) { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }
bool successful(int status) { return status >= 200 && status <= 299; }

// Owns a reply for one awaiting call: its chunk handler (which reaches the
// call's locals) is cut before the reply goes, and its manager stays while
// the call runs, even when the download object is deleted meanwhile.
struct ReplyScope {
    std::shared_ptr<QNetworkAccessManager> network;
    QNetworkReply* reply;
    QMetaObject::Connection chunks;
    // The handler is cut first; the shared manager is released only after this body, when the
    // members are destroyed.
    ~ReplyScope() {
        QObject::disconnect(chunks);
        reply->deleteLater();
    }
};
} // namespace

// The manager goes from the event loop: its last holder may be the call
// resumed by its reply's own signal.
UpdateDownload::UpdateDownload(QObject* parent)
    : QObject(parent),
      m_network(new QNetworkAccessManager, [](QNetworkAccessManager* manager) { manager->deleteLater(); }) {}

UpdateDownload::~UpdateDownload() { abort(); }

bool UpdateDownload::isAllowedUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https"_s) return true;
    if (scheme != u"http"_s) return false;
    const QString host = url.host().toLower();
    return host == u"localhost"_s || QHostAddress(host).isLoopback();
}

QNetworkReply* UpdateDownload::get(const QUrl& url) {
    if (!isAllowedUrl(url)) throw TavlemError(u"Update link refused"_s);
    QNetworkRequest request(url);
    // Asks for the bytes uncompressed, so the received count, the content length and the digest
    // all describe the same file.
    request.setRawHeader("accept-encoding", "identity");
    // This limits each stretch without transferred bytes, not the total time, so a slow but steady
    // download is not cut off.
    request.setTransferTimeout(kConnectTimeoutMs);
    // Under this policy a redirect waits until redirectAllowed is emitted, which the handler below
    // does only for an accepted address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        if (isAllowedUrl(target))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    m_reply = reply;
    return reply;
}

void UpdateDownload::throwIfFailed(QNetworkReply* reply) {
    const int status = statusOf(reply);
    // The status goes first because Qt also sets an error for HTTP failures: a 404 is reported as
    // status 404, while a refused connection has status 0 and falls through to the network error.
    if (status != 0 && !successful(status)) throw TavlemError(u"Download failed with status %1"_s.arg(status));
    if (reply->error() != QNetworkReply::NoError)
        throw TavlemError(u"Download failed with network error %1"_s.arg(int(reply->error())));
}

QCoro::Task<QByteArray> UpdateDownload::fetch(QUrl url, qint64 maxBytes) {
    QNetworkReply* reply = get(url);
    ReplyScope scope{m_network, reply, {}};
    QByteArray body;
    bool tooLarge = false;
    scope.chunks = connect(reply, &QNetworkReply::readyRead, reply, [reply, &body, &tooLarge, maxBytes] {
        body += reply->readAll();
        // A body of exactly maxBytes still passes. The flag is set before the abort and keeps a
        // later chunk from aborting twice.
        if (body.size() > maxBytes && !tooLarge) {
            tooLarge = true;
            reply->abort();
        }
    });
    // A reply that is already finished will not emit the signal again, and awaiting it would never
    // end.
    if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
    // Must come before throwIfFailed, which would report the abort above as a plain network error.
    if (tooLarge) throw TavlemError(u"Update signature file too large"_s);
    throwIfFailed(reply);
    body += reply->readAll();
    co_return body;
}

QCoro::Task<UpdateDownload::Result> UpdateDownload::toFile(QUrl url, QString path, Progress progress) {
    QFile sink(path);
    // The file is opened before the request, so an unwritable path costs no network traffic.
    if (!sink.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw TavlemError(u"Cannot write the update file"_s);
    QNetworkReply* reply = get(url);
    ReplyScope scope{m_network, reply, {}};
    Result result;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    bool writeFailed = false;
    // Only a successful answer's body is kept.
    auto drain = [&] {
        // An aborted reply is closed and cannot be read, and the text of an error page must not
        // end up in the file.
        if (!reply->isOpen() || !successful(statusOf(reply))) return;
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty()) return;
        if (sink.write(chunk) != chunk.size()) {
            writeFailed = true;
            reply->abort();
            return;
        }
        // Hashing follows a complete write, so the digest and the count cover just the bytes
        // handed to the file.
        hash.addData(chunk);
        result.received += chunk.size();
        result.contentLength = std::max<qint64>(0, reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
        if (progress) progress(result.received, result.contentLength);
    };
    scope.chunks = connect(reply, &QNetworkReply::readyRead, reply, drain);
    if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
    // Picks up bytes that arrived after the last readyRead.
    drain();
    // A failed write aborted the reply, so it has to be reported before the network error that the
    // abort left.
    if (writeFailed) throw TavlemError(u"Cannot write the update file"_s);
    throwIfFailed(reply);
    // QFile buffers its writes, so a full disk may show up only here.
    if (!sink.flush()) throw TavlemError(u"Cannot write the update file"_s);
    sink.close();
    // Read again because an empty body never reaches the same line in the chunk handler.
    result.contentLength = std::max<qint64>(0, reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    result.sha256 = hash.result();
    co_return result;
}

// Aborting finishes the reply, which wakes the waiting call; without a live reply this does
// nothing.
void UpdateDownload::abort() {
    if (m_reply) m_reply->abort();
}
