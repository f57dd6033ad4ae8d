// The cost of the upload ledger per picture: the same uploads through the
// real request controller to a local sink, alternately with the ledger (the
// SHA-256 of the body's files as they stream, and the JSON line appended)
// and without it, in one run. Prints the mean and median time per picture
// of each, and their ratio.
//
//   bench_ledger WORK_FOLDER PICTURES SIZE_KIB

#include "engine/UploadLedgerRecorder.h"
#include "log/UploadLedger.h"
#include "net/HttpController.h"
#include "net/UploadItemInfoKeys.h"
#include "net/UploadNotificationNames.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferenceStore.h"
#include "config/Preferences.h"
#include "support/TestHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace Key = UploadItemInfoKeys;

namespace {
// The reply the local sink gives to every request; the loop below aborts the run unless each
// upload ends with HTTP status 200.
const QByteArray kOkReply = "<?xml version=\"1.0\"?><response><status>OK</status><message>Uploaded</message></response>";

// Writes a picture of the given size, named by a four-digit index: index 7 in /w/source gives
// /w/source/IMG_0007.jpg. The content comes from a generator seeded with the index, so each
// picture differs from the others but is the same on every run. The first two bytes are set to the
// JPEG start-of-image marker, and a failed write is fatal.
QString makePicture(const QString &folder, int index, qint64 bytes)
{
    const QString path = QStringLiteral("%1/IMG_%2.jpg").arg(folder).arg(index, 4, 10, QLatin1Char('0'));
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator(quint32(index)).fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
    data[0] = char(0xFF);
    data[1] = char(0xD8);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Per-picture times in milliseconds for one series; an empty series reports 0 for both the mean
// and the median.
struct Series {
    std::vector<double> ms;
    double mean() const
    {
        double sum = 0;
        for (double v : ms)
            sum += v;
        return ms.empty() ? 0 : sum / double(ms.size());
    }
    // Sorts a copy and takes the element at size/2: with four times, that is the third smallest,
    // the upper of the two middle values.
    double median() const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
};
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: bench_ledger WORK_FOLDER PICTURES SIZE_KIB\n");
        return 2;
    }
    const QString work = args.at(1);
    const int pictures = args.at(2).toInt();
    const qint64 size = args.at(3).toLongLong() * 1024;
    const QString source = work + QStringLiteral("/source");
    QDir().mkpath(source);

    TestHttpServer server;
    server.setRecordBodies(false);
    server.setFallbackReply({.status = 200, .contentType = "text/xml", .body = kOkReply});
    HttpController controller;
    UploadLedgerRecorder recorder(&UploadLedger::standard());
    QVariantMap lastResult;
    bool done = false;
    NotificationCenter::defaultCenter().addObserver(&controller, UploadNotificationNames::kUploadDone,
                                                    [&](const Notification &note) {
                                                        lastResult = note.userInfo;
                                                        done = true;
                                                    });
    PreferenceStore &store = PreferenceStore::standard();
    Series with, without;
    const int warmUp = 4;
    // Uploads alternate: even passes keep the ledger and odd ones do not, so drift on the machine
    // falls on both series alike. The first warmUp passes are dropped. For example, with PICTURES
    // 10 the loop runs 24 passes, and passes 4 to 23 give ten times to each series.
    for (int i = 0; i < 2 * pictures + warmUp; ++i) {
        const bool ledger = i % 2 == 0;
        store.setValue(PrefKey::prefKeepUploadLedger, ledger);
        const QString path = makePicture(source, i, size);
        // kLocalItem is the picture's path below the source folder, e.g. /IMG_0007.jpg for
        // /w/source/IMG_0007.jpg.
        const QVariantMap params{{Key::kBaseUrl, server.url(QStringLiteral("/index.php")).toString()},
                                 {Key::kEdFileName, path},
                                 {Key::kLocalRootFolder, source},
                                 {Key::kLocalItem, path.mid(source.size())},
                                 {Key::kKeys, QVariantMap{{QStringLiteral("event"), QStringLiteral("Bench")}}},
                                 {Key::kDoPostFormMethod, true},
                                 {Key::kDoNotUploadImage, false}};
        // The flag is cleared before the request starts because the kUploadDone observer sets it
        // and the wait below ends on it.
        done = false;
        QElapsedTimer timer;
        timer.start();
        controller.doRunCustomAppsWithInfoNew(params);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // record is called in both series inside the timed span; what differs between them is the
        // preference set at the top of the pass.
        recorder.record(lastResult, UploadLedgerRecorder::Outcome::Mirror, path);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        // The status is checked after the time is taken, so a failed upload stops the whole run
        // instead of adding a time.
        if (lastResult.value(Key::kHttpStatusCode).toInt() != 200)
            qFatal("upload %d failed", i);
        // Each picture is deleted once uploaded, so the source folder holds one picture at a time.
        QFile::remove(path);
        if (i >= warmUp)
            (ledger ? with : without).ms.push_back(ms);
    }
    const UploadLedger::Reading reading = UploadLedger::standard().read();
    QTextStream(stdout) << QStringLiteral("pictures=%1x2 size_kib=%2 with_ledger_ms=%3 (median %4) without_ms=%5 (median %6) "
                                          "ratio=%7 overhead_ms=%8 ledger_lines=%9\n")
                               .arg(pictures)
                               .arg(size / 1024)
                               .arg(with.mean(), 0, 'f', 2)
                               .arg(with.median(), 0, 'f', 2)
                               .arg(without.mean(), 0, 'f', 2)
                               .arg(without.median(), 0, 'f', 2)
                               .arg(with.mean() / without.mean(), 0, 'f', 3)
                               .arg(with.mean() - without.mean(), 0, 'f', 2)
                               .arg(reading.entries.size());
    return 0;
}
