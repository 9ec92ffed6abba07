/*
 * Shows the rows of one query in a grid with a running total, and paints the same rows as a paged
 * report. The constructor builds the widgets, ties the total to the dataset's reset signal and
 * ends with FormCreate, which reads the company and period texts. It does not open the query
 * itself. A click on the print button picks a printer or a PDF file, copies those texts into the
 * header fields and hands a painter to paintReport, which reads the query directly and not the
 * grid.
 */
#include "U_ProcessarContabilizacaoInconsistencia.h"

#include "core/Dialogs.h"
#include "core/Format.h"
#include "core/Guard.h"
#include "db/Query.h"
#include "grid/DatasetModel.h"
#include "host/U_FuncoesGerais.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>
#include <QTableView>

#include <iterator>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Report columns: caption, field, share of the line width.
struct ReportColumn {
    const char *caption;
    const char *field;
    qreal share;
};
// The shares add up to 1.00, so the columns fill the line exactly. The description must stay last:
// paintReport wraps the last column and cuts the others to one line. It uses the full
// DESCRICAO_ERRO, where the grid shows the shortened DESCRICAO.
constexpr ReportColumn kReportColumns[] = {
    {"Empresa", "CODIGO_EMPRESA", 0.09}, {"Data", "DATA", 0.10},
    {"Chave", "CHAVE", 0.10},            {"Espécie", "ESPECIE", 0.13},
    {"Documento", "DOCUMENTO", 0.14},    {"Descrição", "DESCRICAO_ERRO", 0.44},
};

// Falls back on the home directory when the documents directory is unknown or cannot be created.
// The name carries the time to the second; a second report within that second gets the ending _2,
// the next _3, so an existing file is not chosen.
QString freePdfName()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty() || !QDir().mkpath(dir))
        dir = QDir::homePath();
    const QString stem = QStringLiteral("Inconsistencias_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QString name = QDir(dir).filePath(stem + QStringLiteral(".pdf"));
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = QDir(dir).filePath(stem + QStringLiteral("_%1.pdf").arg(n));
    return name;
}
} // namespace

TF_ProcessarContabilizacaoInconsistencia::TF_ProcessarContabilizacaoInconsistencia(QWidget *parent)
    : TF_Single_Form5(parent)
{
    setObjectName(QStringLiteral("F_ProcessarContabilizacaoInconsistencia"));
    setWindowTitle(QStringLiteral("Inconsistências Contábeis"));
    resize(885, 560);

    Q_Inconsistencia = new db::Query(QStringLiteral("Data_Base"), this);
    Q_Inconsistencia->setObjectName(QStringLiteral("Q_Inconsistencia"));
    // i.* keeps the whole error text for the report, while the 250-character alias serves the
    // grid. The sort order here is also the order of the printed rows.
    Q_Inconsistencia->setSql(QStringList{
        QStringLiteral("select i.*,"),
        QStringLiteral("substr(i.descricao_erro, 1, 250) descricao"),
        QStringLiteral("from korvo_fis.inconsistencia_contabilizacao i"),
        QStringLiteral("order by i.data, i.especie"),
    });

    B_Imprime = new QToolButton(ToolBar1);
    B_Imprime->setObjectName(QStringLiteral("B_Imprime"));
    B_Imprime->setText(QStringLiteral("&Imprime"));
    B_Imprime->setToolTip(QStringLiteral("Imprimir o relatório"));
    B_Imprime->setAutoRaise(true);
    // The look is copied from B_Sair, so that button must already be set up when this runs.
    B_Imprime->setToolButtonStyle(B_Sair->toolButtonStyle());
    B_Imprime->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    B_Imprime->setIconSize(B_Sair->iconSize());
    B_Imprime->setFont(B_Sair->font());
    B_Imprime->setPalette(B_Sair->palette());
    B_Imprime->setFocusPolicy(Qt::NoFocus);
    B_Imprime->resize(kToolBarButtonWidth, kToolBarButtonHeight);
    host::setTag(Panel_Separator_1, 0);
    host::setTag(B_Sair, 1);
    host::setTag(B_Imprime, 2);
    // Must follow the resize and the tags: the layout adds up the current widths and looks for
    // tags counted from 0.
    OrdenaBotoesToolbar(ToolBar1);
    connect(B_Imprime, &QToolButton::clicked, this, core::guarded([this](bool) { B_ImprimeClick(); }));

    // Caption, field, width in pixels (0: the rest of the width).
    struct Coluna {
        const char *caption;
        const char *field;
        int width;
    };
    static const Coluna kColunas[] = {{"Empresa", "CODIGO_EMPRESA", 76}, {"Data", "DATA", 74},
                                      {"Chave", "CHAVE", 69},            {"Espécie", "ESPECIE", 126},
                                      {"Documento", "DOCUMENTO", 146},   {"Descrição", "DESCRICAO", 0}};
    QVector<grid::DatasetModel::Column> columns;
    for (const Coluna &c : kColunas) {
        grid::DatasetModel::Column col;
        col.caption = QString::fromUtf8(c.caption);
        col.fieldName = QString::fromUtf8(c.field);
        col.headerAlignment = Qt::AlignCenter;
        columns << col;
    }
    model_ = new grid::DatasetModel(Q_Inconsistencia, this);
    model_->setColumns(columns);
    grdInconsistencia = new QTableView(clientArea());
    grdInconsistencia->setObjectName(QStringLiteral("grdInconsistencia"));
    grdInconsistencia->setModel(model_);
    grdInconsistencia->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdInconsistencia->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdInconsistencia->verticalHeader()->hide();
    grdInconsistencia->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    grdInconsistencia->horizontalHeader()->setStretchLastSection(true);
    grdInconsistencia->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // Widths can be set only after setModel, because the header has no sections to size before
    // that. The description has width 0 and is skipped; the stretched last section gives it the
    // remaining space.
    for (int c = 0; c < static_cast<int>(std::size(kColunas)); ++c)
        if (kColunas[c].width > 0)
            grdInconsistencia->setColumnWidth(c, kColunas[c].width);
    host::markGridView(grdInconsistencia);

    lblTotal = new QLabel(clientArea());
    lblTotal->setObjectName(QStringLiteral("lblTotal"));
    lblTotal->setFixedWidth(76);
    lblTotal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto *layout = new QVBoxLayout(clientArea());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(grdInconsistencia, 1);
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(0, 2, 0, 2);
    footer->addWidget(lblTotal);
    footer->addStretch(1);
    layout->addLayout(footer);

    connect(Q_Inconsistencia, &db::Dataset::reset, this, [this] { updateTotal(); });
    // The signal covers later changes only; this call fills the label for the start, when the
    // count is 0.
    updateTotal();
    // Runs queries from inside the constructor, so the database must be reachable before the form
    // is created.
    FormCreate();
}

// The period is a single day, today by the server's clock, written as both start and end. A
// company code of 0 gives "<Todas>" as the name.
void TF_ProcessarContabilizacaoInconsistencia::FormCreate()
{
    sEmpresaContabil = NomeEmpresa(EmpresaAtual().toDouble());
    const QString hoje = core::formatDate(DataHoraServidor().date());
    sPeriodoContabil = hoje + QStringLiteral(" a ") + hoje;
}

void TF_ProcessarContabilizacaoInconsistencia::FormShow()
{
    TF_Single_Form5::FormShow();
}

void TF_ProcessarContabilizacaoInconsistencia::updateTotal()
{
    const int rows = Q_Inconsistencia->active() ? Q_Inconsistencia->recordCount() : 0;
    lblTotal->setText(core::formatFloat(QStringLiteral("Total:,0"), rows));
}

// Takes the texts as they stand at print time, so changes to the public strings after construction
// still reach the header. Calling paintReport without this step draws the texts of the previous
// run, or blanks the first time.
void TF_ProcessarContabilizacaoInconsistencia::RelatorioBeforePrint()
{
    headerEmpresa_ = sEmpresaContabil;
    headerPeriodo_ = sPeriodoContabil;
}

void TF_ProcessarContabilizacaoInconsistencia::setUpPage(QPrinter &printer)
{
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    // On A4 this leaves 210 - 12.7 = 197.3 mm of width and 297 - 25.4 = 271.6 mm of height for the
    // report.
    printer.setPageMargins(QMarginsF(6.35, 6.35, 6.35, 19.05), QPageLayout::Millimeter);
}

void TF_ProcessarContabilizacaoInconsistencia::B_ImprimeClick()
{
    QPrinter printer(QPrinter::HighResolution);
    // Cleared first, so that lastPdfFile does not report the file of an earlier run after printing
    // to a printer.
    lastPdf_.clear();
    const QPrinterInfo padrao = QPrinterInfo::defaultPrinter();
    if (padrao.isNull()) {
        lastPdf_ = freePdfName();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(lastPdf_);
    } else {
        printer.setPrinterName(padrao.printerName());
    }
    printer.setDocName(QStringLiteral("Relação Inconsistências Contabilização"));
    setUpPage(printer);
    RelatorioBeforePrint();
    QPainter painter;
    if (!painter.begin(&printer))
        throw Erro(QStringLiteral("Não foi possível iniciar a impressão do relatório."));
    // The painter's origin is already the corner of the printable area, so only the size is taken;
    // keeping the rectangle's own position would add the margins twice.
    const QRectF page(QPointF(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
    paintReport(painter, page, [&printer] { return printer.newPage(); });
    // Ending the painter completes the document, which has to happen before the message says that
    // the file was written.
    painter.end();
    if (!lastPdf_.isEmpty())
        core::dialogs().message(QStringLiteral("Não há impressora instalada. O relatório foi gravado em ") + lastPdf_);
}

// Measures each row, starts a new page when it does not fit, then draws it. The painter must be
// active, and page must be in its device pixels. When newPage returns false the report stops
// there, with the footer of the current page already drawn.
void TF_ProcessarContabilizacaoInconsistencia::paintReport(QPainter &p, const QRectF &page,
                                                           const std::function<bool()> &newPage)
{
    const qreal dpi = p.device()->logicalDpiY();
    // At 1200 dpi, mm(6) is 6 * 1200 / 25.4, about 283 pixels.
    auto mm = [dpi](qreal v) { return v * dpi / 25.4; };

    const QFont title(QStringLiteral("Arial"), 14, QFont::Bold);
    const QFont label(QStringLiteral("Arial"), 9, QFont::Bold);
    const QFont columnCaption(QStringLiteral("Arial"), 8, QFont::Bold);
    const QFont body(QStringLiteral("Arial"), 8);
    const QFont small(QStringLiteral("Arial"), 7);

    // Only left edge and width matter here; top and height are filled in for each row. On a 197.3
    // mm line the first column gets about 17.8 mm and the description about 86.8 mm.
    QVector<QRectF> cols;
    qreal x = page.left();
    for (const auto &c : kReportColumns) {
        cols.append(QRectF(x, 0, page.width() * c.share, 0));
        x += page.width() * c.share;
    }
    const qreal pad = mm(0.8);
    // Read once, so that all pages carry the same time.
    const QString emissao = core::formatDateTime(QDateTime::currentDateTime());

    int pageNo = 0;
    qreal y = 0;
    const qreal footerTop = page.bottom() - mm(6);

    // Starts a page: counts it, moves y back to the top and leaves y at the first row. It also
    // leaves the caption font set, so the body font must be selected again before rows are drawn.
    auto header = [&] {
        ++pageNo;
        y = page.top();
        p.setFont(title);
        const qreal th = QFontMetricsF(title, p.device()).height();
        p.drawText(QRectF(page.left(), y, page.width(), th), Qt::AlignHCenter | Qt::AlignVCenter,
                   QStringLiteral("Relação Inconsistências Contabilização"));
        y += th + mm(2);
        const qreal lh = QFontMetricsF(label, p.device()).height();
        for (const auto &[caption, value] : {std::pair{QStringLiteral("Empresa:"), headerEmpresa_},
                                             std::pair{QStringLiteral("Período:"), headerPeriodo_}}) {
            p.setFont(label);
            p.drawText(QRectF(page.left(), y, mm(20), lh), Qt::AlignLeft | Qt::AlignVCenter, caption);
            p.setFont(body);
            p.drawText(QRectF(page.left() + mm(20), y, page.width() - mm(20), lh), Qt::AlignLeft | Qt::AlignVCenter,
                       value);
            y += lh;
        }
        y += mm(2);
        p.setFont(columnCaption);
        for (int c = 0; c < cols.size(); ++c)
            p.drawText(QRectF(cols[c].left() + pad, y, cols[c].width() - 2 * pad, lh), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::fromUtf8(kReportColumns[c].caption));
        y += lh + mm(0.5);
        p.drawLine(QPointF(page.left(), y), QPointF(page.right(), y));
        y += mm(1);
    };
    auto footer = [&] {
        p.setFont(small);
        const qreal fh = QFontMetricsF(small, p.device()).height();
        p.drawLine(QPointF(page.left(), footerTop), QPointF(page.right(), footerTop));
        const QRectF band(page.left(), footerTop + mm(1), page.width(), fh);
        p.drawText(band, Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(kSystemName));
        p.drawText(band, Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("Emissão: ") + emissao);
        p.drawText(band, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Pag.: %1").arg(pageNo));
    };

    header();
    p.setFont(body);
    const QFontMetricsF fm(body, p.device());
    db::Query &q = *Q_Inconsistencia;
    // A closed query still gives one page, with header and footer but no rows.
    if (q.active()) {
        for (int row = 0; row < q.recordCount(); ++row) {
            QStringList texts;
            for (const auto &c : kReportColumns) {
                const int f = q.fieldIndex(QString::fromLatin1(c.field));
                texts << (f < 0 ? QString() : grid::DatasetModel::displayText(q.valueAt(row, f)));
            }
            // The huge height lets the text wrap within the column width without a limit on its
            // lines, so the measured height is the one the row needs.
            const QRectF descr(cols.last().left() + pad, 0, cols.last().width() - 2 * pad, 1e6);
            const qreal h = std::max(fm.height(), fm.boundingRect(descr, Qt::TextWordWrap, texts.last()).height()) + mm(0.8);
            // The second test keeps a row too tall for the rest of the page from leaving a nearly
            // blank page behind: within 30 mm of the top it is drawn where it is.
            if (y + h > footerTop - mm(1) && y > page.top() + mm(30)) {
                // The footer has to go out before newPage, while the painter is still on the old
                // page, and with the old page number.
                footer();
                if (!newPage())
                    return;
                header();
                p.setFont(body);
            }
            for (int c = 0; c < cols.size(); ++c) {
                const QRectF cell(cols[c].left() + pad, y, cols[c].width() - 2 * pad, h);
                const int flags = c == cols.size() - 1 ? Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap
                                                       : Qt::AlignLeft | Qt::AlignTop;
                // Elided text stays inside its cell, so a long document number does not run into
                // the description.
                p.drawText(cell, flags, c == cols.size() - 1 ? texts[c] : fm.elidedText(texts[c], Qt::ElideRight, cell.width()));
            }
            y += h;
        }
    }
    footer();
}
