#include "core/Dialogs.h"
#include "core/Erro.h"
#include "core/Guard.h"

#include <QTest>

#include <stdexcept>

class tst_Guard : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { core::setErrorHandler({}); }

    void routesErrorsToHandler()
    {
        QStringList seen;
        core::setErrorHandler([&](const std::exception &e) { seen << core::messageOf(e); });
        core::guard([] { throw Erro(QStringLiteral("Balança não conectada")); });
        core::guard([] { throw std::runtime_error("disk full"); });
        QCOMPARE(seen, (QStringList{QStringLiteral("Balança não conectada"), QStringLiteral("disk full")}));
    }

    void abortStaysSilent()
    {
        int calls = 0;
        core::setErrorHandler([&](const std::exception &) { ++calls; });
        core::guard([] { throw Abort(); });
        QCOMPARE(calls, 0);
    }

    void unknownExceptionReported()
    {
        QStringList seen;
        core::setErrorHandler([&](const std::exception &e) { seen << core::messageOf(e); });
        core::guard([] { throw 42; });
        QCOMPARE(seen, QStringList{QStringLiteral("Erro desconhecido")});
    }

    void failingHandlerDoesNotEscape()
    {
        core::setErrorHandler([](const std::exception &) { throw std::runtime_error("handler broke"); });
        core::guard([] { throw Erro(QStringLiteral("x")); }); // must return normally
        QVERIFY(true);
    }

    void guardedSlotReceivesArguments()
    {
        int got = 0;
        QStringList seen;
        core::setErrorHandler([&](const std::exception &e) { seen << core::messageOf(e); });
        auto slot = core::guarded([&](int v) {
            got = v;
            if (v < 0)
                throw Erro(QStringLiteral("negativo"));
        });
        slot(7);
        QCOMPARE(got, 7);
        slot(-1);
        QCOMPARE(seen, QStringList{QStringLiteral("negativo")});
    }

    void recordingDialogsAnswerInOrder()
    {
        core::ScopedRecordingDialogs rec;
        rec->answers = {true, false};
        core::dialogs().warning(QStringLiteral("Porta não existe"));
        QVERIFY(core::dialogs().question(QStringLiteral("Estornar?")));
        QVERIFY(!core::dialogs().question(QStringLiteral("Estornar?")));
        QCOMPARE(rec->log.size(), 3);
        QCOMPARE(rec->log[0].kind, QStringLiteral("warning"));
        QCOMPARE(rec->log[0].text, QStringLiteral("Porta não existe"));
    }
};

QTEST_GUILESS_MAIN(tst_Guard)
#include "tst_Guard.moc"
