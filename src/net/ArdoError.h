#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// An error as it travels in an UploadItemInfo ("httpError"): a domain, a
// code and a one-line description. The system's own errors use the domain
// "ArdoDomain" and code 1000; network errors keep the platform's domain and
// code. Stored as a plain dictionary so that it survives every copy of the
// record (property lists, inter-application messages, logs).
class ArdoError
{
public:
    static const QString kArdoDomain;       // "ArdoDomain"
    static const QString kNetworkDomain;    // errors of the network stack
    static constexpr int kArdoErrorCode = 1000;

    ArdoError() = default;
    ArdoError(const QString &domain, int code, const QString &description);
    // An "ArdoDomain" error with code 1000.
    static ArdoError ardo(const QString &description);

    QString domain() const { return fDomain; }
    int code() const { return fCode; }
    QString localizedDescription() const { return fDescription; }
    bool isNull() const { return fDomain.isEmpty(); }

    QVariant toVariant() const;
    // A null error for anything that is not an error dictionary.
    static ArdoError fromVariant(const QVariant &value);

private:
    QString fDomain;
    int fCode = 0;
    QString fDescription;
};
