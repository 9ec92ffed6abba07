/*
 * Owns the shared connection and moves it from the installation's parameters to the session the
 * host hands over. The constructor loads those parameters and the grid translations; handOff later
 * attaches the host's handle, takes the parameter rows left in korvo_session and applies them,
 * including the driver check and the language. The after-connect callback runs the role, NLS and
 * company set-up instead of reading such rows. Queries refer to the connection by its name, not by
 * pointer.
 */
#include "U_Datamodule_Library.h"

#include "core/Erro.h"
#include "core/Format.h"
#include "db/Database.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "host/InstallationSettings.h"

#include <QDir>
#include <QFileInfo>

TDataModule_Library *DataModule_Library = nullptr;

namespace {
const QString kMarker = QStringLiteral("*BDE*");
} // namespace

TDataModule_Library::TDataModule_Library(QObject *parent)
    : QObject(parent), Database1(new db::Database(QStringLiteral("Data_Base"))),
      siLangDispatcher_Main(new host::LangDispatcher(this))
{
    setObjectName(QStringLiteral("DataModule_Library"));
    siLangDispatcher_Main->setObjectName(QStringLiteral("siLangDispatcher_Main"));
    Database1->setParams(defaultParams());
    Database1->afterConnect = [this](db::Database &sender) { Database1AfterConnect(sender); };
    DataModuleCreate();
}

TDataModule_Library::~TDataModule_Library()
{
    // The host's handle is detached, never closed.
    delete Database1;
}

// Lines end with CR LF, the last one included, the same layout LeParametrosSessao returns, so
// setParams takes either. The settings file is read on every call, and an Erro from load passes on
// to the caller.
QString TDataModule_Library::defaultParams()
{
    const auto s = host::InstallationSettings::load();
    const QStringList lines{
        QStringLiteral("SERVER NAME=") + s.serverName,
        QStringLiteral("USER NAME=") + s.userName,
        QStringLiteral("NET PROTOCOL=TNS"),
        QStringLiteral("OPEN MODE=READ/WRITE"),
        QStringLiteral("SCHEMA CACHE SIZE=8"),
        QStringLiteral("LANGDRIVER=BLLT1PT0"),
        QStringLiteral("SQLQRYMODE=SERVER"),
        QStringLiteral("SQLPASSTHRU MODE=SHARED AUTOCOMMIT"),
        QStringLiteral("SCHEMA CACHE TIME=-1"),
        QStringLiteral("MAX ROWS=-1"),
        QStringLiteral("BATCH COUNT=200"),
        QStringLiteral("ENABLE SCHEMA CACHE=FALSE"),
        QStringLiteral("SCHEMA CACHE DIR="),
        QStringLiteral("ENABLE BCD=FALSE"),
        QStringLiteral("ENABLE INTEGERS=FALSE"),
        QStringLiteral("LIST SYNONYMS=NONE"),
        QStringLiteral("ROWSET SIZE=20"),
        QStringLiteral("BLOBS TO CACHE=6144"),
        QStringLiteral("BLOB SIZE=8192"),
        QStringLiteral("PASSWORD=") + s.password,
        QStringLiteral("DEFAULT COMPANY=1"),
        db::Database::kFileKey + u'=' + s.databaseName,
    };
    return lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n");
}

void TDataModule_Library::DataModuleCreate()
{
    const QString file = QDir(host::hostExecutableDir()).filePath(QLatin1String(kTranslationFile));
    if (!QFileInfo::exists(file))
        return;
    // A file we cannot read leaves the built-in grid texts, as a missing one does.
    if (!cxLocalizer.loadFromFile(file))
        return;
    // The index is zero-based: with two or more sections the second is used, with a single one the
    // first.
    cxLocalizer.setLanguageIndex(cxLocalizer.languageCount() > 1 ? 1 : 0);
    cxLocalizer.setActive(true);
}

QString TDataModule_Library::LeParametrosSessao()
{
    // Read and taken in one step: rows a failed delete would leave are not handed over twice.
    db::Transaction passo(QStringLiteral("data_base"));
    QString linhas;
    db::Query q(QStringLiteral("data_base"));
    // In LIKE the asterisks are plain characters and only % is a wildcard, so this matches names
    // that begin with the marker. The delete below must keep the same condition, or it would
    // remove rows other than those read.
    q.setSql(QStringLiteral("select * from korvo.korvo_session where name like '*BDE*%' order by n_value"));
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        QString nome = q.fieldByName(QStringLiteral("name")).asString();
        // A row named "*BDE*LANGUAGE" with c_value 2 becomes the line "LANGUAGE=2".
        nome.remove(kMarker, Qt::CaseSensitive);
        linhas += nome + u'=' + q.fieldByName(QStringLiteral("c_value")).asString() + QLatin1String("\r\n");
    }
    q.close();
    q.setSql(QStringLiteral("delete korvo.korvo_session where name like '*BDE*%'"));
    q.execSql();
    passo.commit();
    return linhas;
}

// The handle is attached twice: first only to read the rows, which can be reached through no other
// session, then again once those rows have replaced the parameter list.
void TDataModule_Library::handOff(void *handle, db::Driver driver)
{
    if (!handle)
        throw Erro(QStringLiteral("Nenhuma sessão de banco de dados foi recebida do sistema."));
    // An earlier session may still be in use when the host calls again, so its data sets and
    // connection are closed before the new handle goes in.
    Database1->closeDataSets();
    Database1->close();
    Database1->attachHandle(handle, driver);
    const QString linhas = LeParametrosSessao();
    Database1->detachHandle();
    Database1->setParams(linhas);
    // Both checks run while the handle is detached and after the rows have been deleted. A refused
    // session therefore stays unattached, and another attempt finds only rows the host has written
    // anew.
    const QString named = Database1->paramValue(host::kDriverKey);
    // Stays Sqlite when no row names a driver, so an installation on another driver refuses such a
    // session.
    db::Driver rowDriver = db::Driver::Sqlite;
    if (!named.isEmpty() && !db::driverFromName(named, rowDriver))
        throw Erro(QStringLiteral("Driver de banco de dados desconhecido na sessão recebida: %1").arg(named));
    if (rowDriver != driver)
        throw Erro(QStringLiteral("A sessão recebida é do driver %1, mas a instalação usa o driver %2.")
                       .arg(db::driverName(rowDriver), db::driverName(driver)));
    Database1->attachHandle(handle, driver);
    siLangDispatcher_Main->setActiveLanguage(host::languageFromParam(Database1->paramValue(QStringLiteral("LANGUAGE"))));
}

void TDataModule_Library::SetEmpresa(double codigo_empresa)
{
    db::Query q(QStringLiteral("Data_Base"));
    q.setSql(QStringLiteral("BEGIN KORVO.PKG_KORVO.SET_EMPRESA(:empresa); END;"));
    q.paramByName(QStringLiteral("empresa")).setAsFloat(codigo_empresa);
    q.execSql();
}

void TDataModule_Library::Database1AfterConnect(db::Database &sender)
{
    host::runSessionSetUp(sender);
}

namespace host {

db::Driver handOffDriver()
{
    return db::driverForTarget(InstallationSettings::load().databaseName);
}

int languageFromParam(const QString &value)
{
    const int index = core::strToIntDef(value, 1);
    return index >= 1 && index <= LangDispatcher::languages().size() ? index : 1;
}

void runSessionSetUp(db::Database &database)
{
    // Built before any statement runs, so a role password that setRoleStatement rejects stops the
    // set-up with the session untouched.
    const QString papel = InstallationSettings::load().setRoleStatement();
    db::Query q(database.name());
    q.setSql(papel);
    q.execSql();
    q.setSql(QStringLiteral("BEGIN KORVO.SET_NLS_PARAMETERS; END;"));
    q.execSql();
    q.setSql(QStringLiteral("BEGIN KORVO.PKG_KORVO.SET_EMPRESA(:empresa); END;"));
    // Company 1 is used when the parameter is missing or not a number. After a hand-off the value
    // comes from the host's rows, since they replace the whole default list.
    q.paramByName(QStringLiteral("empresa"))
        .setAsFloat(core::strToFloatDef(database.paramValue(QStringLiteral("DEFAULT COMPANY")), 1));
    q.execSql();
}

} // namespace host
