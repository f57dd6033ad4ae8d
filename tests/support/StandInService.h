#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// The Python stand-in of the upload services (service/standin.py), run as a
// child process for end-to-end tests: a rules file scripts its answers, a
// journal records every request (file names, sizes, sha256 of each part).
// Also makes a copy of the build's bundle whose service addresses point at
// a port (service/make_bundle.py), for the in-process cycle and the binary.
class StandInService
{
public:
    // Keeps its rules file, journal and log in `workFolder`.
    explicit StandInService(const QString &workFolder);
    ~StandInService();
    StandInService(const StandInService &) = delete;
    StandInService &operator=(const StandInService &) = delete;

    // Starts the service with these rules (a JSON list) and waits for its
    // port. The FQ5 upload accepts only the bundle's access value.
    bool start(const QByteArray &rulesJson = "[]");
    void stop();
    quint16 port() const { return fPort; }
    QString error() const { return fError; }
    // What the service logged (one line per request).
    QString log() const;

    // Replaces the rules; the service reads the file again on its next request.
    bool setRules(const QByteArray &rulesJson);
    // Replaces the order book (service/orders.py), before or after start;
    // read again on the next request. Without one the book is empty.
    bool setOrders(const QByteArray &ordersJson);

    // Every request so far, oldest first.
    QList<QJsonObject> journal() const;
    // The names of the picture parts ("imgfile") in the order received.
    QStringList receivedPictures() const;
    int timesReceived(const QString &fileName) const;

    // Copies the bundle of the build to `destination` with the service
    // addresses pointed at 127.0.0.1:port.
    static bool makeBundle(quint16 port, const QString &destination, QString *error);
    // Does so and makes it the bundle of this process (ARDO_BUNDLE, reload).
    static bool useBundleFor(quint16 port, const QString &destination, QString *error);
    // The bundle the build made (ARDO_BUNDLE as the test started).
    static QString buildBundle();
    static QString accessValue();

private:
    bool fail(const QString &why);
    bool replaceFile(const QString &name, const QByteArray &bytes);

    QString fWork;
    QProcess fProcess;
    quint16 fPort = 0;
    QString fError;
};
