/*
 * Decides whether secrets would go unencrypted to another machine, and logs that warning at most
 * once per process, using an atomic flag shared by all callers.
 */
#include "PlainHttpWarning.h"

#include "platform/Log.h"

#include <QHostAddress>

#include <atomic>

namespace {
std::atomic<bool> gWarned{false};

bool isThisMachine(const QString &host)
{
    // Names that are localhost or end in ".localhost", and loopback IP literals, count as this
    // machine; any other host name counts as remote.
    const QString name = host.toLower();
    if (name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost")))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
} // namespace

bool PlainHttpWarning::applies(const QUrl &url, const QStringList &secrets)
{
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0 || isThisMachine(url.host()))
        return false;
    for (const QString &secret : secrets)
        if (!secret.isEmpty())
            return true;
    return false;
}

bool PlainHttpWarning::noteRequest(const QUrl &url, const QStringList &secrets)
{
    // exchange() sets the flag and returns its previous value, so only the first caller to get
    // here logs, even across threads.
    if (!applies(url, secrets) || gWarned.exchange(true))
        return false;
    Log::console(QStringLiteral("WARNING: the login password goes to %1 over plain HTTP, unencrypted: anyone on the "
                                "network path can read it. Use an https address where the service offers one.")
                     .arg(url.host()));
    return true;
}

void PlainHttpWarning::reset()
{
    gWarned = false;
}
