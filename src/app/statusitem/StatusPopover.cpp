/*
 * A popup window showing the badge's state in a label, with one button per non-separator action of
 * the given menu. Each button uses the menu's own QAction, so its text and enabling follow the
 * menu. togglePopover shows it just below the item or at the pointer, or closes it when it is
 * already open.
 */
#include "StatusPopover.h"

#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

StatusPopover::StatusPopover(QMenu *commands, QWidget *parent)
    : QWidget(parent, Qt::Popup), fText(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(fText);
    for (QAction *action : commands->actions()) {
        if (action->isSeparator())
            continue;
        auto *button = new QToolButton(this);
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // A command closes the popover first, as the menu does.
        connect(action, &QAction::triggered, this, &QWidget::close);
        layout->addWidget(button);
    }
}

void StatusPopover::setBadge(const StatusBadge &badge)
{
    fText->setText(QStringLiteral("%1 remaining, %2").arg(badge.countremainingstring, badge.statusstring));
}

QString StatusPopover::text() const
{
    return fText->text();
}

void StatusPopover::togglePopover(const QRect &item)
{
    if (isVisible()) {
        close();
        return;
    }
    adjustSize();
    // An invalid rectangle, which the status handler passes when it has no tray item, puts the
    // popover at the pointer.
    const QPoint at = item.isValid() ? item.bottomLeft() + QPoint(0, 1) : QCursor::pos();
    move(at);
    show();
}
