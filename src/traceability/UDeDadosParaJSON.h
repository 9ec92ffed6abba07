#pragma once

#include <QString>

#include <vector>

namespace db {
class Dataset;
}

enum class TJSONTipoCampo { tpString, tpNumeric, tpInteger, tpBoolean, tpDate, tpDateTime, tpMoney };

// One entry of a field map: a dataset column, the JSON member it becomes and the kind of value.
class TDeDadosParaJSON {
public:
    TDeDadosParaJSON(const QString &ANomeColunaDataSet, const QString &ANomeColunaAPI,
                     TJSONTipoCampo ATipoDoCampoJSon)
        : NomeColunaDataSet(ANomeColunaDataSet), NomeColunaAPI(ANomeColunaAPI), TipoDoCampoJSON(ATipoDoCampoJSon)
    {
    }

    QString NomeColunaDataSet;
    QString NomeColunaAPI;
    TJSONTipoCampo TipoDoCampoJSON;
};

// An ordered field map; the order of the entries is the order of the members.
using TMapaDadosParaJSON = std::vector<TDeDadosParaJSON>;

// The JSON object of the dataset's current row; with ATemNotas the array text becomes the
// last member "notas_fiscais" (text that is not an array raises). Empty without a dataset.
QString LinhaParaJSON(db::Dataset *ADataSet, const TMapaDadosParaJSON &AMapa,
                      const QString &AArrayNotas = QString(), bool ATemNotas = false);

// A JSON array with one object per row, from the first row; the dataset ends after its last row.
// Empty without a dataset; "[]" for an empty one.
QString DataSetParaJSONArray(db::Dataset *ADataSet, const TMapaDadosParaJSON &AMapa);
