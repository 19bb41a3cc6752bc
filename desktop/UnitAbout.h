#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class TFormAbout;
}

// The maker's web site, a bare host name: the About box's link and the main window's web site command.
inline const QString MakerWebSite = QStringLiteral("ambrevo.example");

// The About box: created hidden at start-up, shown modally and centred by the main window's
// "A propos..." until its close button is pressed.
class TFormAbout : public QDialog {
    Q_OBJECT
public:
    explicit TFormAbout(QWidget* parent = nullptr);
    ~TFormAbout() override;

    Ui::TFormAbout* ui;

    void FormCreate();
    void Label3Click();
    void bOkClick();
    // Shows the box modally, centred on the screen; returns when it is closed.
    void ShowModal();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override; // Label3's click
    void showEvent(QShowEvent* event) override;                 // draws and lays out the box the first time
};

// Created at start-up, right after the main window.
extern TFormAbout* FormAbout;

// The program file's version as four numbers joined by "." (1.1.2.3), read from the file on every
// call. Raises "Les informations de version de sont pas inclues" when the file carries none.
QString GetVersionText();
