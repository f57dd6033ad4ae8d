/*
 * Lifts the soft open-file limit to the hard one with getrlimit and setrlimit, and reports the
 * outcome as one log line in every case.
 */
#include "ProcessLimits.h"

#include <cerrno>
#include <cstring>

#include <sys/resource.h>

namespace {
QString limitText(rlim_t value)
{
    // RLIM_INFINITY prints as "unlimited" instead of its raw number.
    return value == RLIM_INFINITY ? QStringLiteral("unlimited") : QString::number(qulonglong(value));
}
} // namespace

QString ProcessLimits::raiseOpenFileLimit()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return QStringLiteral("Open files limit unknown: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    // Already at the hard limit, including when both are unlimited: there is nothing to set.
    if (limit.rlim_cur == limit.rlim_max)
        return QStringLiteral("Open files limit: %1").arg(limitText(limit.rlim_cur));
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return QStringLiteral("Open files limit stays %1 (could not raise it to %2: %3)")
            .arg(limitText(before), limitText(limit.rlim_max), QString::fromLocal8Bit(std::strerror(errno)));
    return QStringLiteral("Open files limit raised from %1 to %2").arg(limitText(before), limitText(limit.rlim_max));
}
