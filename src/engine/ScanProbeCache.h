#pragma once

#include "engine/SourceFolderListing.h"
#include "metadata/ImageFileCompleteness.h"

#include <QHash>
#include <QVariantMap>

#include <mutex>
#include <optional>

// What the scan learnt from reading a picture's contents (whether it is a
// whole image, and its embedded dictionary), remembered for as long as the
// file stays the same file (device and inode) with the same size,
// modification and change times. A folder full of pictures that are not ready yet is listed again at
// every pass, but each of them is read only once until it changes. Files
// changed within the last few seconds are never remembered: a coarse file
// system clock could otherwise hide a change made just after the reading.
// A reading that failed, or a picture that is only waiting to settle, is not
// remembered either: the next pass must look again.
class ScanProbeCache
{
public:
    struct Probe {
        ImageFileCompleteness::State image = ImageFileCompleteness::State::Incomplete;
        QString imageReason;
        bool imageOk() const { return image == ImageFileCompleteness::State::Complete; }
        bool remembered() const;
        bool metadataRead = false;
        std::optional<QVariantMap> metadata;
    };

    static constexpr qint64 kSettleNs = 3'000'000'000LL;
    static constexpr int kPassesBetweenSweeps = 32;

    std::optional<Probe> lookup(const SourceFolderListing::Entry &entry) const;
    // nowNs: the time the reading began (nanoseconds since the epoch).
    void store(const SourceFolderListing::Entry &entry, const Probe &probe, qint64 nowNs);
    // Forgets the files that are not in the latest listing (at once when
    // more files are remembered than listed, else every few passes).
    void retainOnly(const QList<SourceFolderListing::Entry> &listed);
    void clear();
    qsizetype size() const;

    static qint64 currentTimeNs();

private:
    // Readings are kept by file identity, not by name: the name adds
    // nothing (a rename changes the change time anyway) and costs a string
    // comparison per look-up.
    using FileId = QPair<quint64, quint64>; // device, inode
    struct Stamped {
        qint64 size, modifiedNs, changedNs;
        Probe probe;
    };
    static FileId idOf(const SourceFolderListing::Entry &e) { return {e.device, e.inode}; }
    static bool sameFile(const Stamped &s, const SourceFolderListing::Entry &e);

    mutable std::mutex fMutex;
    QHash<FileId, Stamped> fProbes;
    int fPassesSinceSweep = 0;
};
