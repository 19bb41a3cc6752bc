/*
 * Implements the Preferences dialog. The constructor builds the form, moves the buttons under the
 * groups, fixes the size, centres the dialog and wires its controls. Each show the program asks
 * for loads the alert rules and the family into the controls, then emits opening so that other
 * receivers fill the rest. OK stores sound, chart style, alerts and family, emits saved, and
 * accepts only after raiseHeldError has let a receiver's error end the handler, which keeps the
 * dialog open on failure.
 */
#include "settings/UnitPref.h"

#include "settings/AlertSettings.h"
#include "settings/FamilySetting.h"
#include "settings/UnitReg.h"
#include "widgets/ErrorBoundary.h"
#include "ui_UnitPref.h"
#include "widgets/Pictures.h"

#include <QGroupBox>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>
#include <array>

namespace {

// The families in the order of FamilyRadios.
constexpr std::array FamilyOfRadio = {platform::FamilyChoice::Automatic, platform::FamilyChoice::IPv4,
                                      platform::FamilyChoice::IPv6};

} // namespace

TFormPref* FormPref = nullptr;

TFormPref::TFormPref(QWidget* parent) : QDialog(parent), ui(new Ui::TFormPref)
{
    ui->setupUi(this);
    ui->ImageSon->setPixmap(Picture(QStringLiteral(":/records/sound")));
    ui->ImageGraph->setPixmap(Picture(QStringLiteral(":/records/graph")));
    // CustomizeWindowHint drops the default decorations, so the title bar keeps only its title and
    // the close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    placeButtonsBelowGroups();
    // Called after placeButtonsBelowGroups so that the fixed size includes the shift.
    setFixedSize(size());
    // Centres the dialog on the free area of the screen it belongs to.
    move(screen()->availableGeometry().center() - rect().center());
    connectGuarded(ui->bOk, &QPushButton::clicked, this, &TFormPref::bOkClick);
    connect(ui->bAnnuler, &QPushButton::clicked, this, &QDialog::reject);
    // Each rule's check box regreys its figures as soon as it is toggled, before OK.
    for (QCheckBox* rule : {ui->CheckPertes, ui->CheckTaux, ui->CheckRtt})
        connect(rule, &QCheckBox::toggled, this, &TFormPref::greyRulesThatAreOff);
}

// The groups stand one under the other from the top; the buttons keep their distance below the last
// one, and the dialog ends as far below them as the stored form has it.
void TFormPref::placeButtonsBelowGroups()
{
    int groupsBottom = 0;
    for (const QGroupBox* group : findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly))
        groupsBottom = std::max(groupsBottom, group->geometry().bottom());
    constexpr int GroupGraphBottom = 265; // where the stored form's last group of old ended
    // Worked case: a last group whose bottom is at 300 gives a shift of 35, moving both buttons
    // and the dialog's height down by 35; a shift of 0 leaves the stored form as it is.
    const int shift = groupsBottom - GroupGraphBottom;
    for (QWidget* button : {static_cast<QWidget*>(ui->bOk), static_cast<QWidget*>(ui->bAnnuler)})
        button->move(button->x(), button->y() + shift);
    resize(width(), height() + shift);
    // ShapeBack is resized to the dialog's new size.
    ui->ShapeBack->resize(size());
}

TFormPref::~TFormPref()
{
    delete ui;
}

QCheckBox* TFormPref::SoundCheck() const
{
    return ui->CheckSon;
}

QList<QRadioButton*> TFormPref::StyleRadios() const
{
    return {ui->RadioBarres3D, ui->RadioBarres, ui->RadioLignespleines, ui->RadioLignes, ui->RadioPoint};
}

QList<QRadioButton*> TFormPref::FamilyRadios() const
{
    return {ui->RadioAutomatique, ui->RadioIPv4, ui->RadioIPv6};
}

void TFormPref::FormShow()
{
    loadAlerts();
    const auto family = std::find(FamilyOfRadio.begin(), FamilyOfRadio.end(), ReadFamilySetting());
    // Both lists share one order, so the offset found in FamilyOfRadio is the button's index.
    // ReadFamilySetting returns only these three values, so the search always finds one.
    FamilyRadios()[family - FamilyOfRadio.begin()]->setChecked(true);
    emit opening();
    // Rethrows an error that a receiver of opening held back, ending FormShow at this point.
    raiseHeldError();
}

void TFormPref::loadAlerts()
{
    const AlertSettings alerts = readAlertSettings();
    ui->CheckPertes->setChecked(alerts.lossRunOn);
    ui->SpinPertesN->setValue(alerts.lossRun);
    ui->CheckTaux->setChecked(alerts.lossRateOn);
    ui->SpinTauxM->setValue(alerts.lossRateWindow);
    ui->SpinTauxX->setValue(alerts.lossRatePercent);
    ui->CheckRtt->setChecked(alerts.slowOn);
    ui->SpinRttY->setValue(alerts.slowMs);
    ui->SpinRttK->setValue(alerts.slowPasses);
    // Called directly because setChecked emits toggled only when the state changes, so an
    // unchanged check box would otherwise leave its figures greyed wrongly.
    greyRulesThatAreOff();
}

void TFormPref::greyRulesThatAreOff()
{
    const auto follow = [](const QCheckBox* rule, std::initializer_list<QWidget*> figures) {
        for (QWidget* figure : figures)
            figure->setEnabled(rule->isChecked());
    };
    follow(ui->CheckPertes, {ui->SpinPertesN, ui->LabelPertes});
    follow(ui->CheckTaux, {ui->SpinTauxM, ui->LabelTaux, ui->LabelTauxSeuil, ui->SpinTauxX, ui->LabelTauxPourcent});
    follow(ui->CheckRtt, {ui->SpinRttY, ui->LabelRtt, ui->SpinRttK, ui->LabelRttPasses});
}

void TFormPref::storeAlerts()
{
    AlertSettings alerts;
    alerts.lossRunOn = ui->CheckPertes->isChecked();
    alerts.lossRun = ui->SpinPertesN->value();
    alerts.lossRateOn = ui->CheckTaux->isChecked();
    alerts.lossRateWindow = ui->SpinTauxM->value();
    alerts.lossRatePercent = ui->SpinTauxX->value();
    alerts.slowOn = ui->CheckRtt->isChecked();
    alerts.slowMs = ui->SpinRttY->value();
    alerts.slowPasses = ui->SpinRttK->value();
    writeAlertSettings(alerts);
}

void TFormPref::bOkClick()
{
    WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("sound"),
                   ui->CheckSon->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    const QList<QRadioButton*> radios = StyleRadios();
    // Codes start at 1: the first style button stores "1" and the fifth stores "5". If no button
    // is checked, no "graph" value is written.
    for (qsizetype code = 1; code <= radios.size(); ++code) {
        if (radios[code - 1]->isChecked()) {
            WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("graph"), QString::number(code));
            break;
        }
    }
    storeAlerts();
    const QList<QRadioButton*> familyRadios = FamilyRadios();
    // Each checked family button writes its family, taken from FamilyOfRadio at the same index.
    for (qsizetype index = 0; index < familyRadios.size(); ++index)
        if (familyRadios[index]->isChecked())
            WriteFamilySetting(FamilyOfRadio[std::size_t(index)]);
    emit saved();
    raiseHeldError();
    // Reached only when no receiver of saved raised, so a failed save leaves the dialog open.
    accept();
}

void TFormPref::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, as when a minimised window is restored;
    // only a show the program asks for reloads the controls, so edits in progress are not thrown
    // away.
    if (!event->spontaneous())
        runGuarded([this] { FormShow(); });
}
