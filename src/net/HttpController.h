#pragma once

#include "ArdoError.h"
#include "UploadRequestBuilder.h"
#include "platform/NotificationCenter.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

class HttpProgressDelegate;
class MultipartBodyDevice;
class StreamedHttpPost;
class QNetworkReply;
class QTimer;

// Carries one upload at a time from the upload cycle to the service and back.
// It observes "UploadStartNotification" on the default notification center,
// composes the request, sends it on the main thread with a streamed body,
// guards the exchange with the upload time-out, reads the reply into the
// result keys and posts exactly one "UploadDoneNotification" per started
// upload: also when no request could be built, when the request fails, when
// it times out, and when the reply is unusable. Its own handler of that
// notification then posts "UploadSuccessNotification" or
// "UploadFailNotification".
class HttpController : public QObject
{
    Q_OBJECT
public:
    explicit HttpController(QObject *parent = nullptr);
    ~HttpController() override;

    void setFProgressDelegate(HttpProgressDelegate *delegate) { fProgressDelegate = delegate; }
    HttpProgressDelegate *progressDelegate() const { return fProgressDelegate; }
    QNetworkAccessManager *networkAccessManager() { return &fManager; }
    bool isExchangeInFlight() const { return fExchangeOpen; }
    bool isUploadTimeOutTimerArmed() const { return fUploadTimeOutTimer != nullptr; }
    // Ends the exchange in flight at once (quitting): one "UploadDoneNotification"
    // with an "ArdoDomain" error follows, so the item stays for a retry.
    void cancelExchange();

    // Observers on the default notification center.
    void handleNotification_UploadStart(const Notification &note);
    void handleNotification_UploadDone(const Notification &note);

    // Runs the upload of an item (the notification's user info, or the item
    // itself) on the controller's thread.
    void doRunVeriDevuzareInThread(const Notification &note);
    void doRunVeriDevuzareInThread(const QVariant &info);

    // Chooses the variant, builds its parameters and sends them; an item
    // that cannot be sent gets a failed outcome instead.
    void doRunVeriDevuzareWithInfo(const QVariantMap &item);

    // Builds and sends the request of finished request parameters. NO when
    // nothing was sent; the failed outcome has then been posted.
    bool doRunCustomAppsWithInfoNew(const QVariantMap &params);
    bool sendAndProcessUrlRequestAsync(const UploadRequestBuilder::UploadRequest &request, const QVariantMap &params);

    void setupUploadTimeOutTimer(const QVariantMap &params);
    void destroyUploadTimeOutTimer();
    void uploadTimerFired();
    // Seconds the upload of these parameters may take in all.
    static double uploadTimeOutSeconds(const QVariantMap &params);

    // Posts "UploadDoneNotification" for an item that was not sent, with an
    // "ArdoDomain" error saying why, so that the cycle always has an outcome.
    void postCompositionFailure(const QVariantMap &item, const QString &reason);

private:
    void didReceiveResponse();
    void didReceiveData();
    void replyFinished();
    void bodyReadFailed(const QString &message);
    // A large body over plain HTTP goes on a connection of its own.
    bool startStreamedPost(const UploadRequestBuilder::UploadRequest &request, const QVariantMap &params, quint64 serial);
    void streamedPostFinished();
    void connectionDidFinishLoading();
    void didFailWithError(const ArdoError &error);
    void relaunchOrReportTimeOut();
    void finishExchange();
    void closeReply();
    // What the exchange sent (bytes, each file's digest, duration) into the result.
    void addSentBody(QVariantMap &result) const;

    QNetworkAccessManager fManager;
    HttpProgressDelegate *fProgressDelegate = nullptr;
    QTimer *fUploadTimeOutTimer = nullptr;
    QVariantMap fResponseDictionary;
    QByteArray fReceivedData;
    QPointer<QNetworkReply> fNSURLConn;
    QPointer<MultipartBodyDevice> fBodyDevice;
    QPointer<StreamedHttpPost> fStreamedPost;
    QElapsedTimer fExchangeClock;
    bool fExchangeOpen = false;
    bool fResponseSeen = false;
    QString fBodyFailure;
    quint64 fExchangeSerial = 0;
};
