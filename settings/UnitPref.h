#pragma once

#include <QDialog>
#include <QList>

namespace Ui {
class TFormPref;
}
class QCheckBox;
class QRadioButton;

// The Preferences dialog: sounds on or off and the chart style of the record graph window.
class TFormPref : public QDialog {
    Q_OBJECT
public:
    explicit TFormPref(QWidget* parent = nullptr);
    ~TFormPref() override;

    Ui::TFormPref* ui;

    QCheckBox* SoundCheck() const;
    // The style buttons in the order of the stored codes "1" to "5".
    QList<QRadioButton*> StyleRadios() const;

    void FormShow();
    void bOkClick();

protected:
    void showEvent(QShowEvent* event) override;
};

// Created at start-up, hidden; lives until the program ends.
extern TFormPref* FormPref;
