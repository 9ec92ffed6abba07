/*
 * Paints a short text as a row of character images. Setters store a value and schedule a repaint;
 * paintEvent then measures the text, derives one scale and a starting corner, and gets each image
 * from glyph. The cached images share one colour, pixel ratio and scale, while a font change
 * empties the cache through changeEvent.
 */
#include "WeightDisplay.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace weighing {

WeightDisplay::WeightDisplay(const QString &text, QWidget *parent) : QFrame(parent), text_(text) {}

void WeightDisplay::setText(const QString &text)
{
    if (text == text_)
        return;
    text_ = text;
    update();
}

QSize WeightDisplay::sizeHint() const
{
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    return {fm.horizontalAdvance(QStringLiteral("0000.0")) + m.left() + m.right(), fm.height() + m.top() + m.bottom()};
}

void WeightDisplay::setAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

const QImage &WeightDisplay::glyph(QChar c, const QColor &color, qreal ratio, qreal scale)
{
    // One key covers the whole cache, so a new scale, as when a longer text has to shrink,
    // discards every image.
    if (color != glyphColor_ || ratio != glyphRatio_ || scale != glyphScale_) {
        glyphs_.clear();
        glyphColor_ = color;
        glyphRatio_ = ratio;
        glyphScale_ = scale;
    }
    if (auto it = glyphs_.constFind(c); it != glyphs_.constEnd())
        return *it;
    const QFontMetricsF fm(font());
    const qreal w = fm.horizontalAdvance(c) * scale;
    // Rounds up so no edge is cut: 30.4 wide at ratio 1.5 is 45.6, so 46 pixels. The minimum of 1
    // avoids a null image, which cannot be painted on, for a character without width.
    QImage img(std::max(1, static_cast<int>(std::ceil(w * ratio))),
               std::max(1, static_cast<int>(std::ceil(fm.height() * scale * ratio))), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(ratio);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(scale, scale);
    p.setFont(font());
    p.setPen(color);
    p.drawText(QPointF(0, fm.ascent()), QString(c));
    // Painting ends before the insert, because copying a QImage with an active painter duplicates
    // its pixels.
    p.end();
    return *glyphs_.insert(c, img);
}

void WeightDisplay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    drawFrame(&p);
    const QString &t = text_;
    if (t.isEmpty())
        return;
    const QColor color = palette().color(foregroundRole());
    const qreal ratio = devicePixelRatioF();
    const QFontMetricsF fm(font());
    qreal width = 0;
    for (QChar c : t)
        width += fm.horizontalAdvance(c);
    const QRectF r = contentsRect();
    // Shrinks but never enlarges: width 500 in a 400 wide area gives 0.8, width 300 gives 1.0.
    const qreal scale = width > r.width() && width > 0 ? r.width() / width : 1.0;
    const qreal drawnWidth = width * scale;
    const qreal drawnHeight = fm.height() * scale;
    const Qt::Alignment a = alignment_;
    qreal x = r.left();
    if (a & Qt::AlignRight)
        x = r.right() + 1 - drawnWidth;
    else if (a & Qt::AlignHCenter)
        x = r.left() + (r.width() - drawnWidth) / 2;
    qreal y = r.top();
    if (a & Qt::AlignBottom)
        y = r.bottom() + 1 - drawnHeight;
    else if (a & Qt::AlignVCenter)
        y = r.top() + (r.height() - drawnHeight) / 2;
    for (QChar c : t) {
        p.drawImage(QPointF(x, y), glyph(c, color, ratio, scale));
        x += fm.horizontalAdvance(c) * scale;
    }
}

void WeightDisplay::changeEvent(QEvent *event)
{
    // The font is not part of the key checked in glyph, so old images must be dropped here;
    // sizeHint depends on it too.
    if (event->type() == QEvent::FontChange) {
        glyphs_.clear();
        updateGeometry();
    }
    QFrame::changeEvent(event);
}

} // namespace weighing
