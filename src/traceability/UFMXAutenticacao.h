#pragma once

#include <QString>

namespace db {
class Database;
}

// Credentials of one outside API for one company, read once when built.
// The password only lives in memory, for as long as the record lives.
class TFMXAutenticacao {
public:
    // Raise "Atenção! URL não informada na API ECOTRACE" when the API has no address;
    // database errors propagate.
    TFMXAutenticacao(const QString &ADBNAME, int ACodigoEmpresa, const QString &ANomeAPI, int AIDAPI);
    TFMXAutenticacao(db::Database *ASQLConnection, int ACodigoEmpresa, const QString &ANomeAPI, int AIDAPI);
    ~TFMXAutenticacao();
    TFMXAutenticacao(const TFMXAutenticacao &) = delete;
    TFMXAutenticacao &operator=(const TFMXAutenticacao &) = delete;

    QString EMAIL;
    QString SENHA;
    QString CNPJ;
    QString BASEURL;
    QString HOST;
    QString PORTA;

    const QString &DBNAME() const { return dbName_; }
    // A different name selects the named-database binding and forgets the connection.
    void setDBNAME(const QString &name);
    db::Database *SQLCONNECTION() const { return connection_; }
    // A different connection selects the connection binding and clears DBNAME.
    void setSQLCONNECTION(db::Database *connection);
    bool usaConexao() const { return usaConexao_; }

    // Host and port of an address: the text after the first "//" (or from the second
    // character when there is none), cut at the first ":"; the port keeps 10 characters.
    static void SeparaURL(const QString &url, QString &host, QString &porta);

private:
    void carrega(int codigoEmpresa, const QString &nomeAPI, int idAPI);
    QString bancoDasConsultas() const;

    QString dbName_;
    db::Database *connection_ = nullptr;
    bool usaConexao_ = false;
};
