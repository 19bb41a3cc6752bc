// The run controller: from the Ping command to the memo lines, the table rows, the record file, the
// sounds and the host history. A run happens inside one event: the lookup's completion, which comes
// inside the click for dotted text and from the event loop for a name.

#include "app/UnitMain.h"

#include "app/ErrorBoundary.h"
#include "engine/Ping.h"
#include "platform/Clock.h"
#include "platform/DateTimeText.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/Mci.h"
#include "platform/PrivateProfile.h"
#include "platform/Service.h"
#include "platform/WinSock.h"
#include "records/RecordFile.h"
#include "settings/UnitReg.h"
#include "ui_UnitMain.h"

#include <QDir>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>

namespace {

constexpr std::int32_t PauseAfterPassMs = 200;
constexpr int TableScrollPixels = 5000;
constexpr int MciErrorBufferLength = 255;
constexpr std::int32_t StartSound = 1;
constexpr std::int32_t StopSound = 2;

bool soundsOn()
{
    return ReadRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("sound")) == QLatin1String("1");
}

QString currentDateTimeText()
{
    return platform::DateTimeText(platform::Service<platform::Clock>::current().now());
}

} // namespace

void TFormMain::connectRunCommands()
{
    runGuarded([this] {
        Ping = new TPing(this);
        Ping->setSize(56);
        Ping->setTimeout(4000);
        Ping->setTTL(64);
        Ping->setFlags(0);
        // The window destroys its children in the order they were made, so the form's controls go
        // before this component. A lookup still pending then is cancelled by the component's
        // destruction, with the controls gone: that is no run to show.
        QPointer<QWidget> controls = ui->centralwidget;
        Ping->OnDnsLookupDone = [this, controls](QObject* Sender, std::uint16_t Error) {
            if (controls)
                runGuarded([&] { PingDnsLookupDone(Sender, Error); });
        };
        Ping->OnEchoRequest = [this](QObject* Sender, QObject* Icmp) { PingEchoRequest(Sender, Icmp); };
        Ping->OnEchoReply = [this](QObject* Sender, QObject* Icmp, std::int32_t Status) {
            PingEchoReply(Sender, Icmp, Status);
        };
    });
    if (!Ping) {
        // Without an echo requester there is nothing to run; the error box has said why.
        ui->PingButton->setEnabled(false);
        ui->mPing->setEnabled(false);
        ui->CancelButton->setEnabled(false);
        ui->mAnnuler->setEnabled(false);
        return;
    }
    const auto guarded = [this](void (TFormMain::*handler)()) {
        return [this, handler] { runGuarded([this, handler] { (this->*handler)(); }); };
    };
    connect(ui->PingButton, &QToolButton::clicked, this, guarded(&TFormMain::PingButtonClick));
    connect(ui->mPing, &QAction::triggered, this, guarded(&TFormMain::PingButtonClick));
    connect(ui->CancelButton, &QToolButton::clicked, this, guarded(&TFormMain::CancelButtonClick));
    connect(ui->mAnnuler, &QAction::triggered, this, guarded(&TFormMain::CancelButtonClick));
}

void TFormMain::PingButtonClick()
{
    const QString host = ui->HostEdit->currentText();
    if (host.isEmpty() || !Ping)
        return;
    setLookupPending(true);
    Ping->DnsLookup(host);
}

void TFormMain::CancelButtonClick()
{
    if (Ping)
        Ping->CancelDnsLookup();
}

void TFormMain::PingDnsLookupDone(QObject* /*Sender*/, std::uint16_t Error)
{
    if (soundsOn())
        PlayRunSound(StartSound);
    appendMemoLine(QStringLiteral(" Requête le: ") + currentDateTimeText());
    appendMemoLine(QStringLiteral(" Resolution host '") + ui->HostEdit->currentText() + QLatin1Char('\''));
    setLookupPending(false);
    if (Error != 0) {
        appendMemoLine(QStringLiteral(" Host inconnu '") + ui->HostEdit->currentText() + QLatin1Char('\''));
        appendMemoLine(QString());
        return;
    }
    appendMemoLine(QStringLiteral(" Host '") + ui->HostEdit->currentText() + QStringLiteral("' est ")
                   + ReverseLookup(Ping->LookupResult()));
    Ping->setAddress(Ping->LookupResult());

    platform::Clock& clock = platform::Service<platform::Clock>::current();
    const QString recordFile = LogsFolder + RecordFileName(clock.now());
    const auto record = [&](const QString& key, const QString& value) {
        WriteIniString(recordFile, RecordSection, key, value);
    };
    record(QStringLiteral("date"), currentDateTimeText());
    const std::int32_t passes = ui->SpinEdit->value();
    record(QStringLiteral("nb"), QString::number(passes));
    // 64 bits, so that the counter cannot overflow after a last pass numbered 2147483647.
    for (std::int64_t pass = 1; pass <= passes; ++pass) {
        Ping->Ping();
        Pause(PauseAfterPassMs);
        const QString roundTripTime = QString::number(Ping->Reply().RoundTripTime);
        appendTableRow({QString::number(pass), ReverseLookup(Ping->LookupResult()), Ping->LookupResult(),
                        QString::number(Ping->Size()), roundTripTime + QStringLiteral(" ms")});
        record(QStringLiteral("rtt") + QString::number(pass), roundTripTime);
    }
    record(QStringLiteral("domaine"), ReverseLookup(Ping->LookupResult()));
    record(QStringLiteral("ip"), Ping->LookupResult());
    record(QStringLiteral("octets"), QString::number(Ping->Size()));

    const QString blank(QLatin1Char(' '));
    appendTableRow({blank, blank, blank, blank, blank});
    scrollTableDown(TableScrollPixels);
    if (soundsOn())
        PlayRunSound(StopSound);

    const QString host = ui->HostEdit->currentText();
    bool known = false;
    for (int item = 0; item < ui->HostEdit->count() && !known; ++item)
        known = ui->HostEdit->itemText(item) == host;
    if (!known)
        ui->HostEdit->addItem(host);
    SaveHostList();
}

void TFormMain::PingEchoRequest(QObject* /*Sender*/, QObject* /*Icmp*/)
{
    appendMemoLine(QStringLiteral(" Envoyé ") + QString::number(Ping->Size()) + QStringLiteral(" Octets vers ")
                   + ReverseLookup(Ping->LookupResult()) + QStringLiteral(" (") + Ping->DestAddrText()
                   + QLatin1Char(')'));
}

void TFormMain::PingEchoReply(QObject* /*Sender*/, QObject* /*Icmp*/, std::int32_t Status)
{
    const TIcmpEchoReply reply = Ping->Reply();
    if (Status != 0)
        appendMemoLine(QStringLiteral(" Reçu ") + QString::number(reply.DataSize) + QStringLiteral(" Octets depuis ")
                       + Ping->DestAddrText() + QStringLiteral(" en ") + QString::number(reply.RoundTripTime)
                       + QStringLiteral(" msecs"));
    else
        appendMemoLine(QStringLiteral(" Ne peut pas pinguer le host (") + Ping->DestAddrText() + QStringLiteral(") : ")
                       + Ping->StatusText() + QStringLiteral(". Status = ") + QString::number(reply.Status));
    appendMemoLine(QString());
}

void TFormMain::setLookupPending(bool pending)
{
    ui->PingButton->setEnabled(!pending);
    ui->mPing->setEnabled(!pending);
    ui->CancelButton->setEnabled(pending);
    ui->mAnnuler->setEnabled(pending);
}

// The passes hold the user-interface thread, so each line and row is painted as soon as it is added
// for the user to follow the run; no input is handled meanwhile. Painting the new line or row at
// once also paints what else the window has pending (the lines scrolled up, a scroll bar), as the
// event loop would, without painting the rest of the memo or table again.
void TFormMain::appendMemoLine(const QString& line)
{
    QPlainTextEdit* memo = ui->DisplayMemo;
    memo->appendPlainText(line);
    const QRect lineRect = memo->cursorRect(QTextCursor(memo->document()->lastBlock()));
    memo->viewport()->repaint(0, lineRect.top(), memo->viewport()->width(), lineRect.height());
}

void TFormMain::appendTableRow(const QStringList& cells)
{
    auto* row = new QTreeWidgetItem(cells);
    ui->ListView->addTopLevelItem(row);
    ui->ListView->viewport()->repaint(ui->ListView->visualItemRect(row));
}

void TFormMain::scrollTableDown(int pixels)
{
    QScrollBar* bar = ui->ListView->verticalScrollBar();
    const bool byRows = ui->ListView->verticalScrollMode() == QAbstractItemView::ScrollPerItem;
    const int rowHeight = std::max(1, ui->ListView->sizeHintForRow(0));
    bar->setValue(bar->value() + (byRows ? pixels / rowHeight : pixels));
}

QString ReverseLookup(const QString& Address)
{
    platform::WinSock& winsock = platform::Service<platform::WinSock>::current();
    winsock.WSAStartup(0x0101);
    QString name;
    if (!winsock.gethostbyaddr(winsock.inet_addr(Address), name))
        return {};
    return name;
}

void Pause(std::int32_t Milliseconds)
{
    platform::Service<platform::Clock>::current().sleepFor(Milliseconds);
}

void WriteIniString(const QString& FileName, const QString& Section, const QString& Ident, const QString& Value)
{
    if (!platform::WritePrivateProfileString(Section, Ident, Value, FileName))
        throw Exception(QStringLiteral("Impossible d'écrire dans %1").arg(FileName));
}

void SendMciCommand(const QString& Command)
{
    platform::Mci& mci = platform::Service<platform::Mci>::current();
    const std::uint32_t error = mci.mciSendString(Command);
    if (error != 0)
        platform::Service<platform::Dialogs>::current().errorDialog(mci.mciGetErrorString(error, MciErrorBufferLength));
}

void PlayRunSound(std::int32_t Kind)
{
    // The sound files are named without a folder: they are found beside the program.
    QDir::setCurrent(ProgramFolder);
    SendMciCommand(QStringLiteral("open waveaudio shareable"));
    if (Kind == StartSound)
        SendMciCommand(QStringLiteral("play \"start.wav\""));
    else if (Kind == StopSound)
        SendMciCommand(QStringLiteral("play \"stop.wav\""));
    SendMciCommand(QStringLiteral("close waveaudio"));
}
