#include "app/RunController.h"

#include "app/InputHold.h"
#include "app/NameLookup.h"
#include "app/PassLines.h"
#include "app/RunRoutines.h"
#include "engine/Ping.h"
#include "platform/Clock.h"
#include "platform/DateTimeText.h"
#include "platform/Service.h"
#include "platform/Wait.h"
#include "platform/WinSock.h"
#include "records/RecordWriter.h"
#include "settings/FamilySetting.h"
#include "settings/UnitReg.h"
#include "widgets/ErrorBoundary.h"

#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QWidget>

#include <utility>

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
    if (host.isEmpty() || !Ping || running_)
        return;
    Ping->setFamily(ReadFamilySetting());
    view_.setLookupPending(true);
    Ping->DnsLookup(host);
}

void RunController::CancelButtonClick()
{
    if (nameLookup_)
        nameLookup_->cancel();
    else
        Ping->CancelDnsLookup();
}

void RunController::StopButtonClick()
{
    if (passesWait_)
        passesWait_->stop();
}

void RunController::PingDnsLookupDone(QObject* /*Sender*/, std::uint16_t Error)
{
    // The run begins once the address has its name, which every line, row and value of it then uses.
    // Cancel during that wait ends the run as a cancelled lookup.
    if (Error == 0) {
        switch (lookUpReverseName()) {
        case NameOutcome::Found:
            break;
        case NameOutcome::Cancelled:
            Error = static_cast<std::uint16_t>(platform::WinsockError::WSAEINTR);
            break;
        case NameOutcome::Closed:
            view_.runWindow().close();
            return;
        }
    }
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
    std::optional<std::int32_t> passes;
    if (view_.continuous())
        record.continuousRunStarted(currentDateTimeText(), reverseName(), Ping->LookupResult(), Ping->Size());
    else
        passes = view_.passes();
    if (passes)
        record.runStarted(currentDateTimeText(), *passes);
    const PassesEnd end = runPasses(passes, record);
    if (end == PassesEnd::Closed) {
        // Closed during the passes: the program ends as a killed one would, the record as far as it
        // was written, but without the kill.
        view_.runWindow().close();
        return;
    }
    if (outage_.length() > 0)
        record.outageEnded(outage_.firstPass(), outageLastLostAt_);
    if (!passes)
        record.continuousRunStopped(passesMade_);
    else if (end == PassesEnd::Stopped)
        record.runStopped(passesMade_, reverseName(), Ping->LookupResult(), Ping->Size());
    else
        record.runFinished(reverseName(), Ping->LookupResult(), Ping->Size());
    view_.appendClosingRow();
    view_.scrollTableDown(TableScrollPixels);
    playSoundWhenOn(StopSound);
    view_.rememberHost(view_.hostText());
}

// The lookup is the run's own, not the component's: the commands stay as for a pending lookup, the
// window answers the desktop and holds the user's input but Cancel and the close request.
RunController::NameOutcome RunController::lookUpReverseName()
{
    const QScopedValueRollback<bool> running(running_, true);
    InputHold hold(view_.runWindow(), view_.cancelCommands());
    NameLookup lookup(Ping->LookupResult());
    connect(&hold, &InputHold::closing, &lookup, &NameLookup::cancel);
    const QScopedValueRollback<NameLookup*> pending(nameLookup_, &lookup);
    const bool found = lookup.wait();
    if (hold.closeRequested()) {
        hold.discard();
        return NameOutcome::Closed;
    }
    reverseName_ = lookup.name();
    return found ? NameOutcome::Found : NameOutcome::Cancelled;
}

// The passes hold the thread, which still handles every event but the user's input while it waits
// for an echo or pauses: the desktop sees the window alive. Without a number of passes they go on
// until stopped. Stop and the close request are the input they take.
RunController::PassesEnd RunController::runPasses(std::optional<std::int32_t> passes, RecordWriter& record)
{
    const QScopedValueRollback<bool> running(running_, true);
    outage_.reset();
    emit passesStarted(view_.hostText());
    InputHold hold(view_.runWindow(), view_.stopCommands());
    platform::EventLoopWait eventLoopWait;
    const platform::Service<platform::Wait>::Override handleEventsWhileWaiting(eventLoopWait);
    const QScopedValueRollback<platform::EventLoopWait*> stoppable(passesWait_, &eventLoopWait);
    passesMade_ = 0;
    view_.setPassesRunning(true);
    const auto passesOver = qScopeGuard([this] { view_.setPassesRunning(false); });
    // 64 bits, so that the counter cannot overflow after a last pass numbered 2147483647.
    for (std::int64_t pass = 1; !passes || pass <= *passes; ++pass) {
        if (runPass(pass, record))
            passesMade_ = pass;
        if (hold.closeRequested()) {
            hold.discard();
            return PassesEnd::Closed;
        }
        if (eventLoopWait.stopped())
            break;
    }
    return eventLoopWait.stopped() ? PassesEnd::Stopped : PassesEnd::Done;
}

bool RunController::stopped() const
{
    return passesWait_ && passesWait_->stopped();
}

// False for a pass whose echo wait was stopped: it has no row and no value.
bool RunController::runPass(std::int64_t pass, RecordWriter& record)
{
    platform::Clock& clock = platform::Service<platform::Clock>::current();
    const QDateTime sentAt = clock.now();
    const bool answered = Ping->Ping() != 0;
    if (stopped())
        return false;
    const QDateTime endedAt = clock.now();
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
    report.sentAtMs = sentAt.toMSecsSinceEpoch();
    if (!answered) {
        report.lost = true;
        report.statusText = Ping->StatusText();
    }
    view_.reportPass(report);
    if (answered)
        record.passAnswered(pass, reply.RoundTripTime);
    else
        record.passLost(pass, reply.RoundTripTime, reply.Status);
    switch (outage_.add(!answered, pass)) {
    case Streak::Change::Started:
        record.outageStarted(pass, sentAt);
        break;
    case Streak::Change::Ended:
        record.outageEnded(outage_.firstPass(), endedAt);
        break;
    case Streak::Change::None:
        break;
    }
    if (!answered)
        outageLastLostAt_ = endedAt;
    return true;
}

void RunController::PingEchoRequest(QObject* /*Sender*/, QObject* /*Icmp*/)
{
    view_.appendMemoLine(SentLine(Ping->Size(), reverseName(), Ping->DestAddrText()));
}

void RunController::PingEchoReply(QObject* /*Sender*/, QObject* /*Icmp*/, std::int32_t Status)
{
    if (stopped())
        return; // the echo was given up, not answered nor lost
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
