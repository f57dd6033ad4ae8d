/*
 * Performs one blocking GET or multipart POST through QNetworkAccessManager on the calling thread.
 * get() and post() each create a manager and a reply, then wait() runs a local QEventLoop until
 * the reply finishes, appending data on each readyRead. A 100 ms timer in the same loop aborts the
 * reply when the thread registry reports shutdown or shouldStop returns true. readyRead aborts it
 * once the data pass ArdoNSXmlParser::kMaxReplySize. The error of the Reply stays null when an
 * HTTP status came and any network error only reflects that status.
 */
#include "SynchronousExchange.h"

#include "ArdoNSXmlParser.h"
#include "MultipartBody.h"
#include "MultipartBodyDevice.h"
#include "platform/ThreadRegistry.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <memory>

namespace {
// How often the loop checks for a stop, so an abort follows a quit request within about 100 ms.
constexpr int kStopPollMs = 100;

// True when the application is shutting down or the caller's predicate says stop; an empty
// shouldStop counts as no.
bool quitting(const SynchronousExchange::ShouldStop &shouldStop)
{
    return ThreadRegistry::shared().isShuttingDown() || (shouldStop && shouldStop());
}

// Waits for the reply in a local loop, reading as it comes.
SynchronousExchange::Reply wait(QNetworkReply *reply, const SynchronousExchange::ShouldStop &shouldStop)
{
    SynchronousExchange::Reply out;
    QString abandoned;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Data are read as they arrive, so the size limit applies while receiving rather than after
    // the whole reply is buffered.
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        // After abort() the reply is closed, so later readyRead signals add nothing.
        if (!reply->isOpen())
            return;
        out.data.append(reply->readAll());
        // Testing abandoned makes the abort happen once and keeps a quit message set earlier.
        if (out.data.size() > ArdoNSXmlParser::kMaxReplySize && abandoned.isEmpty()) {
            abandoned = QStringLiteral("The reply is larger than the %1 bytes a service reply may have; it was abandoned")
                            .arg(ArdoNSXmlParser::kMaxReplySize);
            reply->abort();
        }
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (abandoned.isEmpty() && quitting(shouldStop)) {
            abandoned = QStringLiteral("The exchange was abandoned: the application is quitting");
            reply->abort();
        }
    });
    poll.start(kStopPollMs);
    // A reply that is already finished would leave exec() waiting for a finished() that was
    // emitted before the connection existed.
    if (!reply->isFinished())
        loop.exec();
    // Picks up bytes that came after the last readyRead; this is skipped after an abort, so an
    // abandoned reply is not read further.
    if (abandoned.isEmpty() && reply->isOpen())
        out.data.append(reply->readAll());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    out.httpStatus = status.isValid() ? status.toInt() : 0;
    out.headers = SynchronousExchange::headerFields(reply);
    const QNetworkReply::NetworkError failure = reply->error();
    // An abandon message comes first. Otherwise there is an error only when no status came or the
    // failure is not status-related, so a 404 reported as ContentNotFoundError (203) counts as an
    // answer.
    if (!abandoned.isEmpty())
        out.error = ArdoError::ardo(abandoned);
    else if (!status.isValid() || (failure != QNetworkReply::NoError && !SynchronousExchange::isHttpStatusError(failure)))
        out.error = ArdoError(ArdoError::kNetworkDomain, int(failure), reply->errorString());
    return out;
}
} // namespace

// Matches QNetworkReply's content errors (201–299) and server errors (401–499), plus
// ProtocolInvalidOperationError.
bool SynchronousExchange::isHttpStatusError(int networkError)
{
    return (networkError >= 201 && networkError <= 299) || (networkError >= 401 && networkError <= 499)
        || networkError == QNetworkReply::ProtocolInvalidOperationError;
}

QVariantMap SynchronousExchange::headerFields(const QNetworkReply *reply)
{
    QVariantMap headers;
    // Repeated names are joined with ", " in arrival order, e.g. two "Via" fields "a" and "b" give
    // "a, b". Names are decoded as Latin-1 and values as UTF-8.
    for (const auto &[name, value] : reply->rawHeaderPairs()) {
        const QString key = QString::fromLatin1(name);
        const QString text = QString::fromUtf8(value);
        headers[key] = headers.contains(key) ? headers.value(key).toString() + QStringLiteral(", ") + text : text;
    }
    return headers;
}

QString SynchronousExchange::Reply::summary() const
{
    // A non-null error decides the line even when a status also came.
    if (!error.isNull())
        return QStringLiteral("no reply (%1)").arg(error.localizedDescription());
    return QStringLiteral("HTTP %1, %2 bytes").arg(httpStatus).arg(data.size());
}

// The reply is declared after the manager, so it is destroyed first.
SynchronousExchange::Reply SynchronousExchange::get(const QNetworkRequest &request, const ShouldStop &shouldStop)
{
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    return wait(reply.get(), shouldStop);
}

SynchronousExchange::Reply SynchronousExchange::post(QNetworkRequest request, const MultipartBody &body,
                                                     const ShouldStop &shouldStop)
{
    // A body with a problem is refused before any network traffic.
    if (!body.problem().isEmpty()) {
        Reply refused;
        refused.error = ArdoError::ardo(QStringLiteral("Not sent: %1").arg(body.problem()));
        return refused;
    }
    QNetworkAccessManager manager;
    std::unique_ptr<MultipartBodyDevice> device(body.createDevice());
    // Content-Type and Content-Length come from the body. DoNotBufferUploadDataAttribute makes the
    // stack read the device while sending instead of buffering the whole body first.
    request.setHeader(QNetworkRequest::ContentTypeHeader, MultipartBody::contentTypeHeaderValue());
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    std::unique_ptr<QNetworkReply> reply(manager.post(request, device.get()));
    Reply out = wait(reply.get(), shouldStop);
    reply.reset(); // before the body it reads from
    return out;
}
