// How long the scan takes to choose the next picture of a large source folder.
//
//   bench_scan make-tree DIR none-ready|all-ready
//       10,000 small JPEG pictures in 100 folders, modification times one
//       second apart; with none-ready only the newest (the last in the
//       candidate order) carries metadata, with all-ready every one does.
//   bench_scan measure DIR [REPEATS]
//       times `find DIR -type f`, then the scan's choice of the next item:
//       once on a fresh scanner (every picture is read) and REPEATS times
//       more on the same scanner (as the running cycle does at every pass).
//
// Run it with a temporary HOME: measure writes the settings it needs.

#include "config/Preferences.h"
#include "engine/FolderScanner.h"
#include "engine/QuietScanHost.h"
#include "metadata/QMBRIX_XMLinEXIF.h"
#include "net/UploadItemInfoKeys.h"
#include "platform/PreferenceStore.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>
#include <time.h>

namespace {

constexpr int kFolders = 100;
constexpr int kPicturesPerFolder = 100;

QByteArray jpeg(bool withMetadata)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    if (!withMetadata)
        return buffer.data();
    const QVariantMap metadata{{QStringLiteral("Version"), QStringLiteral("1")},
                               {QStringLiteral("ZA_emailsForUpload"), QVariantList{QStringLiteral("guest@example.org")}},
                               {QStringLiteral("OriginalPath"), QStringLiteral("%2FVolumes%2FCard%2FIMG.CR2")}};
    return QMBRIX_XMLinEXIF::jpegDataWithPropertyListObjectEmbeddedInExifDataForJpegData(metadata, buffer.data())
        .value_or(QByteArray());
}

int makeTree(const QString &dir, bool allReady)
{
    const QByteArray plain = jpeg(false), ready = jpeg(true);
    if (plain.isEmpty() || ready.isEmpty()) {
        std::fprintf(stderr, "bench_scan: cannot encode the sample pictures\n");
        return 1;
    }
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    const int total = kFolders * kPicturesPerFolder;
    for (int k = 0; k < total; ++k) {
        const QString folder = QStringLiteral("%1/Client%2").arg(dir).arg(k % kFolders, 3, 10, QLatin1Char('0'));
        if (k < kFolders && !QDir().mkpath(folder))
            return 1;
        QFile file(QStringLiteral("%1/IMG_%2.jpg").arg(folder).arg(k, 5, 10, QLatin1Char('0')));
        const QByteArray &bytes = (allReady || k == total - 1) ? ready : plain;
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()
            || !file.setFileTime(base.addSecs(k), QFileDevice::FileModificationTime)) {
            std::fprintf(stderr, "bench_scan: cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    return 0;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// CPU time (user + system) of this process's threads, or of its finished
// children: on a busy machine wall times swing, CPU times much less.
double cpuMs(int who)
{
    struct rusage usage;
    ::getrusage(who, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct Timing {
    double wallMs, cpuMs;
};

Timing findTiming(const QString &dir)
{
    QList<double> wall, cpu;
    for (int i = 0; i < 5; ++i) {
        const double cpuBefore = cpuMs(RUSAGE_CHILDREN);
        QElapsedTimer timer;
        timer.start();
        QProcess find;
        find.start(QStringLiteral("find"), {dir, QStringLiteral("-type"), QStringLiteral("f")});
        find.waitForFinished(-1);
        find.readAllStandardOutput();
        wall << timer.nsecsElapsed() / 1e6;
        cpu << cpuMs(RUSAGE_CHILDREN) - cpuBefore;
    }
    return {median(wall), median(cpu)};
}

int measure(const QString &dir, int repeats)
{
    PreferenceStore &store = PreferenceStore::standard();
    store.setValue(PrefKey::prefLocalSourceUploadFolder, dir);
    store.setValue(PrefKey::prefLocalMasterMirrorSiteFolder, dir + QStringLiteral("-mirror"));
    store.setValue(PrefKey::prefSortSourceFolderTag, 1);
    store.setValue(PrefKey::prefUploadPriorityItemsFirst, false);
    const QVariantMap request{{QString(UploadItemInfoKeys::kLocalRootFolder), dir},
                              {QString(UploadItemInfoKeys::kLocalMirrorFolder), dir + QStringLiteral("-mirror")},
                              {QString(UploadItemInfoKeys::kUserEnteredEventName), QStringLiteral("Bench")}};
    const Timing find = findTiming(dir);

    QuietScanHost host(QStringLiteral("studio"), QStringLiteral("pw"), QStringLiteral("Bench"));
    FolderScanner scanner(host);
    QElapsedTimer timer;
    timer.start();
    const std::optional<QString> first = scanner.getNextItemInList(request);
    const double cold = timer.nsecsElapsed() / 1e6;
    QList<double> warm, warmCpu;
    std::optional<QString> item;
    for (int i = 0; i < repeats; ++i) {
        const double cpuBefore = cpuMs(RUSAGE_SELF);
        timer.restart();
        item = scanner.getNextItemInList(request);
        warm << timer.nsecsElapsed() / 1e6;
        warmCpu << cpuMs(RUSAGE_SELF) - cpuBefore;
    }
    QTextStream out(stdout);
    out << QStringLiteral("find_ms=%1 (cpu %2) cold_ms=%3 warm_median_ms=%4 (cpu %5) warm_max_ms=%6 item=%7 same_item=%8\n")
               .arg(find.wallMs, 0, 'f', 1)
               .arg(find.cpuMs, 0, 'f', 1)
               .arg(cold, 0, 'f', 1)
               .arg(median(warm), 0, 'f', 1)
               .arg(median(warmCpu), 0, 'f', 1)
               .arg(warm.isEmpty() ? 0 : *std::max_element(warm.begin(), warm.end()), 0, 'f', 1)
               .arg(first.value_or(QStringLiteral("(none)")))
               .arg(item == first ? QStringLiteral("yes") : QStringLiteral("no"));
    return first ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args.at(0) == QLatin1String("make-tree"))
        return makeTree(args.at(1), args.at(2) == QLatin1String("all-ready"));
    if ((args.size() == 2 || args.size() == 3) && args.at(0) == QLatin1String("measure"))
        return measure(args.at(1), args.size() == 3 ? args.at(2).toInt() : 10);
    std::fprintf(stderr, "usage: bench_scan make-tree DIR none-ready|all-ready\n"
                         "       bench_scan measure DIR [REPEATS]\n");
    return 2;
}
