#pragma once

#include "orders/OrderProgress.h"

#include <QString>

class ConsoleStatusView;

// The maintenance window of an order check in --headless: its lines become
// status lines of their own kind ("hi-res", "downloads") on the console.
class ConsoleOrderProgress : public OrderProgress
{
public:
    ConsoleOrderProgress(ConsoleStatusView *view, const QString &kind);

    void open(const QString &frameName, const QString &title, const QString &line1, const QString &line2) override;
    void setLine2(const QString &text, bool isError) override;
    void alert(const QString &title, const QString &message) override;
    void close(const QString &summary) override;

private:
    ConsoleStatusView *fView;
    QString fKind;
};
