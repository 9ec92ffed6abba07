#pragma once

#include <QFrame>
#include <QHash>
#include <QImage>

namespace weighing {

// The station's big weight display. It changes with every frame from the scale, so it does as
// little as it can per new text: no relayout (its size does not follow the text), and no glyph
// outlines (text this large is filled from outlines on every paint; Qt caches only small
// glyphs): each character is drawn once into an image and reused. Text wider than the display
// is scaled down to fit instead of losing its leading digits.
class WeightDisplay : public QFrame {
public:
    explicit WeightDisplay(const QString &text, QWidget *parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString &text);
    Qt::Alignment alignment() const { return alignment_; }
    void setAlignment(Qt::Alignment alignment);
    // Room for a six-character weight in the font; not the current text, which changes per frame.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // `c` drawn in `color` at `scale` times the font size, for a screen of pixel ratio `ratio`.
    const QImage &glyph(QChar c, const QColor &color, qreal ratio, qreal scale);

    QString text_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    QHash<QChar, QImage> glyphs_;
    QColor glyphColor_;
    qreal glyphRatio_ = 0;
    qreal glyphScale_ = 0;
};

} // namespace weighing
