/*
 * Runs a stored block once, at the next daily relaunch time. performDailyAutoRelaunch fixes the
 * target moment from the wall clock. check then re-arms a single-shot timer for the time left,
 * capped at ten minutes, so each wake-up compares against the clock again and a suspend or a clock
 * change is caught within that cap. cancel stops the timer and drops the block, which makes any
 * later check do nothing.
 */
#include "DailyRelaunch.h"

#include "platform/Log.h"

#include <QTimeZone>

namespace {
// The wall clock is looked at again at least this often.
constexpr qint64 kLongestWaitMs = 10 * 60 * 1000;
} // namespace

DailyRelaunch::DailyRelaunch(QObject *parent)
    : QObject(parent)
{
    fTimer.setSingleShot(true);
    fTimer.setTimerType(Qt::PreciseTimer);
    connect(&fTimer, &QTimer::timeout, this, &DailyRelaunch::check);
}

QDateTime DailyRelaunch::nextRelaunchDate(const QDateTime &now, QTime at)
{
    const auto dateAt = [&now, at](QDate day) {
        // The target keeps now's time zone, or its spec and offset, so that the comparison below
        // is in the same terms.
        return now.timeSpec() == Qt::TimeZone ? QDateTime(day, at, now.timeZone())
                                              : QDateTime(day, at, now.timeSpec(), now.offsetFromUtc());
    };
    const QDateTime today = dateAt(now.date());
    // The comparison is strict, so a now of exactly the relaunch time gives tomorrow. At 05:00 the
    // answer is today's 06:27; at 07:00 it is tomorrow's.
    return today > now ? today : dateAt(now.date().addDays(1));
}

QTime DailyRelaunch::relaunchTime()
{
    const QString text = qEnvironmentVariable(kTimeVariable);
    if (text.isEmpty())
        return kRelaunchTime;
    const QTime at = QTime::fromString(text, QStringLiteral("HH:mm:ss"));
    if (at.isValid())
        return at;
    // An unreadable time is logged and the built-in time is used.
    Log::line(QStringLiteral("Inside DailyRelaunch => relaunchTime... %1=[%2] is no HH:mm:ss time: 06:27 is used")
                  .arg(QLatin1String(kTimeVariable), text));
    return kRelaunchTime;
}

void DailyRelaunch::performDailyAutoRelaunch(std::function<void()> block)
{
    fBlock = std::move(block);
    fWhen = nextRelaunchDate(QDateTime::currentDateTime(), relaunchTime());
    Log::inside("AppController", "performDailyAutoRelaunch:",
                QStringLiteral(" the daily relaunch is due at %1").arg(fWhen.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    check();
}

void DailyRelaunch::cancel()
{
    fTimer.stop();
    fBlock = nullptr;
}

void DailyRelaunch::check()
{
    if (!fBlock)
        return;
    const qint64 left = QDateTime::currentDateTime().msecsTo(fWhen);
    if (left > 0) {
        // The wait never exceeds 600,000 ms, so it fits in int. With one hour left, the timer
        // fires after ten minutes and check runs again.
        fTimer.start(int(qMin(left, kLongestWaitMs)));
        return;
    }
    // The block is taken out before it runs, so a block that schedules another relaunch installs a
    // new block that is not wiped afterwards.
    const std::function<void()> block = std::move(fBlock);
    fBlock = nullptr;
    block();
}
