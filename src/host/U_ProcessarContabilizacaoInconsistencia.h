#pragma once

#include "host/C_Form5.h"

#include <functional>

class QLabel;
class QPainter;
class QPrinter;
class QTableView;
class QToolButton;

namespace db {
class Query;
}
namespace grid {
class DatasetModel;
}

// The accounting inconsistencies the database recorded, with a printed report.
class TF_ProcessarContabilizacaoInconsistencia : public TF_Single_Form5 {
    Q_OBJECT
public:
    explicit TF_ProcessarContabilizacaoInconsistencia(QWidget *parent = nullptr);

    db::Query *Q_Inconsistencia;
    QTableView *grdInconsistencia;
    QLabel *lblTotal;
    QToolButton *B_Imprime;
    QString sEmpresaContabil;
    QString sPeriodoContabil;

    void FormShow() override;
    // Prints straight to the default printer; to a PDF file when the machine has none.
    void B_ImprimeClick();
    void RelatorioBeforePrint();

    // The report, page by page; newPage starts the next one and returns false to stop.
    void paintReport(QPainter &painter, const QRectF &page, const std::function<bool()> &newPage);
    // Sets up A4 portrait with the report's margins.
    static void setUpPage(QPrinter &printer);
    // Where the report goes when there is no printer; empty when it went to a printer.
    QString lastPdfFile() const { return lastPdf_; }

    static constexpr const char *kSystemName = "KORVO";

private:
    void FormCreate();
    void updateTotal();

    grid::DatasetModel *model_;
    QString headerEmpresa_;
    QString headerPeriodo_;
    QString lastPdf_;
};
