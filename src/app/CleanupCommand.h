#pragma once

#include <QStringList>

// `ardo-veridevuzare cleanup`: the empty-folder pass over the source folder on
// demand, as it runs at quit when "prefDeleteEmptyFtpFolders" is YES. The
// source folder's own subfolders (the client folders) are kept, and so is
// every folder that holds anything but a lone ".DS_Store". Exits 0, 1 when no
// usable source folder is set, 2 on a usage error.
class CleanupCommand
{
public:
    static constexpr const char *kSynopsis = "cleanup";
    static constexpr const char *kSummary = "delete the empty folders of the source folder (its own subfolders stay)";

    static int run(const QStringList &args);
};
