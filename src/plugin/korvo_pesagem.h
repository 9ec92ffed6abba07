#pragma once

// The plug-in's C interface, as the host calls it. The functions raise C++ exceptions
// (derived from std::exception) when a step fails; the host catches them.

#ifdef __cplusplus
extern "C" {
#endif

// Hands over the host's open database session (a sqlite3*, or a PGconn* where the installation's
// database is a PostgreSQL server; the hand-off rows name which); the first and third arguments
// are reserved.
void DBSync(void *reserved1, void *databaseHandle, void *reserved2);
// Opens the carcass weighing station; the first argument is reserved.
void Ex_F_PesagemAbateNovo(void *reserved, bool modal);
// Releases the library's objects; the host calls it once before unloading.
void LibExit(void);

typedef void (*DBSyncFn)(void *, void *, void *);
typedef void (*Ex_F_PesagemAbateNovoFn)(void *, bool);
typedef void (*LibExitFn)(void);

#ifdef __cplusplus
}
#endif
