#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

class QWidget;

// Routines the screens, the label printer and the entry points share. Each database
// routine runs one statement on its own temporary query on "Data_Base".

QDateTime DataHoraServidor();
QVariant EmpresaAtual();
QString NomeEmpresa(double codigo);
double ProximaSequencia(const QString &nome);
QVariant BuscaCampo(const QString &tabela, const QString &campo, const QString &chave,
                    const QString &condicao, const QVariant &valor);
QVariant LeConfiguracao(const QString &coluna);
QString NomeTerminal();
void MarcaUsoLayout(const QString &banco, double id_layout);
QString HexParaTexto(const QByteArray &hex);
void OrdenaBotoesToolbar(QWidget *barra);

namespace host {
// A control's tag number (0 when none was given), the order key of OrdenaBotoesToolbar.
int tagOf(const QWidget *w);
void setTag(QWidget *w, int tag);
// The computer name as the station sees it: at most 15 characters.
QString computerName();
} // namespace host
