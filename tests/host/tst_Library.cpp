#include "ModalHelper.h"

#include "core/Dialogs.h"
#include "core/Erro.h"
#include "core/Guard.h"
#include "db/Database.h"
#include "db/sqlite/Connection.h"
#include "db/sqlite/OracleDialect.h"
#include "db/sqlite/Routines.h"
#include "host/C_Form5.h"
#include "host/Library.h"
#include "host/U_Datamodule_Library.h"
#include "host/U_Erro.h"
#include "hostdb/Fixture.h"
#include "hostdb/HostRoutines.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QToolButton>

namespace {
// The station form a build with the weighing screen would create.
std::function<QDialog *(QWidget *)> g_station;

QDialog *fakeStation(QWidget *owner)
{
    auto *form = new TF_Single_Form5(owner);
    // The modal helper lists windows by object name, so openStation() looks for this exact string
    // among those it saw.
    form->setObjectName(QStringLiteral("F_PesagemAbateNovo"));
    form->setWindowTitle(QStringLiteral("Pesagem Abate"));
    return form;
}

host::LibraryParts partsWithStation()
{
    host::LibraryParts parts;
    // g_station is looked up at call time, so a test can swap the factory without restarting the
    // library.
    parts.createStation = [](QWidget *owner) { return g_station(owner); };
    return parts;
}
} // namespace

class tst_Library : public QObject {
    Q_OBJECT
    std::unique_ptr<hostdb::Fixture> f;
    const QDateTime serverNow{QDate(2026, 6, 1), QTime(12, 0, 0)};

    // Parts are taken only at start-up, so changing them means a full exit and start. The exit
    // drops the data module, so the new one needs its own hand-off.
    void restart(host::LibraryParts parts)
    {
        host::libExit();
        host::startUp(std::move(parts));
        host::dbSync(f->handle());
    }

private slots:
    void initTestCase()
    {
        db::sqlite::setRoutineInstaller(&hostdb::registerHostRoutines);
        db::sqlite::installOracleDialect();
        f = std::make_unique<hostdb::Fixture>();
        g_station = fakeStation;
        host::startUp(partsWithStation());
        QVERIFY(F_Erro);
        QVERIFY(DataModule_Library);
        db::sqlite::setClock([this] { return serverNow; });
    }
    void init()
    {
        // A hand-off with no session rows waiting clears the parameters and language an earlier
        // test left.
        host::dbSync(f->handle());
    }
    void cleanupTestCase()
    {
        host::libExit();
        QVERIFY(!F_Erro);
        QVERIFY(!DataModule_Library);
        host::unload();
        // The server clock lambda captures this object, so it is removed before the object goes.
        // The fixture is released last, after the library that was given its handle.
        db::sqlite::setClock({});
        host::setWorkstationClock({});
        f.reset();
    }

    // The limit is inclusive and ignores the sign: 10800 seconds either way is accepted, 10801 is
    // not.
    void clocks_data()
    {
        QTest::addColumn<qint64>("offsetSeconds"); // local minus server
        QTest::addColumn<bool>("tooFar");
        QTest::newRow("same") << qint64(0) << false;
        QTest::newRow("exactly 3 h ahead") << qint64(3 * 3600) << false;
        QTest::newRow("exactly 3 h behind") << qint64(-3 * 3600) << false;
        QTest::newRow("3 h 1 s ahead") << qint64(3 * 3600 + 1) << true;
        QTest::newRow("3 h 1 s behind") << qint64(-3 * 3600 - 1) << true;
        QTest::newRow("a day behind") << qint64(-86400) << true;
    }
    void clocks()
    {
        QFETCH(qint64, offsetSeconds);
        QFETCH(bool, tooFar);
        QCOMPARE(host::clocksTooFarApart(serverNow, serverNow.addSecs(offsetSeconds)), tooFar);
    }

    void handOffSetsLanguageAndEmptiesAnEarlierList()
    {
        f->addSessionRow(QStringLiteral("LANGUAGE"), QStringLiteral("3"), 1);
        f->addSessionRow(QStringLiteral("DEFAULT COMPANY"), QStringLiteral("4"), 2);
        host::dbSync(f->handle());
        QCOMPARE(DataModule_Library->siLangDispatcher_Main->activeLanguage(), 3);
        QCOMPARE(DataModule_Library->Database1->params(),
                 (QStringList{QStringLiteral("LANGUAGE=3"), QStringLiteral("DEFAULT COMPANY=4")}));
        // No rows were added since the first hand-off, so this one finds none: the list becomes
        // empty and the language falls back from 3 to 1.
        host::dbSync(f->handle());
        QVERIFY(DataModule_Library->Database1->params().isEmpty());
        QCOMPARE(DataModule_Library->siLangDispatcher_Main->activeLanguage(), 1);
    }

    void unhandledErrorsReachTheErrorDialog()
    {
        QString shown;
        // The closer must exist before guard() runs, because the modal dialog blocks until its
        // button is clicked. The text is copied while the dialog is still up.
        OnModal closer([&](QWidget *) {
            shown = F_Erro->Memo1->toPlainText();
            F_Erro->SpeedButton1->click();
        });
        core::guard([] { throw Erro(QStringLiteral("no such table: KORVO_PEC.NADA")); });
        QCOMPARE(closer.seen, QStringList{QStringLiteral("F_Erro")});
        QCOMPARE(shown, QStringLiteral("Tabela ou visão inexistente no banco de dados: KORVO_PEC.NADA."));
        // An abort stays silent.
        core::guard([] { throw Abort(); });
        QCOMPARE(closer.seen.size(), 1);
    }

    // A modal station outside the limit is created, then released unshown after a warning. The
    // non-modal row is a full day off and still opens, which shows that the clock is not consulted
    // there.
    void openStation_data()
    {
        QTest::addColumn<bool>("modal");
        QTest::addColumn<qint64>("offsetSeconds"); // local minus server
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("warned");
        QTest::addColumn<bool>("released");
        QTest::newRow("modal, same clock") << true << qint64(0) << true << false << true;
        QTest::newRow("modal, exactly 3 h ahead") << true << qint64(3 * 3600) << true << false << true;
        QTest::newRow("modal, exactly 3 h behind") << true << qint64(-3 * 3600) << true << false << true;
        QTest::newRow("modal, just over 3 h ahead") << true << qint64(3 * 3600 + 1) << false << true << true;
        QTest::newRow("modal, just over 3 h behind") << true << qint64(-3 * 3600 - 1) << false << true << true;
        QTest::newRow("non-modal never checks the clock") << false << qint64(-86400) << true << false << false;
    }
    void openStation()
    {
        QFETCH(bool, modal);
        QFETCH(qint64, offsetSeconds);
        QFETCH(bool, shown);
        QFETCH(bool, warned);
        QFETCH(bool, released);
        host::setWorkstationClock([&] { return serverNow.addSecs(offsetSeconds); });
        // QPointer turns null when the form is destroyed, which is how the test sees that
        // openStation() released it.
        QPointer<QDialog> created;
        g_station = [&](QWidget *owner) {
            created = fakeStation(owner);
            return created.data();
        };
        core::ScopedRecordingDialogs rec;
        OnModal closer([](QWidget *w) { w->findChild<QToolButton *>(QStringLiteral("B_Sair"))->click(); });

        host::openStation(modal);

        QVERIFY(!created.isNull() || released);
        // This also protects the non-modal branch below, which dereferences the pointer: its row
        // expects the form to be alive.
        QCOMPARE(created.isNull(), released);
        if (modal)
            QCOMPARE(closer.seen.contains(QStringLiteral("F_PesagemAbateNovo")), shown);
        else
            QCOMPARE(created->isVisible(), shown);
        QCOMPARE(rec->texts(), warned ? QStringList{host::kClockMismatchMessage} : QStringList{});
        if (warned)
            QCOMPARE(rec->log.constFirst().kind, QStringLiteral("warning"));
        // A non-modal form outlives the call and is deleted here; for the modal rows the pointer
        // is null and delete does nothing. The factory is then restored because the lambda refers
        // to the local pointer.
        delete created.data();
        g_station = fakeStation;
    }

    void stationCreationErrorPropagates()
    {
        // The return type is spelled out because a lambda that only throws would be deduced as
        // returning void.
        g_station = [](QWidget *) -> QDialog * { throw Erro(QStringLiteral("Parâmetros da empresa não encontrados.")); };
        core::ScopedRecordingDialogs rec;
        QVERIFY_THROWS_EXCEPTION(Erro, host::openStation(true));
        QVERIFY(rec->log.isEmpty());
        g_station = fakeStation;
    }

    void buildWithoutStationSaysSo()
    {
        // Empty parts hold no station factory, so openStation() can only report that. The last
        // restart puts the station back for whatever runs next.
        restart({});
        core::ScopedRecordingDialogs rec;
        host::openStation(true);
        QCOMPARE(rec->texts(), QStringList{host::kStationUnavailableMessage});
        restart(partsWithStation());
    }
};

QTEST_MAIN(tst_Library)
#include "tst_Library.moc"
