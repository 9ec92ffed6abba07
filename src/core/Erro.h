#pragma once

#include <QString>

#include <exception>

// An error with a message meant for the user (Brazilian Portuguese).
class Erro : public std::exception {
public:
    explicit Erro(QString mensagem) : mensagem_(std::move(mensagem)), utf8_(mensagem_.toUtf8()) {}
    const QString &mensagem() const noexcept { return mensagem_; }
    const char *what() const noexcept override { return utf8_.constData(); }

private:
    QString mensagem_;
    QByteArray utf8_;
};

// The silent abort: raised after a dialog has already explained the problem.
class Abort : public std::exception {
public:
    const char *what() const noexcept override { return "Operation aborted"; }
};
