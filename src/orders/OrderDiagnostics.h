#pragma once

#include <QByteArray>
#include <QString>

// The copies of the order traffic kept in the log folder (the last query
// body, the last replies), each replaced at every check. Written atomically
// and readable by their owner only: they hold the buyers' addresses. A body
// that carries a password is copied with the password masked.
class OrderDiagnostics
{
public:
    OrderDiagnostics() = delete;

    // Writes bytes as the named file of the log folder; false (logged) when
    // it cannot.
    static bool writeCopy(const QString &fileName, const QByteArray &bytes);
    static QString pathOf(const QString &fileName);
    // Writes a property list (a working dictionary or an order record) with
    // every secret value masked; false (logged as "UNABLE to save file at:")
    // when it cannot.
    static bool writeMaskedPlist(const QVariantMap &dictionary, const QString &path);
};
