/*
 * Checks the core helpers for text, code page, temporary files and dates against fixed inputs. The
 * slots share no state, so they can run in any order. Only the temporary file test touches the
 * disk, and it removes what it creates.
 */
#include "core/Codepage.h"
#include "core/Erro.h"
#include "core/Format.h"
#include "core/TempDir.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

class tst_CoreHelpers : public QObject {
    Q_OBJECT
private slots:
    void trimRemovesControlCodes()
    {
        QCOMPARE(core::trim(QStringLiteral("\x01\t 12.5 \r\n\x1f")), QStringLiteral("12.5"));
        QCOMPARE(core::trim(QStringLiteral("\u00a0x\u00a0")), QStringLiteral("\u00a0x\u00a0")); // 160 stays
    }

    void asciiCaseLeavesAccents()
    {
        // Only the letters a to z change; ç and ã stay lower case.
        QCOMPARE(core::upperAscii(QStringLiteral("pc-07 ação")), QStringLiteral("PC-07 AçãO"));
        QCOMPARE(core::lowerAscii(QStringLiteral("ÉXITO")), QStringLiteral("Éxito"));
    }

    void windows1252RoundTrip()
    {
        const QString text = QStringLiteral("Açúcar € – “ok” ™");
        const QByteArray bytes = core::toWindows1252(text);
        // Each character here has a one-byte code, so both lengths agree.
        QCOMPARE(bytes.size(), text.size());
        QCOMPARE(static_cast<unsigned char>(bytes[1]), 0xE7); // ç
        QCOMPARE(static_cast<unsigned char>(bytes[7]), 0x80); // €
        QCOMPARE(core::fromWindows1252(bytes), text);
        // A character the code page lacks becomes a single question mark.
        QCOMPARE(core::toWindows1252(QStringLiteral("漢")), QByteArray("?"));
    }

    void privateTempFilesAreExclusive()
    {
        QFile a, b;
        const QString pa = core::createTempFile(a, QStringLiteral("etq"), QStringLiteral(".txt"));
        const QString pb = core::createTempFile(b, QStringLiteral("etq"), QStringLiteral(".txt"));
        // Both files exist with the same prefix and suffix, so the names must differ elsewhere.
        QVERIFY(pa != pb);
        const QFileInfo dir(QFileInfo(pa).absolutePath());
        QCOMPARE(dir.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), QFile::Permissions());
        QVERIFY(a.write("x") == 1);
        // Closed before removal, since Windows refuses to delete an open file.
        a.close();
        b.close();
        QFile::remove(pa);
        QFile::remove(pb);
    }

    // Day and month below ten show the zero padding and the day-first order.
    void dateFormat() { QCOMPARE(core::formatDate(QDate(2026, 3, 7)), QStringLiteral("07/03/2026")); }
};

QTEST_GUILESS_MAIN(tst_CoreHelpers)
#include "tst_CoreHelpers.moc"
