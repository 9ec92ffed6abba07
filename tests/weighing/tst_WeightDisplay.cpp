#include "weighing/WeightDisplay.h"

#include <QTest>

namespace {

// The columns [first, last) of an image that hold a pixel of `color`.
std::pair<int, int> inkColumns(const QImage &img, const QColor &color)
{
    int first = img.width(), last = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) == color) {
                first = std::min(first, x);
                last = std::max(last, x + 1);
            }
    return {first, last};
}

} // namespace

class tst_WeightDisplay : public QObject {
    Q_OBJECT
private slots:
    void drawsTheWholeWeightAligned_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<Qt::Alignment>("alignment");
        QTest::newRow("wider than the display: scaled to fit") << 300 << Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter);
        QTest::newRow("room to spare, right") << 900 << Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter);
        QTest::newRow("room to spare, left") << 900 << Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    void drawsTheWholeWeightAligned()
    {
        QFETCH(int, width);
        QFETCH(Qt::Alignment, alignment);
        weighing::WeightDisplay d(QStringLiteral("0000.0"));
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(113);
        f.setBold(true);
        d.setFont(f);
        d.setAlignment(alignment);
        d.setAutoFillBackground(true);
        QPalette p = d.palette();
        p.setColor(QPalette::Window, Qt::black);
        p.setColor(QPalette::WindowText, Qt::green);
        d.setPalette(p);
        d.resize(width, 160);

        const QImage first = d.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const auto [left, right] = inkColumns(first, Qt::green);
        QVERIFY2(left < right, "nothing drawn");
        const int textWidth = QFontMetrics(f).horizontalAdvance(d.text());
        if (textWidth > width) {
            // Every digit is whole: blank at the edge (a clipped leading zero would touch it), and
            // the ink spans nearly the whole display.
            QVERIFY2(left > 0 && left < width / 10 && right > width * 9 / 10,
                     qPrintable(QStringLiteral("%1..%2").arg(left).arg(right)));
        } else if (alignment & Qt::AlignRight) {
            QVERIFY(right > width - 20 && left > width - textWidth - 20);
        } else {
            QVERIFY(left < 20 && right < textWidth + 20);
        }

        // A new text and a new colour are drawn from the glyphs made for them, not stale ones.
        d.setText(QStringLiteral("0128.6"));
        p.setColor(QPalette::WindowText, Qt::red);
        d.setPalette(p);
        const QImage second = d.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(inkColumns(second, Qt::green).first, second.width());
        QVERIFY(inkColumns(second, Qt::red).first < second.width());
        QVERIFY(second != first);
    }
};

QTEST_MAIN(tst_WeightDisplay)
#include "tst_WeightDisplay.moc"
