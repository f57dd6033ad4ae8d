/*
 * Runs one upload exchange at a time on the controller's thread: an upload-start notification's
 * item is composed into a request, sent as a GET or multipart POST through the access manager or
 * as a StreamedHttpPost on its own connection, and its reply is gathered up to
 * ArdoNSXmlParser::kMaxReplySize bytes. UploadReplyReader then reads the reply into
 * fResponseDictionary. Success, failure, overflow, cancel and most time-outs end in
 * finishExchange, which posts kUploadDone with that dictionary and the sent body's figures.
 * handleNotification_UploadDone then re-posts the outcome that UploadOutcome picks. fExchangeOpen
 * marks an exchange in flight, and fExchangeSerial lets late signals of an ended exchange be
 * recognised and dropped.
 */
#include "HttpController.h"

#include "ArdoNSXmlParser.h"
#include "HttpProgressDelegate.h"
#include "MultipartBodyDevice.h"
#include "PlainHttpWarning.h"
#include "StreamedHttpPost.h"
#include "SynchronousExchange.h"
#include "UploadItemInfoKeys.h"
#include "UploadNotificationNames.h"
#include "UploadOutcome.h"
#include "UploadReplyReader.h"
#include "UploadRequestComposer.h"
#include "config/Preferences.h"
#include "platform/Log.h"
#include "platform/LogMask.h"
#include "platform/PreferenceStore.h"

#include <QAuthenticator>
#include <QGuiApplication>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>

namespace Key = UploadItemInfoKeys;
namespace Names = UploadNotificationNames;

namespace {
// The class name passed to every Log::inside call here.
const char kClass[] = "HttpController";

// Launch flags for a relaunch: in front when we are the active
// application, otherwise hidden and without taking the focus.
constexpr int kLaunchFlagsActive = 1;
// Chosen by relaunchOrReportTimeOut when applicationIsActive() is false, and passed to the
// delegate under "LSLaunchFlags".
constexpr int kLaunchFlagsInBackground = 0x100300;

// The passwords an exchange carries, as the item and its fields hold them,
// so that no text about the exchange shows them.
QStringList secretsOf(const QVariantMap &params)
{
    // The item's own password comes first, added whether or not the item holds one.
    QStringList secrets{params.value(Key::kEdPasswd).toString()};
    const QVariantMap fields = params.value(Key::kKeys).toMap();
    // Only fields whose key LogMask::isSecretKey accepts are added; a list value is added in its
    // joined form, so ["a","b"] becomes "a,b".
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        if (LogMask::isSecretKey(it.key()))
            secrets << (it.value().typeId() == QMetaType::QVariantList || it.value().typeId() == QMetaType::QStringList
                            ? it.value().toStringList().join(QLatin1Char(','))
                            : it.value().toString());
    return secrets;
}

// A process without a QGuiApplication counts as inactive, so a relaunch would then use
// kLaunchFlagsInBackground.
bool applicationIsActive()
{
    // qobject_cast yields null when the instance is missing or only a QCoreApplication.
    const auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    return app && QGuiApplication::applicationState() == Qt::ApplicationActive;
}
} // namespace

// The observers are registered under this, so the destructor's single removeObserver(this) drops
// all four.
HttpController::HttpController(QObject *parent)
    : QObject(parent)
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(this, Names::kUploadStart, [this](const Notification &n) { handleNotification_UploadStart(n); });
    center.addObserver(this, Names::kUploadDone, [this](const Notification &n) { handleNotification_UploadDone(n); });
    // Success and failure outcomes are only logged here, by file name.
    center.addObserver(this, Names::kUploadSuccess, [](const Notification &n) {
        Log::inside(kClass, "handleNotification_UploadSuccess", n.userInfo.value(Key::kEdFileName).toString());
    });
    center.addObserver(this, Names::kUploadFail, [](const Notification &n) {
        Log::inside(kClass, "handleNotification_UploadFail", n.userInfo.value(Key::kEdFileName).toString());
    });
    // No credential is ever offered: the service's 401 reply then ends the
    // exchange like any other refusal.
    connect(&fManager, &QNetworkAccessManager::authenticationRequired, this, [](QNetworkReply *reply, QAuthenticator *) {
        Log::inside(kClass, "connection:didReceiveAuthenticationChallenge",
                    QStringLiteral("%1 asks for credentials; none are offered").arg(LogMask::url(reply->url())));
    });
}

// Observers go first, so no notification reaches a half-destroyed controller. closeReply ends any
// exchange without posting an outcome.
HttpController::~HttpController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    destroyUploadTimeOutTimer();
    closeReply();
}

void HttpController::handleNotification_UploadStart(const Notification &note)
{
    Log::inside(kClass, "handleNotification_UploadStart");
    // Every exchange runs on the controller's (main) thread, whoever posts.
    const QVariantMap info = note.userInfo;
    // The userInfo copy is captured by value. The queued call runs the exchange after this handler
    // and the posting code have returned, even when posted on this thread.
    QMetaObject::invokeMethod(this, [this, info] { doRunVeriDevuzareInThread(QVariant(info)); }, Qt::QueuedConnection);
}

void HttpController::handleNotification_UploadDone(const Notification &note)
{
    // A notification without a sender is accepted; only one sent by another object is ignored.
    if (note.sender && note.sender != this) {
        Log::inside(kClass, "handleNotification_UploadDone", QStringLiteral("NOT for US..."));
        return;
    }
    // The exchange has already let go of its connection when it posted; an
    // outcome posted for an item that was never sent must not touch the
    // exchange that may be in flight.
    const QLatin1String outcome = UploadOutcome::notificationFor(note.userInfo);
    Log::inside(kClass, "handleNotification_UploadDone", QStringLiteral("posting %1").arg(outcome));
    // Re-posted with this as sender under the outcome's name, carrying the same userInfo.
    NotificationCenter::defaultCenter().post(outcome, note.userInfo, this);
}

void HttpController::doRunVeriDevuzareWithInfo(const QVariantMap &item)
{
    const UploadRequestComposer::Composition composition = UploadRequestComposer::doRunVeriDevuzareWithInfo(item);
    // A composition without params still carries the item and the failure reason for the outcome.
    if (!composition.params) {
        postCompositionFailure(composition.item, composition.failure);
        return;
    }
    doRunCustomAppsWithInfoNew(*composition.params);
}

void HttpController::doRunVeriDevuzareInThread(const Notification &note)
{
    doRunVeriDevuzareInThread(QVariant(note.userInfo));
}

void HttpController::doRunVeriDevuzareInThread(const QVariant &info)
{
    // A payload that is no dictionary is only logged; no kUploadDone is posted for it.
    if (info.typeId() != QMetaType::QVariantMap) {
        Log::inside(kClass, "doRunVeriDevuzareInThread",
                    QStringLiteral("Unknown Class Type Found: [%1] with the info:\n%2")
                        .arg(QString::fromLatin1(info.typeName()), info.toString()));
        return;
    }
    doRunVeriDevuzareWithInfo(info.toMap());
}

// Posts kUploadDone directly rather than through finishExchange. That leaves fExchangeOpen, the
// serial and any exchange in flight untouched.
void HttpController::postCompositionFailure(const QVariantMap &item, const QString &reason)
{
    // The reason may quote the request's address, query and all; it is
    // logged and shown in the status line.
    const QString description = LogMask::text(reason, secretsOf(item));
    Log::inside(kClass, "postCompositionFailure", description);
    // The outcome carries the item's own fields plus kHttpError, so listeners can tell which item
    // failed.
    QVariantMap result = item;
    result[Key::kHttpError] = ArdoError::ardo(description).toVariant();
    NotificationCenter::defaultCenter().post(Names::kUploadDone, result, this);
}

bool HttpController::doRunCustomAppsWithInfoNew(const QVariantMap &params)
{
    Log::inside(kClass, "doRunCustomAppsWithInfoNew", LogMask::text(params.value(Key::kBaseUrl).toString()));
    if (fExchangeOpen) {
        // One upload at a time: the one in flight keeps its state, and this
        // one still gets its outcome.
        postCompositionFailure(params, QStringLiteral("Another upload is still in flight; [%1] was not sent")
                                           .arg(params.value(Key::kEdFileName).toString()));
        return false;
    }
    const bool isPost = params.value(Key::kDoPostFormMethod).toBool();
    // kDoPostFormMethod picks a multipart POST; otherwise the item is sent as a GET built from a
    // URL string.
    const UploadRequestBuilder::Result built = isPost ? UploadRequestBuilder::buildURLRequestPostForm(params)
                                                      : UploadRequestBuilder::buildURLRequestString(params);
    if (const auto *refusal = std::get_if<UploadRequestBuilder::Refusal>(&built)) {
        postCompositionFailure(params, QStringLiteral("No upload request could be built: %1").arg(refusal->reason));
        return false;
    }
    return sendAndProcessUrlRequestAsync(std::get<UploadRequestBuilder::UploadRequest>(built), params);
}

bool HttpController::sendAndProcessUrlRequestAsync(const UploadRequestBuilder::UploadRequest &request,
                                                   const QVariantMap &params)
{
    // Per-exchange state is reset before anything is sent. The new serial makes signals captured
    // under an older one ignorable: if exchange 3 ends, finishExchange bumps the serial to 4 and
    // the next send to 5, so a late readFailed tagged 3 is dropped.
    fReceivedData.clear();
    fResponseDictionary = params;
    fResponseSeen = false;
    fBodyFailure.clear();
    const quint64 serial = ++fExchangeSerial;

    QNetworkReply *reply = nullptr;
    fBodyDevice = nullptr;
    fExchangeClock.start();
    // StreamedHttpPost::suits decides from the URL and the body's size whether the POST goes
    // through the worker instead of the access manager.
    if (request.isPost && StreamedHttpPost::suits(request.request.url(), request.body.size()))
        return startStreamedPost(request, params, serial);
    if (request.isPost) {
        MultipartBodyDevice *device = request.body.createDevice();
        // With the upload ledger kept, the device digests each file, so addSentBody can report a
        // sha256 per file.
        device->setDigesting(Preferences::getKeepUploadLedger());
        fBodyDevice = device;
        reply = fManager.post(request.request, device);
        // The device is parented to the reply and goes with it. addSentBody still reads
        // fBodyDevice in finishExchange before closeReply deletes the reply.
        device->setParent(reply);
        // A file read failing inside the stack's body read is deferred by bodyReadFailed; the
        // serial check drops failures from an ended exchange.
        connect(device, &MultipartBodyDevice::readFailed, this, [this, serial](const QString &message) {
            if (serial == fExchangeSerial)
                bodyReadFailed(message);
        });
    } else {
        reply = fManager.get(request.request);
    }
    // No timer is started and fExchangeOpen stays false, so the failure is posted without ending
    // anything in flight.
    if (!reply) {
        postCompositionFailure(params, QStringLiteral("No connection could be made to [%1]")
                                           .arg(LogMask::url(request.request.url())));
        return false;
    }
    // The exchange counts as open only once a reply exists to end it.
    fNSURLConn = reply;
    fExchangeOpen = true;
    PlainHttpWarning::noteRequest(request.request.url(), secretsOf(params));
    Log::inside(kClass, "sendAndProcessUrlRequestAsync",
                QStringLiteral("%1 %2").arg(request.isPost ? QStringLiteral("POST") : QStringLiteral("GET"),
                                            LogMask::url(request.request.url())));
    // metaDataChanged gives the status and headers, readyRead the body chunks, and finished the
    // end; each handler checks fNSURLConn, so a closed reply's signals do nothing.
    connect(reply, &QNetworkReply::metaDataChanged, this, &HttpController::didReceiveResponse);
    connect(reply, &QNetworkReply::readyRead, this, &HttpController::didReceiveData);
    connect(reply, &QNetworkReply::finished, this, &HttpController::replyFinished);
    // Started after sending, so the time-out covers the whole exchange including the upload.
    setupUploadTimeOutTimer(params);
    return true;
}

bool HttpController::startStreamedPost(const UploadRequestBuilder::UploadRequest &request, const QVariantMap &params,
                                       quint64 serial)
{
    MultipartBodyDevice *device = request.body.createDevice();
    device->setDigesting(Preferences::getKeepUploadLedger());
    fBodyDevice = device;
    // The worker's timeout is in milliseconds and capped at one day: 30 s gives 30000, while
    // 200000 s gives 86400000.
    auto *post = new StreamedHttpPost(request.request, device, ArdoNSXmlParser::kMaxReplySize,
                                      int(qMin(Preferences::getURLRequestTimeout() * 1000.0, 24.0 * 3600 * 1000)), this);
    // The worker owns the device, so closeReply's deleteLater of the worker takes the device with
    // it.
    device->setParent(post);
    // Emitted on the sending thread: the worker ends the exchange itself,
    // and its finished() follows this.
    connect(device, &MultipartBodyDevice::readFailed, this, [this, serial](const QString &message) {
        // Only recorded; streamedPostFinished checks it first, since the worker itself ends the
        // exchange.
        if (serial == fExchangeSerial)
            fBodyFailure = message;
    });
    connect(post, &StreamedHttpPost::answerStarted, this, [this, serial](int status, const QVariantMap &headers) {
        // Headers arriving after the exchange closed, or from an older one, are ignored.
        if (serial != fExchangeSerial || !fExchangeOpen)
            return;
        fResponseSeen = true;
        fResponseDictionary[Key::kHttpAllHeaderFields] = headers;
        fResponseDictionary[Key::kHttpStatusCode] = status;
    });
    connect(post, &StreamedHttpPost::finished, this, [this, serial] {
        if (serial == fExchangeSerial)
            streamedPostFinished();
    });
    fStreamedPost = post;
    fExchangeOpen = true;
    Log::inside(kClass, "sendAndProcessUrlRequestAsync",
                QStringLiteral("POST %1 (%2 bytes, streamed on a connection of its own)")
                    .arg(LogMask::url(request.request.url()))
                    .arg(request.body.size()));
    PlainHttpWarning::noteRequest(request.request.url(), secretsOf(params));
    // From the event loop, as the toolkit starts its requests: the files are
    // read only once the caller has returned.
    QMetaObject::invokeMethod(post, &StreamedHttpPost::start, Qt::QueuedConnection);
    setupUploadTimeOutTimer(params);
    return true;
}

void HttpController::streamedPostFinished()
{
    // Nothing to do if closeReply already took the worker or the exchange has ended.
    StreamedHttpPost *post = fStreamedPost;
    if (!post || !fExchangeOpen)
        return;
    const StreamedHttpPost::Result result = post->result();
    // The final result's status and headers replace those of answerStarted when it has a status.
    if (result.httpStatus > 0) {
        fResponseSeen = true;
        fResponseDictionary[Key::kHttpAllHeaderFields] = result.headers;
        fResponseDictionary[Key::kHttpStatusCode] = result.httpStatus;
    }
    // The checks run in order: a body read failure wins over an oversized reply, which wins over a
    // network error.
    if (!fBodyFailure.isEmpty()) {
        didFailWithError(ArdoError::ardo(fBodyFailure));
        return;
    }
    if (result.tooLarge) {
        // A reply this long is no service reply; it was not read on.
        fResponseDictionary[Key::kHttpOurCustomStatus] = QStringLiteral("FAIL");
        fResponseDictionary[Key::kHttpOurCustomMessage] = UploadReplyReader::tooLargeMessage(ArdoNSXmlParser::kMaxReplySize);
        finishExchange();
        return;
    }
    if (!result.error.isEmpty()) {
        const QString description = LogMask::text(result.error, secretsOf(fResponseDictionary));
        // The negated error code cannot be mistaken for an HTTP status; didFailWithError stores it
        // as the status when none was seen.
        didFailWithError(ArdoError(ArdoError::kNetworkDomain, -int(QNetworkReply::UnknownNetworkError), description));
        return;
    }
    fReceivedData = result.body;
    connectionDidFinishLoading();
}

double HttpController::uploadTimeOutSeconds(const QVariantMap &params)
{
    // An item with a movie path gets the video time-out. The request time-out is added on top, so
    // 600 s plus 60 s gives a 660 s timer.
    const double upload = params.contains(Key::kEdMoviePath) ? Preferences::getUploadTimeOutVideo()
                                                             : Preferences::getUploadTimeOut();
    return upload + Preferences::getURLRequestTimeout();
}

void HttpController::setupUploadTimeOutTimer(const QVariantMap &params)
{
    // Any earlier timer is dropped first, so only one is ever pending.
    destroyUploadTimeOutTimer();
    const double seconds = uploadTimeOutSeconds(params);
    fUploadTimeOutTimer = new QTimer(this);
    fUploadTimeOutTimer->setSingleShot(true);
    fUploadTimeOutTimer->setTimerType(Qt::PreciseTimer);
    connect(fUploadTimeOutTimer, &QTimer::timeout, this, &HttpController::uploadTimerFired);
    // Clamped to the largest int of milliseconds, about 24.8 days, since start() takes an int.
    fUploadTimeOutTimer->start(int(qMin(seconds * 1000.0, double(std::numeric_limits<int>::max()))));
    Log::inside(kClass, "setupUploadTimeOutTimer", QStringLiteral("%1 seconds").arg(seconds));
}

void HttpController::destroyUploadTimeOutTimer()
{
    if (!fUploadTimeOutTimer)
        return;
    fUploadTimeOutTimer->stop();
    // deleteLater because this may run inside that timer's own timeout signal.
    fUploadTimeOutTimer->deleteLater();
    fUploadTimeOutTimer = nullptr;
}

void HttpController::uploadTimerFired()
{
    Log::inside(kClass, "uploadTimerFired", QStringLiteral("Taking too long to upload - need to relaunch"));
    destroyUploadTimeOutTimer();
    // With an exchange open, the reply is closed and the time-out error recorded. Without the
    // relaunch preference the exchange ends here; otherwise, or with no exchange open,
    // relaunchOrReportTimeOut decides.
    if (fExchangeOpen) {
        closeReply();
        const QString baseUrl = fResponseDictionary.value(Key::kBaseUrl).toString();
        const QString where = baseUrl.isEmpty() ? QStringLiteral("no valid baseUrl for some reason") : baseUrl;
        fResponseDictionary[Key::kHttpError] =
            ArdoError::ardo(QStringLiteral("Connection Timed Out at: %1").arg(where)).toVariant();
        if (!PreferenceStore::standard().boolValue(PrefKey::prefDoRelaunchAppOnNoResponseTimeOut)) {
            finishExchange();
            return;
        }
    }
    relaunchOrReportTimeOut();
}

void HttpController::relaunchOrReportTimeOut()
{
    // Without a delegate that can relaunch, the time-out is posted as the outcome through
    // finishExchange.
    if (fProgressDelegate && fProgressDelegate->canRelaunchApp()) {
        // The application goes away; the item stays where it is and is
        // picked again after the relaunch. The quit must not wait for this
        // exchange, so it is closed before the application is asked.
        fExchangeOpen = false;
        const QVariantMap info{
            {QStringLiteral("LSLaunchFlags"), applicationIsActive() ? kLaunchFlagsActive : kLaunchFlagsInBackground},
            {QStringLiteral("sender"), QVariant::fromValue<QObject *>(this)}};
        HttpProgressDelegate *delegate = fProgressDelegate;
        // Queued, so the timer's handler has returned before the delegate is asked to relaunch.
        QMetaObject::invokeMethod(this, [this, delegate, info] {
            if (delegate->relaunchApp(info))
                return;
            // The cycle waits for an outcome: it gets the time-out's.
            Log::inside(kClass, "uploadTimerFired", QStringLiteral("the relaunch did not start; reporting the time-out"));
            // Reopened only so that finishExchange posts; fResponseDictionary still holds the
            // time-out error, which becomes the outcome.
            fExchangeOpen = true;
            finishExchange();
        }, Qt::QueuedConnection);
        return;
    }
    Log::inside(kClass, "uploadTimerFired", QStringLiteral("the application cannot be relaunched; reporting the time-out"));
    finishExchange();
}

void HttpController::didReceiveResponse()
{
    QNetworkReply *reply = fNSURLConn;
    if (!reply)
        return;
    // The status attribute is invalid until the headers have arrived, so an early metaDataChanged
    // leaves fResponseSeen false.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    fResponseSeen = true;
    fResponseDictionary[Key::kHttpAllHeaderFields] = SynchronousExchange::headerFields(reply);
    fResponseDictionary[Key::kHttpStatusCode] = status.toInt();
}

void HttpController::didReceiveData()
{
    QNetworkReply *reply = fNSURLConn;
    if (!reply || !fExchangeOpen)
        return;
    // readAll empties the reply's buffer, so each chunk is appended once.
    const QByteArray chunk = reply->readAll();
    // The limit is inclusive: 4194304 bytes in all is kept, but 4000000 held plus a 300000-byte
    // chunk abandons the reply.
    if (fReceivedData.size() + chunk.size() <= ArdoNSXmlParser::kMaxReplySize) {
        fReceivedData.append(chunk);
        return;
    }
    // A reply this long is no service reply; reading on would only fill memory.
    Log::inside(kClass, "didReceiveData", QStringLiteral("reply over %1 bytes; abandoned").arg(ArdoNSXmlParser::kMaxReplySize));
    // The reply is closed before the outcome is written, so no further readyRead arrives.
    closeReply();
    fResponseDictionary[Key::kHttpOurCustomStatus] = QStringLiteral("FAIL");
    fResponseDictionary[Key::kHttpOurCustomMessage] = UploadReplyReader::tooLargeMessage(ArdoNSXmlParser::kMaxReplySize);
    finishExchange();
}

void HttpController::bodyReadFailed(const QString &message)
{
    // Called from inside the network stack's read of the body: end the
    // exchange once that read has returned.
    fBodyFailure = message;
    // The serial is captured here, so a later exchange's failure cannot be ended by this deferred
    // call.
    const quint64 serial = fExchangeSerial;
    QMetaObject::invokeMethod(this, [this, serial] {
        if (serial == fExchangeSerial && fExchangeOpen) {
            closeReply();
            didFailWithError(ArdoError::ardo(fBodyFailure));
        }
    }, Qt::QueuedConnection);
}

void HttpController::replyFinished()
{
    QNetworkReply *reply = fNSURLConn;
    if (!reply || !fExchangeOpen)
        return;
    // A reply that finishes without a usable metaDataChanged still gets its status read once.
    if (!fResponseSeen)
        didReceiveResponse();
    if (!fBodyFailure.isEmpty()) {
        didFailWithError(ArdoError::ardo(fBodyFailure));
        return;
    }
    const QNetworkReply::NetworkError error = reply->error();
    // An HTTP error status with a response is read like a success, so the service's own reply to
    // that status is still interpreted.
    if (error == QNetworkReply::NoError || (fResponseSeen && SynchronousExchange::isHttpStatusError(error))) {
        // Drains what is left of the body. This can overflow and end the exchange, hence the check
        // before finishing.
        didReceiveData();
        if (fExchangeOpen)
            connectionDidFinishLoading();
        return;
    }
    // The network stack may name the address, query and all, in its text.
    QString description = LogMask::text(reply->errorString(), secretsOf(fResponseDictionary));
    // We never abort a reply we still listen to, so a cancelled one is the
    // stack's request time-out; say so instead of "Operation canceled".
    if (error == QNetworkReply::OperationCanceledError)
        description = QStringLiteral("The request timed out: nothing moved for %1 seconds (%2)")
                          .arg(Preferences::getURLRequestTimeout())
                          .arg(description);
    // The stack's error is stored negated, as in streamedPostFinished.
    didFailWithError(ArdoError(ArdoError::kNetworkDomain, -int(error), description));
}

void HttpController::connectionDidFinishLoading()
{
    Log::inside(kClass, "connectionDidFinishLoading",
                QStringLiteral("status %1, %2 bytes").arg(fResponseDictionary.value(Key::kHttpStatusCode).toString()).arg(fReceivedData.size()));
    destroyUploadTimeOutTimer();
    // Fills fResponseDictionary from the gathered body before the outcome is posted.
    UploadReplyReader::interpret(fResponseDictionary, fReceivedData);
    finishExchange();
}

void HttpController::didFailWithError(const ArdoError &error)
{
    Log::inside(kClass, "didFailWithError",
                QStringLiteral("%1 %2: %3").arg(error.domain()).arg(error.code()).arg(error.localizedDescription()));
    destroyUploadTimeOutTimer();
    fResponseDictionary[Key::kHttpError] = error.toVariant();
    // A status already received is kept; only a failure without one gets the error's code as its
    // status.
    if (!fResponseDictionary.contains(Key::kHttpStatusCode))
        fResponseDictionary[Key::kHttpStatusCode] = error.code();
    finishExchange();
}

// For the application quitting: the reply is closed first, then the outcome is posted with the
// cancel error.
void HttpController::cancelExchange()
{
    if (!fExchangeOpen)
        return;
    Log::inside(kClass, "cancelExchange", QStringLiteral("the application quits: the item stays in place"));
    destroyUploadTimeOutTimer();
    closeReply();
    fResponseDictionary[Key::kHttpError] = ArdoError::ardo(QStringLiteral("Upload cancelled: the application quits")).toVariant();
    finishExchange();
}

// Detaches and disposes of the worker and the reply without posting anything and without changing
// fExchangeOpen; callers decide the outcome.
void HttpController::closeReply()
{
    if (StreamedHttpPost *post = fStreamedPost) {
        fStreamedPost = nullptr;
        disconnect(post, nullptr, this, nullptr);
        for (QObject *child : post->children())
            disconnect(child, nullptr, this, nullptr);
        post->cancel(); // the worker has let go of the body when this returns
        post->deleteLater();
    }
    QNetworkReply *reply = fNSURLConn;
    fNSURLConn = nullptr;
    if (!reply)
        return;
    // No signal of this reply may reach us again, whatever abort() emits.
    disconnect(reply, nullptr, this, nullptr);
    // The reply's children, the body device among them, are disconnected too, so a readFailed
    // emitted by abort() cannot reach bodyReadFailed.
    for (QObject *child : reply->children())
        disconnect(child, nullptr, this, nullptr);
    if (reply->isRunning())
        reply->abort();
    reply->deleteLater();
}

void HttpController::addSentBody(QVariantMap &result) const
{
    // The elapsed time is measured from the send in sendAndProcessUrlRequestAsync, in
    // milliseconds; 0 when the clock never started.
    result[Key::kHttpDurationMs] = fExchangeClock.isValid() ? fExchangeClock.elapsed() : 0;
    const MultipartBodyDevice *device = fBodyDevice;
    if (!device)
        return;
    result[Key::kHttpBodyBytesSent] = device->bytesDelivered();
    QVariantList files;
    // One entry per file the device reports, with its path, size and sent figure, plus its sha256
    // when digesting was on.
    for (const MultipartBodyDevice::SentFile &file : device->sentFiles()) {
        QVariantMap entry{{QStringLiteral("path"), file.path},
                          {QStringLiteral("size"), file.size},
                          {QStringLiteral("sent"), file.sent}};
        if (!file.sha256.isEmpty())
            entry[QStringLiteral("sha256")] = QString::fromLatin1(file.sha256);
        files << entry;
    }
    result[Key::kHttpSentFiles] = files;
}

void HttpController::finishExchange()
{
    if (!fExchangeOpen)
        return;
    // The flag and the serial change first, so any signal emitted while the worker and the reply
    // close is ignored, and a second call returns at once.
    fExchangeOpen = false;
    ++fExchangeSerial;
    destroyUploadTimeOutTimer();
    if (fStreamedPost)
        fStreamedPost->cancel(); // before the body's figures are read
    // The outcome is copied before closeReply and the clears below, because those drop the device
    // and the dictionary it reads.
    QVariantMap result = fResponseDictionary;
    addSentBody(result);
    closeReply();
    fReceivedData.clear();
    fResponseDictionary.clear();
    Log::inside(kClass, "finishExchange", QStringLiteral("posting %1").arg(Names::kUploadDone));
    // Posted last, so a listener that starts the next upload from this notification finds the
    // controller idle.
    NotificationCenter::defaultCenter().post(Names::kUploadDone, result, this);
}
