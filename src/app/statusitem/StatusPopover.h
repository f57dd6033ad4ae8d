#pragma once

#include <QWidget>

#include "app/statusitem/StatusBadge.h"

class QLabel;
class QMenu;

// The status item's popover: the badge's count and state in words, and the
// item's menu commands as buttons (the same actions, so the same enabling).
// A popup window: a click anywhere else closes it.
class StatusPopover : public QWidget
{
    Q_OBJECT
public:
    explicit StatusPopover(QMenu *commands, QWidget *parent = nullptr);

    void setBadge(const StatusBadge &badge);
    // Shown below the item's rectangle (or at the pointer when the panel
    // does not say where the item is), or closed when it is shown.
    void togglePopover(const QRect &item);
    QString text() const;

private:
    QLabel *fText;
};
