#pragma once

#include <QJsonObject>
#include <QStringList>
#include <QTextStream>

// `ardo-veridevuzare next`: one pass over the source folder as a dry run with
// the current settings. Prints, as one JSON object, the item the scan would
// take next, its client name and the UploadItemInfo it would post, or why
// nothing is ready. Nothing is moved or posted: a name the services refuse
// is listed under "badNames" instead of going to the problem folder.
// Exits 0 with an item, 1 when nothing is ready, 2 on a usage or settings
// error.
class NextCommand
{
public:
    static constexpr const char *kSynopsis = "next";
    static constexpr const char *kSummary = "show which picture would be uploaded next (dry run)";
    static constexpr int kNothingReady = 1;
    static constexpr int kUsageError = 2;

    static int run(const QStringList &args);
    static int run(const QStringList &args, QTextStream &out, QTextStream &err);

    // The dry run itself, on the settings already in the store.
    static int dryRun(QJsonObject &report, QTextStream &err);
};
