#pragma once

#include "orders/OrderProgress.h"

#include <QStringList>

#include <mutex>

// An OrderProgress for tests: every line, as the operator would have seen
// it ("open: ...", "line2: ...", "error: ...", "alert: ...", "close: ...").
class RecordingOrderProgress : public OrderProgress
{
public:
    void open(const QString &frameName, const QString &title, const QString &line1, const QString &line2) override;
    void setLine2(const QString &text, bool isError) override;
    void alert(const QString &title, const QString &message) override;
    void close(const QString &summary) override;

    QStringList lines() const;
    bool isOpen() const;

private:
    void record(const QString &line);

    mutable std::mutex fMutex;
    QStringList fLines;
    bool fOpen = false;
};
