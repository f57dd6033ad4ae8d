/*
 * Draws the badge from its two strings. getbackcolor picks the ground from the status,
 * getcountstring swaps a zero count for a paused or error mark, and shortCount fits a number into
 * at most four characters. paint centres a rounded square in the rectangle and draws the text in a
 * 3-by-5 bitmap font, each font pixel a square of whole screen pixels, so small sizes stay sharp.
 */
#include "StatusBadge.h"

#include <QHash>
#include <QPainter>

#include <array>

namespace {
constexpr int kGlyphWidth = 3;
constexpr int kGlyphHeight = 5;

// Rows from the top, the leftmost pixel in the highest of three bits.
const QHash<QChar, std::array<quint8, kGlyphHeight>> &glyphs()
{
    // A character missing from the table is looked up as an all-zero glyph and draws nothing.
    static const QHash<QChar, std::array<quint8, kGlyphHeight>> table = {
        {QLatin1Char('0'), {07, 05, 05, 05, 07}}, {QLatin1Char('1'), {02, 06, 02, 02, 07}},
        {QLatin1Char('2'), {07, 01, 07, 04, 07}}, {QLatin1Char('3'), {07, 01, 07, 01, 07}},
        {QLatin1Char('4'), {05, 05, 07, 01, 01}}, {QLatin1Char('5'), {07, 04, 07, 01, 07}},
        {QLatin1Char('6'), {07, 04, 07, 05, 07}}, {QLatin1Char('7'), {07, 01, 01, 01, 01}},
        {QLatin1Char('8'), {07, 05, 07, 05, 07}}, {QLatin1Char('9'), {07, 05, 07, 01, 07}},
        {QLatin1Char('E'), {07, 04, 07, 04, 07}}, {QLatin1Char('I'), {02, 02, 02, 02, 02}},
        {QLatin1Char('k'), {04, 05, 06, 05, 05}}, {QLatin1Char('+'), {00, 02, 07, 02, 00}},
    };
    return table;
}
} // namespace

QString StatusBadge::shortCount(const QString &count)
{
    bool ok = false;
    const qint64 n = count.toLongLong(&ok);
    // Text that is not a whole number, or a negative number, shows as 0.
    if (!ok || n < 0)
        return QStringLiteral("0");
    if (n <= 9999)
        return QString::number(n);
    // From 10000 to 99999 only whole thousands are kept, so 12345 becomes "12k"; anything larger
    // is the fixed "99k+".
    if (n <= 99999)
        return QString::number(n / 1000) + QLatin1Char('k');
    return QStringLiteral("99k+");
}

QString StatusBadge::getcountstring() const
{
    // Only a zero count gets a mark; "paused" with 5 left still shows 5.
    if (countremainingstring == QLatin1String("0") && statusstring == QLatin1String("paused"))
        return QStringLiteral("II");
    if (countremainingstring == QLatin1String("0") && statusstring == QLatin1String("error"))
        return QStringLiteral("E");
    return countremainingstring;
}

QColor StatusBadge::getbackcolor() const
{
    if (statusstring == QLatin1String("paused") || statusstring == QLatin1String("error"))
        return QColor(0xd0, 0x31, 0x2d);
    // Any other status, "running" or unknown, gets the last colour.
    if (statusstring == QLatin1String("waitingtopause"))
        return QColor(0xf2, 0xc2, 0x00);
    return QColor(0x2e, 0x9d, 0x3a);
}

QString StatusBadge::toolTip(const QString &appName) const
{
    return QStringLiteral("%1: %2 remaining, %3").arg(appName, countremainingstring, statusstring);
}

void StatusBadge::paint(QPainter *painter, const QRect &rect) const
{
    const int side = qMin(rect.width(), rect.height());
    // An empty rectangle, or one with zero width or height, draws nothing.
    if (side <= 0)
        return;
    // The square is centred: in a 32 by 24 rectangle, side is 24 and the square starts 4 pixels in
    // from the left.
    const QRect square(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(getbackcolor());
    const qreal radius = side / 5.0;
    painter->drawRoundedRect(QRectF(square), radius, radius);

    QString text = getcountstring();
    // The marks II and E bypass shortCount, which would turn them into "0".
    if (text != QLatin1String("II") && text != QLatin1String("E"))
        text = shortCount(text);
    // Whole pixels per font pixel, as large as fits with a margin.
    const int columns = int(text.size()) * (kGlyphWidth + 1) - 1;
    const int inner = side - 2 * qMax(1, side / 8);
    // With side 22 the margin is 2 and inner is 18; "12k" allows 18/11 = 1 across and 22*7/10/5 =
    // 3 down, so scale is 1. With side 64 and "5", inner is 48, 48/3 = 16 across and 64*7/10/5 = 8
    // down, so scale is 8. The outer qMax keeps scale at 1 or more even when the text is too wide.
    const int scale = qMax(1, qMin(inner / columns, side * 7 / 10 / kGlyphHeight));
    const int width = columns * scale;
    const int height = kGlyphHeight * scale;
    const int left = square.x() + (side - width) / 2;
    const int top = square.y() + (side - height) / 2;
    // Antialiasing is off, so the glyph squares land on whole pixels.
    painter->setRenderHint(QPainter::Antialiasing, false);
    // Black text on the waiting-to-pause ground, white text on the others.
    painter->setBrush(statusstring == QLatin1String("waitingtopause") ? Qt::black : Qt::white);
    for (int c = 0; c < text.size(); ++c) {
        const auto glyph = glyphs().value(text.at(c));
        for (int row = 0; row < kGlyphHeight; ++row)
            for (int column = 0; column < kGlyphWidth; ++column)
                if (glyph[row] & (1 << (kGlyphWidth - 1 - column)))
                    painter->drawRect(left + (c * (kGlyphWidth + 1) + column) * scale, top + row * scale, scale, scale);
    }
    painter->restore();
}

QImage StatusBadge::image(int size) const
{
    QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    paint(&painter, picture.rect());
    return picture;
}
