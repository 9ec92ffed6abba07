#pragma once

#include "db/Clock.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>

namespace db::sqlite {

class Connection;

// The host database's stored routines (procedures and functions), implemented in C++ and
// callable from statements ("select korvo.pkg_erro.mensagem_erro(:1) from dual") and from
// anonymous blocks ("BEGIN KORVO.PKG_KORVO.SET_EMPRESA(:empresa); END;").
// Names are fully qualified ("KORVO.PKG_KORVO.SET_EMPRESA") and match without regard to case.
struct Routine {
    QString name;
    int minArgs = 0;
    int maxArgs = 0;
    // Runs on the calling connection; throws Erro/DatabaseError to fail the statement.
    std::function<QVariant(Connection &, const QVector<QVariant> &args)> body;
};

// Registers (or replaces) a routine for every connection of the process.
void registerRoutine(Routine r);
// nullptr when no routine has that name.
const Routine *findRoutine(const QString &qualifiedName);
QVector<const Routine *> routines();
// Moves whenever a routine is registered (connections register the new ones lazily).
int routinesGeneration();

// Per-connection session state of the host database. It lives in the connection itself
// (a TEMP table), so every piece of code sharing a handle sees the same session.
struct Session {
    qint64 company = 0;                       // PKG_KORVO.SET_EMPRESA / Get_Empresa
    QString user = QStringLiteral("KORVO");   // USER
    QString nlsDateFormat = QStringLiteral("dd/mm/yyyy");
    QString nlsNumericCharacters = QStringLiteral(",."); // decimal, group
    bool nlsSet = false;                      // SET_NLS_PARAMETERS ran
    QString id;                               // KORVO.ID_SESSAO: this connection's, unlike any other's
};
Session session(Connection &c);
void setSession(Connection &c, const Session &s);

// SYSDATE's clock (db/Clock.h), under the names the routines have always used.
using db::now;
using db::setClock;

} // namespace db::sqlite
