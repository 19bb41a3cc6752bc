/*
 * Shows the program's message boxes and file dialogs. Each method builds its modal QMessageBox or
 * QFileDialog on the stack, parents it to the active window, and blocks until the user answers.
 * realService<Dialogs> hands out one shared instance.
 */
#include "platform/Dialogs.h"

#include "platform/Service.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace platform {

namespace {

QWidget* dialogParent()
{
    // When no window of the application is active, this is null and the dialog has no parent.
    return QApplication::activeWindow();
}

class MessageBoxDialogs : public Dialogs {
public:
    void errorBox(const QString& message) override
    {
        // NoButton followed by addButton gives a button with the fixed text "OK" rather than Qt's
        // standard button text.
        QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), message, QMessageBox::NoButton,
                        dialogParent());
        box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box.exec();
    }

    bool confirm(const QString& question, bool yesIsDefault) override
    {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Confirmation"), question, QMessageBox::NoButton,
                        dialogParent());
        QPushButton* yes = box.addButton(QStringLiteral("&Oui"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("&Non"), QMessageBox::NoRole);
        // Enter picks yes or no as asked, while Esc and closing the box both give "&Non".
        box.setDefaultButton(yesIsDefault ? yes : no);
        box.setEscapeButton(no);
        box.exec();
        // Any answer other than the yes button, including Esc, returns false.
        return box.clickedButton() == yes;
    }

    void information(const QString& message) override
    {
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), message, QMessageBox::NoButton,
                        dialogParent());
        box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box.exec();
    }

    void errorDialog(const QString& message) override
    {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Erreur"), message, QMessageBox::NoButton,
                        dialogParent());
        box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box.exec();
    }

    QString saveFileName(const QString& caption, const QString& proposed, const QString& filter) override
    {
        // Returns an empty string when the user cancels.
        return QFileDialog::getSaveFileName(dialogParent(), caption, proposed, filter);
    }
    QString openFileName(const QString& caption, const QString& filter) override
    {
        return QFileDialog::getOpenFileName(dialogParent(), caption, QString(), filter);
    }
};

} // namespace

template <>
Dialogs& realService<Dialogs>()
{
    // Built on the first call and kept until the program exits, so every caller shares this
    // instance.
    static MessageBoxDialogs dialogs;
    return dialogs;
}

} // namespace platform
