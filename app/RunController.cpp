#include "app/RunController.h"

#include "app/InputHold.h"
#include "app/PassLines.h"
#include "app/RunRoutines.h"
#include "engine/Ping.h"
#include "platform/Clock.h"
#include "platform/DateTimeText.h"
#include "platform/Service.h"
#include "platform/Wait.h"
#include "records/RecordWriter.h"
#include "settings/FamilySetting.h"
#include "settings/UnitReg.h"
#include "widgets/ErrorBoundary.h"

#include <QScopedValueRollback>
#include <QWidget>

namespace {

constexpr std::int32_t PauseAfterPassMs = 200;
constexpr int TableScrollPixels = 5000;

// The engine's own text, then in the user's language why no echo can be sent and what to do about it.
QString noEchoSocketText(const QString& engineText)
{
    return engineText + QStringLiteral(
               ".\n\n"
               "Ni le socket ICMP sans privilège ni le socket brut n'ont pu être ouverts : le réglage "
               "net.ipv4.ping_group_range du système ne compte pas votre groupe parmi ceux qui peuvent pinguer.\n\n"
               "La page d'aide « Lancer un ping » explique ce réglage. Pour l'ouvrir à tous les groupes, "
               "en administrateur :\n"
               "sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"");
}

QString currentDateTimeText()
{
    return platform::DateTimeText(platform::Service<platform::Clock>::current().now());
}

} // namespace

RunController::RunController(const ProgramPaths& paths, RunView& view) : paths_(paths), view_(view)
{
    runGuarded([this] {
        try {
            Ping = new TPing(this);
        } catch (const TICMPAccessDenied& denied) {
            throw Exception(noEchoSocketText(denied.message()));
        }
        Ping->setSize(56);
        Ping->setTimeout(4000);
        Ping->setTTL(64);
        Ping->setFlags(0);
        Ping->OnDnsLookupDone = [this](QObject* Sender, std::uint16_t Error) {
            runGuarded([&] { PingDnsLookupDone(Sender, Error); });
        };
        Ping->OnEchoRequest = [this](QObject* Sender, QObject* Icmp) { PingEchoRequest(Sender, Icmp); };
        Ping->OnEchoReply = [this](QObject* Sender, QObject* Icmp, std::int32_t Status) {
            PingEchoReply(Sender, Icmp, Status);
        };
    });
}

RunController::~RunController()
{
    if (!Ping)
        return;
    Ping->OnDnsLookupDone = nullptr;
    Ping->OnEchoRequest = nullptr;
    Ping->OnEchoReply = nullptr;
    delete Ping;
}

void RunController::PingButtonClick()
{
    const QString host = view_.hostText();
    // Enter in the host box reaches here also when there is no echo requester. No run starts inside
    // another one's passes.
    if (host.isEmpty() || !Ping || passesRunning_)
        return;
    Ping->setFamily(ReadFamilySetting());
    view_.setLookupPending(true);
    Ping->DnsLookup(host);
}

void RunController::CancelButtonClick()
{
    Ping->CancelDnsLookup();
}

void RunController::PingDnsLookupDone(QObject* /*Sender*/, std::uint16_t Error)
{
    playSoundWhenOn(StartSound);
    view_.appendMemoLine(QStringLiteral(" Requête le: ") + currentDateTimeText());
    view_.appendMemoLine(QStringLiteral(" Resolution host '") + view_.hostText() + QLatin1Char('\''));
    view_.setLookupPending(false);
    if (Error != 0) {
        view_.appendMemoLine(QStringLiteral(" Host inconnu '") + view_.hostText() + QLatin1Char('\''));
        view_.appendMemoLine(QString());
        return;
    }
    view_.appendMemoLine(QStringLiteral(" Host '") + view_.hostText() + QStringLiteral("' est ") + reverseName());
    Ping->setAddress(Ping->LookupResult());
    RecordWriter record(paths_.LogsFolder, platform::Service<platform::Clock>::current().now());
    const std::int32_t passes = view_.passes();
    record.runStarted(currentDateTimeText(), passes);
    if (!runPasses(passes, record)) {
        // Closed during the passes: the program ends as a killed one would, the record as far as it
        // was written, but without the kill.
        view_.runWindow().close();
        return;
    }
    record.runFinished(reverseName(), Ping->LookupResult(), Ping->Size());
    view_.appendClosingRow();
    view_.scrollTableDown(TableScrollPixels);
    playSoundWhenOn(StopSound);
    view_.rememberHost(view_.hostText());
}

// The passes hold the thread, which still handles every event but the user's input while it waits
// for an echo or pauses: the desktop sees the window alive. False when a close request ended them.
bool RunController::runPasses(std::int32_t passes, RecordWriter& record)
{
    const QScopedValueRollback<bool> running(passesRunning_, true);
    InputHold hold(view_.runWindow());
    platform::EventLoopWait eventLoopWait;
    const platform::Service<platform::Wait>::Override handleEventsWhileWaiting(eventLoopWait);
    // 64 bits, so that the counter cannot overflow after a last pass numbered 2147483647.
    for (std::int64_t pass = 1; pass <= passes; ++pass) {
        runPass(pass, record);
        if (hold.closeRequested()) {
            hold.discard();
            return false;
        }
    }
    return true;
}

void RunController::runPass(std::int64_t pass, RecordWriter& record)
{
    const bool answered = Ping->Ping() != 0;
    Pause(PauseAfterPassMs);
    const TIcmpEchoReply reply = Ping->Reply();
    PassReport report;
    report.pass = pass;
    report.roundTripTimeMs = reply.RoundTripTime;
    report.status = reply.Status;
    report.dataSize = reply.DataSize;
    report.size = Ping->Size();
    report.name = reverseName();
    report.address = Ping->LookupResult();
    report.destAddrText = Ping->DestAddrText();
    if (!answered) {
        report.lost = true;
        report.statusText = Ping->StatusText();
    }
    view_.reportPass(report);
    if (answered)
        record.passAnswered(pass, reply.RoundTripTime);
    else
        record.passLost(pass, reply.RoundTripTime, reply.Status);
}

void RunController::PingEchoRequest(QObject* /*Sender*/, QObject* /*Icmp*/)
{
    view_.appendMemoLine(SentLine(Ping->Size(), reverseName(), Ping->DestAddrText()));
}

void RunController::PingEchoReply(QObject* /*Sender*/, QObject* /*Icmp*/, std::int32_t Status)
{
    const TIcmpEchoReply reply = Ping->Reply();
    if (Status != 0)
        view_.appendMemoLine(ReceivedLine(reply.DataSize, Ping->DestAddrText(), reply.RoundTripTime));
    else
        view_.appendMemoLine(FailureLine(Ping->DestAddrText(), Ping->StatusText(), reply.Status));
    view_.appendMemoLine(QString());
}

void RunController::playSoundWhenOn(std::int32_t kind) const
{
    // The setting is read anew for each sound.
    if (ReadRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("sound")) == QLatin1String("1"))
        PlayRunSound(paths_.ProgramFolder, kind);
}

QString RunController::reverseName() const
{
    return ReverseLookup(Ping->LookupResult());
}
