#pragma once

#include "db/Database.h"
#include "lookup/LookupSupport.h"
#include "testlib/TestSupport.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace lookuptest {

// "Data_Base" on a fresh file with the customers table the lookup tests search, and a
// trace of every statement the engine runs on it.
class LookupDatabase {
public:
    LookupDatabase();
    ~LookupDatabase();

    db::Database &database() { return *db_; }
    void exec(const QString &script);
    // Statements run since the last clearTrace(), in order (the text as prepared).
    QStringList traced() const { return traced_; }
    void clearTrace() { traced_.clear(); }
    // Schema and row count of every table, read outside the trace.
    QString snapshot();

    static inline const QString kClientes = QStringLiteral("select codigo, nome, cidade from cliente");

private:
    static int onTrace(unsigned type, void *self, void *stmt, void *text);
    testlib::TempFolder tmp_;
    std::unique_ptr<db::Database> db_;
    QStringList traced_;
    bool tracing_ = true;
};

// Runs `step` inside the dialog's modal loop once it is on screen. If the step leaves the
// dialog open (a failed check), it is cancelled so that the test goes on.
void onShown(lookup::LookupForm *dialog, std::function<void()> step);

// Records what reaches the application-wide error handler while alive.
class ErrorRecorder {
public:
    ErrorRecorder();
    ~ErrorRecorder();
    QStringList messages;
};

// The texts of a grid's visible cells, row by row, columns joined by "|".
QStringList gridRows(const class QTableView *view);
// The first visible column's texts, row by row.
QStringList firstColumn(const QTableView *view);
// A click on the middle of a grid's column title.
void clickTitle(QTableView *view, int section);

// Saves a picture of the dialog for people to look at.
void screenshot(QWidget *w, const QString &name);

} // namespace lookuptest
