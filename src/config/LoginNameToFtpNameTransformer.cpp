/*
 * Turns a login name into the address where the account's pictures appear, choosing the pattern by
 * the fuse action. For upload.fq5 it builds a path under the FQ5 picture host; otherwise it builds
 * a subdomain of the FQ5 or Nox domain. The hosts are read from the main bundle's deployment URLs.
 * An absent value or a missing host yields the site-unknown text, and an empty name yields the
 * prompt.
 */
#include "LoginNameToFtpNameTransformer.h"

#include "Preferences.h"

#include "platform/Bundle.h"
#include "platform/Log.h"

#include <QRegularExpression>
#include <QUrl>

QVariant LoginNameToFtpNameTransformer::transformedValue(const QVariant &value) const
{
    return transformedValue(value, Preferences::getNoxFuseAction());
}

QString LoginNameToFtpNameTransformer::transformedValue(const QVariant &value, const QString &fuseAction) const
{
    if (isNothing(value)) {
        Log::line(QStringLiteral("transformedValue - source id is nil\n"));
        return QLatin1String(kSiteUnknown);
    }
    const QString name = value.toString();
    if (name.isEmpty())
        return QLatin1String(kEnterLoginName);
    QString address;
    if (fuseAction.compare(QLatin1String("upload.fq5"), Qt::CaseInsensitive) == 0) {
        const QString host = fq5PictureHost();
        if (!host.isEmpty())
            address = QStringLiteral("http://%1/%2").arg(host, name);
    } else {
        const QString domain = fuseAction.toLower().startsWith(QLatin1String("framequill")) ? fq5Domain() : noxDomain();
        if (!domain.isEmpty())
            address = QStringLiteral("http://%1.%2").arg(name, domain);
    }
    if (address.isEmpty()) {
        Log::line(QStringLiteral("LoginNameToFtpNameTransformer => the deployment names no service host"));
        return QLatin1String(kSiteUnknown);
    }
    return address;
}

QString LoginNameToFtpNameTransformer::hostOf(const char *deploymentKey)
{
    return QUrl(Bundle::mainBundle().deploymentString(QLatin1String(deploymentKey))).host();
}

QString LoginNameToFtpNameTransformer::domainOfHost(const QString &host)
{
    // An address (a test or local deployment) has no domain to take apart.
    static const QRegularExpression ipv4(QStringLiteral("^[0-9]+(\\.[0-9]+){3}$"));
    if (host.contains(QLatin1Char(':')) || ipv4.match(host).hasMatch())
        return host;
    const int dot = host.indexOf(QLatin1Char('.'));
    // Keep a two-label domain ("example.com") whole; drop the service label otherwise.
    if (dot < 0 || host.count(QLatin1Char('.')) < 2)
        return host;
    return host.mid(dot + 1);
}

QString LoginNameToFtpNameTransformer::fq5PictureHost()
{
    return hostOf("FQ5ServiceURL");
}

QString LoginNameToFtpNameTransformer::fq5Domain()
{
    const QString service = hostOf("FQ5ServiceURL");
    // When the service URL yields no host, the upload base URL's host is used instead.
    return domainOfHost(service.isEmpty() ? hostOf("FQ5UploadBaseURL") : service);
}

QString LoginNameToFtpNameTransformer::noxDomain()
{
    return domainOfHost(hostOf("MainServiceURL"));
}

bool LoginNameToFtpNameTransformer::isNothing(const QVariant &value)
{
    // An empty string that is not null does not count as nothing; it reaches the enter-login-name
    // prompt.
    return !value.isValid() || value.isNull()
           || (value.typeId() == QMetaType::QString && value.toString().isNull());
}
