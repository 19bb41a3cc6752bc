#pragma once

#include <QDialog>
#include <QList>

#include <functional>

namespace Ui {
class TFormPref;
}
class QCheckBox;
class QRadioButton;

// The Preferences dialog: sounds on or off, the chart style of the record graph window and the alert
// rules.
class TFormPref : public QDialog {
    Q_OBJECT
public:
    // loadPreferences applies the stored settings to this dialog and to the graph window: the dialog
    // runs it when it is shown and after its OK.
    explicit TFormPref(std::function<void()> loadPreferences, QWidget* parent = nullptr);
    ~TFormPref() override;

    Ui::TFormPref* ui;

    QCheckBox* SoundCheck() const;
    // The style buttons in the order of the stored codes "1" to "5".
    QList<QRadioButton*> StyleRadios() const;

    void FormShow();
    void bOkClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void placeButtonsBelowGroups();
    void loadAlerts();
    void storeAlerts();
    // A rule that is off shows its figures greyed.
    void greyRulesThatAreOff();

    const std::function<void()> LoadPreferences;
};

// Created at start-up, hidden; lives until the program ends.
extern TFormPref* FormPref;
