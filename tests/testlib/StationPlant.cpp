/*
 * Fills a fixture's database with one weighing plant, then records carcass sides on it through the
 * weighing unit. StationPlant::build writes the code tables and ends by attaching the database and
 * setting the company on its session; addLot and addClassified hang their rows on the ids kept
 * there. SideRecorder reaches the data by database name, so that name must be attached before its
 * statements run. Its methods share one queue head: readHead fills it, record and weigh work from
 * it, and the insert hook copies it into the new row.
 */
#include "testlib/StationPlant.h"

#include "core/Erro.h"
#include "db/Database.h"
#include "weighing/StationSql.h"

#include <QFile>

using namespace hostdb;

namespace testlib {

LabelLayout carcassLabel()
{
    LabelLayout l;
    // The aliases ID, P1 and P2 are the names the fields below refer to, so renaming one here
    // means renaming it there. Fields of tipo C carry literal text instead.
    l.sql = QStringLiteral("select c.id_carcaca_pesagem ID, c.peso1 P1, c.peso2 P2 "
                           "from korvo_pec.carcaca_pesagem c where c.id_carcaca_pesagem = :id_carcaca_pesagem");
    l.linhas = {{.fixo = 0,
                 .campos = {{.tipo = QStringLiteral("C"), .conteudo = QStringLiteral("ETQ ")},
                            {.conteudo = QStringLiteral("ID")},
                            {.tipo = QStringLiteral("C"), .conteudo = QStringLiteral(" ")},
                            {.conteudo = QStringLiteral("P1")},
                            {.tipo = QStringLiteral("C"), .conteudo = QStringLiteral("/")},
                            {.conteudo = QStringLiteral("P2")}}}};
    return l;
}

// f is declared before owned_ and so bound first, while the pointer still holds the fixture.
// Moving the pointer afterwards leaves the object where it is, and f stays valid.
StationPlant::StationPlant(std::unique_ptr<Fixture> fixture, const StationPlantOptions &o) :
    f(*fixture), day(o.day), owned_(std::move(fixture))
{
    build(o);
}

StationPlant::StationPlant(Fixture &fixture, const StationPlantOptions &o) : f(fixture), day(o.day)
{
    build(o);
}

// owned_ is declared last and would be destroyed first, ending the fixture while base still stood
// on it; hence the explicit reset.
StationPlant::~StationPlant()
{
    base.reset(); // before a fixture the plant keeps: the database is on its session
}

void StationPlant::build(const StationPlantOptions &o)
{
    if (!o.clientName.isEmpty())
        qputenv("ClientName", o.clientName);
    if (!o.rolePassword.isEmpty()) {
        const QString ini = f.folder() + QStringLiteral("/korvo_pesagem.ini");
        QFile settings(ini);
        if (!settings.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(ini));
        settings.write("[Database]\nRolePassword=" + o.rolePassword + '\n');
        settings.close();
        settings.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        qputenv("KORVO_SETTINGS", ini.toLocal8Bit());
    }

    f.addCompany();
    if (o.parameters) {
        // The options are const, so the label's settings go into a copy. A label takes effect only
        // together with parameters, because the layout id and the printer path are stored in that
        // row.
        CompanyParameters par = *o.parameters;
        if (o.label) {
            labelFile = f.folder() + QStringLiteral("/etiquetas.prn");
            par.etqAbateSemRastreabilidade = 1;
            par.portaImpressaoEtqAbate = labelFile;
            par.idLayoutEtqAbate = f.addLabelLayout(*o.label);
        }
        f.addCompanyParameters(par);
    }
    f.addProductionLine();
    boi = f.addSpecies({.descricao = QStringLiteral("Boi"), .pesoMinimo = 30, .idGrupoEspecie = o.speciesGroup});
    // The light class ends a hundredth of a kilo below the start of the heavy one. With heavyFrom
    // 190 the ranges are 0 to 189.99 and 190 to 9999, so 190 itself falls into one class.
    leve = f.addWeightClass({.descricao = QStringLiteral("Leve"), .pesoInicial = 0, .pesoFinal = weighing::exato(o.heavyFrom - 0.01),
                             .idEspecieGado = boi});
    pesado = f.addWeightClass({.descricao = QStringLiteral("Pesado"), .pesoInicial = o.heavyFrom, .pesoFinal = 9999,
                               .idEspecieGado = boi});
    mi = f.addTyping();
    grax = f.addTyping({.descricao = QStringLiteral("Graxaria"), .sigla = QStringLiteral("GX"), .graxaria = 1});
    dif = f.addTyping({.descricao = QStringLiteral("Pesagem DIF"), .sigla = QStringLiteral("DF"), .pesagemCarcacaDif = 1});
    boa = f.addQuality();
    tc = f.addCarcassTyping();
    sif = f.addDestination();
    base = f.attach();
    f.connection().execute(QStringLiteral("BEGIN KORVO.PKG_KORVO.SET_EMPRESA(1); END;"));
}

Id StationPlant::addLot(Lot l)
{
    if (!l.data.isValid())
        l.data = day;
    return f.addLot(l);
}

// The lot and the classification time always come from the arguments, whatever `a` holds. Species
// counts as unset when it is 0, typing and quality when they are null, so a null typing cannot be
// asked for here.
Id StationPlant::addClassified(Id lot, QTime classified, Animal a)
{
    a.idLoteAbate = lot;
    if (!a.dataAbate.isValid())
        a.dataAbate = day;
    if (!a.idEspecie)
        a.idEspecie = boi;
    if (a.idTipificacao.isNull())
        a.idTipificacao = mi;
    if (a.idQualidade.isNull())
        a.idQualidade = boa;
    a.dataClassificacao = QDateTime(day, classified);
    return f.addAnimal(a);
}

SideRecorder::SideRecorder(const QDate &d, const QString &name) :
    base(name), day(d), upd{weighing::sql::Upd_Principal_Insert, weighing::sql::Upd_Principal_Modify, {}},
    grava(name), total(name), classif(name), log(name)
{
    grava.setSql(weighing::sql::Q_GravaPesagem);
    grava.setUpdateSql(&upd);
    grava.setCachedUpdates(true);
    // Runs when a row is added to grava and draws the row's id from the sequence. It captures
    // this, which ties the recorder to its address.
    grava.afterInsert = [this](db::Dataset &ds) {
        db::Query seq(base);
        seq.setSql(QStringLiteral("SELECT KORVO_PEC.SQ_CARCACA_PESAGEM.NEXTVAL SEQUENCIAL FROM DUAL"));
        seq.open();
        // During weigh the row has to describe the side recordSide handed over, with its tare.
        // Under record no such side exists, so the head last read and a tare of 0 are used.
        const weighing::QueueHead &h = locked_ ? locked_->head : head;
        weighing::initNewRow(ds, seq.fieldByName(QStringLiteral("SEQUENCIAL")).asFloat(), h.idLoteAbate, h,
                             QStringLiteral("ESTACAO01"), locked_ ? locked_->tareAndRule.tara : 0);
    };
    total.setSql(weighing::sql::Q_TotalCarcaca);
    classif.setSql(weighing::sql::Q_ClassifPeso);
    log.setSql(weighing::sql::Q_LogBalanca);
    values.codigoEmpresa = 1;
    values.pesoMinimo = 30;
}

void SideRecorder::readHead()
{
    db::Query q(base);
    q.setSql(weighing::sql::Q_ProxRegistroAbate);
    // A valid date with an invalid QTime gives midnight, the start of the day.
    q.setParam(QStringLiteral("data_abate"), QDateTime(day, QTime()));
    q.setParam(QStringLiteral("codigo_empresa"), 1);
    q.open();
    if (q.isEmpty())
        throw Erro(QStringLiteral("fila vazia"));
    head = weighing::QueueHead::fromQueue(q);
}

// Works on the head as it stands: calling it twice without readHead in between uses the same head
// again.
weighing::Outcome SideRecorder::record(double peso, const QStringList &leituras)
{
    values.peso = peso;
    id = weighing::fillSide(grava, total, classif, head, values, [this] { ++beeps; });
    return weighing::commitSide(grava, head, day, [&](double carcaca) {
        weighing::writeScaleLog(log, leituras, 1, carcaca, [this] {
            db::Query seq(base);
            seq.setSql(QStringLiteral("SELECT korvo_pec.sq_carcaca_pesagem_log_balanca.NEXTVAL N FROM DUAL"));
            seq.open();
            return seq.fieldByName(QStringLiteral("N")).asFloat();
        });
    });
}

weighing::Outcome SideRecorder::recordHead(double peso)
{
    readHead();
    return record(peso);
}

weighing::Outcome SideRecorder::weigh(double lido, const QString &estacao)
{
    weighing::SideReading r;
    r.lido = lido;
    r.codigoEmpresa = 1;
    r.estacao = estacao;
    r.dataAbate = day;
    // locked_ points at an object of recordSide's. Clearing it in a destructor covers an exception
    // too; otherwise a later record would read a side that no longer exists in the insert hook.
    struct Forget {
        const weighing::LockedSide *&p;
        ~Forget() { p = nullptr; }
    } forget{locked_};
    const auto o = weighing::recordSide(
        grava, total, classif, head, r, lado, [this](const weighing::LockedSide &l) { locked_ = &l; },
        [this](const weighing::LockedSide &l) {
            weighing::writeScaleLog(log, {QStringLiteral("E0120500")}, l.head.lado(), l.idCarcaca, [this] {
                db::Query seq(base);
                seq.setSql(QStringLiteral("SELECT korvo_pec.sq_carcaca_pesagem_log_balanca.NEXTVAL N FROM DUAL"));
                seq.open();
                return seq.fieldByName(QStringLiteral("N")).asFloat();
            });
        },
        [this] { ++beeps; });
    // Mirrors the id that record stores, so a test reads the carcass row from the same member
    // after either call.
    id = lado.idCarcaca;
    return o;
}

} // namespace testlib
