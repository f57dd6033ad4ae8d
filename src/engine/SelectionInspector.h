#pragma once

#include "engine/CandidateChecker.h"
#include "engine/ScanSettings.h"

#include <QList>
#include <QString>

#include <optional>

// Explains, for one file inside the source folder, what the scan makes of
// it: whether it is listed at all, whether the current candidate order
// reaches it, and the verdict of every selection test in order. Reads only;
// nothing is moved.
class SelectionInspector
{
public:
    struct Report {
        QString itemPath;
        bool listed = false;
        QString order;          // "normal" or "priority"
        bool inCandidateList = false;
        int positionInCandidateList = -1;
        QList<CandidateChecker::Verdict> verdicts;
    };

    // Nothing when the file is not inside settings.sourceFolder.
    static std::optional<Report> inspect(const QString &path, const ScanSettings &settings);

    // The path of a file relative to a folder, with a leading "/", comparing
    // the real paths of both; nothing when it lies outside.
    static std::optional<QString> itemPathInside(const QString &folder, const QString &path);
};
