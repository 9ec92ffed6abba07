#pragma once

#include <QHash>
#include <QImage>
#include <QLabel>

namespace weighing {

// The station's big weight display. It changes with every frame from the scale, and text this
// large is filled from glyph outlines on every paint (Qt caches only small glyphs), which cost
// more than reading the frame. Each character is drawn once into an image and reused. Text
// wider than the display is scaled down to fit instead of losing its leading digits.
class WeightDisplay : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // `c` drawn in `color` at `scale` times the font size, for a screen of pixel ratio `ratio`.
    const QImage &glyph(QChar c, const QColor &color, qreal ratio, qreal scale);

    QHash<QChar, QImage> glyphs_;
    QColor glyphColor_;
    qreal glyphRatio_ = 0;
    qreal glyphScale_ = 0;
};

} // namespace weighing
