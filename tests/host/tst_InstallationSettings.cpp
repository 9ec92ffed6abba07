/*
 * Exercises InstallationSettings::load on small INI files: a file open to the group or to others
 * is refused with a helpful message, and an owner-only file is read, with defaults for what is
 * missing or unusable. The tests write a file into a temporary folder, set its permissions and
 * pass its path to load.
 */
#include "host/InstallationSettings.h"
#include "testlib/TestSupport.h"

#include "core/Erro.h"

#include <QFile>
#include <QTest>

// The settings file holds the database passwords: only the station's user may see it.
class tst_InstallationSettings : public QObject
{
    Q_OBJECT
    testlib::TempFolder tmp;

    // Returns the full path, or an empty string if the file could not be created.
    QString write(const QString &name, QFileDevice::Permissions perms)
    {
        const QString file = tmp.file(name);
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write("[Database]\nRolePassword=segredo\n[Traceability]\nTrustedCaFile=ca-da-planta.pem\n"
                "AllowPlainHttp=1\n");
        f.close();
        // Set last because some of the tested permissions leave the owner without write access.
        QFile::setPermissions(file, perms);
        return file;
    }

private slots:
    void othersMayNotReadIt_data()
    {
        // Passed as int, a type QTest columns know without registration, and turned back into
        // flags in the test.
        QTest::addColumn<int>("perms");
        QTest::newRow("group readable")
            << int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
        QTest::newRow("world readable") << int(QFileDevice::ReadOwner | QFileDevice::ReadOther);
        QTest::newRow("group writable") << int(QFileDevice::ReadOwner | QFileDevice::WriteGroup);
    }
    void othersMayNotReadIt()
    {
        QFETCH(int, perms);
        const QString file = write(QStringLiteral("aberto.ini"), QFileDevice::Permissions(perms));
        // If load does not throw, this text stays and the check below fails with a readable
        // message.
        QString erro = QStringLiteral("<no error>");
        try {
            host::InstallationSettings::load(file);
        } catch (const Erro &e) {
            erro = e.mensagem();
        }
        // The message has to tell the user which file is meant and how to close it, without
        // quoting the password stored there.
        QVERIFY2(erro.contains(QLatin1String("chmod 600")) && erro.contains(file), qPrintable(erro));
        QVERIFY(!erro.contains(QLatin1String("segredo")));
    }

    // How long a report whose replies settle nothing is retried: whole positive minutes, or 30.
    void setAsideAfter_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("minutes");
        QTest::newRow("set") << QByteArray("[Traceability]\nSetAsideAfterMinutes=45\n") << 45;
        QTest::newRow("missing") << QByteArray("[Traceability]\nBacklogAlertMinutes=5\n") << 30;
        // The key counts just in its own section, so the 45 given here is ignored.
        QTest::newRow("in another section") << QByteArray("[Labels]\nSetAsideAfterMinutes=45\n") << 30;
        QTest::newRow("zero") << QByteArray("[Traceability]\nSetAsideAfterMinutes=0\n") << 30;
        QTest::newRow("not a number") << QByteArray("[Traceability]\nSetAsideAfterMinutes=meia hora\n") << 30;
    }
    void setAsideAfter()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, minutes);
        const QString file = tmp.file(QStringLiteral("separar.ini"));
        QFile f(file);
        // The data rows share one file name, so each row has to start from an empty file.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        // Without this, load could refuse the file for its permissions before it looked at the
        // minutes.
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(host::InstallationSettings::load(file).setAsideAfter, std::chrono::minutes(minutes));
    }

    void ownerOnlyFileIsRead()
    {
        const QString file =
            write(QStringLiteral("privado.ini"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const auto s = host::InstallationSettings::load(file);
        QCOMPARE(s.rolePassword, QStringLiteral("segredo"));
        QCOMPARE(s.trustedCaFile, QStringLiteral("ca-da-planta.pem"));
        QVERIFY(s.allowPlainHttp);
        // A file that does not exist is not an error: load returns defaults, and there plain HTTP
        // is off.
        QVERIFY(!host::InstallationSettings::load(tmp.file(QStringLiteral("nenhum.ini"))).allowPlainHttp);
    }
};

// Nothing here needs a window, so the test runs on a QCoreApplication and without a display.
QTEST_GUILESS_MAIN(tst_InstallationSettings)
#include "tst_InstallationSettings.moc"
