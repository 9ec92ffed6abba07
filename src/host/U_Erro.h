#pragma once

#include <QDialog>
#include <QString>

#include <exception>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QToolButton;

// The one dialog for errors no code handled: the database words the message, the raw text
// stays available as technical information.
class TF_Erro : public QDialog {
    Q_OBJECT
public:
    explicit TF_Erro(QWidget *parent = nullptr);

    QLabel *Image1;
    QLabel *Image2;
    QPlainTextEdit *Memo1;
    QToolButton *SpeedButton1;
    QMenu *PopupMenu1;
    QAction *Copiarinformaestcnicas1;
    QAction *Fechar1;
    QString sMensagemTecnica;

    // The application-wide handler of unhandled errors.
    void Translate(QObject *Sender, const std::exception &E);
    void SpeedButton1Click();
    void Copiarinformaestcnicas1Click();

    // The clipboard text of "Copiar informações técnicas".
    QString technicalText() const;

    static constexpr const char *kMarcaContabil = "CTB_ONLINE";

private:
    void showTranslated(const QString &mensagem);
    void listInconsistencies();
};

// The one instance, created when the library is loaded.
extern TF_Erro *F_Erro;
