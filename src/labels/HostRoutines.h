#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// The host's shared database routines the label printer needs, behind one seam.
namespace labels {

QVariant empresaAtual();
QString nomeTerminal();
QVariant buscaCampo(const QString &tabela, const QString &campo, const QString &chave, const QVariant &valor);
void marcaUsoLayout(const QString &banco, double idLayout);
QString hexParaTexto(const QByteArray &hex);

} // namespace labels
