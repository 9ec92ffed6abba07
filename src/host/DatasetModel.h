#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QString>
#include <QVector>

namespace db {
class Dataset;
}

namespace host {

// A read-only table model over a dataset's rows, one column per listed field.
class DatasetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        QString caption;
        QString field;
        int width = 0; // pixels; 0 = the view decides
    };

    DatasetModel(db::Dataset *dataset, QVector<Column> columns, QObject *parent = nullptr);

    const QVector<Column> &columns() const { return columns_; }
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // How the grids show a value: dates as dd/mm/yyyy (with the time when it is not midnight).
    static QString displayText(const QVariant &v);

private:
    void refreshColumns();

    QPointer<db::Dataset> dataset_;
    QVector<Column> columns_;
    QVector<int> fieldIndex_;
};

} // namespace host
