/*
 * Fills a database with one invented slaughter day: company, catalogue, label layouts, scale
 * station, lots, animals and the weighings done so far. A generator started from the caller's seed
 * makes the random choices, and the ids returned by earlier inserts go into later rows, so the
 * order of the steps matters. The sequence of draws matters as well: one draw more or less changes
 * everything generated after it. All rows go in under a single transaction, and the returned
 * summary counts what was created while the loops ran.
 */
#include "hostdb/DemoPlant.h"

#include "hostdb/HostRoutines.h"
#include "hostdb/Schema.h"

#include "db/Clock.h"
#include "db/Connection.h"
#include "db/Transaction.h"
#include "db/sqlite/Connection.h"

#include <cmath>

namespace hostdb {
namespace {

// splitmix64: small, fast and the same on every platform, so a seed always gives one plant.
class Random {
public:
    // Any seed will do, 0 included, because next() adds its constant before mixing.
    explicit Random(quint64 seed) : state_(seed) {}
    // Advances the state by a fixed odd step, then mixes a copy of it; the unsigned arithmetic
    // wraps by definition, so overflow is part of the method.
    quint64 next()
    {
        quint64 z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Both ends can come up: between(4, 6) takes next() % 3, which is 0 to 2, and adds 4. hi must
    // not be below lo, since hi = lo - 1 would divide by zero.
    int between(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<quint64>(hi - lo + 1)); }
    // chance(4) is true for the draws 1 to 4 out of 1 to 100. It uses up one draw whatever the
    // answer.
    bool chance(int percent) { return between(1, 100) <= percent; }
    // The list must not be empty: between(0, -1) would take a remainder by zero. The reference
    // returned points into the list.
    template <typename T>
    const T &pick(const QVector<T> &v) { return v[between(0, static_cast<int>(v.size()) - 1)]; }
    // A side weight in kg with one decimal.
    double weight(double lo, double hi) { return between(static_cast<int>(lo * 10), static_cast<int>(hi * 10)) / 10.0; }

private:
    // The whole state of the generator, so the seed and the number of draws so far determine the
    // next value.
    quint64 state_;
};

// What the animal loop needs to know of a kind: the range in kg for one weighed side, and whether
// the carcass is weighed as a single piece instead of two sides.
struct SpeciesInfo {
    Id id;
    QString sexo;
    double sideMin, sideMax;
    bool singlePiece;
};

// Ids the database gave to the catalogue rows, kept so that lots, animals and weighings can refer
// to them. The lists handed to pick() have to hold at least one entry.
struct Catalogue {
    QVector<SpeciesInfo> species;
    QVector<Id> typings;          // ordinary destinations
    Id rendering = 0;             // goes to rendering
    QVector<Id> carcassTypings;
    QVector<Id> qualities;
    QVector<Id> nomenclatures;
    QVector<Id> destinations;
    QHash<Id, QVector<WeightClass>> classes; // by species
};

const QStringList kOwners = {
    QStringLiteral("Agropecuária Santa Luzia"), QStringLiteral("Fazenda Três Irmãos"),
    QStringLiteral("José Antônio de Souza"),     QStringLiteral("Maria das Graças Lima"),
    QStringLiteral("Pecuária Boa Esperança"),    QStringLiteral("Sebastião Ferreira Neto"),
    QStringLiteral("Agropastoril Rio Verde"),    QStringLiteral("Fazenda São João do Araguaia")};

// Inserts the reference rows and returns their ids; the company must exist already, since classes
// and tares carry its code.
Catalogue addCatalogue(db::Connection &c, Id empresa)
{
    Catalogue k;
    struct S {
        const char *descricao, *sexo, *pesagem;
        double minimo, sideMin, sideMax;
        Id grupo;
    };
    // The order counts: a lot's main kind is drawn from the first four, so Bezerro, the only
    // single-piece kind (U), appears just as an occasional animal. The last column is the species
    // group that the tares further down are set for.
    const S species[] = {{"Boi", "M", "D", 30, 125, 165, 1},   {"Vaca", "F", "D", 30, 95, 130, 1},
                         {"Novilha", "F", "D", 25, 90, 120, 1}, {"Touro", "M", "D", 40, 150, 195, 1},
                         {"Bezerro", "M", "U", 10, 55, 90, 2}};
    for (const S &s : species) {
        const Id id = addSpecies(c, {.descricao = QString::fromUtf8(s.descricao), .sexo = QString::fromLatin1(s.sexo),
                                     .pesagem = QString::fromLatin1(s.pesagem), .pesoMinimo = s.minimo,
                                     .idGrupoEspecie = s.grupo});
        k.species.push_back({id, QString::fromLatin1(s.sexo), s.sideMin, s.sideMax, s.pesagem[0] == 'U'});
        // Classes of the animal's total (both sides, or the single piece).
        const QVector<double> bounds = s.pesagem[0] == 'U' ? QVector<double>{0, 60, 80, 100}
                                                           : QVector<double>{0, 200, 240, 280, 320};
        // Every bound opens a class, so five bounds give five classes, the last one open up to
        // 9999.
        for (qsizetype i = 0; i < bounds.size(); ++i) {
            const bool last = i + 1 == bounds.size();
            const double ini = bounds[i];
            // classFor takes both ends as inside, so a class stops just short of the next bound:
            // with bounds 200 and 240 the class ends at 239.9999, and a total of 240 belongs to
            // the next one alone.
            const double fim = last ? 9999 : bounds[i + 1] - 0.0001;
            // For the two-sided kinds this gives "Até 200 kg", then "200 a 240 kg" and so on, and
            // "Acima de 320 kg" at the end.
            const QString descricao = last ? QStringLiteral("Acima de %1 kg").arg(ini)
                                           : (ini == 0 ? QStringLiteral("Até %1 kg").arg(bounds[i + 1])
                                                       : QStringLiteral("%1 a %2 kg").arg(ini).arg(bounds[i + 1]));
            WeightClass w{.descricao = descricao, .pesoInicial = ini, .pesoFinal = fim, .codigoEmpresa = empresa,
                          .idEspecieGado = id};
            // The id is stored in w before the copy goes into k.classes, because classFor hands
            // out that id.
            w.idClassificacaoPesagem = addWeightClass(c, w);
            k.classes[id].push_back(w);
        }
        // An old class kept for history, never matched.
        addWeightClass(c, {.descricao = QStringLiteral("Tabela antiga"), .pesoInicial = 0, .pesoFinal = 9999,
                           .codigoEmpresa = empresa, .idEspecieGado = id, .ativo = 0});
    }
    // Group 1 holds the two-sided kinds and group 2 the single-piece one. The generated weighings
    // carry the same 2.5 and 1.5 as their tare, so change both places together.
    addSpeciesGroupTare(c, 1, empresa, 2.5);
    addSpeciesGroupTare(c, 2, empresa, 1.5);

    k.typings << addTyping(c, {.descricao = QStringLiteral("Mercado Interno"), .sigla = QStringLiteral("MI")})
              << addTyping(c, {.descricao = QStringLiteral("Exportação UE"), .sigla = QStringLiteral("UE"),
                               .geraQuarteioVirtual = 1})
              << addTyping(c, {.descricao = QStringLiteral("Exportação China"), .sigla = QStringLiteral("CN")});
    // Kept apart from k.typings so that ordinary draws do not yield it; the animal loop gives it
    // to a small share on purpose.
    k.rendering = addTyping(c, {.descricao = QStringLiteral("Graxaria"), .sigla = QStringLiteral("GX"), .graxaria = 1});
    // The id is not kept, so no generated animal receives this typing.
    addTyping(c, {.descricao = QStringLiteral("Pesagem DIF"), .sigla = QStringLiteral("DIF"), .pesagemCarcacaDif = 1});
    k.carcassTypings << addCarcassTyping(c, {.descricao = QStringLiteral("Carcaça Inteira")})
                     << addCarcassTyping(c, {.descricao = QStringLiteral("Carcaça Desossa")});
    // "Boa" has to stay first: the animal loop takes qualities[0] as the usual quality.
    k.qualities << addQuality(c, {.descricao = QStringLiteral("Boa")}) << addQuality(c, {.descricao = QStringLiteral("Regular")})
                << addQuality(c, {.descricao = QStringLiteral("Contusão")});
    k.nomenclatures << addNomenclature(c, {.nomenclatura = QStringLiteral("Linha A")})
                    << addNomenclature(c, {.nomenclatura = QStringLiteral("Linha B")})
                    << addNomenclature(c, {.nomenclatura = QStringLiteral("Linha C")});
    k.destinations << addDestination(c, {.sigla = QStringLiteral("SIF"), .descricao = QStringLiteral("Mercado Interno SIF")})
                   << addDestination(c, {.sigla = QStringLiteral("UE"), .descricao = QStringLiteral("Lista Trace UE")})
                   << addDestination(c, {.sigla = QStringLiteral("CHN"), .descricao = QStringLiteral("Habilitação China")});
    return k;
}

// Returns the first class that holds the total, or a null value when the species has no classes or
// the total lies outside them. The inactive class covers every weight but is not in the catalogue,
// so it cannot be returned here.
QVariant classFor(const Catalogue &k, Id species, double total)
{
    for (const WeightClass &w : k.classes.value(species))
        if (total >= w.pesoInicial && total <= w.pesoFinal)
            return w.idClassificacaoPesagem;
    return {};
}

// Inserts three layouts and returns the id of the ZPL carcass label, the one the company
// parameters refer to. The placeholders in a template carry the column aliases of its query, so an
// alias and its placeholder have to be renamed together.
Id addLayouts(db::Connection &c)
{
    // The per-carcass label: a ZPL template filled from the weighing row.
    const QString sql = QStringLiteral(
        "select c.id_carcaca_pesagem ID, r.sequencia_abate SEQUENCIA, l.numero_lote LOTE, "
        "to_char(r.data_abate, 'dd/mm/yyyy') DATA_ABATE, e.descricao ESPECIE, "
        "decode(:BANDA, 1, 'A', 'B') BANDA, "
        "to_char(decode(:BANDA, 1, c.peso1, c.peso2), 'FM9990D0', 'NLS_NUMERIC_CHARACTERS='',.''') PESO, "
        "nvl(r.cracha, ' ') CRACHA "
        "from korvo_pec.carcaca_pesagem c "
        "join korvo_pec.registro_abate r on r.id_carcaca_pesagem = c.id_carcaca_pesagem "
        "join korvo_pec.lote_abate l on l.id_lote_abate = c.id_lote_abate "
        "join korvo_pec.especie_gado e on e.id_especie_gado = c.id_especie_gado "
        "where c.id_carcaca_pesagem = :ID_CARCACA_PESAGEM");
    // Only the print width varies with the argument; positions and font heights are plain dots and
    // stay the same. 1200 dots at 300 dpi and 2400 at 600 dpi both make 4 inches. The barcode
    // joins the weighing id and the side letter, so weighing 123, side 1, reads 123A.
    auto zpl = [](int dots) {
        return QStringLiteral("^XA^CI28^PW%1^FO30,30^A0N,40,40^FDLote <<LOTE>> - Seq. <<SEQUENCIA>> - Banda <<BANDA>>^FS"
                              "^FO30,90^A0N,60,60^FD<<PESO>> kg^FS^FO30,170^A0N,30,30^FD<<ESPECIE>> - <<DATA_ABATE>>^FS"
                              "^FO30,220^BCN,80,Y,N,N^FD<<ID>><<BANDA>>^FS^XZ")
            .arg(dots);
    };
    const Id zplLayout = addLabelLayout(c, {.descricao = QStringLiteral("Etiqueta Carcaça (ZPL)"), .sql = sql,
                                            .novoLayout = 1, .layoutEtiqueta = zpl(812),
                                            .layoutEtiqueta300dpi = zpl(1200), .layoutEtiqueta600dpi = zpl(2400)});
    // The same label as text lines, for printers without ZPL.
    addLabelLayout(c, {.descricao = QStringLiteral("Etiqueta Carcaça (texto)"), .sql = sql,
                       .linhas = {{.fixo = 1,
                                   .campos = {{.tipo = QStringLiteral("C"), .conteudo = QStringLiteral("LOTE "), .tamanho = 5},
                                              {.conteudo = QStringLiteral("LOTE"), .formato = QStringLiteral("0000"), .tamanho = 6},
                                              {.conteudo = QStringLiteral("BANDA"), .tamanho = 2}}},
                                  {.campos = {{.conteudo = QStringLiteral("PESO"), .eliminaEspacoVazio = 1},
                                              {.tipo = QStringLiteral("C"), .conteudo = QStringLiteral(" kg")}}}}});
    // Final classification label: one per carcass piece (ORIGEM 1 hindquarter, 2 flank, 3 forequarter).
    addLabelLayout(c, {.descricao = QStringLiteral("Etiqueta Classificação Final"),
                       .sql = QStringLiteral(
                           "select r.cracha CRACHA, r.sequencia_abate SEQUENCIA, p.origem ORIGEM, p.peca PECA "
                           "from korvo_pec.registro_abate r, "
                           "(select 1 origem, 'TRASEIRO' peca from dual union all "
                           " select 2, 'PONTA DE AGULHA' from dual union all "
                           " select 3, 'DIANTEIRO' from dual) p "
                           "where r.cracha = :CRACHA and r.data_abate = :DATA_ABATE"),
                       .novoLayout = 1,
                       .layoutEtiqueta = QStringLiteral("^XA^FO30,30^A0N,50,50^FD<<PECA>>^FS"
                                                        "^FO30,100^A0N,40,40^FDCrachá <<CRACHA>> - Seq. <<SEQUENCIA>>^FS^XZ")});
    return zplLayout;
}

} // namespace

// A serial port name selects the serial link and a matching indicator model; with an empty name
// the station uses TCP.
void addDemoStation(db::Connection &c, const DemoPlantOptions &o, Id codigoEmpresa)
{
    const bool serial = !o.scaleSerialPort.isEmpty();
    addScaleSetup(c, {.codigoEmpresa = codigoEmpresa, .estacao = o.stationName,
                      .link = serial ? ScaleSetup::Link::Serial : ScaleSetup::Link::Tcp,
                      .porta = o.scaleSerialPort, .ipPorta = o.scalePort, .quantidadeVerificacaoPeso = 3,
                      .sleep = o.scaleWaitMs,
                      .nomeModeloBalanca = serial ? QStringLiteral("INDICADOR SERIAL GENERICO")
                                                  : QStringLiteral("INDICADOR TCP GENERICO"),
                      .portaImpressora1 = o.labelPort});
}

// Registers the host routines and creates the database before filling it. A caller that already
// has a connection can use fillDemoPlant, which does neither of these.
DemoPlantSummary createDemoPlant(const QString &file, quint64 seed, const DemoPlantOptions &o)
{
    registerHostRoutines();
    auto conn = createDatabase(file);
    return fillDemoPlant(*conn, seed, o);
}

DemoPlantSummary fillDemoPlant(db::Connection &c, quint64 seed, const DemoPlantOptions &o)
{
    Random rnd(seed);
    DemoPlantSummary summary;
    summary.stationName = o.stationName;
    // Nothing here assigns the company code: it is the default that DemoPlantSummary starts with.
    const Id empresa = summary.codigoEmpresa;
    // Without a valid date the plant is dated by the clock, so a seed repeats the dates too only
    // when the caller sets slaughterDate.
    const QDate dia = o.slaughterDate.isValid() ? o.slaughterDate : db::now().date();

    // Holds every insert below; the commit at the end is reached only if none of them threw.
    db::Transaction all(c);
    {
        addCompany(c, {.codigoEmpresa = empresa, .razaoSocial = QStringLiteral("Frigorífico Boa Vista Ltda"),
                       .nomeFantasia = QStringLiteral("Frigorífico Boa Vista"), .cgc = QStringLiteral("07.654.321/0001-55")});
        addProductionLine(c, {.idLinhaProducao = 1, .codigoEmpresa = empresa,
                              .descricao = QStringLiteral("Linha de Abate Bovinos")});
        setConfig(c, QStringLiteral("PORT.INI"));
        const Catalogue k = addCatalogue(c, empresa);
        const Id labelLayout = addLayouts(c);
        // An empty label port switches labels off throughout: no automatic label, no layout in the
        // parameters, and weighings marked as not printed.
        const bool labels = !o.labelPort.isEmpty();
        addCompanyParameters(c, {.codigoEmpresa = empresa, .taraPesagemCarcaca = 2.5,
                                 .etqAbateSemRastreabilidade = labels ? 1 : 0,
                                 .portaImpressaoEtqAbate = o.labelPort,
                                 .idLayoutEtqAbate = labels ? QVariant(labelLayout) : QVariant()});

        // Discount rules: none in general; one purchasing agent deducts by sex.
        const Id agente = addEntity(c, {.nome = QStringLiteral("Comercial Gado Forte (assessor)")});
        // Has no discount row of its own, unlike the agent above, so the lots show both cases.
        const Id outroAgente = addEntity(c, {.nome = QStringLiteral("Nelore Assessoria Pecuária")});
        insertRow(c, QStringLiteral("KORVO_PEC.PARAMETRO_PESAGEM"),
                  {{QStringLiteral("TIPO_FATOR"), QStringLiteral("K")}, {QStringLiteral("FATOR"), 0},
                   {QStringLiteral("K"), 0}, {QStringLiteral("FATOR_MACHO"), 0}, {QStringLiteral("FATOR_FEMEA"), 0},
                   {QStringLiteral("ATIVO"), 1}, {QStringLiteral("HABILITA_PROCESSO"), 1}});
        insertRow(c, QStringLiteral("KORVO_PEC.PARAMETRO_PESAGEM_ASSESSOR"),
                  {{QStringLiteral("ID_ENTIDADE"), agente}, {QStringLiteral("TIPO_FATOR"), QStringLiteral("A")},
                   {QStringLiteral("FATOR"), 2}, {QStringLiteral("K"), 1}, {QStringLiteral("FATOR_MACHO"), 1.5},
                   {QStringLiteral("FATOR_FEMEA"), 2}, {QStringLiteral("ATIVO"), 1},
                   {QStringLiteral("HABILITA_PROCESSO"), 1}});

        addDemoStation(c, o, empresa);
        if (!o.traceabilityUrl.isEmpty())
            addTraceabilityIntegration(c, {.usuario = o.traceabilityUser, .senha = o.traceabilityPassword,
                                           .url = o.traceabilityUrl});

        // The day's lots, in slaughter order; classification runs ahead of the scale.
        const int lotCount = rnd.between(4, 6);
        // Both clocks run on through all lots and only move forward, so times rise in the order in
        // which the animals are generated.
        QDateTime classificacao(dia, QTime(5, 30));
        QDateTime pesagem(dia, QTime(6, 0));
        // Counts across the lots, so a badge number is used once in the day. At most 6 lots of 85
        // head give 510, well within four digits.
        int cracha = 0;
        for (int n = 1; n <= lotCount; ++n) {
            const int cabecas = rnd.between(45, 85);
            const bool comAgente = rnd.chance(40);
            // Seed 42 and lot 3 give 1000 + 420 + 3 = 1423. With at most 6 lots the last digit
            // never carries, so seeds that differ in their last three digits get separate numbers.
            // Braced initialisers run left to right, so the owner is drawn before the destination.
            const Id lote = addLot(c, {.numeroLote = 1000 + static_cast<Id>(seed % 1000) * 10 + n,
                                       .sequencia = n, .data = dia, .codigoEmpresa = empresa,
                                       .pecuarista = kOwners[rnd.between(0, static_cast<int>(kOwners.size()) - 1)],
                                       .idEntidadeAcessor = comAgente ? agente : outroAgente,
                                       .idLinhaProducao = 1, .idDestinoAbate = rnd.pick(k.destinations),
                                       .cabecas = cabecas, .qtdeGraxaBoi = 0, .qtdeGraxaVaca = 0});
            ++summary.lots;
            // Lots are mostly one kind of animal.
            const SpeciesInfo main = k.species[rnd.between(0, 3)];
            // The first lot is partly weighed; the last one is still being classified.
            const int weighed = n == 1 ? rnd.between(8, 15) : 0;
            // With at least 45 head and at most 15 left over, the last lot still has 30 or more
            // classified animals. There are four lots or more, so the first and the last are
            // different ones.
            const int classified = n == lotCount ? cabecas - rnd.between(5, 15) : cabecas;
            int ladosPesados = 0;
            for (int i = 1; i <= cabecas; ++i) {
                // The other 15 percent draw from all five kinds, the main one included, so the
                // main kind makes up about 88 percent.
                const SpeciesInfo sp = rnd.chance(85) ? main : k.species[rnd.between(0, 4)];
                Animal a{.idLoteAbate = lote, .dataAbate = dia, .codigoEmpresa = empresa, .sequenciaAbate = i,
                         .idEspecie = sp.id, .sexo = sp.sexo};
                a.idIdade = rnd.between(1, 4);
                a.idRaca = rnd.between(1, 3);
                a.idTipificacao = rnd.chance(4) ? k.rendering : rnd.pick(k.typings);
                a.idTipificacaoCarcaca = rnd.pick(k.carcassTypings);
                // Four in five are "Boa" outright, and a third of the rest draw it again, which
                // makes about 87 percent.
                a.idQualidade = rnd.chance(80) ? k.qualities[0] : rnd.pick(k.qualities);
                a.idEnderecoAlmoxarifado = 100 + rnd.between(1, 20);
                a.idEnderecoAlmoxarifadoB = 100 + rnd.between(1, 20);
                a.idNomenclaturaAbate = rnd.pick(k.nomenclatures);
                // Padded to four digits: animal 7 of the day gets 0007.
                a.cracha = QStringLiteral("%1").arg(++cracha, 4, 10, QLatin1Char('0'));
                const bool isClassified = i <= classified;
                a.classificado = isClassified ? 1 : 0;
                // A few sides go to the final inspection department instead of the scale.
                a.classificadoDif = isClassified && i > weighed + 1 && rnd.chance(2) ? 1 : 0;
                a.classificadoDifBandaB = a.classificadoDif;
                classificacao = classificacao.addSecs(rnd.between(20, 50));
                a.dataClassificacao = classificacao;
                if (i <= weighed + 1) {
                    const double p1 = rnd.weight(sp.sideMin, sp.sideMax);
                    // In the first lot, with weighed at 10, two-sided animals 1 to 10 have both
                    // sides done and animal 11 only its first, as if the line had stopped between
                    // the sides. A single piece has no second side.
                    const bool both = i <= weighed && !sp.singlePiece;
                    const double p2 = both ? rnd.weight(sp.sideMin, sp.sideMax) : 0;
                    // The numbers count weighed sides within the lot: a two-sided animal takes 1
                    // and 2, the next one 3 and 4. Without a second side, carcaca2 stays 0 and
                    // uses up no number. The initialisers run left to right, so the first side
                    // gets the lower number.
                    CarcassWeighing w{.idLoteAbate = lote, .idEspecieGado = sp.id, .carcaca1 = ++ladosPesados,
                                      .carcaca2 = both ? ++ladosPesados : 0, .peso1 = p1, .peso2 = p2};
                    // Sides of 140 and 145.5 kg make 285.5, which falls in the class from 280 to
                    // 319.9999. Where p2 is 0 the class follows from the first side alone.
                    w.idClassificacaoPesagem = classFor(k, sp.id, p1 + p2);
                    w.idQualidadeCarcaca = a.idQualidade;
                    w.idTipificacaoGado = a.idTipificacao;
                    w.idEnderecoAlmoxarifado = a.idEnderecoAlmoxarifado;
                    // Fields of the second side are filled only once it is weighed; until then
                    // they keep the defaults of CarcassWeighing.
                    if (both) {
                        w.idQualidadeCarcacaB = a.idQualidade;
                        w.idTipificacaoGadoB = a.idTipificacao;
                        w.idEnderecoAlmoxarifadoB = a.idEnderecoAlmoxarifadoB;
                    }
                    w.idTipificacaoCarcaca = a.idTipificacaoCarcaca;
                    w.idIdade = a.idIdade;
                    // The tare of the species group, as set in addCatalogue.
                    w.tara = sp.singlePiece ? 1.5 : 2.5;
                    w.nomeTerminal = o.stationName;
                    w.impresso = labels ? 1 : 0;
                    // The weighing goes in before its animal because the animal row carries the
                    // weighing's id.
                    a.idCarcacaPesagem = addCarcassWeighing(c, w);
                    pesagem = pesagem.addSecs(rnd.between(25, 45));
                    a.dataPesagemBandaA = pesagem;
                    summary.weighedSides += 1;
                    if (both) {
                        // The second side follows the first by another 25 to 45 seconds, so its
                        // time is later than that of side A.
                        pesagem = pesagem.addSecs(rnd.between(25, 45));
                        a.dataPesagemBandaB = pesagem;
                        summary.weighedSides += 1;
                    }
                }
                // Inserted last, when the weighing id and the times of both sides are known; the
                // row is not updated afterwards.
                addAnimal(c, a);
                ++summary.animals;
                if (isClassified && a.classificadoDif == 0)
                    summary.pendingSides += (a.dataPesagemBandaA.isNull() ? 1 : 0) + (a.dataPesagemBandaB.isNull() ? 1 : 0);
            }
        }
    }
    all.commit();
    return summary;
}

} // namespace hostdb
