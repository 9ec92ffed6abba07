#pragma once

#include "db/Connection.h"
#include "host/Localization.h"

#include <QObject>
#include <QString>

#include <memory>

namespace db {
class Database;
}

// The library's one data module: the shared connection "Data_Base", the language setting and
// the grid-text translator.
class TDataModule_Library : public QObject {
    Q_OBJECT
public:
    explicit TDataModule_Library(QObject *parent = nullptr);
    ~TDataModule_Library() override;

    db::Database *Database1;
    host::LangDispatcher *siLangDispatcher_Main;
    host::GridLocalizer cxLocalizer;

    // Reads the host's hand-off rows from korvo.korvo_session, deletes them and returns
    // them as KEY=VALUE lines, each ending with CR LF.
    QString LeParametrosSessao();
    void SetEmpresa(double codigo_empresa);
    // Runs after a connection the library opened by itself.
    void Database1AfterConnect(db::Database &sender);

    // Takes over the host's session (a handle of `driver`) and the parameters it left for us.
    // The rows name the driver ("DRIVER NAME"; absent: the embedded engine): a session of
    // another driver than the one it was adopted as is refused.
    void handOff(void *handle, db::Driver driver = db::Driver::Sqlite);

    // The installation's parameter list, used until the first hand-off.
    static QString defaultParams();
    static constexpr const char *kTranslationFile = "traducaodevexpress.ini";

private:
    void DataModuleCreate();
};

// The one instance, created when the library is loaded.
extern TDataModule_Library *DataModule_Library;

namespace host {
// Sets up a session the library opened itself on `database` (role, NLS settings, company
// from its "DEFAULT COMPANY" parameter). The role password comes from the installation.
void runSessionSetUp(db::Database &database);
// The language index of a parameter value: 1 unless it is an integer 1..3.
int languageFromParam(const QString &value);
// The driver of the session handle DBSync receives. A bare pointer cannot tell what it points
// to, and the hand-off rows that name it can only be read through it, so the installation
// says: the driver its database ("DatabaseName") asks for.
db::Driver handOffDriver();
// The hand-off row key that names the driver of the handed-over session.
inline const QString kDriverKey = QStringLiteral("DRIVER NAME");
} // namespace host
