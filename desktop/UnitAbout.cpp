#include "desktop/UnitAbout.h"

#include "platform/Exception.h"
#include "platform/ProgramFile.h"
#include "platform/Service.h"
#include "platform/Shell.h"
#include "platform/VersionInfo.h"
#include "ui_UnitAbout.h"
#include "widgets/ErrorBoundary.h"
#include "widgets/Pictures.h"

#include <QMouseEvent>
#include <QScreen>

TFormAbout* FormAbout = nullptr;

TFormAbout::TFormAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), ui(new Ui::TFormAbout)
{
    ui->setupUi(this);
    ui->bOk->setIcon(PictureIcon(QStringLiteral(":/about/close")));
    ui->Label3->setText(MakerWebSite);
    ui->Label3->installEventFilter(this);
    connectGuarded(ui->bOk, &QToolButton::clicked, this, &TFormAbout::bOkClick);
    runGuarded([this] { FormCreate(); });
}

TFormAbout::~TFormAbout()
{
    delete ui;
}

void TFormAbout::FormCreate()
{
    ui->LabelV->setText(QStringLiteral("Version: ") + GetVersionText());
}

void TFormAbout::Label3Click()
{
    platform::Service<platform::Shell>::current().openWebSite(MakerWebSite);
}

void TFormAbout::bOkClick()
{
    close();
}

void TFormAbout::ShowModal()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    exec();
}

// The box is made at start-up but seldom shown: its pictures are drawn, and its labels measured
// with its font, the first time it is.
void TFormAbout::showEvent(QShowEvent* event)
{
    if (ui->Image1->pixmap().isNull()) {
        ui->Image1->setPixmap(Picture(QStringLiteral(":/about/logo")));
        ui->Image2->setPixmap(Picture(QStringLiteral(":/about/wordmark")));
        // The labels size themselves to their text, whatever the font the desktop gives them.
        for (QLabel* label : {ui->Label1, ui->Label2, ui->Label3, ui->LabelV})
            label->adjustSize();
    }
    QDialog::showEvent(event);
}

bool TFormAbout::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->Label3 && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton
        && ui->Label3->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
        runGuarded([this] { Label3Click(); });
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

QString GetVersionText()
{
    const QString programFile = platform::Service<platform::ProgramFile>::current().path();
    // Version information without its fixed record is as good as none: there is no number to show.
    const auto fixed = platform::fixedFileInfo(platform::fileVersionInfo(programFile));
    if (!fixed)
        throw Exception(QStringLiteral("Les informations de version de sont pas inclues"));
    return QStringLiteral("%1.%2.%3.%4")
        .arg(fixed->fileVersionMS >> 16)
        .arg(fixed->fileVersionMS & 0xFFFF)
        .arg(fixed->fileVersionLS >> 16)
        .arg(fixed->fileVersionLS & 0xFFFF);
}
