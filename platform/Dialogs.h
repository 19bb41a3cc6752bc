#pragma once

#include <QString>

class QWidget;

// Every message box the program shows goes through this seam; tests put a recorder in its place.
namespace platform {

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // The application's error box: caption "EchoMir", stop icon, one button "OK".
    virtual void errorBox(const QString& message) = 0;
    // Confirmation: caption "Confirmation", question icon, "&Oui" and "&Non". True for "&Oui".
    // yesIsDefault makes "&Oui" the default button; Esc always answers "&Non".
    virtual bool confirm(const QString& question, bool yesIsDefault) = 0;
    // A plain message box with the application's title as caption and one button "OK".
    virtual void information(const QString& message) = 0;
    // An error dialog: caption "Erreur", error icon, one button "OK".
    virtual void errorDialog(const QString& message) = 0;
    // The save dialog: the file the user chose, proposed filled in; empty text when cancelled.
    virtual QString saveFileName(const QString& caption, const QString& proposed, const QString& filter) = 0;
    // The open dialog: the file the user chose; empty text when cancelled.
    virtual QString openFileName(const QString& caption, const QString& filter) = 0;
};

} // namespace platform
