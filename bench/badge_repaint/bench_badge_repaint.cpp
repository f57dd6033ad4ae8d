// The CPU the status badge costs while 1,000 pictures drain: the remaining
// count falls by one every DRAIN_MS milliseconds (as each upload ends), each
// change reaches the status item as the cycle posts it, and every repaint is
// drawn at the sizes a panel asks for (22 and 32 pixels, twice: light and
// dark panels). Prints the repaints, the process CPU time over the drain and
// per repaint.
//   bench_badge_repaint [DRAIN_MS]

#include "app/statusitem/ArdoStatusMenuHandler.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTextStream>
#include <QTimer>

#include <sys/resource.h>

namespace {
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int drainMs = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 20;
    ArdoStatusMenuHandler handler({});
    int lastPainted = 0;
    double paintSeconds = 0;
    QTimer panel; // what the panel does with each new icon
    QObject::connect(&panel, &QTimer::timeout, [&] {
        if (handler.repaints() == lastPainted)
            return;
        lastPainted = handler.repaints();
        const double before = cpuSeconds();
        for (int size : {22, 32, 22, 32})
            (void)handler.icon().pixmap(size, size);
        paintSeconds += cpuSeconds() - before;
    });
    panel.start(5);
    int remaining = 1000;
    QTimer drain;
    QObject::connect(&drain, &QTimer::timeout, [&] {
        handler.handleItemsRemaining({{QStringLiteral("status"), QStringLiteral("uploading")},
                                      {QStringLiteral("countremaining"), QString::number(remaining)}});
        if (--remaining < 0) {
            drain.stop();
            QTimer::singleShot(2 * ArdoStatusMenuHandler::kRepaintDelayMs, &app, &QCoreApplication::quit);
        }
    });
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    drain.start(drainMs);
    app.exec();
    const double cpu = cpuSeconds() - cpuBefore;
    QTextStream(stdout) << QStringLiteral("1001 count changes over %1 s: %2 repaints; process CPU %3 s (%4% of one core), "
                                          "painting %5 ms in all, %6 ms a repaint")
                               .arg(wall.elapsed() / 1000.0, 0, 'f', 1)
                               .arg(handler.repaints())
                               .arg(cpu, 0, 'f', 3)
                               .arg(100.0 * cpu / (wall.elapsed() / 1000.0), 0, 'f', 2)
                               .arg(paintSeconds * 1000, 0, 'f', 1)
                               .arg(handler.repaints() ? paintSeconds * 1000 / handler.repaints() : 0.0, 0, 'f', 3)
                        << Qt::endl;
    return 0;
}
