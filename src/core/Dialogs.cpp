/*
 * Keeps one process-wide dialog implementation, the QMessageBox one until setDialogs swaps in
 * another, and lets callers reach it through dialogs().
 */
#include "Dialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace core {
namespace {
std::unique_ptr<Dialogs> &slot()
{
    static std::unique_ptr<Dialogs> d = std::make_unique<MessageBoxDialogs>();
    return d;
}

QWidget *parentWindow()
{
    return QApplication::activeWindow();
}

QString appTitle()
{
    const QString t = QApplication::applicationDisplayName();
    return t.isEmpty() ? QStringLiteral("Korvo") : t;
}
} // namespace

Dialogs &dialogs()
{
    return *slot();
}

std::unique_ptr<Dialogs> setDialogs(std::unique_ptr<Dialogs> d)
{
    // The slot must not become empty, because dialogs() dereferences it unchecked. The old object
    // passes to the caller, and a reference taken from dialogs() earlier lives only as long as
    // that object.
    if (!d)
        d = std::make_unique<MessageBoxDialogs>();
    return std::exchange(slot(), std::move(d));
}

void MessageBoxDialogs::message(const QString &text)
{
    QMessageBox::information(parentWindow(), appTitle(), text, QMessageBox::Ok);
}

void MessageBoxDialogs::warning(const QString &text)
{
    QMessageBox::warning(parentWindow(), kWarningTitle, text, QMessageBox::Ok);
}

void MessageBoxDialogs::error(const QString &text)
{
    QMessageBox::critical(parentWindow(), appTitle(), text, QMessageBox::Ok);
}

bool MessageBoxDialogs::question(const QString &text)
{
    // No is the default button, and any result other than Yes, such as closing the box, counts as
    // No.
    return QMessageBox::question(parentWindow(), appTitle(), text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No)
           == QMessageBox::Yes;
}

} // namespace core
