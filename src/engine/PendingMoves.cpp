/*
 * Keeps the list of pictures whose upload ended but whose move out of the source folder failed.
 * The list lives in memory under a mutex and is rewritten to a JSON file after changes. add
 * records a picture with its file stamp. isPending lets the scan pass over a listed entry whose
 * stamp still matches. retry tries every move under one root again and drops pictures that moved,
 * vanished or changed. The file is read once, in the constructor.
 */
#include "PendingMoves.h"

#include "config/Preferences.h"
#include "engine/BadItemMover.h"
#include "files/ItemPath.h"
#include "files/ZAI_FileManager.h"
#include "metadata/CompanionMovie.h"
#include "net/UploadItemInfoKeys.h"
#include "platform/Bundle.h"
#include "platform/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <mutex>

namespace K = UploadItemInfoKeys;

namespace {
const char kClass[] = "PendingMoves";

QString destinationName(PendingMoves::Destination d)
{
    return d == PendingMoves::Destination::Mirror ? QStringLiteral("mirror") : QStringLiteral("problem");
}

// The destination is stored as the word "mirror" or "problem"; fromJson reads it back by comparing
// with "problem".
QJsonObject toJson(const PendingMoves::Move &m)
{
    return {{QStringLiteral("root"), m.root},
            {QStringLiteral("item"), m.itemPath},
            {QStringLiteral("destination"), destinationName(m.destination)},
            {QStringLiteral("stamp"), QJsonObject::fromVariantMap(m.stamp.toVariant())},
            {QStringLiteral("reason"), m.reason},
            {QStringLiteral("since"), m.since}};
}

std::optional<PendingMoves::Move> fromJson(const QJsonObject &o)
{
    const auto stamp = FileStamp::fromVariant(o.value(QStringLiteral("stamp")).toObject().toVariantMap());
    const QString root = o.value(QStringLiteral("root")).toString();
    const QString item = o.value(QStringLiteral("item")).toString();
    // An entry lacking a readable stamp, a root or an item is dropped. Any destination other than
    // "problem" reads back as Mirror.
    if (!stamp || root.isEmpty() || item.isEmpty())
        return std::nullopt;
    PendingMoves::Move m;
    m.root = root;
    m.itemPath = item;
    m.destination = o.value(QStringLiteral("destination")).toString() == QLatin1String("problem")
                        ? PendingMoves::Destination::ProblemFolder
                        : PendingMoves::Destination::Mirror;
    m.stamp = *stamp;
    m.reason = o.value(QStringLiteral("reason")).toString();
    m.since = o.value(QStringLiteral("since")).toString();
    return m;
}
} // namespace

PendingMoves &PendingMoves::standard()
{
    // A function-local static, built on the first call only, with its file in the user's
    // Library/Application Support folder under the bundle identifier.
    static PendingMoves moves(QDir::homePath() + QStringLiteral("/Library/Application Support/")
                              + Bundle::mainBundle().identifier() + QStringLiteral("/PendingMoves.json"));
    return moves;
}

PendingMoves::PendingMoves(const QString &filePath) : fFilePath(filePath)
{
    load();
}

// The root passes through cleanFolderPath, so the same file gives the same key whichever spelling
// of the root was used. Every equality test in this file goes through it.
QString PendingMoves::key(const QString &root, const QString &itemPath)
{
    return ItemPath::join(SourceFolderListing::cleanFolderPath(root), itemPath);
}

void PendingMoves::add(const QString &root, const QString &itemPath, Destination destination, const QString &reason)
{
    // The stamp is taken before the lock. A file that no longer exists is not recorded at all.
    const std::optional<FileStamp> stamp = FileStamp::of(key(root, itemPath));
    if (!stamp)
        return;
    std::lock_guard locker(fMutex);
    const QString path = key(root, itemPath);
    // Any earlier record for the same file is replaced, so each file has at most one record,
    // carrying the newest destination and reason.
    fMoves.removeIf([&](const Move &m) { return key(m.root, m.itemPath) == path; });
    // The stored root is the cleaned one, so that retry can compare it directly with its own
    // cleaned root.
    fMoves.append({SourceFolderListing::cleanFolderPath(root), itemPath, destination, *stamp, reason,
                   QDateTime::currentDateTime().toString(Qt::ISODate)});
    Log::line(QStringLiteral("Inside %1 => add... [%2] stays in the source folder and is NOT uploaded again; "
                             "its move to the %3 folder is retried at every pass: %4")
                  .arg(QLatin1String(kClass), path, destinationName(destination), reason));
    save();
}

// isPending takes the lock to read fMoves.
bool PendingMoves::isPending(const SourceFolderListing::Entry &entry) const
{
    std::lock_guard locker(fMutex);
    if (fMoves.isEmpty())
        return false;
    // The first record with the entry's path decides. Any difference in device, inode, size or
    // modification time means the file is a new version and is uploaded again.
    for (const Move &m : fMoves) {
        if (key(m.root, m.itemPath) != entry.absolutePath)
            continue;
        return m.stamp.device == entry.device && m.stamp.inode == entry.inode && m.stamp.size == entry.size
               && m.stamp.modifiedNs == entry.modifiedNs;
    }
    return false;
}

QList<PendingMoves::Move> PendingMoves::retry(const QString &root)
{
    std::lock_guard locker(fMutex);
    if (fMoves.isEmpty())
        return {};
    const QString clean = SourceFolderListing::cleanFolderPath(root);
    QList<Move> kept, pending;
    bool changed = false;
    // Records of other roots are copied through untouched.
    for (Move &m : fMoves) {
        if (m.root != clean) {
            kept << m;
            continue;
        }
        const QString path = key(m.root, m.itemPath);
        const std::optional<FileStamp> now = FileStamp::of(path);
        // A file that is gone, or that changed, is dropped from the list. That sets changed, so
        // the file is rewritten.
        if (!now) {
            Log::line(QStringLiteral("Inside %1 => retry... [%2] has left the source folder").arg(QLatin1String(kClass), path));
            changed = true;
        } else if (!now->sameFileAndContents(m.stamp)) {
            Log::line(QStringLiteral("Inside %1 => retry... [%2] changed since its upload: it is uploaded again as a new picture")
                          .arg(QLatin1String(kClass), path));
            changed = true;
        } else if (moveNow(m)) {
            Log::line(QStringLiteral("Inside %1 => retry... [%2] moved at last").arg(QLatin1String(kClass), path));
            changed = true;
        } else {
            kept << m;
            pending << m;
        }
    }
    // A reason updated by a failed retry is held in memory and reaches the file with the next
    // change that saves.
    fMoves = kept;
    if (changed)
        save();
    return pending;
}

bool PendingMoves::moveNow(Move &move) const
{
    QString why;
    // A move to the mirror goes through ZAI_FileManager together with its companion movie. A move
    // to the problem folder goes through BadItemMover, with an item map holding the item and the
    // root.
    const bool moved = move.destination == Destination::Mirror
        ? ZAI_FileManager::moveFileAndCompanionMovieToPath(move.itemPath, move.root,
                                                           Preferences::getLocalMasterMirrorSiteFolder(), true, false,
                                                           &CompanionMovie::getMatchingExistingMovieFilePath, &why)
        : BadItemMover::moveItemToBadFolder({{K::kLocalItem, move.itemPath}, {K::kLocalRootFolder, move.root}}, true, &why);
    // The reason is replaced only when the failed move explained itself.
    if (!moved && !why.isEmpty())
        move.reason = why;
    // A still that moved while its movie did not has left all the same.
    return moved || !QFileInfo::exists(key(move.root, move.itemPath));
}

QList<PendingMoves::Move> PendingMoves::moves() const
{
    std::lock_guard locker(fMutex);
    return fMoves;
}

void PendingMoves::clear()
{
    std::lock_guard locker(fMutex);
    fMoves.clear();
    // The file is removed along with the memory, so a restart also begins empty.
    QFile::remove(fFilePath);
}

void PendingMoves::load()
{
    QFile file(fFilePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        Log::line(QStringLiteral("Inside %1 => load... cannot read [%2]: %3").arg(QLatin1String(kClass), fFilePath, file.errorString()));
        return;
    }
    QJsonParseError error;
    // At most 16 << 20 = 16,777,216 bytes are read; a longer file is cut at that point.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(16 << 20), &error);
    // Anything but a JSON array leaves the list empty. The pictures it named are then no longer
    // pending and go through the upload again.
    if (!document.isArray()) {
        Log::line(QStringLiteral("Inside %1 => load... [%2] is not readable (%3): the pictures it named are uploaded again")
                      .arg(QLatin1String(kClass), fFilePath, error.errorString()));
        return;
    }
    // Each entry is checked on its own, so one bad entry does not cost the others.
    for (const QJsonValue &value : document.array())
        if (const auto move = fromJson(value.toObject()))
            fMoves << *move;
}

void PendingMoves::save() const
{
    // The folder is created before anything is written or removed.
    QDir().mkpath(QFileInfo(fFilePath).path());
    // An empty list removes the file rather than writing an empty array, matching load, which
    // returns at once when no file exists.
    if (fMoves.isEmpty()) {
        QFile::remove(fFilePath);
        return;
    }
    QJsonArray array;
    for (const Move &m : fMoves)
        array.append(toJson(m));
    // QSaveFile writes to a temporary file and replaces the old one only on commit, so a failed
    // write leaves the previous list in place.
    QSaveFile file(fFilePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(array).toJson()) < 0 || !file.commit())
        Log::line(QStringLiteral("Inside %1 => save... cannot write [%2]: %3").arg(QLatin1String(kClass), fFilePath, file.errorString()));
}
