/*
 * Moves queued reports from a database table to the service, one row per pass of a loop on a
 * background thread. run() builds a Worker there, whose loop claims a row, sends it and marks it
 * finished, set aside or free again. The lease is held in the table, where other stations see it,
 * and mirrored in atual_, which tells renewal and release which row to touch. Other threads reach
 * the loop through atomic flags and a wait condition, with mutex_ guarding woken_ and backlog_. An
 * error inside the loop frees the row and is followed by a pause; a failed opening makes run()
 * build a new Worker.
 */
#include "OutboxSender.h"

#include "Json.h"
#include "UMetodosECOTRACE.h"

#include "core/Erro.h"
#include "db/Database.h"
#include "db/Query.h"
#include "db/sqlite/Connection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSysInfo>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <exception>

namespace traceability {
namespace {

constexpr int kTentativasSeguidas = 3; // as the service operations make them
constexpr int kPrimeiraPausaMs = 1000;
constexpr int kMaiorPausaMs = 60000;
// The width of ULTIMO_RETORNO: a longer reply is kept cut, or its row could never be written.
constexpr qsizetype kMaiorRetorno = 4000;

// Lease ends and next-attempt times are computed from the database's clock, so stations whose own
// clocks differ still agree on when a lease has expired.
const QString kSqlAgora = QStringLiteral("SELECT SYSDATE AGORA FROM dual");

// Claims the oldest pending row when its lease is free, ours or expired. One statement, so two
// sessions cannot both claim it: the second finds the owner set and changes nothing.
const QStringList kSqlReserva = {
    QStringLiteral("UPDATE korvo_mat.integracao_fila_ecotrace"),
    QStringLiteral("   SET reservado_por = :dono, reservado_ate = :ate"),
    QStringLiteral(" WHERE id_integracao_fila_ecotrace = (SELECT MIN(id_integracao_fila_ecotrace)"),
    QStringLiteral("                                        FROM korvo_mat.integracao_fila_ecotrace"),
    QStringLiteral("                                       WHERE situacao = :pendente)"),
    QStringLiteral("   AND situacao = :pendente"),
    QStringLiteral("   AND (reservado_por IS NULL OR reservado_por = :dono OR reservado_ate < :agora)"),
};

// Repeats the claim's subquery because the UPDATE hands back no id. The owner condition leaves the
// result empty if the oldest pending row is no longer the one just claimed.
const QStringList kSqlReservada = {
    QStringLiteral("SELECT id_integracao_fila_ecotrace ID, recurso, json_envio, identificador, chave_idempotencia,"),
    QStringLiteral("       tentativas, proxima_tentativa, id_carcaca_pesagem, banda"),
    QStringLiteral("  FROM korvo_mat.integracao_fila_ecotrace"),
    QStringLiteral(" WHERE id_integracao_fila_ecotrace = (SELECT MIN(id_integracao_fila_ecotrace)"),
    QStringLiteral("                                        FROM korvo_mat.integracao_fila_ecotrace"),
    QStringLiteral("                                       WHERE situacao = :pendente)"),
    QStringLiteral("   AND reservado_por = :dono"),
};

// The owner condition makes a late renewal harmless: once another station has claimed the row,
// this changes nothing.
const QString kSqlRenova = QStringLiteral(
    "UPDATE korvo_mat.integracao_fila_ecotrace SET reservado_ate = :ate "
    " WHERE id_integracao_fila_ecotrace = :id AND reservado_por = :dono");

const QString kSqlLibera = QStringLiteral(
    "UPDATE korvo_mat.integracao_fila_ecotrace SET reservado_por = NULL, reservado_ate = NULL "
    " WHERE id_integracao_fila_ecotrace = :id AND reservado_por = :dono");

// Counts the failure, schedules the next attempt and extends the lease in one statement, so the
// three cannot disagree. Zero rows changed tells trabalha() that the lease is gone.
const QStringList kSqlFalha = {
    QStringLiteral("UPDATE korvo_mat.integracao_fila_ecotrace"),
    QStringLiteral("   SET tentativas = tentativas + 1, proxima_tentativa = :proxima, ultimo_retorno = :retorno,"),
    QStringLiteral("       reservado_ate = :ate"),
    QStringLiteral(" WHERE id_integracao_fila_ecotrace = :id AND reservado_por = :dono"),
};

// Not bound to the lease: if it ran out meanwhile, the report went out all the same.
const QStringList kSqlConclui = {
    QStringLiteral("UPDATE korvo_mat.integracao_fila_ecotrace"),
    QStringLiteral("   SET situacao = :situacao, tentativas = tentativas + 1, ultimo_retorno = :retorno,"),
    QStringLiteral("       data_conclusao = :agora, proxima_tentativa = NULL, reservado_por = NULL, reservado_ate = NULL"),
    QStringLiteral(" WHERE id_integracao_fila_ecotrace = :id AND situacao = :pendente"),
};

// Bound to the lease, unlike a conclusion: nothing went out that someone else may be settling.
const QStringList kSqlSepara = {
    QStringLiteral("UPDATE korvo_mat.integracao_fila_ecotrace"),
    QStringLiteral("   SET situacao = :separado, tentativas = tentativas + :tentou, ultimo_retorno = :retorno,"),
    QStringLiteral("       data_conclusao = :agora, proxima_tentativa = NULL, reservado_por = NULL, reservado_ate = NULL"),
    QStringLiteral(" WHERE id_integracao_fila_ecotrace = :id AND situacao = :pendente AND reservado_por = :dono"),
};

// An earlier report of the same side set aside: this one would overtake it.
const QStringList kSqlLadoSeparado = {
    QStringLiteral("SELECT COUNT(*) QTDE FROM korvo_mat.integracao_fila_ecotrace"),
    QStringLiteral(" WHERE id_carcaca_pesagem = :id_carcaca_pesagem AND banda = :banda"),
    QStringLiteral("   AND id_integracao_fila_ecotrace < :id AND situacao = :separado"),
};

QString textoDoErro(const std::exception &e)
{
    // An Erro carries its message as a QString; other exceptions have bytes only, read here as
    // UTF-8.
    if (const auto *erro = dynamic_cast<const Erro *>(&e))
        return erro->mensagem();
    return QString::fromUtf8(e.what());
}

QString donoPadrao()
{
    // The random suffix of 12 hex digits keeps two senders of one process apart, and also a new
    // process that happens to get an old process id.
    return QStringLiteral("%1:%2:%3")
        .arg(QSysInfo::machineHostName())
        .arg(QCoreApplication::applicationPid())
        .arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
}

// Pause after `falhas` failed attempts: none within the first three, then 1 s doubling up to 60 s.
int pausaApos(qint64 falhas)
{
    if (falhas < kTentativasSeguidas)
        return 0;
    // Limiting the shift to 6 keeps it well defined however large the stored count grows. 3
    // failures give 1000 ms, 5 give 4000, 8 give 32000, and 9 give 64000, which is cut to 60000.
    const qint64 dobras = std::min<qint64>(falhas - kTentativasSeguidas, 6);
    return static_cast<int>(std::min<qint64>(qint64(kPrimeiraPausaMs) << dobras, kMaiorPausaMs));
}

} // namespace

// Copy of the claimed row. tentativas is raised here in step with the table, so the row need not
// be read again between attempts.
struct OutboxSender::Row {
    qint64 id = 0;
    QString recurso;
    QString corpo;
    QString identificador;
    QString chave;
    qint64 tentativas = 0;
    QDateTime proximaTentativa;
    // Kept as QVariant so that a null column stays null; ladoSeparado() depends on telling null
    // from a value.
    QVariant idCarcacaPesagem;
    QVariant banda;
};

// Everything that lives on the sender's thread: its connection and its service client.
class OutboxSender::Worker {
public:
    // Must run on the sender's thread, since the connection and the client made here are used by
    // that thread. The parameters and the hook have to be in place before open(), and a failed
    // opening throws to run().
    explicit Worker(OutboxSender &s) : s_(s), base_(nomeNovo())
    {
        base_.setParams(s.settings_.databaseParams);
        base_.afterConnect = s.settings_.afterConnect;
        base_.open();
        // The callback just raises a flag and wakes the loop; the checkpoint itself runs later, in
        // checkpointSeDevido(), on this connection. wake() locks the non-recursive mutex_, so keep
        // database work out of the sections that hold it.
        if (base_.connection().driver() == db::Driver::Sqlite)
            checkpoints_ = db::sqlite::Connection::of(base_.connection()).takeOverCheckpoints([&s] {
                s.checkpointDue_ = true;
                s.wake();
            });
        eco_ = std::make_unique<TFMXEcoTrace>(QString(), 0);
        eco_->setDataBaseNameLog(base_.name());
        eco_->CodigoEmpresaAutenticacao = s.settings_.codigoEmpresa;
        // The client calls this back during an attempt. It answers false once a stop is requested;
        // otherwise it does the periodic chores, so the lease is kept up while a request is in
        // flight.
        eco_->UsaPrazosPorFase(
            [this] {
                if (s_.stopping())
                    return false;
                renovaSeDevido();
                return true;
            },
            s.settings_.attemptDeadlineMs);
    }

    // Handles at most one row per pass. The claim comes before the check for a report set aside,
    // because separa() changes the row under our lease.
    void loop()
    {
        while (!s_.stopping()) {
            try {
                checkpointSeDevido();
                atualizaPendencias();
                Row row;
                // A wake() that came while a row was being worked on is still noted in woken_, so
                // this pause returns at once and the outbox is looked at again.
                if (!reserva(row))
                    s_.pause(s_.settings_.idleCheckMs);
                else if (ladoSeparado(row))
                    separa(row, TFMXEcoTrace::MontaRetornoFalha(
                                    QStringLiteral("Não enviado: um relatório anterior deste lado foi separado "
                                                   "sem confirmação e este não pode passar à frente dele.")),
                           false);
                else
                    trabalha(row);
            } catch (const std::exception &e) {
                // Freed before the pause, so that other stations need not wait out our error.
                // libera() is noexcept and cannot throw out of this handler.
                libera();
                emit s_.problem(textoDoErro(e));
                s_.pause(s_.settings_.idleCheckMs);
            }
        }
        libera();
    }

private:
    static QString nomeNovo()
    {
        // Shared by all workers, so a Worker rebuilt by run() gets a connection name of its own:
        // DBEcotraceFila1, then DBEcotraceFila2.
        static std::atomic<int> n{0};
        return QStringLiteral("DBEcotraceFila%1").arg(++n);
    }

    const QString &dono() const { return s_.settings_.owner; }

    QDateTime agora()
    {
        db::Query q(base_.name());
        q.setSql(kSqlAgora);
        q.open();
        return q.fieldByName(QStringLiteral("AGORA")).asDateTime();
    }

    QDateTime fimDaReserva() { return agora().addSecs(s_.settings_.leaseSeconds); }

    // Claims and then loads the oldest pending row. If loading throws, atual_ is still 0 and the
    // row stays leased to us; the next call can claim it again because the statement accepts our
    // own lease.
    bool reserva(Row &row)
    {
        const QDateTime now = agora();
        db::Query q(base_.name());
        q.setSql(kSqlReserva);
        q.setParam(QStringLiteral("dono"), dono());
        q.setParam(QStringLiteral("ate"), now.addSecs(s_.settings_.leaseSeconds));
        q.setParam(QStringLiteral("agora"), now);
        q.setParam(QStringLiteral("pendente"), outbox::kPendente);
        q.execSql();
        // Either nothing is pending or the oldest row is leased elsewhere. No newer row is tried
        // in that case, which is what keeps the sending order across stations.
        if (q.rowsAffected() != 1)
            return false;

        db::Query l(base_.name());
        l.setSql(kSqlReservada);
        l.setParam(QStringLiteral("pendente"), outbox::kPendente);
        l.setParam(QStringLiteral("dono"), dono());
        l.open();
        // Another sender may have concluded the row between the two statements, since a conclusion
        // does not check the lease.
        if (l.isEmpty())
            return false;
        row.id = l.fieldByName(QStringLiteral("ID")).asLargeInt();
        row.recurso = l.fieldByName(QStringLiteral("RECURSO")).asString();
        row.corpo = l.fieldByName(QStringLiteral("JSON_ENVIO")).asString();
        row.identificador = l.fieldByName(QStringLiteral("IDENTIFICADOR")).asString();
        row.chave = l.fieldByName(QStringLiteral("CHAVE_IDEMPOTENCIA")).asString();
        row.tentativas = l.fieldByName(QStringLiteral("TENTATIVAS")).asLargeInt();
        row.proximaTentativa = l.fieldByName(QStringLiteral("PROXIMA_TENTATIVA")).asDateTime();
        row.idCarcacaPesagem = l.fieldByName(QStringLiteral("ID_CARCACA_PESAGEM")).value();
        row.banda = l.fieldByName(QStringLiteral("BANDA")).value();
        // From here on renewal and release act on this row. Set last, once the whole row has been
        // read.
        atual_ = row.id;
        renovada_.start();
        return true;
    }

    // Repeats attempts on one row until it is settled, the sender is stopped or the lease is lost.
    // row.tentativas includes failures counted by earlier senders, so the growing pause goes on
    // from where they left it.
    void trabalha(Row &row)
    {
        auto renova = [this] { renovaSeDevido(); };
        // A row left by another sender keeps the pause it was given.
        if (row.proximaTentativa.isValid()) {
            const qint64 espera = agora().msecsTo(row.proximaTentativa);
            // A next-attempt time far ahead delays the row by 60000 ms at most. wake() does not
            // shorten this wait; its flag is left for the next idle pause.
            if (espera > 0)
                s_.pause(static_cast<int>(std::min<qint64>(espera, kMaiorPausaMs)), renova, false);
        }
        QElapsedTimer indefinida; // since the first reply of this row that could not be settled
        while (!s_.stopping()) {
            QString retorno;
            TFMXEcoTrace::TResultadoTentativa r;
            try {
                eco_->Identificador = row.identificador;
                r = eco_->TentativaRelatorio(row.recurso, row.corpo, row.chave, retorno);
            } catch (const std::exception &e) {
                // A missing resource or a database error: nothing went out; try again later.
                r = TFMXEcoTrace::TResultadoTentativa::Falhou;
                // This text is stored in ultimo_retorno below, so its secret members are masked
                // first.
                retorno = traceability::maskSecretMembers(TFMXEcoTrace::MontaRetornoFalha(textoDoErro(e)));
            }
            switch (r) {
            case TFMXEcoTrace::TResultadoTentativa::Enviada:
                conclui(row, outbox::kEnviado, retorno);
                return;
            case TFMXEcoTrace::TResultadoTentativa::Recusada:
                conclui(row, outbox::kRecusado, retorno);
                return;
            case TFMXEcoTrace::TResultadoTentativa::Interrompida:
                libera();
                return;
            case TFMXEcoTrace::TResultadoTentativa::Indefinida:
                // Started once per claim and not reset by a plain failure in between. With the
                // default of 30 minutes, unclear replies at 0 and 29 minutes are retried, and the
                // first one at 30 minutes or later sets the row aside. A failed attempt does not
                // do so, however much time has passed.
                if (!indefinida.isValid())
                    indefinida.start();
                if (std::chrono::milliseconds(indefinida.elapsed()) >= s_.settings_.setAsideAfter) {
                    separa(row, retorno, true);
                    return;
                }
                break;
            case TFMXEcoTrace::TResultadoTentativa::Falhou:
                break;
            }
            // Mirrors the increment kSqlFalha makes, so the pause below already counts this
            // failure.
            ++row.tentativas;
            const int pausa = pausaApos(row.tentativas);
            const QDateTime now = agora();
            db::Query q(base_.name());
            q.setSql(kSqlFalha);
            q.setParam(QStringLiteral("proxima"), now.addMSecs(pausa));
            q.setParam(QStringLiteral("retorno"), retorno.left(kMaiorRetorno));
            q.setParam(QStringLiteral("ate"), now.addSecs(s_.settings_.leaseSeconds));
            q.setParam(QStringLiteral("id"), row.id);
            q.setParam(QStringLiteral("dono"), dono());
            q.execSql();
            // The statement above also extended the lease, so the renewal clock starts again.
            renovada_.start();
            if (q.rowsAffected() != 1) { // the lease ran out and someone else has the row
                // Cleared without libera(), because the lease now belongs to someone else.
                atual_ = 0;
                return;
            }
            // The first two failures give no pause and go straight to the next attempt. Later
            // waits can reach 60 s, longer than the default 30 s lease, so renova runs as the
            // chore; without it another station could claim the row in the middle of the wait.
            if (pausa > 0) {
                atualizaPendencias();
                s_.pause(pausa, renova, false);
            }
        }
        libera();
    }

    // Records a final answer. If the statement throws, the row stays pending, loop() frees it, and
    // the report goes out again under the same key.
    void conclui(const Row &row, const QString &situacao, const QString &retorno)
    {
        db::Query q(base_.name());
        q.setSql(kSqlConclui);
        q.setParam(QStringLiteral("situacao"), situacao);
        q.setParam(QStringLiteral("retorno"), retorno.left(kMaiorRetorno));
        q.setParam(QStringLiteral("agora"), agora());
        q.setParam(QStringLiteral("id"), row.id);
        q.setParam(QStringLiteral("pendente"), outbox::kPendente);
        q.execSql();
        // The statement cleared the lease columns too, so libera() has nothing left to do.
        atual_ = 0;
        emit s_.reportFinished(row.id, situacao);
    }

    // Tells whether an older row of the same side was set aside. If row 12 was, rows 15 and 20 of
    // that side follow it, while the other side of the same weighing is not affected.
    bool ladoSeparado(const Row &row)
    {
        // Without both values there is no side to compare, so the report is sent normally.
        if (row.idCarcacaPesagem.isNull() || row.banda.isNull())
            return false;
        db::Query q(base_.name());
        q.setSql(kSqlLadoSeparado);
        q.setParam(QStringLiteral("id_carcaca_pesagem"), row.idCarcacaPesagem);
        q.setParam(QStringLiteral("banda"), row.banda);
        q.setParam(QStringLiteral("id"), row.id);
        q.setParam(QStringLiteral("separado"), outbox::kSeparado);
        q.open();
        return q.fieldByName(QStringLiteral("QTDE")).asLargeInt() > 0;
    }

    // tentou: this last reply came from an attempt, which counts like the others.
    void separa(const Row &row, const QString &retorno, bool tentou)
    {
        db::Query q(base_.name());
        q.setSql(kSqlSepara);
        q.setParam(QStringLiteral("separado"), outbox::kSeparado);
        q.setParam(QStringLiteral("tentou"), tentou ? 1 : 0);
        q.setParam(QStringLiteral("retorno"), retorno.left(kMaiorRetorno));
        q.setParam(QStringLiteral("agora"), agora());
        q.setParam(QStringLiteral("id"), row.id);
        q.setParam(QStringLiteral("pendente"), outbox::kPendente);
        q.setParam(QStringLiteral("dono"), dono());
        q.execSql();
        // Cleared in either case: the row was set aside, or the lease was no longer ours.
        atual_ = 0;
        // Zero rows means another sender holds or has settled the row, so no final state is
        // announced from here.
        if (q.rowsAffected() == 1)
            emit s_.reportFinished(row.id, outbox::kSeparado);
    }

    // Between requests, or every second while a report waits or goes out.
    void checkpointSeDevido()
    {
        // The flag is taken down before the checkpoint runs, so a request arriving meanwhile
        // raises it again and is not lost. checkpoints_ is null on drivers other than SQLite.
        if (!checkpoints_ || !s_.checkpointDue_.exchange(false))
            return;
        try {
            db::sqlite::Connection::of(base_.connection()).checkpoint();
        } catch (const std::exception &) {
            s_.checkpointDue_ = true; // the next chore tries again
        }
    }

    // Doubles as the periodic chore, so a due checkpoint runs even when no row is held.
    void renovaSeDevido()
    {
        checkpointSeDevido();
        // Renews after a third of the lease: with 30 s, once 10000 ms have passed, which leaves
        // about 20 s for further tries if the database is busy.
        if (!atual_ || renovada_.elapsed() < s_.settings_.leaseSeconds * 1000 / 3)
            return;
        try {
            db::Query q(base_.name());
            q.setSql(kSqlRenova);
            q.setParam(QStringLiteral("ate"), fimDaReserva());
            q.setParam(QStringLiteral("id"), atual_);
            q.setParam(QStringLiteral("dono"), dono());
            q.execSql();
            renovada_.start();
        } catch (const std::exception &) {
            // A busy database: the next chore tries again, well before the lease runs out.
        }
    }

    // Frees the row being worked on, so another station need not wait for the lease to run out.
    void libera() noexcept
    {
        // A row already concluded, set aside or lost has left 0 here, so calling this more than
        // once does no harm.
        if (!atual_)
            return;
        try {
            db::Query q(base_.name());
            q.setSql(kSqlLibera);
            q.setParam(QStringLiteral("id"), atual_);
            q.setParam(QStringLiteral("dono"), dono());
            q.execSql();
        } catch (const std::exception &) {
            // The lease runs out by itself.
        }
        atual_ = 0;
    }

    void atualizaPendencias()
    {
        // Read before taking the lock, so that threads calling backlog() or wake() do not wait on
        // the query.
        const OutboxBacklog b = outbox::readBacklog(base_.name());
        {
            QMutexLocker lock(&s_.mutex_);
            if (b == s_.backlog_)
                return;
            s_.backlog_ = b;
        }
        // Emitted after the lock is released: a directly connected slot may call backlog(), which
        // locks the same mutex.
        emit s_.backlogChanged(b);
    }

    OutboxSender &s_;
    // Declared before checkpoints_ and eco_, and so destroyed after both, which depend on this
    // connection.
    db::Database base_;
    std::shared_ptr<void> checkpoints_; // goes before the connection does
    std::unique_ptr<TFMXEcoTrace> eco_;
    qint64 atual_ = 0; // the row this sender holds the lease of
    // Time since this sender last set the end of the lease. A local monotonic clock is enough, as
    // it just decides when to renew.
    QElapsedTimer renovada_;
};

OutboxSender::OutboxSender(Settings settings, QObject *parent) : QObject(parent), settings_(std::move(settings))
{
    // Needed for backlogChanged to carry its argument through a queued connection to another
    // thread.
    qRegisterMetaType<traceability::OutboxBacklog>();
    if (settings_.owner.isEmpty())
        settings_.owner = donoPadrao();
    // The minimum of 3 s makes renewal due every 1000 ms, which is how often a pause runs its
    // chore; a shorter lease could expire between two chores.
    settings_.leaseSeconds = std::max(settings_.leaseSeconds, 3);
    settings_.idleCheckMs = std::max(settings_.idleCheckMs, 10);
    settings_.attemptDeadlineMs = std::max(settings_.attemptDeadlineMs, 100);
}

OutboxSender::~OutboxSender()
{
    // The thread works on this object's members, so it must have ended before they are destroyed.
    stop();
}

void OutboxSender::start()
{
    // thread_ is not guarded by a lock, so start(), stop() and running() should be called from one
    // thread.
    if (thread_)
        return;
    // Lets a sender that was stopped be started again.
    stopping_ = false;
    thread_.reset(QThread::create([this] { run(); }));
    thread_->setObjectName(QStringLiteral("OutboxSender"));
    thread_->start();
}

// Blocks until the thread has ended, so it must not be called from the sender's own thread, for
// instance by a slot connected directly to one of its signals.
void OutboxSender::stop()
{
    if (!thread_)
        return;
    {
        // Raising the flag under the mutex closes the gap between the test in pause() and its
        // wait; otherwise the wake-up could fall in between and be missed.
        QMutexLocker lock(&mutex_);
        stopping_ = true;
        wakeUp_.wakeAll();
    }
    thread_->requestInterruption();
    thread_->wait();
    thread_.reset();
}

bool OutboxSender::running() const
{
    return thread_ && thread_->isRunning();
}

void OutboxSender::wake()
{
    QMutexLocker lock(&mutex_);
    // Remembered even when nobody is waiting, so a wake during work cuts the next wakeable pause
    // short.
    woken_ = true;
    wakeUp_.wakeAll();
}

OutboxBacklog OutboxSender::backlog() const
{
    QMutexLocker lock(&mutex_);
    return backlog_;
}

void OutboxSender::pause(int ms, const std::function<void()> &chore, bool wakeable)
{
    // Fixed once at the start, so that early wake-ups and the time spent in chores do not lengthen
    // the pause.
    const QDeadlineTimer fim(ms);
    QMutexLocker lock(&mutex_);
    while (!stopping() && !(wakeable && woken_)) {
        const qint64 resta = fim.remainingTime();
        if (resta <= 0)
            break;
        // With a chore the wait is cut into slices: 2500 ms becomes about 1000, 1000 and 500, with
        // the chore after each.
        wakeUp_.wait(&mutex_, QDeadlineTimer(chore ? std::min<qint64>(resta, 1000) : resta));
        if (chore) {
            // The chore goes to the database, so the lock is released meanwhile; wake(), stop()
            // and backlog() would otherwise block on it. The loop tests its conditions again after
            // relocking.
            lock.unlock();
            chore();
            lock.relock();
        }
    }
    // A pause that ignores wake() leaves the flag standing for the next one that heeds it.
    if (wakeable)
        woken_ = false;
}

// Body of the thread. loop() handles the exceptions of its own work and returns when stopping, so
// the handler here mainly serves the Worker's construction.
void OutboxSender::run()
{
    while (!stopping()) {
        try {
            Worker w(*this);
            w.loop();
        } catch (const std::exception &e) {
            // The connection did not open: say so and try again.
            emit problem(textoDoErro(e));
            // Five times the idle check, 5000 ms by default; wake() and stop() both end it early.
            pause(settings_.idleCheckMs * 5);
        }
    }
}

} // namespace traceability
