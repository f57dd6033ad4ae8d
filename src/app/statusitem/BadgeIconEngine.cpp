/*
 * Paints a copy of a StatusBadge on demand, so the panel gets a crisp badge at each size it asks
 * for. pixmap() draws onto a transparent pixmap of the requested size, and clone() copies the
 * badge.
 */
#include "BadgeIconEngine.h"

#include <QPainter>
#include <QPixmap>

void BadgeIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State)
{
    fBadge.paint(painter, rect);
}

QPixmap BadgeIconEngine::pixmap(const QSize &size, QIcon::Mode, QIcon::State)
{
    QPixmap picture(size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    fBadge.paint(&painter, picture.rect());
    return picture;
}

QIconEngine *BadgeIconEngine::clone() const
{
    return new BadgeIconEngine(fBadge);
}

QList<QSize> BadgeIconEngine::availableSizes(QIcon::Mode, QIcon::State)
{
    return {QSize(16, 16), QSize(22, 22), QSize(24, 24), QSize(32, 32), QSize(48, 48), QSize(64, 64)};
}
