#include "settings/UnitPref.h"

#include "settings/FamilySetting.h"
#include "settings/UnitReg.h"
#include "widgets/ErrorBoundary.h"
#include "ui_UnitPref.h"
#include "widgets/Pictures.h"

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
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    move(screen()->availableGeometry().center() - rect().center());
    connectGuarded(ui->bOk, &QPushButton::clicked, this, &TFormPref::bOkClick);
    connect(ui->bAnnuler, &QPushButton::clicked, this, &QDialog::reject);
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
    const auto family = std::find(FamilyOfRadio.begin(), FamilyOfRadio.end(), ReadFamilySetting());
    FamilyRadios()[family - FamilyOfRadio.begin()]->setChecked(true);
    emit opening();
    raiseHeldError();
}

void TFormPref::bOkClick()
{
    WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("sound"),
                   ui->CheckSon->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    const QList<QRadioButton*> radios = StyleRadios();
    for (qsizetype code = 1; code <= radios.size(); ++code) {
        if (radios[code - 1]->isChecked()) {
            WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("graph"), QString::number(code));
            break;
        }
    }
    const QList<QRadioButton*> familyRadios = FamilyRadios();
    for (qsizetype index = 0; index < familyRadios.size(); ++index)
        if (familyRadios[index]->isChecked())
            WriteFamilySetting(FamilyOfRadio[std::size_t(index)]);
    emit saved();
    raiseHeldError();
    accept();
}

void TFormPref::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        runGuarded([this] { FormShow(); });
}
