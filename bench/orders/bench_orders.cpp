// How long a hi-res order check takes to find its orders' files in a large
// search folder, beside a bare `find` over the same folder.
//
//   bench_orders make-tree DIR
//       100,000 files in 1,000 folders directly inside DIR (100 each), as an
//       archive of event days lies on a disk.
//   bench_orders measure DIR [REPEATS]
//       times `find DIR -type f`, then the resolution of 1,000 orders whose
//       locations name the card paths of the capture machine (900 of the
//       pictures are in the archive, 100 are not), each batch with a fresh
//       resolver as each check has, REPEATS times each; prints the medians.

#include "files/OriginalItemResolver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <algorithm>

namespace {
constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;
constexpr int kOrders = 1000;
constexpr int kMissing = 100;

QString folderName(int folder)
{
    return QStringLiteral("Day%1").arg(folder, 4, 10, QLatin1Char('0'));
}

QString pictureName(int folder, int file)
{
    return QStringLiteral("IMG_%1_%2.jpg").arg(folder, 4, 10, QLatin1Char('0')).arg(file, 3, 10, QLatin1Char('0'));
}

int makeTree(const QString &dir)
{
    for (int folder = 0; folder < kFolders; ++folder) {
        const QString path = dir + QLatin1Char('/') + folderName(folder);
        if (!QDir().mkpath(path))
            return 1;
        for (int file = 0; file < kFilesPerFolder; ++file) {
            QFile picture(path + QLatin1Char('/') + pictureName(folder, file));
            if (!picture.open(QIODevice::WriteOnly) || picture.write("x", 1) != 1)
                return 1;
        }
    }
    return 0;
}

// The locations of the orders: the path on the camera card, percent-encoded.
QStringList orderLocations()
{
    QStringList locations;
    for (int order = 0; order < kOrders; ++order) {
        const int folder = (order * 7919) % kFolders;
        const int file = (order * 31) % kFilesPerFolder;
        const QString name = order < kOrders - kMissing ? pictureName(folder, file) : QStringLiteral("GONE_%1.jpg").arg(order);
        locations << QStringLiteral("%2FVolumes%2FCARD%1%2FDCIM%2F100EOS%2F").arg(order % 4) + name;
    }
    return locations;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double timeFind(const QString &dir)
{
    QElapsedTimer clock;
    clock.start();
    QProcess find;
    find.setStandardOutputFile(QProcess::nullDevice());
    find.start(QStringLiteral("find"), {dir, QStringLiteral("-type"), QStringLiteral("f")});
    find.waitForFinished(-1);
    return clock.nsecsElapsed() / 1e6;
}

// announced: as the check does, the resolver learns the orders of the reply
// before the first is resolved; else every name of the folders is kept.
double timeBatch(const QString &dir, const QStringList &locations, bool announced, int *found)
{
    QElapsedTimer clock;
    clock.start();
    OriginalItemResolver resolver(OriginalItemResolver::Method::fromTag(3));
    if (announced)
        resolver.expectLocations(locations);
    *found = 0;
    for (const QString &location : locations)
        if (resolver.doResolveOriginalPath(location, QStringList{dir}))
            ++*found;
    return clock.nsecsElapsed() / 1e6;
}

int measure(const QString &dir, int repeats)
{
    const QStringList locations = orderLocations();
    timeFind(dir); // the first look reads the folders from the disk for both
    QList<double> finds, batches, unannounced;
    int found = 0, foundUnannounced = 0;
    for (int i = 0; i < repeats; ++i) {
        finds << timeFind(dir);
        batches << timeBatch(dir, locations, true, &found);
        unannounced << timeBatch(dir, locations, false, &foundUnannounced);
    }
    const double findMs = median(finds), batchMs = median(batches);
    QTextStream(stdout) << QStringLiteral("%1 orders (%2 found) in %3 ms; find over the %4 files %5 ms; ratio %6 (goal within 2); "
                                          "resolved one by one, unannounced: %7 ms (%8 found)")
                               .arg(kOrders).arg(found).arg(batchMs, 0, 'f', 1).arg(kFolders * kFilesPerFolder)
                               .arg(findMs, 0, 'f', 1).arg(batchMs / findMs, 0, 'f', 2)
                               .arg(median(unannounced), 0, 'f', 1).arg(foundUnannounced)
                        << Qt::endl;
    return found == kOrders - kMissing && foundUnannounced == found && batchMs <= 2 * findMs ? 0 : 1;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args.at(1) == QLatin1String("make-tree"))
        return makeTree(args.at(2));
    if (args.size() >= 3 && args.at(1) == QLatin1String("measure"))
        return measure(args.at(2), args.size() > 3 ? args.at(3).toInt() : 5);
    QTextStream(stderr) << "usage: bench_orders make-tree DIR | measure DIR [REPEATS]\n";
    return 2;
}
