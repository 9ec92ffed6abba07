/*
 * Exercises TF_Erro::Translate, which either shows an error in a modal dialog, worded by the
 * database, or, when the text holds the CTB_ONLINE marker, records accounting inconsistencies and
 * shows them in a window of their own. Before each test, init builds a fixture and a data module
 * working on its handle. A modal window blocks its caller, so an OnModal object has to exist
 * before Translate is called; its callback looks at the window and closes it, and its seen list
 * tells which windows appeared. RoutineSpy stands in for a database routine to count calls or to
 * make one fail. The last test uses the inconsistency window directly, painting its report to an
 * image and then to a PDF.
 */
#include "ModalHelper.h"

#include "core/Dialogs.h"
#include "core/Erro.h"
#include "db/Database.h"
#include "db/Query.h"
#include "db/sqlite/Connection.h"
#include "db/sqlite/OracleDialect.h"
#include "db/sqlite/Routines.h"
#include "host/U_Datamodule_Library.h"
#include "host/U_Erro.h"
#include "host/U_ProcessarContabilizacaoInconsistencia.h"
#include "hostdb/Fixture.h"
#include "hostdb/HostRoutines.h"
#include "testlib/TestSupport.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QToolButton>

namespace {
// Wraps a host routine so a test can count its calls or make it fail.
class RoutineSpy {
public:
    // Registers a copy of the routine whose body counts the call and then runs the original. That
    // body holds a pointer to this object, so the spy must stay where it is for as long as the
    // wrapper is registered.
    explicit RoutineSpy(const QString &name) : name_(name)
    {
        const auto *r = db::sqlite::findRoutine(name);
        if (!r)
            qFatal("routine missing");
        // Copied before the wrapper is registered under the same name. Both the wrapper and the
        // destructor need the original afterwards.
        original_ = *r;
        db::sqlite::Routine wrapper = original_;
        wrapper.body = [this](db::sqlite::Connection &c, const QVector<QVariant> &args) {
            // Counted before the failure check, so a call that is made to fail counts too.
            ++calls;
            if (fail)
                throw Erro(QStringLiteral("falha simulada em ") + name_);
            return original_.body(c, args);
        };
        db::sqlite::registerRoutine(wrapper);
    }
    // Putting the original back also removes the wrapper, whose pointer to this object is about to
    // become invalid.
    ~RoutineSpy() { db::sqlite::registerRoutine(original_); }
    int calls = 0;
    bool fail = false;

private:
    QString name_;
    db::sqlite::Routine original_;
};

// The two routine names must match registered ones, or the spy ends the program. The third name is
// a table, used for counting rows.
const QString kGrava = QStringLiteral("KORVO_FIS.PKG_INCONSISTENCIA_CONTABIL.GRAVA_INCONSISTENCIA");
const QString kZera = QStringLiteral("KORVO_FIS.PKG_INCONSISTENCIA_CONTABIL.ZERA_INCONSISTENCIA");
const QString kInconsistencias = QStringLiteral("KORVO_FIS.INCONSISTENCIA_CONTABILIZACAO");
} // namespace

class tst_Erro : public QObject {
    Q_OBJECT
    std::unique_ptr<hostdb::Fixture> f;
    // Declared after the fixture so that it is destroyed first, even if cleanup has not run.
    std::unique_ptr<TDataModule_Library> dm;

    // The length is approximate: the sentence has 50 characters with a one-digit number and is
    // repeated length / 50 times, at least once. The default 40 gives 40 / 50 = 0, raised to 1;
    // 300 gives 6 copies.
    void addInconsistencies(int n, int descriptionLength = 40)
    {
        for (int i = 0; i < n; ++i)
            f->addPendingInconsistency({.chave = QString::number(1000 + i),
                                        .especie = i % 2 ? QStringLiteral("PESAGEM") : QStringLiteral("ESTORNO"),
                                        .documento = QStringLiteral("NF %1").arg(500 + i),
                                        .descricaoErro = QStringLiteral("Conta contábil não parametrizada para o "
                                                                        "evento %1. ").arg(i)
                                                             .repeated(std::max(1, descriptionLength / 50))});
    }

private slots:
    void initTestCase()
    {
        db::sqlite::setRoutineInstaller(&hostdb::registerHostRoutines);
        db::sqlite::installOracleDialect();
    }
    void init()
    {
        f = std::make_unique<hostdb::Fixture>();
        f->addCompany();
        dm = std::make_unique<TDataModule_Library>();
        // The hand-off comes before SetEmpresa, so the company is set in the fixture's own
        // session.
        dm->handOff(f->handle());
        dm->SetEmpresa(1);
    }
    void cleanup()
    {
        // The module goes first because it still holds the handle of the fixture's connection.
        dm.reset();
        f.reset();
    }

    void translatesThroughTheDatabase_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("shown");
        QTest::newRow("engine error worded by the database")
            << QStringLiteral("UNIQUE constraint failed: KORVO_PEC.CARCACA_PESAGEM.ID_ANIMAL")
            << QStringLiteral("Registro duplicado: já existe um registro em KORVO_PEC.CARCACA_PESAGEM com o mesmo valor de "
                              "ID_ANIMAL.");
        QTest::newRow("unknown text comes back as is") << QStringLiteral("Falha ao gravar.")
                                                       << QStringLiteral("Falha ao gravar.");
        QTest::newRow("line breaks become lines") << QStringLiteral("linha 1\r\nlinha 2") << QStringLiteral("linha 1\nlinha 2");
        // The marker is matched with its case: in lower case the text is an ordinary message and
        // the normal dialog opens.
        QTest::newRow("marker in lower case takes the normal path") << QStringLiteral("ctb_online: falha")
                                                                    << QStringLiteral("ctb_online: falha");
    }
    void translatesThroughTheDatabase()
    {
        QFETCH(QString, raw);
        QFETCH(QString, shown);
        TF_Erro dlg;
        QString memoWhileShown;
        OnModal closer([&](QWidget *w) {
            // Read inside the callback because Translate returns just after the dialog has closed.
            memoWhileShown = dlg.Memo1->toPlainText();
            w->grab().save(testlib::artefactDir() + QStringLiteral("/TF_Erro.png"));
            dlg.SpeedButton1->click();
        });
        dlg.Translate(nullptr, Erro(raw));
        QCOMPARE(closer.seen, QStringList{QStringLiteral("F_Erro")});
        QCOMPARE(memoWhileShown, shown);
        // The technical text keeps the original characters, \r\n included, while the memo gives
        // its lines back separated by \n.
        QCOMPARE(dlg.sMensagemTecnica, raw);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(f->count(kInconsistencias), 0);
    }

    void closesByButtonEnterOrMenu_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("OK button") << 0;
        QTest::newRow("Enter") << 1;
        QTest::newRow("Fechar menu item") << 2;
    }
    void closesByButtonEnterOrMenu()
    {
        QFETCH(int, how);
        TF_Erro dlg;
        OnModal closer([&](QWidget *) {
            // Return is sent to the memo, where an editable field would start a new line; here it
            // has to close the dialog instead.
            if (how == 0)
                dlg.SpeedButton1->click();
            else if (how == 1)
                QTest::keyClick(dlg.Memo1, Qt::Key_Return);
            else
                dlg.Fechar1->trigger();
        });
        dlg.Translate(nullptr, Erro(QStringLiteral("x")));
        QCOMPARE(closer.seen.size(), 1);
        // Each of the three ways must end as Accepted. Closing a QDialog by rejecting it would
        // give Rejected.
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
    }

    void clipboardText()
    {
        TF_Erro dlg;
        OnModal closer([&](QWidget *) {
            // The copy has to happen while the dialog is open, so it is triggered from the
            // callback before the button closes it.
            dlg.Copiarinformaestcnicas1->trigger();
            dlg.SpeedButton1->click();
        });
        dlg.Translate(nullptr, Erro(QStringLiteral("linha A\r\nlinha B")));
        // Both sections hold the same lines because the database has no other wording for this
        // text. Each line ends in \r\n, and two empty lines separate the sections.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("****** Mensagem Exibida ******\r\nlinha A\r\nlinha B\r\n\r\n\r\n"
                                "****** Mensagem Técnica ******\r\nlinha A\r\nlinha B\r\n"));
    }

    void translationFailureTravelsOnWithoutDialog()
    {
        testlib::TempFolder tmp;
        // With the handle detached, the module must connect by itself, and the path set next lies
        // in a folder that does not exist. So looking up the wording fails, not the error being
        // reported.
        dm->Database1->detachHandle();
        dm->Database1->setParams(QStringLiteral("DATABASE NAME=") + tmp.file(QStringLiteral("no/such/folder/x.db")));
        TF_Erro dlg;
        OnModal closer([&](QWidget *w) { w->close(); });
        // The check accepts any standard exception, since what matters is that the failure reaches
        // the caller instead of a dialog.
        QVERIFY_THROWS_EXCEPTION(std::exception, dlg.Translate(nullptr, Erro(QStringLiteral("falha original"))));
        QVERIFY(closer.seen.isEmpty());
    }

    void accountingInconsistencies_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("rows");
        // The marker counts anywhere in the text, here behind an ORA- number and followed by a
        // second line.
        QTest::newRow("rows, marker inside an engine text")
            << QStringLiteral("ORA-20001: CTB_ONLINE - erro na contabilização\nORA-06512: at line 1") << 3;
        // With nothing to list, both routines still run once but no window opens.
        QTest::newRow("no rows") << QStringLiteral("CTB_ONLINE") << 0;
    }
    void accountingInconsistencies()
    {
        QFETCH(QString, message);
        QFETCH(int, rows);
        addInconsistencies(rows);
        RoutineSpy grava(kGrava);
        RoutineSpy zera(kZera);
        // Starts at -1 so that a callback that never ran cannot be mistaken for an empty grid.
        int gridRows = -1;
        QString total;
        OnModal closer([&](QWidget *w) {
            auto *janela = qobject_cast<TF_ProcessarContabilizacaoInconsistencia *>(w);
            QVERIFY(janela);
            gridRows = janela->grdInconsistencia->model()->rowCount();
            total = janela->lblTotal->text();
            QVERIFY(w->grab().save(testlib::artefactDir() + QStringLiteral("/TF_ProcessarContabilizacaoInconsistencia.png")));
            janela->B_Sair->click();
        });
        TF_Erro dlg;
        dlg.Translate(nullptr, Erro(message));
        QCOMPARE(grava.calls, 1);
        QCOMPARE(zera.calls, 1);
        if (rows > 0) {
            QCOMPARE(closer.seen, QStringList{QStringLiteral("F_ProcessarContabilizacaoInconsistencia")});
            QCOMPARE(gridRows, rows);
            QCOMPARE(total, QStringLiteral("Total:%1").arg(rows));
        } else {
            QVERIFY(closer.seen.isEmpty());
        }
        // The table is empty again although the window listed its rows: the clearing routine has
        // run by the time Translate returns.
        QCOMPARE(f->count(kInconsistencias), 0);
        QVERIFY(dlg.sMensagemTecnica.isEmpty()); // the error dialog itself was not used
    }

    void recordingBlockFailureStopsThePath()
    {
        addInconsistencies(2);
        RoutineSpy grava(kGrava);
        RoutineSpy zera(kZera);
        // The spy now throws before it reaches the original routine, so nothing is recorded.
        grava.fail = true;
        OnModal closer([&](QWidget *w) { w->close(); });
        TF_Erro dlg;
        QVERIFY_THROWS_EXCEPTION(Erro, dlg.Translate(nullptr, Erro(QStringLiteral("CTB_ONLINE"))));
        QVERIFY(closer.seen.isEmpty());
        // Clearing belongs to a recording that succeeded. When the recording itself fails, the
        // error leaves at once and the clearing routine is not called, unlike in the next test.
        QCOMPARE(zera.calls, 0);
    }

    void windowFailureStillCleansUp()
    {
        addInconsistencies(2);
        RoutineSpy zera(kZera);
        // The window reads the company name when it is created.
        f->connection().executeScript(QStringLiteral("ALTER TABLE \"KORVO_FIS.EMPRESA\" RENAME TO \"KORVO_FIS.EMPRESA_X\""));
        OnModal closer([&](QWidget *w) { w->close(); });
        TF_Erro dlg;
        // Caught by hand to look at the text: it must name the renamed table, which shows that the
        // window's own error arrives and is not replaced by one from the clearing.
        try {
            dlg.Translate(nullptr, Erro(QStringLiteral("CTB_ONLINE")));
            QFAIL("no error");
        } catch (const Erro &e) {
            QVERIFY2(e.mensagem().contains(QLatin1String("EMPRESA"), Qt::CaseInsensitive), qPrintable(e.mensagem()));
        }
        QVERIFY(closer.seen.isEmpty());
        // The recording had succeeded, so its rows must be cleared even though the window could
        // not be created.
        QCOMPARE(zera.calls, 1);
        QCOMPARE(f->count(kInconsistencias), 0);
    }

    void printedReport()
    {
        // Seventy rows with six sentences each are meant to overflow a single page, which both
        // page checks below depend on.
        addInconsistencies(70, 300);
        // Translate normally runs the recording. Here the window is used directly, so the test has
        // to run it before the query is opened.
        f->connection().execute(QStringLiteral("BEGIN KORVO_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia; END;"));
        TF_ProcessarContabilizacaoInconsistencia janela;
        QCOMPARE(janela.sEmpresaContabil, QStringLiteral("FRIGORíFICO MODELO LTDA"));
        QVERIFY(janela.sPeriodoContabil.contains(QLatin1String(" a ")));
        janela.Q_Inconsistencia->open();
        QCOMPARE(janela.Q_Inconsistencia->recordCount(), 70);

        // First page as a picture, for people to look at.
        QImage page(827, 1169, QImage::Format_RGB32); // A4 at 100 dpi
        // 100 dots per inch are 100 / 0.0254 = 3937 dots per metre. The 827 by 1169 pixels are
        // A4's 210 by 297 mm at that density.
        page.setDotsPerMeterX(3937);
        page.setDotsPerMeterY(3937);
        page.fill(Qt::white);
        {
            // The inner scope ends the painter before the image is saved.
            QPainter p(&page);
            // Called by hand because drawing straight to an image bypasses the print button.
            janela.RelatorioBeforePrint();
            const qreal mm = 100 / 25.4;
            // At 100 dpi a millimetre is about 3.94 pixels, so the origin moves in by 25. The
            // report area is then 827 - 50 = 777 pixels wide and 1169 - 100 = 1069 high.
            p.translate(6.35 * mm, 6.35 * mm);
            // The callback decides whether another page follows. Its first call raises the counter
            // to 2, and 2 < 2 is false, so drawing stops after page one. A final value of 2 means
            // it was asked exactly once.
            int pages = 1;
            janela.paintReport(p, QRectF(0, 0, page.width() - 12.7 * mm, page.height() - 25.4 * mm),
                               [&pages] { return ++pages < 2; });
            QCOMPARE(pages, 2); // it asked for a second page
        }
        QVERIFY(page.save(testlib::artefactDir() + QStringLiteral("/RelatorioInconsistencias.png")));

        // QSKIP leaves the function here, so with a default printer just the part above is tested.
        if (!QPrinterInfo::defaultPrinter().isNull())
            QSKIP("this machine has a printer; the report would really be printed");
        testlib::TempFolder docs;
        testlib::TempFolder config;
        {
            // On Linux, Qt looks up the documents folder in this file, so the PDF lands in the
            // temporary folder and not among the user's documents. The scope closes the file
            // before the lookup.
            QFile dirs(config.file(QStringLiteral("user-dirs.dirs")));
            QVERIFY(dirs.open(QIODevice::WriteOnly));
            dirs.write("XDG_DOCUMENTS_DIR=\"" + docs.path().toUtf8() + "\"\n");
        }
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        // Records the message instead of showing it, so the click below does not wait for somebody
        // to answer a dialog.
        core::ScopedRecordingDialogs rec;
        janela.B_Imprime->click();
        // Removed before the first check, because a failing one returns at once and would leave
        // the variable set.
        qunsetenv("XDG_CONFIG_HOME");
        const QString pdf = janela.lastPdfFile();
        QVERIFY(pdf.startsWith(docs.path()));
        QCOMPARE(rec->texts(), QStringList{QStringLiteral("Não há impressora instalada. O relatório foi gravado em ") + pdf});
        QFile out(pdf);
        QVERIFY(out.open(QIODevice::ReadOnly));
        const QByteArray bytes = out.readAll();
        QVERIFY(bytes.startsWith("%PDF"));
        // 70 rows of long descriptions do not fit on one A4 page.
        const auto count = QRegularExpression(QStringLiteral("/Count (\\d+)")).match(QString::fromLatin1(bytes));
        // A PDF's page tree states its number of pages as /Count. Reading the bytes as Latin-1
        // gives one character for each byte, so the binary parts do not disturb the search.
        QVERIFY(count.hasMatch());
        QVERIFY2(count.captured(1).toInt() > 1, qPrintable(count.captured(1)));
    }
};

QTEST_MAIN(tst_Erro)
#include "tst_Erro.moc"
