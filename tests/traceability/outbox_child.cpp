// A station that queues reports and starts sending them, for the test that kills it mid-backlog.
// Arguments: the host database (a file, or a server's parameters) and how many reports to queue.
// Runs until killed.
#include "OutboxTestSupport.h"

#include "traceability/OutboxSender.h"
#include "traceability/UMapeamentoDadosParaJSON.h"

#include "db/Database.h"
#include "db/sqlite/OracleDialect.h"
#include "hostdb/HostRoutines.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    db::sqlite::installOracleDialect();
    hostdb::registerHostRoutines();
    CriaMapeamentos();

    db::Database base(QStringLiteral("Data_Base"));
    base.setParams(db::Database::kFileKey + u'=' + args[1]);
    base.open();
    auto &c = base.connection();
    c.beginWrite();
    for (const outboxtest::Lado &l : outboxtest::pesagens(args[2].toInt()))
        outboxtest::enfileira(base.name(), l);
    c.commit();

    traceability::OutboxSender::Settings s;
    s.databaseParams = base.params();
    s.codigoEmpresa = 1;
    s.leaseSeconds = 3;
    traceability::OutboxSender sender(s);
    sender.start();
    return app.exec();
}
