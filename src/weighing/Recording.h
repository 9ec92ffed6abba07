#pragma once

// The database side of weighing: the discount rule, the fields of a carcass side, and the
// transaction that records it. The station form drives these with its own statements; tests
// drive them on fixture databases without the screen.

#include "core/Erro.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <functional>

namespace db {
class Dataset;
class Query;
}

namespace weighing {


// The side at the head of the queue, as the recording reads it.
struct QueueHead {
    QVariant idRegistroAbate;
    QVariant idCarcacaPesagem; // empty until the animal's first side is weighed
    QVariant idLoteAbate;
    QVariant idEspecieGado;
    QVariant idIdade;
    QVariant idTipificacaoCarcaca;
    QVariant idTipificacaoGado;      // this side's
    QVariant idQualidadeCarcaca;     // this side's
    QVariant idEnderecoAlmoxarifado; // this side's
    QString banda;
    QString sexo;
    QString cracha;
    double sequenciaAbate = 0;

    bool ladoA() const { return banda == QLatin1String("A"); }
    int lado() const { return ladoA() ? 1 : 2; }
    // The current row of the queue (Q_ProxRegistroAbate).
    static QueueHead fromQueue(db::Dataset &queue);
};

// Weights, tares and discount factors are decimals with a few places, and the database's
// numbers are exact: sums, differences and products of them are taken to the nearest double of
// their exact decimal value, so 100.7 + 128.2 is 228.9 and not 228.89999999999998 (which would
// fall below a weight class starting at 228.9).
double exato(double v);

// The weight discount parameters in force.
struct DiscountRule {
    QString tipo; // "K" kilograms, "P" percentage, "A" percentage by sex
    int fator = 0;
    double k = 0;
    double fatorMacho = 0;
    double fatorFemea = 0;
};

// The weight after the discount; `fatorGravar` takes the factor applied, and keeps its value
// when no discount applies.
double applyDiscount(const DiscountRule &rule, const QString &sexo, double peso, double &fatorGravar);

// A reading netted the way capture and the recording both net it: the discount, the scale's
// step (asked only for a positive weight), then the tare off.
struct Netted {
    double bruto = 0;   // the reading after the discount and the step
    double liquido = 0; // bruto less the tare
};
Netted netReading(const DiscountRule &rule, const QString &sexo, double lido, double tara,
                  const std::function<double(double)> &arredonda, double &fatorGravar);

// The fields a new carcass weighing row starts with.
void initNewRow(db::Dataset &row, double idCarcacaPesagem, const QVariant &idLoteAbate, const QueueHead &head,
                const QString &nomeTerminal, double tara);

struct SideValues {
    double peso = 0;  // the confirmed net weight
    double fator = 0; // the discount factor applied to it
    double pesoMinimo = 0; // the head's minimum as the station holds it
    int codigoEmpresa = 0;
    double percDesconto = 0;  // perc_desconto_acerto_preco
    bool usaDesconto = false; // utiliza_desconto_default_preco = 1
};

inline const QString kSemClassificacao =
    QStringLiteral("Classificação Pesagem não cadastrada para a empresa selecionada.");
inline const QString kPesoMinimoInvalido = QStringLiteral("Peso miníno inválido para está espécie!");
inline const QString kLadoJaPesado =
    QStringLiteral("Atenção! Esta banda já foi pesada (por outra estação de trabalho ou outra tela). "
                   "Nada foi gravado; a fila foi atualizada.");

// No weight class holds the animal's total: nothing was written.
class SemClassificacao : public Erro {
public:
    using Erro::Erro;
};

// Reopens `row` (Q_GravaPesagem with cached updates; its afterInsert fills a new row) for the
// head's animal, starts editing it and fills the side, its carcass number (sides weighed in the
// lot + 1) and the animal's weight class. Nothing is written. No class: SemClassificacao. A
// weight not above the head's minimum: `onPesoMinimo`, then Erro. Returns the row's id.
double fillSide(db::Query &row, db::Query &totalCarcaca, db::Query &classifPeso, const QueueHead &head,
                const SideValues &v, const std::function<void()> &onPesoMinimo = {});

// The side was weighed meanwhile by someone else: nothing was written.
class SideAlreadyWeighed : public Erro {
public:
    using Erro::Erro;
};

// Nothing was written: the side is no longer in the queue, though nobody weighed it (the office
// took it out or changed it).
class SideLeftQueue : public Erro {
public:
    using Erro::Erro;
};

inline const QString kLadoForaDaFila =
    QStringLiteral("Atenção! Esta banda saiu da fila de pesagem (alterada no escritório). "
                   "Nada foi gravado; a fila foi atualizada.");

// The tare and discount rule in force for one animal.
struct TareAndRule {
    double tara = 0;
    DiscountRule regra;
};

// The discount parameters of the purchasing agent `idEntidade` (else the general ones; none
// usable: no discount) and the tare of the species group (none: `taraPadrao`), read on `base`.
TareAndRule loadTareAndRule(const QString &base, const QVariant &idEntidade, const QVariant &idGrupoEspecie,
                            int codigoEmpresa, double taraPadrao);

// What the station hands to the recording: the scale's reading and the station's settings.
struct SideReading {
    double lido = 0; // the scale's reading the weight was confirmed on (gross)
    int codigoEmpresa = 0;
    double percDesconto = 0;
    bool usaDesconto = false;
    double taraPadrao = 0; // the company's tare when the species group has none
    QString estacao;
    QDate dataAbate;
    std::function<double(double)> arredonda; // the scale's step, for a positive weight
};

// A side as the recording locked and worked it out, inside its transaction.
struct LockedSide {
    QueueHead head;           // re-read under the lock: its lot is the animal's
    QVariant idOrdemCompraGado; // of the animal's lot
    QVariant sequenciaLote;
    double pesoMinimo = 0;
    TareAndRule tareAndRule;
    double peso = 0;  // the net weight recorded
    double fator = 0; // the discount factor applied
    double idCarcaca = 0;
};

// What the animal's row, locked until the step ends, says of one of its sides.
enum class SideState { Gone, Weighed, Waiting };
SideState lockAnimalSide(const QString &base, const QueueHead &head);

// Locks the animal of `head` and reads its side again: already weighed, SideAlreadyWeighed; out
// of the queue, SideLeftQueue. Then works out the net weight from the reading with that
// animal's tare and discount rule. Must run inside the recording's transaction.
LockedSide lockSide(const QString &base, const QueueHead &head, const SideReading &r);

// Notes which station weighed the side, and from what.
void noteStation(const QString &base, const LockedSide &side, const SideReading &r);

// The side a station takes for what is about to hang on its hook: the first side of the queue
// (from its first row) that no other station holds. `row` is its 0-based row, -1 when every side
// tried is held by another station (the station then shows the queue's head, as alone).
struct HeldSide {
    int row = -1;
    QueueHead head;
};

// Lets go of this station's holds and of holds older than `validade`, then holds the first side
// of `queue` no other station holds, in a transaction of its own.
HeldSide holdNextSide(const QString &base, db::Dataset &queue, const QString &estacao,
                      std::chrono::seconds validade = std::chrono::seconds(60), int tentativas = 10);
// Lets go of this station's holds (inside the caller's transaction when one is open).
void releaseHolds(const QString &base, const QString &estacao);

enum class Outcome { Recorded, NotLinked };

// Inside the recording's transaction (the caller commits): posts the filled row, applies it,
// marks the side weighed on the animal (only while it is unweighed), runs `writeLog` with the
// row's id and checks that the animal points to the row on `dataAbate`. A failure discards the
// row's change and propagates; a failed link check discards it and returns NotLinked (the caller
// rolls back).
Outcome applySide(db::Query &row, const QueueHead &head, const QDate &dataAbate,
                  const std::function<void(double idCarcaca)> &writeLog);

// The recording of the side the station shows (`shown`) in one transaction: lockSide, then
// `prepare` (the row's handler may read the side), fillSide, applySide with noteStation and
// `inside` (the scale log, the report) before the link check, and the commit. `out` holds the
// side as recorded, also when a step refuses it. Errors roll everything back and propagate.
Outcome recordSide(db::Query &row, db::Query &totalCarcaca, db::Query &classifPeso, const QueueHead &shown,
                   const SideReading &r, LockedSide &out, const std::function<void(const LockedSide &)> &prepare,
                   const std::function<void(const LockedSide &)> &inside,
                   const std::function<void()> &onPesoMinimo = {});

// applySide in a transaction of its own.
Outcome commitSide(db::Query &row, const QueueHead &head, const QDate &dataAbate,
                   const std::function<void(double idCarcaca)> &writeLog);

// The scale log of a recorded side: the newest 50 readings, newest first, each ending in CR LF,
// under a fresh id from `nextId`. When that fails, one row with the error's message instead.
void writeScaleLog(db::Query &logQuery, const QStringList &leituras, int banda, double idCarcaca,
                   const std::function<double()> &nextId);

} // namespace weighing
