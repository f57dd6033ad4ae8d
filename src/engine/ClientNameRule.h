#pragma once

#include <QString>

#include <atomic>

// Derives the client name of an item from its path. The fuse action chooses
// between two modes and the last choice is remembered (doVoltara) for scans
// that find no fuse action: base-name mode (the file name) for every fuse
// action but "upload.upload", which names the client by the item's folder.
class ClientNameRule
{
public:
    // fuseAction: null or empty when none is set. A null result means no
    // client name could be derived.
    QString clientNameForItem(const QString &itemPath, const QString &fuseAction,
                              bool formBaseIdFromFileName);

    // True: base-name mode; false: parent-folder mode.
    bool doVoltara() const { return fDoVoltara; }

    // The client part of a file name: the text before the first "_", else
    // before the first blank, else the name without its (up to two)
    // extensions, so a movie thumbnail A123.mov.jpg gives A123.
    static QString baseIdClientName(const QString &fileName);
    static QString deletingPathExtension(const QString &name);

private:
    std::atomic<bool> fDoVoltara{true};
};
