// Opening the station the way the host does: the library's start-up, the hand-off of the host's
// session, then Ex_F_PesagemAbateNovo modal (with the clock check) or not.
#include "weighing/U_PesagemAbateNovo.h"

#include "core/Dialogs.h"
#include "db/sqlite/Connection.h"
#include "db/sqlite/OracleDialect.h"
#include "db/sqlite/Routines.h"
#include "host/Library.h"
#include "hostdb/Fixture.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

namespace {
// One fixed instant serves as the database clock, the lot's date and the base for the workstation
// clock, so the results don't depend on the real day.
const QDateTime kAgora(QDate(2026, 3, 17), QTime(7, 30));
}

class tst_StationEntry : public QObject {
    Q_OBJECT

    std::unique_ptr<hostdb::Fixture> f_;

private slots:
    void initTestCase()
    {
        db::sqlite::installOracleDialect();
        db::sqlite::setClock([] { return kAgora; });
        qputenv("ClientName", "ESTACAO01");
        host::LibraryParts parts;
        // What the plug-in hands the library when the build has the station.
        parts.createStation = [](QWidget *owner) -> QDialog * {
            // The tests reach the window through this pointer, which has to read as null once the
            // window is deleted, as modal() checks.
            F_PesagemAbateNovo = new TF_PesagemAbateNovo(owner);
            return F_PesagemAbateNovo;
        };
        host::startUp(std::move(parts));
    }
    void cleanupTestCase()
    {
        host::libExit();
        host::unload();
        db::sqlite::setClock({});
    }
    void init()
    {
        f_ = std::make_unique<hostdb::Fixture>();
        f_->addCompany();
        f_->addCompanyParameters();
        f_->addProductionLine();
        const auto lote = f_->addLot({.data = kAgora.date(), .cabecas = 1});
        f_->addAnimal({.idLoteAbate = lote, .idEspecie = f_->addSpecies(), .dataClassificacao = kAgora.addSecs(-600)});
        f_->addSessionRow(QStringLiteral("DATABASE NAME"), f_->target(), 1);
        // The session is read, changed and written back, so only the company differs. dbSync()
        // runs last, when the rows and the session are in place.
        auto s = db::sqlite::session(db::sqlite::Connection::of(f_->connection()));
        s.company = 1;
        db::sqlite::setSession(db::sqlite::Connection::of(f_->connection()), s);
        host::dbSync(f_->handle());
    }
    void cleanup()
    {
        host::setWorkstationClock({});
        // The window goes before the database it reads. After a modal() row it is normally gone
        // already, and deleting null does nothing.
        delete F_PesagemAbateNovo.data();
        f_.reset();
    }

    void notModalStaysOpen()
    {
        core::ScopedRecordingDialogs caixas;
        host::setWorkstationClock([] { return kAgora.addDays(2); }); // no clock check without modal
        host::openStation(false);
        QVERIFY(F_PesagemAbateNovo);
        QVERIFY(F_PesagemAbateNovo->isVisible());
        QCOMPARE(F_PesagemAbateNovo->windowTitle(), QStringLiteral("Pesagem Abate"));
        // One animal gives two rows, side A and side B.
        QCOMPARE(F_PesagemAbateNovo->Q_ProxRegistroAbate.recordCount(), 2);
        QVERIFY(caixas->log.isEmpty());
    }

    void modal_data()
    {
        QTest::addColumn<int>("diferencaSegundos");
        QTest::addColumn<bool>("abre");
        QTest::newRow("same clock") << 0 << true;
        // The limit itself still opens: 10800 seconds puts the workstation at 10:30:00 against
        // 07:30:00, while 10801 is refused.
        QTest::newRow("exactly 3 hours ahead") << 3 * 3600 << true;
        QTest::newRow("exactly 3 hours behind") << -3 * 3600 << true;
        QTest::newRow("more than 3 hours ahead") << 3 * 3600 + 1 << false;
        QTest::newRow("more than 3 hours behind") << -3 * 3600 - 1 << false;
    }
    void modal()
    {
        QFETCH(int, diferencaSegundos);
        QFETCH(bool, abre);
        core::ScopedRecordingDialogs caixas;
        host::setWorkstationClock([=] { return kAgora.addSecs(diferencaSegundos); });
        bool exibida = false;
        QTimer espera;
        // openStation(true) returns only after the window closes, so the test can't close it
        // afterwards. The timer, started before the call, fires in the modal event loop every 10
        // ms and closes the window once it is visible. When the opening is refused, exibida stays
        // false.
        connect(&espera, &QTimer::timeout, this, [&] {
            if (F_PesagemAbateNovo && F_PesagemAbateNovo->isVisible()) {
                exibida = true;
                F_PesagemAbateNovo->close();
            }
        });
        espera.start(10);
        host::openStation(true);
        QCOMPARE(exibida, abre);
        QVERIFY2(!F_PesagemAbateNovo, "a modal station is released when the call returns");
        // A refusal shows the clock message and nothing else.
        if (abre)
            QVERIFY(caixas->log.isEmpty());
        else
            QCOMPARE(caixas->texts(), QStringList{host::kClockMismatchMessage});
    }
};

QTEST_MAIN(tst_StationEntry)
#include "tst_StationEntry.moc"
