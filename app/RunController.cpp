/*
 * A run is driven as a chain of event-driven steps on one ping component. The component's forward
 * lookup is followed by a reverse name lookup; then each pass has a send, the echo callback and a
 * pause timer, after which the pass is reported to the view and the record and the next pass
 * starts. state_ says where the current pass stands, so that Stop, close requests and late
 * callbacks act only at the matching point. Each step goes through step(), which stops the run on
 * any exception and rethrows it inside runGuarded. The record writer lives only while the passes
 * run; endPasses takes it over to write the final entries.
 */
#include "app/RunController.h"

#include "app/NameLookup.h"
#include "app/PassLines.h"
#include "app/RunRoutines.h"
#include "engine/Ping.h"
#include "platform/Clock.h"
#include "platform/DateTimeText.h"
#include "platform/Service.h"
#include "platform/WinSock.h"
#include "records/RecordWriter.h"
#include "settings/FamilySetting.h"
#include "settings/UnitReg.h"
#include "widgets/ErrorBoundary.h"

#include <QGuiApplication>
#include <QScopedValueRollback>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace {

// The wait after each echo's outcome before the pass is reported and the next one starts.
constexpr std::int32_t PauseAfterPassMs = 200;
constexpr int TableScrollPixels = 5000;

QString currentDateTimeText()
{
    return platform::DateTimeText(platform::Service<platform::Clock>::current().now());
}

} // namespace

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

RunController::RunController(const ProgramPaths& paths, RunView& view, QObject* parent)
    : QObject(parent), paths_(paths), view_(view), pause_(new QTimer(this))
{
    setObjectName(QStringLiteral("Run"));
    // The end of the pause is a step of its own, so an error in reporting the pass or in starting
    // the next one ends the run.
    connect(pause_, &QTimer::timeout, this, [this] { step([this] { pauseEnded(); }); });
    // The session's end (logout, shutdown) asks as a close request does: the run does not make the
    // session wait for all its passes.
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this] { holdCloseRequest(); });
    // When construction throws, Ping stays null and canRun is false; PingButtonClick then does
    // nothing.
    runGuarded([this] {
        try {
            Ping = new TPing(this);
        } catch (const TICMPAccessDenied& denied) {
            // Access denied is turned into an Exception that carries the explanation of the group
            // setting.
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
        // From the event loop: the echo's outcome is a step of the run.
        Ping->OnEchoReply = [this](QObject* Sender, QObject* Icmp, std::int32_t Status) {
            step([&] {
                PingEchoReply(Sender, Icmp, Status);
                // A nonzero status counts as answered, as PingEchoReply's choice of memo line
                // does.
                echoEnded(Status != 0);
            });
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

// The exception is rethrown after the stop, so that runGuarded still deals with it.
void RunController::step(const std::function<void()>& work)
{
    runGuarded([&] {
        try {
            work();
        } catch (...) {
            // What the run did so far stays; nothing more of it happens.
            stopRun();
            throw;
        }
    });
}

void RunController::stopRun()
{
    // Without a run this does nothing, so it is harmless after endPasses or a failed lookup.
    if (!running_)
        return;
    pause_->stop();
    if (Ping)
        Ping->AbandonPing();
    state_ = PassState::None;
    // The record is dropped without the stop or finish entries that endPasses writes.
    nameLookup_.reset();
    record_.reset();
    running_ = false;
    view_.setPassesRunning(false);
    view_.setRunActive(false);
    emit runEnded();
}

void RunController::PingButtonClick()
{
    const QString host = view_.hostText();
    // Enter in the host box reaches here also when there is no echo requester. No run starts while
    // another one goes on.
    if (host.isEmpty() || !Ping || running_)
        return;
    // The address family setting is read anew for each run.
    Ping->setFamily(ReadFamilySetting());
    view_.setLookupPending(true);
    Ping->DnsLookup(host);
}

void RunController::CancelButtonClick()
{
    // While the reverse name is awaited, that lookup is cancelled; before then, it is the
    // component's forward lookup.
    if (nameLookup_)
        nameLookup_->cancel();
    else
        Ping->CancelDnsLookup();
}

void RunController::StopButtonClick()
{
    // With state None no pass is under way, so there is nothing to stop.
    if (!running_ || state_ == PassState::None)
        return;
    // Set before the step, so a Stop that arrives during the send is seen by startPass once
    // StartPing returns.
    stopRequested_ = true;
    step([this] {
        switch (state_) {
        case PassState::Sending: // inside the send: the pass ends once the send returns
        case PassState::None:
            return;
        case PassState::Echo:
            Ping->AbandonPing();
            endPasses(PassesEnd::Stopped);
            return;
        // The pause is cut short, and its pass still gets its row: pauseEnded reports it, then
        // sees the stop and ends the passes.
        case PassState::Pause:
            pause_->stop();
            pauseEnded();
            return;
        }
    });
}

bool RunController::holdCloseRequest()
{
    if (!running_)
        return false;
    closeRequested_ = true;
    if (nameLookup_) {
        // While the cancel runs, the flag is true. If the cancel reaches closeWindow, the window's
        // close is queued instead of re-entering the close request.
        const QScopedValueRollback<bool> inside(insideCloseRequest_, true);
        nameLookup_->cancel();
    }
    return true;
}

void RunController::PingDnsLookupDone(QObject* /*Sender*/, std::uint16_t Error)
{
    // A failed lookup goes straight to the unknown-host lines; running_ is never set, so no run is
    // under way.
    if (Error != 0) {
        beginRun(Error);
        return;
    }
    // The run begins once the address has its name, which every line, row and value of it then uses.
    // Cancel during that wait ends the run as a cancelled lookup.
    running_ = true;
    closeRequested_ = false;
    stopRequested_ = false;
    view_.setRunActive(true);
    nameLookup_ = std::make_unique<NameLookup>(Ping->LookupResult());
    connect(nameLookup_.get(), &NameLookup::finished, this,
            [this](bool found) { step([this, found] { reverseNameDone(found); }); });
    nameLookup_->start();
}

void RunController::reverseNameDone(bool found)
{
    // The name is taken before the lookup object is let go.
    reverseName_ = nameLookup_->name();
    // Deleted once its signal has returned.
    nameLookup_.release()->deleteLater();
    if (closeRequested_) {
        closeWindow();
        return;
    }
    if (!found) {
        // The run's state is undone and runEnded emitted first; beginRun then writes the lookup
        // lines with an interrupted-call error as the cause.
        running_ = false;
        view_.setRunActive(false);
        emit runEnded();
        beginRun(static_cast<std::uint16_t>(platform::WinsockError::WSAEINTR));
        return;
    }
    beginRun(0);
}

void RunController::beginRun(std::uint16_t error)
{
    playSoundWhenOn(StartSound);
    view_.appendMemoLine(QStringLiteral(" Requête le: ") + currentDateTimeText());
    view_.appendMemoLine(QStringLiteral(" Resolution host '") + view_.hostText() + QLatin1Char('\''));
    view_.setLookupPending(false);
    // On an error only the memo lines are written; no record is opened and no pass is sent.
    if (error != 0) {
        view_.appendMemoLine(QStringLiteral(" Host inconnu '") + view_.hostText() + QLatin1Char('\''));
        view_.appendMemoLine(QString());
        return;
    }
    view_.appendMemoLine(QStringLiteral(" Host '") + view_.hostText() + QStringLiteral("' est ") + reverseName());
    Ping->setAddress(Ping->LookupResult());
    record_ = std::make_unique<RecordWriter>(paths_.LogsFolder, platform::Service<platform::Clock>::current().now());
    // A continuous run leaves this empty, which later means passing until stopped.
    passes_.reset();
    if (view_.continuous())
        record_->continuousRunStarted(currentDateTimeText(), reverseName(), Ping->LookupResult(), Ping->Size());
    else
        passes_ = view_.passes();
    if (passes_)
        record_->runStarted(currentDateTimeText(), *passes_);
    outage_.reset();
    passesMade_ = 0;
    pass_ = 0;
    emit passesStarted(view_.hostText());
    view_.setPassesRunning(true);
    // A count below 1 ends at once as Done, with no pass sent. With 0, for example, the record
    // gets runStarted and then runFinished.
    if (passes_ && *passes_ < 1)
        endPasses(PassesEnd::Done);
    else
        startPass();
}

void RunController::startPass()
{
    ++pass_;
    sentAt_ = platform::Service<platform::Clock>::current().now();
    // Sending covers the time inside StartPing, during which a Stop can arrive.
    state_ = PassState::Sending;
    const bool sent = Ping->StartPing();
    state_ = PassState::Echo;
    // A Stop seen during the send gives up this pass, which then has no row.
    if (stopRequested_) {
        Ping->AbandonPing();
        endPasses(PassesEnd::Stopped);
        return;
    }
    if (!sent) {
        // A pass that cannot go is a failed one, as a lost echo is, with the status that says why.
        PingEchoReply(Ping, nullptr, 0);
        echoEnded(false);
    }
}

void RunController::echoEnded(bool answered)
{
    // An outcome outside the Echo state is ignored, as after a Stop that gave up the echo.
    if (state_ != PassState::Echo)
        return;
    answered_ = answered;
    endedAt_ = platform::Service<platform::Clock>::current().now();
    state_ = PassState::Pause;
    platform::Service<platform::Clock>::current().startPause(*pause_, PauseAfterPassMs);
}

void RunController::pauseEnded()
{
    if (state_ != PassState::Pause)
        return;
    state_ = PassState::None;
    // The pass is reported before it is counted, so passesMade_ counts only passes that have a
    // row.
    reportPass();
    passesMade_ = pass_;
    // A close request comes before a stop or the end of the count.
    if (closeRequested_) {
        closeWindow();
        return;
    }
    // With passes_ at 3, the pause after pass 3 ends the run as Done.
    if (stopRequested_)
        endPasses(PassesEnd::Stopped);
    else if (passes_ && pass_ >= *passes_)
        endPasses(PassesEnd::Done);
    else
        startPass();
}

void RunController::reportPass()
{
    const TIcmpEchoReply reply = Ping->Reply();
    PassReport report;
    report.pass = pass_;
    report.roundTripTimeMs = reply.RoundTripTime;
    report.roundTripTimeUs = Ping->RoundTripTimeUs();
    report.status = reply.Status;
    report.dataSize = reply.DataSize;
    report.size = Ping->Size();
    report.name = reverseName();
    report.address = Ping->LookupResult();
    report.destAddrText = Ping->DestAddrText();
    report.sentAtMs = sentAt_.toMSecsSinceEpoch();
    if (!answered_) {
        report.lost = true;
        report.statusText = Ping->StatusText();
    }
    view_.reportPass(report);
    if (answered_)
        record_->passAnswered(pass_, reply.RoundTripTime, report.roundTripTimeUs);
    else
        record_->passLost(pass_, reply.RoundTripTime, reply.Status);
    // Following the streak's change, the record gets an outage start with this pass's send time,
    // or an outage end with the streak's first pass and this pass's end time.
    switch (outage_.add(!answered_, pass_)) {
    case Streak::Change::Started:
        record_->outageStarted(pass_, sentAt_);
        break;
    case Streak::Change::Ended:
        record_->outageEnded(outage_.firstPass(), endedAt_);
        break;
    case Streak::Change::None:
        break;
    }
    // Kept for an outage that is still open when the passes end.
    if (!answered_)
        outageLastLostAt_ = endedAt_;
}

void RunController::endPasses(PassesEnd end)
{
    state_ = PassState::None;
    running_ = false;
    view_.setPassesRunning(false);
    view_.setRunActive(false);
    // The record is moved out, so record_ is empty while runEnded's receivers run; the local
    // pointer still writes the final entries.
    const std::unique_ptr<RecordWriter> record = std::move(record_);
    emit runEnded();
    // An open outage is closed with the end time of the last lost pass.
    if (outage_.length() > 0)
        record->outageEnded(outage_.firstPass(), outageLastLostAt_);
    // No count means a continuous run; otherwise a stopped or a finished run is written, with the
    // name, address and size.
    if (!passes_)
        record->continuousRunStopped(passesMade_);
    else if (end == PassesEnd::Stopped)
        record->runStopped(passesMade_, reverseName(), Ping->LookupResult(), Ping->Size());
    else
        record->runFinished(reverseName(), Ping->LookupResult(), Ping->Size());
    view_.appendClosingRow();
    view_.scrollTableDown(TableScrollPixels);
    playSoundWhenOn(StopSound);
    // The host is remembered only for runs that reached the end of their passes.
    view_.rememberHost(view_.hostText());
}

// Closed during a run: the program ends as a killed one would, the record as far as it was written,
// but without the kill.
void RunController::closeWindow()
{
    // stopRun drops the record as far as it was written.
    stopRun();
    // From inside the window's own close request, the window closes once that has returned.
    if (insideCloseRequest_)
        QMetaObject::invokeMethod(&view_.runWindow(), &QWidget::close, Qt::QueuedConnection);
    else
        view_.runWindow().close();
}

void RunController::PingEchoRequest(QObject* /*Sender*/, QObject* /*Icmp*/)
{
    // The sent line is drawn before the echo goes, through showBeforeEcho.
    view_.appendMemoLine(SentLine(Ping->Size(), reverseName(), Ping->DestAddrText()));
    view_.showBeforeEcho();
}

void RunController::PingEchoReply(QObject* /*Sender*/, QObject* /*Icmp*/, std::int32_t Status)
{
    const TIcmpEchoReply reply = Ping->Reply();
    if (Status != 0)
        view_.appendMemoLine(ReceivedLine(reply.DataSize, Ping->DestAddrText(), reply.RoundTripTime));
    else
        view_.appendMemoLine(FailureLine(Ping->DestAddrText(), Ping->StatusText(), reply.Status));
    // A blank memo line follows each pass's outcome.
    view_.appendMemoLine(QString());
}

void RunController::playSoundWhenOn(std::int32_t kind) const
{
    // The setting is read anew for each sound.
    if (ReadRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("sound")) == QLatin1String("1"))
        PlayRunSound(paths_.ProgramFolder, kind);
}
