#include "ScanProbeCache.h"

#include <QSet>

#include <time.h>

#include <mutex>

std::optional<ScanProbeCache::Probe> ScanProbeCache::lookup(const SourceFolderListing::Entry &entry) const
{
    std::lock_guard locker(fMutex);
    const auto it = fProbes.constFind(idOf(entry));
    if (it == fProbes.constEnd() || !sameFile(it.value(), entry))
        return std::nullopt;
    return it.value().probe;
}

bool ScanProbeCache::Probe::remembered() const
{
    return image == ImageFileCompleteness::State::Complete || image == ImageFileCompleteness::State::Incomplete;
}

void ScanProbeCache::store(const SourceFolderListing::Entry &entry, const Probe &probe, qint64 nowNs)
{
    std::lock_guard locker(fMutex);
    const qint64 newest = std::max(entry.modifiedNs, entry.changedNs);
    if (newest > nowNs - kSettleNs || !probe.remembered()) {
        fProbes.remove(idOf(entry));
        return;
    }
    fProbes.insert(idOf(entry), Stamped{entry.size, entry.modifiedNs, entry.changedNs, probe});
}

void ScanProbeCache::retainOnly(const QList<SourceFolderListing::Entry> &listed)
{
    std::lock_guard locker(fMutex);
    // A reading is only ever used for the same file, so one left behind by
    // a file that went away is harmless until it is dropped here: while the
    // folder holds at least as many pictures as are remembered, the sweep
    // runs only now and then.
    if (fProbes.isEmpty() || (fProbes.size() <= listed.size() && ++fPassesSinceSweep < kPassesBetweenSweeps))
        return;
    fPassesSinceSweep = 0;
    QSet<FileId> keep;
    keep.reserve(listed.size());
    for (const auto &e : listed)
        keep.insert(idOf(e));
    for (auto it = fProbes.begin(); it != fProbes.end();)
        it = keep.contains(it.key()) ? std::next(it) : fProbes.erase(it);
}

void ScanProbeCache::clear()
{
    std::lock_guard locker(fMutex);
    fProbes.clear();
}

qsizetype ScanProbeCache::size() const
{
    std::lock_guard locker(fMutex);
    return fProbes.size();
}

qint64 ScanProbeCache::currentTimeNs()
{
    struct timespec t;
    ::clock_gettime(CLOCK_REALTIME, &t);
    return qint64(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

bool ScanProbeCache::sameFile(const Stamped &s, const SourceFolderListing::Entry &e)
{
    return s.size == e.size && s.modifiedNs == e.modifiedNs && s.changedNs == e.changedNs;
}
