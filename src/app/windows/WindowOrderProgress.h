#pragma once

#include "orders/OrderProgress.h"

class MaintenanceWindow;

// An order check's progress in its maintenance window. The check calls it
// from its worker thread; nothing here waits for the window.
class WindowOrderProgress : public OrderProgress
{
public:
    explicit WindowOrderProgress(MaintenanceWindow *window) : fWindow(window) {}

    void open(const QString &frameName, const QString &title, const QString &line1, const QString &line2) override;
    void setLine2(const QString &text, bool isError) override;
    void alert(const QString &title, const QString &message) override;
    void close(const QString &summary) override;

private:
    MaintenanceWindow *fWindow;
};
