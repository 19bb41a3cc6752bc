#pragma once

#include "platform/Dialogs.h"
#include "platform/Service.h"

#include <QString>
#include <QStringList>

// Stands in for the message boxes: keeps what was shown and answers confirmations as the test says.
class DialogRecorder : public platform::Dialogs {
public:
    DialogRecorder() : override_(*this) {}

    void errorBox(const QString& message) override { shown << QStringLiteral("error: ") + message; }
    bool confirm(const QString& question, bool yesIsDefault) override
    {
        shown << QStringLiteral("confirm: ") + question;
        lastConfirmYesWasDefault = yesIsDefault;
        return answerYes;
    }
    void information(const QString& message) override { shown << QStringLiteral("information: ") + message; }
    void errorDialog(const QString& message) override { shown << QStringLiteral("dialog: ") + message; }
    QString saveFileName(const QString& caption, const QString& proposed, const QString&) override
    {
        shown << QStringLiteral("save: ") + caption + QStringLiteral(" | ") + proposed;
        return saveAnswer;
    }
    QString openFileName(const QString& caption, const QString&) override
    {
        shown << QStringLiteral("open: ") + caption;
        return openAnswer;
    }

    QStringList shown;
    bool answerYes = false;
    QString saveAnswer; // the file a save dialog answers with; empty: cancelled
    QString openAnswer; // the file an open dialog answers with; empty: cancelled
    bool lastConfirmYesWasDefault = false;

private:
    platform::Service<platform::Dialogs>::Override override_;
};
