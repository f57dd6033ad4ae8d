#pragma once

#include <QString>
#include <QTcpServer>

// Answers every request with a long body, one byte at a time, so that the
// exchange never falls silent yet never ends: only an upload time-out ends it.
class TrickleServer : public QTcpServer
{
public:
    TrickleServer();
    QString url() const;
};
