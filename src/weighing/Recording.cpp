/*
 * Turns a queue entry and one scale reading into a recorded carcass side. recordSide opens a
 * transaction, and lockSide then locks the animal, reads its queue entry again and works out the
 * net weight with that animal's own tare and rule. fillSide puts the result in the row, and
 * applySide posts it, marks the side as weighed and checks the link. Failures travel as
 * exceptions, and the commit comes only after the outcome Recorded. holdNextSide takes the same
 * animal lock, so reserving a side and recording one on the same animal wait for each other.
 * netReading is shared with the capture rules, so the same reading, tare and rule give the same
 * weight on screen and in the database.
 */
#include "Recording.h"

#include "StationSql.h"

#include "core/Decimal.h"
#include "core/Dialogs.h"
#include "core/Guard.h"
#include "db/Database.h"
#include "db/Query.h"
#include "db/Transaction.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace weighing {
namespace {

QVariant valueOf(db::Dataset &ds, const QString &name)
{
    return ds.fieldByName(name).value();
}

// Forgets a change that did not reach the database (or was rolled back).
void discard(db::Query &row) noexcept
{
    // Runs while another exception is being handled, so a failure of the cleanup itself is
    // swallowed and the caller can still rethrow the original error. Cancel is called only in the
    // two editing states, before the close.
    try {
        if (row.state() == db::Dataset::State::Edit || row.state() == db::Dataset::State::Insert)
            row.cancel();
        row.close();
    } catch (...) {
    }
}

QDateTime asDate(const QDate &d)
{
    return QDateTime(d, QTime(0, 0));
}

} // namespace

// Copies the current row, so the result stays usable after the cursor moves or the query closes.
// The ids stay as variants so that a null survives; fillSide relies on that to tell an animal
// without a carcass row from one that has it.
QueueHead QueueHead::fromQueue(db::Dataset &q)
{
    QueueHead h;
    h.idRegistroAbate = valueOf(q, QStringLiteral("ID_REGISTRO_ABATE"));
    h.idCarcacaPesagem = valueOf(q, QStringLiteral("ID_CARCACA_PESAGEM"));
    h.idLoteAbate = valueOf(q, QStringLiteral("ID_LOTE_ABATE"));
    h.idEspecieGado = valueOf(q, QStringLiteral("ID_ESPECIE_GADO"));
    h.idIdade = valueOf(q, QStringLiteral("ID_IDADE"));
    h.idTipificacaoCarcaca = valueOf(q, QStringLiteral("ID_TIPIFICACAO_CARCACA"));
    h.idTipificacaoGado = valueOf(q, QStringLiteral("ID_TIPIFICACAO_GADO"));
    h.idQualidadeCarcaca = valueOf(q, QStringLiteral("ID_QUALIDADE_CARCACA"));
    h.idEnderecoAlmoxarifado = valueOf(q, QStringLiteral("ID_ENDERECO_ALMOXARIFADO"));
    h.banda = q.fieldByName(QStringLiteral("BANDA")).asString();
    h.sexo = q.fieldByName(QStringLiteral("SEXO")).asString();
    h.cracha = q.fieldByName(QStringLiteral("CRACHA")).asString();
    h.sequenciaAbate = q.fieldByName(QStringLiteral("SEQUENCIA_ABATE")).asFloat();
    return h;
}

double exato(double v)
{
    // Nine places hold every product of a weight and a factor the station forms, and leave
    // room for the integer digits within a double's precision.
    return core::roundDecimal(v, 9);
}

// Returns the weight less its discount, or the weight unchanged when the type is unknown or the
// guard refuses. fatorGravar is written only when a discount is taken, so otherwise the caller
// keeps whatever value it passed in.
double applyDiscount(const DiscountRule &r, const QString &sexo, double peso, double &fatorGravar)
{
    if (r.tipo == QLatin1String("K")) {
        // A fixed number of kilograms, taken only when the weight is more than three times as
        // large. With fator 2, a weight of 100 gives 98, while 6 stays 6 because 6 > 6 is false.
        if (peso > 3.0 * r.fator) {
            fatorGravar = r.fator;
            return exato(peso - r.fator);
        }
    } else if (r.tipo == QLatin1String("P")) {
        // For a positive weight this holds while three times the percentage stays under 100, so 33
        // passes and 34 does not. The percentage taken is fator times k: with fator 2 and k 0.5,
        // 150 kg loses 1.5 and gives 148.5, while fatorGravar receives the plain 2.
        if (peso * (r.fator / 100.0) * 3.0 < peso) {
            fatorGravar = r.fator;
            return exato(peso - exato(peso * exato(r.fator * r.k) / 100.0));
        }
    } else if (r.tipo == QLatin1String("A")) {
        if (peso * (r.fator / 100.0) * 3.0 < peso) {
            // Any sex other than "M" takes the female factor. The factor is a percentage, so
            // weight times factor is already in hundredths of a kilogram: 150.25 at 2 gives 300.5,
            // which rounds to the even 300, so 3.00 kg comes off and 147.25 remains.
            const double s = sexo == QLatin1String("M") ? r.fatorMacho : r.fatorFemea;
            // Whole hundredths of a kilogram, halves to even, of the exact product.
            const double x = std::nearbyint(exato(peso * s));
            fatorGravar = s;
            return exato(peso - x / 100.0);
        }
    }
    return peso;
}

// The order is discount, scale step, then tare, and changing it changes the result. With lido
// 152.3, type "K" and fator 2, the discount gives 150.3; if arredonda makes that 150.5, a tare of
// 3.5 leaves 147.0. A zero or negative reading skips the discount and the rounding, leaves
// fatorGravar alone and still has the tare taken off, so liquido can be negative and callers must
// test it.
Netted netReading(const DiscountRule &rule, const QString &sexo, double lido, double tara,
                  const std::function<double(double)> &arredonda, double &fatorGravar)
{
    Netted n{lido, 0};
    if (n.bruto > 0) {
        n.bruto = applyDiscount(rule, sexo, n.bruto, fatorGravar);
        if (arredonda)
            n.bruto = arredonda(n.bruto);
    }
    n.liquido = exato(n.bruto - tara);
    return n;
}

// Call this inside an open transaction: the lock is what keeps the answer true until the caller
// has written its change, and it ends with that transaction. The whole animal is locked, not one
// side, so work on side A also holds back side B.
SideState lockAnimalSide(const QString &base, const QueueHead &head)
{
    db::Query trava(base);
    trava.setSql(sql::TravaAnimal);
    trava.setParam(QStringLiteral("id_registro_abate"), head.idRegistroAbate.toDouble());
    trava.open();
    if (trava.isEmpty())
        return SideState::Gone;
    return trava.fieldByName(head.ladoA() ? QStringLiteral("pesada_a") : QStringLiteral("pesada_b")).asInteger() != 0
               ? SideState::Weighed
               : SideState::Waiting;
}

// Fills what both sides share and sets the per-side weights, factors and numbers to zero. fillSide
// writes only the columns of the side being weighed, so the other side keeps these zeros until its
// own turn.
void initNewRow(db::Dataset &row, double idCarcacaPesagem, const QVariant &idLoteAbate, const QueueHead &head,
                const QString &nomeTerminal, double tara)
{
    row.fieldByName(QStringLiteral("ID_CARCACA_PESAGEM")).setValue(idCarcacaPesagem);
    row.fieldByName(QStringLiteral("ID_LOTE_ABATE")).setValue(idLoteAbate);
    row.fieldByName(QStringLiteral("IMPRESSO")).setValue(0);
    row.fieldByName(QStringLiteral("ID_ESPECIE_GADO")).setValue(head.idEspecieGado);
    row.fieldByName(QStringLiteral("ID_IDADE")).setValue(head.idIdade);
    row.fieldByName(QStringLiteral("ID_TIPIFICACAO_CARCACA")).setValue(head.idTipificacaoCarcaca);
    row.fieldByName(QStringLiteral("NOME_TERMINAL")).setValue(nomeTerminal);
    row.fieldByName(QStringLiteral("TARA")).setValue(tara);
    for (const QString &zero : {QStringLiteral("Número Carcaça1"), QStringLiteral("Número Carcaça2"),
                                QStringLiteral("Peso"), QStringLiteral("Peso2"), QStringLiteral("SEQUENCIA1"),
                                QStringLiteral("SEQUENCIA2")})
        row.fieldByName(zero).setValue(0);
    row.fieldByName(QStringLiteral("LOCAL_PESAGEM_DIF")).setValue(QStringLiteral("B"));
}

// Leaves the row edited but not posted; applySide does that. It returns the carcass id, and throws
// when no classification fits or the weight does not exceed the minimum.
double fillSide(db::Query &row, db::Query &totalCarcaca, db::Query &classifPeso, const QueueHead &head,
                const SideValues &v, const std::function<void()> &onPesoMinimo)
{
    row.close();
    row.setParam(QStringLiteral("ID_CARCACA_PESAGEM"),
                 head.idCarcacaPesagem.isNull() ? QVariant() : QVariant(head.idCarcacaPesagem.toDouble()));
    row.open();
    row.edit(); // no row yet: a new one, filled by the row's afterInsert

    totalCarcaca.close();
    totalCarcaca.setParam(QStringLiteral("id_lote_abate"), head.idLoteAbate.toDouble());
    totalCarcaca.open();
    // The count is taken before this side is added, so the side gets the count plus one as its
    // number: after 41, it is 42.
    const double pesadas = totalCarcaca.fieldByName(QStringLiteral("QTDE")).asFloat();

    const bool a = head.ladoA();
    row.fieldByName(a ? QStringLiteral("Peso") : QStringLiteral("Peso2")).setValue(v.peso);
    row.fieldByName(a ? QStringLiteral("SEQUENCIA1") : QStringLiteral("SEQUENCIA2")).setValue(v.fator);
    row.fieldByName(a ? QStringLiteral("ID_ENDERECO_ALMOXARIFADO") : QStringLiteral("ID_ENDERECO_ALMOXARIFADO_B"))
        .setValue(head.idEnderecoAlmoxarifado);
    row.fieldByName(a ? QStringLiteral("ID_QUALIDADE_CARCACA") : QStringLiteral("ID_QUALIDADE_CARCACA_B"))
        .setValue(head.idQualidadeCarcaca);
    row.fieldByName(a ? QStringLiteral("ID_TIPIFICACAO_GADO") : QStringLiteral("ID_TIPIFICACAO_GADO_B"))
        .setValue(head.idTipificacaoGado);
    row.fieldByName(a ? QStringLiteral("Número Carcaça1") : QStringLiteral("Número Carcaça2")).setValue(pesadas + 1);

    const double id = row.fieldByName(QStringLiteral("ID_CARCACA_PESAGEM")).asFloat();
    // The side is added to what the row already holds. If the first side left 120.4, a second of
    // 118.6 makes 239.0, and the classification below is then looked up again for the whole
    // carcass.
    const double total = exato(row.fieldByName(QStringLiteral("Total")).asFloat() + v.peso);
    row.fieldByName(QStringLiteral("Total")).setValue(total);

    if (total > 0) {
        // The percentage lowers only the weight used for the classification, not the stored Total.
        // With a total of 240 and 2 percent, the lookup uses 235.2 while Total stays 240.
        const double desconto = v.usaDesconto && v.percDesconto > 0 ? exato(v.percDesconto * total / 100.0) : 0.0;
        classifPeso.close();
        classifPeso.setParam(QStringLiteral("PESO_TOTAL"), exato(total - desconto));
        classifPeso.setParam(QStringLiteral("ID_ESPECIE_GADO"), head.idEspecieGado.toDouble());
        classifPeso.setParam(QStringLiteral("CODIGO_EMPRESA"), static_cast<double>(v.codigoEmpresa));
        classifPeso.open();
        // Said by the caller once its transaction has ended: a box open inside it would hold
        // every other station's recording.
        if (classifPeso.isEmpty())
            throw SemClassificacao(kSemClassificacao);
        row.fieldByName(QStringLiteral("ID_CLASSIFICACAO_PESAGEM"))
            .setValue(valueOf(classifPeso, QStringLiteral("ID_CLASSIFICACAO_PESAGEM")));
    }
    row.fieldByName(QStringLiteral("PERCENTUAL_DESCONTO_PESO")).setValue(v.percDesconto);

    // A weight equal to the minimum is refused as well. A weight of exactly 0 passes this check,
    // and so does the case where lockSide found nothing to net. The callback runs before the
    // throw, while the caller's transaction is still open, so it must not wait for the user.
    if (v.peso > 0 && v.peso <= v.pesoMinimo) {
        if (onPesoMinimo)
            onPesoMinimo();
        throw Erro(kPesoMinimoInvalido);
    }
    return id;
}

// The two lookups fail differently: trouble with the discount falls back to type "K" with the
// default factors, while an error in the tare query reaches the caller. A tare query without rows
// gives taraPadrao.
TareAndRule loadTareAndRule(const QString &base, const QVariant &idEntidade, const QVariant &idGrupoEspecie,
                            int codigoEmpresa, double taraPadrao)
{
    TareAndRule out;
    out.regra.tipo = QStringLiteral("K"); // no usable row: no discount
    try {
        db::Query q(base);
        q.setSql(sql::FatoresDesconto);
        q.setParam(QStringLiteral("id_entidade"), idEntidade.isNull() ? QVariant() : QVariant(idEntidade.toDouble()));
        q.open();
        // A null cannot become a number: such a row counts as no row.
        bool completo = !q.isEmpty();
        // The && stops at the first false, so no field is read from an empty result, and one null
        // among the four columns rejects the whole row.
        for (const char *coluna : {"Fator", "K", "fator_macho", "fator_femea"})
            completo = completo && !q.fieldByName(QString::fromLatin1(coluna)).isNull();
        if (completo) {
            out.regra.tipo = q.fieldByName(QStringLiteral("Tipo_Fator")).asString();
            out.regra.fator = q.fieldByName(QStringLiteral("Fator")).asInteger();
            out.regra.k = q.fieldByName(QStringLiteral("K")).asFloat();
            out.regra.fatorMacho = q.fieldByName(QStringLiteral("fator_macho")).asFloat();
            out.regra.fatorFemea = q.fieldByName(QStringLiteral("fator_femea")).asFloat();
        }
    } catch (const std::exception &) {
        // Replaces the whole rule, because the exception may have come after some of its fields
        // were already filled.
        out.regra = DiscountRule{QStringLiteral("K")};
    }

    db::Query tara(base);
    tara.setSql(sql::qryTaraGrupoEspecie);
    tara.setParam(QStringLiteral("id_grupo_especie"),
                  idGrupoEspecie.isNull() ? QVariant() : QVariant(static_cast<qint64>(std::llround(idGrupoEspecie.toDouble()))));
    tara.setParam(QStringLiteral("codigo_empresa"), static_cast<qint64>(codigoEmpresa));
    tara.open();
    out.tara = tara.isEmpty() ? taraPadrao : tara.fieldByName(QStringLiteral("tara")).asFloat();
    return out;
}

// Needs the caller's open transaction. The lock comes first and the reads follow, so the head,
// tare and rule belong to the animal as it stands now and not to the possibly older queue on
// screen. A side that is gone or already weighed ends in its own exception type, so the caller can
// tell them apart.
LockedSide lockSide(const QString &base, const QueueHead &shown, const SideReading &r)
{
    LockedSide s;
    switch (lockAnimalSide(base, shown)) {
    case SideState::Gone:
        throw SideLeftQueue(kLadoForaDaFila);
    case SideState::Weighed:
        throw SideAlreadyWeighed(kLadoJaPesado);
    case SideState::Waiting:
        break;
    }

    db::Query cabeca(base);
    cabeca.setSql(sql::CabecaFila);
    cabeca.setParam(QStringLiteral("id_registro_abate"), shown.idRegistroAbate.toDouble());
    cabeca.setParam(QStringLiteral("banda"), shown.banda);
    cabeca.setParam(QStringLiteral("data_abate"), asDate(r.dataAbate));
    cabeca.setParam(QStringLiteral("codigo_empresa"), static_cast<qint64>(r.codigoEmpresa));
    cabeca.open();
    if (cabeca.isEmpty())
        throw SideLeftQueue(kLadoForaDaFila);
    s.head = QueueHead::fromQueue(cabeca);
    s.pesoMinimo = cabeca.fieldByName(QStringLiteral("PESO_MINIMO")).asFloat();
    // A minimum of zero counts as not configured and becomes 10.
    if (s.pesoMinimo == 0)
        s.pesoMinimo = 10;

    db::Query lote(base);
    lote.setSql(sql::LoteDoAnimal);
    lote.setParam(QStringLiteral("id_lote_abate"), s.head.idLoteAbate.toDouble());
    lote.open();
    // Without a lot row the entity is 0 and the discount lookup runs with that; the order and
    // sequence fields of the result stay unset.
    const QVariant entidade = lote.isEmpty() ? QVariant(0.0) : valueOf(lote, QStringLiteral("id_entidade_acessor"));
    if (!lote.isEmpty()) {
        s.idOrdemCompraGado = valueOf(lote, QStringLiteral("id_ordem_compra_gado"));
        s.sequenciaLote = valueOf(lote, QStringLiteral("sequencia"));
    }
    s.tareAndRule = loadTareAndRule(base, entidade, valueOf(cabeca, QStringLiteral("ID_GRUPO_ESPECIE")), r.codigoEmpresa,
                                    r.taraPadrao);

    // The weight as capture works it out, with this animal's tare and rule.
    const Netted n = netReading(s.tareAndRule.regra, s.head.sexo, r.lido, s.tareAndRule.tara, r.arredonda, s.fator);
    // Rounded to four places as Capture::read does, so both agree. A reading of zero or less, or
    // one that the tare uses up, gives 0 instead of a negative weight.
    s.peso = r.lido > 0 && n.liquido > 0 ? core::roundDecimal(n.liquido, 4) : 0.0;
    return s;
}

// Keeps the raw reading, tare and factor beside the net weight, so the figure can be traced later.
// side.idCarcaca must already be set, which recordSide does just before the call.
void noteStation(const QString &base, const LockedSide &side, const SideReading &r)
{
    db::Query q(base);
    q.setSql(sql::GravaEstacao);
    q.setParam(QStringLiteral("id_registro_abate"), side.head.idRegistroAbate.toDouble());
    q.setParam(QStringLiteral("banda"), static_cast<double>(side.head.lado()));
    q.setParam(QStringLiteral("id_carcaca_pesagem"), side.idCarcaca);
    q.setParam(QStringLiteral("estacao"), r.estacao);
    q.setParam(QStringLiteral("peso_lido"), r.lido);
    q.setParam(QStringLiteral("tara"), side.tareAndRule.tara);
    q.setParam(QStringLiteral("fator"), side.fator);
    q.setParam(QStringLiteral("peso"), side.peso);
    q.execSql();
}

// Expects a filled row in edit and an open transaction, and never commits. On NotLinked or an
// exception the row is discarded, and the caller has to leave its transaction uncommitted, because
// the post and the mark have already been sent.
Outcome applySide(db::Query &row, const QueueHead &head, const QDate &dataAbate,
                  const std::function<void(double idCarcaca)> &writeLog)
{
    const QString base = row.databaseName();
    // Read before the post, since the mark, the log and the link check need the id and a later
    // discard closes the row.
    const double id = row.fieldByName(QStringLiteral("ID_CARCACA_PESAGEM")).asFloat();
    try {
        row.post();
        row.applyUpdates();

        db::Query marca(base);
        marca.setSql(sql::MarcaPesagem(head.ladoA()));
        marca.setParam(QStringLiteral("ID_CARCACA_PESAGEM"), id);
        marca.setParam(QStringLiteral("ID_REGISTRO_ABATE"), head.idRegistroAbate.toDouble());
        marca.execSql();
        // Anything but exactly one marked row is taken to mean that another station recorded this
        // side first. The throw prevents a second weight for it.
        if (marca.rowsAffected() != 1)
            throw SideAlreadyWeighed(kLadoJaPesado);

        // Runs before the link check, so what it writes belongs to the same transaction and is not
        // committed when the result is NotLinked.
        if (writeLog)
            writeLog(id);

        db::Query vinculo(base);
        vinculo.setSql(sql::VerificaVinculo);
        vinculo.setParam(QStringLiteral("ID_CARCACA_PESAGEM"), id);
        vinculo.setParam(QStringLiteral("DATA_ABATE"), asDate(dataAbate));
        vinculo.open();
        if (vinculo.isEmpty()) {
            discard(row);
            return Outcome::NotLinked;
        }
    } catch (...) {
        // Drops the pending edit first, then rethrows the same exception, so callers still see
        // types such as SideAlreadyWeighed.
        discard(row);
        throw;
    }
    return Outcome::Recorded;
}

// Walks the queue from the top and reserves the first side that is still waiting and not held by
// another station. An inactive or empty queue, or no free side within the attempts, returns the
// default HeldSide.
HeldSide holdNextSide(const QString &base, db::Dataset &queue, const QString &estacao, std::chrono::seconds validade,
                      int tentativas)
{
    HeldSide held;
    if (!queue.active() || queue.isEmpty())
        return held;
    db::Transaction t(base);
    db::Query agora(base);
    agora.setSql(sql::Agora);
    agora.open();
    // The time comes from the database, so stations whose own clocks differ judge the age of a
    // hold alike. With validade at 90 seconds and now at 10:00:00, limite is 09:58:30.
    const QDateTime now = agora.fieldByName(QStringLiteral("agora")).asDateTime();
    const QDateTime limite = now.addSecs(-validade.count());
    db::Query libera(base);
    libera.setSql(sql::LiberaReservas);
    libera.setParam(QStringLiteral("estacao"), estacao);
    libera.setParam(QStringLiteral("limite"), limite);
    libera.execSql();

    // Bounds the search: each row tried runs its own queries, and the animals passed over stay
    // locked until the commit.
    const int n = std::min(queue.recordCount(), tentativas);
    for (int row = 0; row < n; ++row) {
        queue.setRecNo(row + 1);
        const QueueHead h = QueueHead::fromQueue(queue);
        // Whoever holds or weighs this animal's sides now goes first: its row stays locked until
        // this hold is written.
        if (lockAnimalSide(base, h) != SideState::Waiting)
            continue; // weighed since the queue was read
        db::Query outras(base);
        outras.setSql(sql::ReservasDeOutras);
        outras.setParam(QStringLiteral("id_registro_abate"), h.idRegistroAbate.toDouble());
        outras.setParam(QStringLiteral("estacao"), estacao);
        outras.setParam(QStringLiteral("limite"), limite);
        outras.open();
        bool tomada = false;
        // Only a hold on the same side blocks. If another station holds side A of this animal,
        // side B can still be taken here.
        for (outras.first(); !outras.eof(); outras.next())
            tomada = tomada || outras.fieldByName(QStringLiteral("banda")).asInteger() == h.lado();
        if (tomada)
            continue;
        db::Query reserva(base);
        reserva.setSql(sql::Reserva);
        reserva.setParam(QStringLiteral("id_registro_abate"), h.idRegistroAbate.toDouble());
        reserva.setParam(QStringLiteral("banda"), static_cast<double>(h.lado()));
        reserva.setParam(QStringLiteral("estacao"), estacao);
        reserva.setParam(QStringLiteral("agora"), now);
        reserva.execSql();
        // The stored row counts from 0, while setRecNo counts from 1, so a caller that positions
        // the queue with it must add one.
        held = {row, h};
        break;
    }
    // Committed even when nothing was held, so that the release of old holds is kept. The cursor
    // then returns to the first row and not to the held one.
    t.commit();
    queue.first();
    return held;
}

void releaseHolds(const QString &base, const QString &estacao)
{
    db::Query q(base);
    q.setSql(sql::LiberaReservasDaEstacao);
    q.setParam(QStringLiteral("estacao"), estacao);
    q.execSql();
}

// The animal stays locked from lockSide to the end of the transaction, so prepare and inside
// should be short and must not wait for the user. prepare sees the side before idCarcaca is set,
// inside sees it afterwards. out may already be filled when a later step throws, so it proves
// nothing without the outcome Recorded.
Outcome recordSide(db::Query &row, db::Query &totalCarcaca, db::Query &classifPeso, const QueueHead &shown,
                   const SideReading &r, LockedSide &out, const std::function<void(const LockedSide &)> &prepare,
                   const std::function<void(const LockedSide &)> &inside, const std::function<void()> &onPesoMinimo)
{
    const QString base = row.databaseName();
    db::Transaction t(base);
    out = lockSide(base, shown, r);
    if (prepare)
        prepare(out);
    SideValues v;
    v.peso = out.peso;
    v.fator = out.fator;
    v.pesoMinimo = out.pesoMinimo;
    v.codigoEmpresa = r.codigoEmpresa;
    v.percDesconto = r.percDesconto;
    v.usaDesconto = r.usaDesconto;
    fillSide(row, totalCarcaca, classifPeso, out.head, v, onPesoMinimo);
    // This callback runs after the side is marked. The carcass id is set first because noteStation
    // stores it; releasing the holds here makes the station keep its reservation if the recording
    // is not committed.
    const Outcome o = applySide(row, out.head, r.dataAbate, [&](double id) {
        out.idCarcaca = id;
        noteStation(base, out, r);
        releaseHolds(base, r.estacao);
        if (inside)
            inside(out);
    });
    if (o == Outcome::Recorded)
        t.commit();
    return o;
}

// For a row that is already filled. Unlike recordSide it neither locks the animal nor nets the
// weight again, and it releases no holds, so the check on the marked row in applySide is what
// stops a double recording.
Outcome commitSide(db::Query &row, const QueueHead &head, const QDate &dataAbate,
                   const std::function<void(double idCarcaca)> &writeLog)
{
    db::Transaction t(row.databaseName());
    const Outcome o = applySide(row, head, dataAbate, writeLog);
    if (o == Outcome::Recorded)
        t.commit();
    return o;
}

// Stores the readings from the end of the list backwards, at most 50 of them: with 120 readings,
// indexes 119 down to 70. An empty list writes nothing, although an id has been drawn by then.
void writeScaleLog(db::Query &q, const QStringList &leituras, int banda, double idCarcaca,
                   const std::function<double()> &nextId)
{
    auto run = [&](double id, const QString &texto) {
        q.close();
        q.setParam(QStringLiteral("p_log"), texto);
        q.setParam(QStringLiteral("p_id_carcaca_pesagem_log_balanca"), id);
        q.setParam(QStringLiteral("p_id_carcaca_pesagem"), idCarcaca);
        q.setParam(QStringLiteral("p_banda"), static_cast<double>(banda));
        q.execSql();
    };
    const double id = nextId();
    try {
        QString texto;
        int tomadas = 0;
        for (qsizetype i = leituras.size() - 1; i >= 0 && tomadas < 50; --i, ++tomadas)
            texto += leituras[i] + QStringLiteral("\r\n");
        if (tomadas > 0)
            run(id, texto);
    } catch (const std::exception &e) {
        // A failed write is replaced by an entry holding the error text, under a new id. If this
        // second write fails too, the exception reaches the caller.
        run(nextId(), core::messageOf(e));
    }
}

} // namespace weighing
