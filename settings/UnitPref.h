#pragma once

#include <QDialog>
#include <QList>

namespace Ui {
class TFormPref;
}
class QCheckBox;
class QRadioButton;

// The Preferences dialog: sounds on or off, the chart style of the record graph window, the alert
// rules, and the address family names are looked up in (its own group "Protocole", loaded and stored
// by the dialog).
class TFormPref : public QDialog {
    Q_OBJECT
public:
    explicit TFormPref(QWidget* parent = nullptr);
    ~TFormPref() override;

    Ui::TFormPref* ui;

    QCheckBox* SoundCheck() const;
    // The style buttons in the order of the stored codes "1" to "5".
    QList<QRadioButton*> StyleRadios() const;
    // The family buttons: Automatique, IPv4, IPv6.
    QList<QRadioButton*> FamilyRadios() const;

    void FormShow();
    void bOkClick();

signals:
    // The stored settings are wanted in the controls: the dialog is opening, or OK has just stored
    // them (saved). A receiver connected with connectRaising that raises ends the handler that emitted:
    // after OK the dialog stays open.
    void opening();
    void saved();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void placeButtonsBelowGroups();
    void loadAlerts();
    void storeAlerts();
    // A rule that is off shows its figures greyed.
    void greyRulesThatAreOff();
};

// Created at start-up, hidden; lives until the program ends.
extern TFormPref* FormPref;
