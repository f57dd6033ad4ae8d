#pragma once

#include <QDateTime>
#include <QObject>
#include <QTime>
#include <QTimer>

#include <functional>

// The relaunch once a day, at 06:27 local time: one per launch. The moment
// is taken from the wall clock, not from a count of milliseconds, so a
// suspended machine or a daylight-saving change does not move it.
class DailyRelaunch : public QObject
{
    Q_OBJECT
public:
    static inline const QTime kRelaunchTime{6, 27};
    // ARDO_DAILY_RELAUNCH_AT ("HH:mm:ss") names another time of day: the
    // end-to-end test cannot wait for the morning.
    static inline const char *const kTimeVariable = "ARDO_DAILY_RELAUNCH_AT";

    explicit DailyRelaunch(QObject *parent = nullptr);

    // The next 06:27 (or `at`) after now, in now's time zone: today's when it
    // is still ahead, else tomorrow's.
    static QDateTime nextRelaunchDate(const QDateTime &now, QTime at = kRelaunchTime);
    static QTime relaunchTime();

    // Runs block on this object's thread at the next relaunch time.
    void performDailyAutoRelaunch(std::function<void()> block);
    void cancel();
    QDateTime scheduledFor() const { return fWhen; }

private:
    void check();

    QTimer fTimer;
    QDateTime fWhen;
    std::function<void()> fBlock;
};
