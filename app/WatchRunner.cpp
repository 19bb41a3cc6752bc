/*
 * Runs the watch of many hosts. WatchTableModel holds one WatchTarget per row, and hosts_ holds
 * the runner's own Host for the same row; the two must stay aligned. A row goes from lookUp
 * through an asynchronous name lookup, whose answer comes back as a window-message event, to
 * addressFound, then to schedule with the ProbeScheduler. Sent probes are matched to their answers
 * from the ProbeEngine, and take feeds each result to the target, its record file and the notices.
 * Three maps turn lookup handles, scheduler ids and probe ids back into rows. Changes to the list,
 * pace, alerts, pause or running state are written to watch.dat.
 */
#include "app/WatchRunner.h"

#include "engine/Icmp.h"
#include "engine/ProbeEngine.h"
#include "platform/Clock.h"
#include "platform/DateTimeText.h"
#include "platform/Exception.h"
#include "platform/Notifications.h"
#include "platform/Service.h"
#include "platform/WinSock.h"
#include "records/RecordWriter.h"
#include "settings/AlertSettings.h"
#include "settings/FamilySetting.h"
#include "widgets/ErrorBoundary.h"

#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstring>
#include <limits>

namespace {

// Four repaints a second at most, whatever the number of hosts.
constexpr int FlushIntervalMs = 250;
// A name is looked up again after this long, so that a change of its address is seen; a name that
// could not be found is tried again sooner.
constexpr std::int64_t RelookupMs = 5 * 60 * 1000;
// A failed lookup is retried after 30 s rather than 5 min. relookDue checks only every
// RelookCheckMs, so a lookup can start up to 10 s after its due time.
constexpr std::int64_t FailedRelookupMs = 30 * 1000;
constexpr int RelookCheckMs = 10 * 1000;
constexpr int LookupBufferLength = 1025;
constexpr std::int32_t ProbeSize = 56;

// Names the three usual resolver failures; any other shows its number.
QString lookupErrorText(platform::WinsockError error)
{
    switch (error) {
    case platform::WinsockError::WSAHOST_NOT_FOUND:
        return QStringLiteral("Nom introuvable");
    case platform::WinsockError::WSATRY_AGAIN:
        return QStringLiteral("Serveur de noms sans réponse");
    case platform::WinsockError::WSANO_DATA:
        return QStringLiteral("Aucune adresse de la famille choisie");
    default:
        return QStringLiteral("Recherche du nom impossible (erreur %1)").arg(platform::errorNumber(error));
    }
}

// A ProbeSize buffer of spaces, with PayloadSentence (without its terminating null) written at its
// start.
QByteArray probeData()
{
    QByteArray data(ProbeSize, ' ');
    data.replace(0, sizeof PayloadSentence - 1, QByteArray(PayloadSentence, sizeof PayloadSentence - 1));
    return data;
}

// Wall-clock time, used for what the user reads (outage times, address notes, record times);
// monotonicMs serves the timing.
QDateTime clockNow()
{
    return QDateTime::currentDateTime();
}

} // namespace

// What the runner keeps of one host beside its row: how its probes go, its record and its outages.
struct WatchRunner::Host {
    // Empty until a lookup, or a literal, gives an address; stays as it was while later lookups
    // fail.
    std::optional<platform::HostAddress> address;
    // 0 means no lookup under way; only one runs at a time per host.
    std::uintptr_t lookup = 0;      // the lookup under way
    std::int64_t lookupDueMs = 0;   // when the name is looked up again
    // The scheduler's id for this host; 0 when it is not being probed.
    TargetId scheduled = 0;
    // Null until the first probe after start or an address change, and again after closeRecord or
    // a write failure.
    std::unique_ptr<RecordWriter> record;
    std::int64_t probes = 0;        // taken since the record began
    std::vector<Outage> outages;
    // Whether the last probe was lost, so that a run of losses makes one outage.
    bool inOutage = false;
    QStringList addressNotes;
};

WatchRunner::WatchRunner(const ProgramPaths& paths, QObject* parent)
    : QObject(parent),
      paths_(paths),
      model_(new WatchTableModel(&WatchRunner::monotonicMs, this)),
      engine_(new ProbeEngine(this)),
      scheduler_(new ProbeScheduler(*engine_, this)),
      flushTimer_(new QTimer(this)),
      noticeTimer_(new QTimer(this)),
      relookTimer_(new QTimer(this))
{
    // The scheduler's third argument is not used here.
    connect(scheduler_, &ProbeScheduler::probeSent, this,
            [this](TargetId target, const ProbeSent& probe, std::int64_t) { sent(target, probe); });
    connect(engine_, &ProbeEngine::finished, this, &WatchRunner::finished);
    flushTimer_->setInterval(FlushIntervalMs);
    // Rows changed by probes are only marked; the model sends them to the view at most four times
    // a second, and the title state is worked out at the same pace.
    connect(flushTimer_, &QTimer::timeout, this, [this] {
        model_->flushChanges();
        updateWorstState();
        emit flushed();
    });
    // Single-shot, set each time for the next notice that falls due.
    noticeTimer_->setSingleShot(true);
    connect(noticeTimer_, &QTimer::timeout, this, &WatchRunner::notify);
    relookTimer_->setInterval(RelookCheckMs);
    connect(relookTimer_, &QTimer::timeout, this, &WatchRunner::relookDue);
}

WatchRunner::~WatchRunner()
{
    // Each lookup under way is cancelled. Each record is closed, ending any open outage.
    for (int row = 0; row < int(hosts_.size()); ++row) {
        if (hosts_[row]->lookup != 0)
            platform::winsock().WSACancelAsyncRequest(hosts_[row]->lookup);
        closeRecord(row);
    }
}

QString WatchRunner::watchFile() const
{
    return paths_.ProgramFolder + QStringLiteral("watch.dat");
}

std::int64_t WatchRunner::monotonicMs()
{
    using namespace std::chrono;
    // The steady clock does not move when the wall clock is set, so intervals and due times stay
    // right.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool WatchRunner::load()
{
    WatchListFile list;
    // A read failure is thrown with the system's text for the error number. The hosts are appended
    // but not started; the caller gets the saved running flag.
    if (const int error = readWatchFile(watchFile(), list); error != 0)
        throw Exception(QStringLiteral("Impossible de lire %1 : %2").arg(watchFile(), QString::fromLocal8Bit(std::strerror(error))));
    append(list.hosts);
    return list.running;
}

void WatchRunner::start()
{
    // Calling start again does nothing. Probing begins per row only once its address is known, in
    // addressFound.
    if (running_)
        return;
    running_ = true;
    for (int row = 0; row < int(hosts_.size()); ++row)
        lookUp(row);
    flushTimer_->start();
    relookTimer_->start();
    save();
}

void WatchRunner::stop()
{
    if (!running_)
        return;
    // Addresses are kept. A later start looks each name up again, and addressFound then schedules
    // rows whose address is unchanged, as they are no longer scheduled.
    running_ = false;
    for (int row = 0; row < int(hosts_.size()); ++row) {
        unschedule(row);
        closeRecord(row);
    }
    flushTimer_->stop();
    relookTimer_->stop();
    updateWorstState();
    save();
}

WatchImport WatchRunner::add(const QString& text)
{
    std::vector<WatchEntry> watched;
    watched.reserve(hosts_.size());
    for (int row = 0; row < model_->rowCount(); ++row)
        watched.push_back(model_->target(row).entry());
    // The current entries are passed so the import can weigh the text against what is already
    // watched.
    WatchImport import = importWatchList(text, watched);
    if (import.added.empty())
        return import;
    std::vector<WatchedHost> hosts;
    hosts.reserve(import.added.size());
    for (const WatchEntry& entry : import.added)
        hosts.push_back({entry, {}});
    const int first = int(hosts_.size());
    append(hosts);
    // New rows are only looked up when the watch runs; otherwise the next start does it.
    if (running_) {
        for (int row = first; row < int(hosts_.size()); ++row)
            lookUp(row);
    }
    save();
    return import;
}

void WatchRunner::append(const std::vector<WatchedHost>& hosts)
{
    // The Preferences are read once for the whole batch. Each WatchTarget pushed gets its own
    // Host, which keeps the model and hosts_ in step.
    const AlertSettings preferences = readAlertSettings();
    const std::int64_t nowMs = monotonicMs();
    std::vector<std::unique_ptr<WatchTarget>> targets;
    targets.reserve(hosts.size());
    for (const WatchedHost& host : hosts) {
        targets.push_back(std::make_unique<WatchTarget>(host.entry, host.settings, preferences, nowMs));
        hosts_.push_back(std::make_unique<Host>());
    }
    model_->append(std::move(targets));
}

void WatchRunner::pause(int row)
{
    model_->target(row).pause(monotonicMs());
    // Answers to probes already in flight are dropped by finished, since the scheduler id no
    // longer maps to a row.
    unschedule(row);
    model_->markChanged(row);
    save();
}

void WatchRunner::resume(int row)
{
    model_->target(row).resume(monotonicMs());
    // schedule does nothing when the watch is stopped or the address is still unknown.
    schedule(row);
    model_->markChanged(row);
    save();
}

void WatchRunner::remove(int row)
{
    // Scheduler, record and lookup are released while row still indexes this host. reindex then
    // rebuilds the maps, as every later row has moved down by one.
    unschedule(row);
    closeRecord(row);
    if (hosts_[row]->lookup != 0) {
        platform::winsock().WSACancelAsyncRequest(hosts_[row]->lookup);
        rowOfLookup_.erase(hosts_[row]->lookup);
    }
    model_->remove(row);
    hosts_.erase(hosts_.begin() + row);
    reindex();
    save();
}

void WatchRunner::setPace(int row, int intervalMs, int timeoutMs)
{
    model_->target(row).setPace(intervalMs, timeoutMs);
    // Only a host being probed is rescheduled; a paused or unresolved host picks up the new pace
    // at its next schedule.
    if (hosts_[row]->scheduled != 0) {
        unschedule(row);
        schedule(row);
    }
    save();
}

void WatchRunner::setAlerts(int row, const std::optional<AlertSettings>& own)
{
    model_->target(row).setAlerts(own, readAlertSettings(), monotonicMs());
    model_->markChanged(row);
    save();
}

void WatchRunner::applyPreferences()
{
    const AlertSettings preferences = readAlertSettings();
    const std::int64_t nowMs = monotonicMs();
    // Every row is marked changed, so the next flush repaints them with the new rules.
    for (int row = 0; row < model_->rowCount(); ++row) {
        model_->target(row).setPreferences(preferences, nowMs);
        model_->markChanged(row);
    }
}

const std::vector<Outage>& WatchRunner::outages(int row) const
{
    return hosts_[row]->outages;
}

const QStringList& WatchRunner::addressNotes(int row) const
{
    return hosts_[row]->addressNotes;
}

std::vector<HostOutages> WatchRunner::allOutages() const
{
    std::vector<HostOutages> all;
    for (int row = 0; row < int(hosts_.size()); ++row) {
        // Hosts without any outage are left out.
        if (!hosts_[row]->outages.empty())
            all.push_back({model_->target(row).entry().host, hosts_[row]->outages});
    }
    return all;
}

void WatchRunner::save()
{
    WatchListFile list;
    list.running = running_;
    list.hosts.reserve(hosts_.size());
    for (int row = 0; row < model_->rowCount(); ++row)
        list.hosts.push_back({model_->target(row).entry(), model_->target(row).settings()});
    // A write failure is thrown with the system's text for the error number.
    if (const int error = writeWatchFile(watchFile(), list); error != 0)
        throw Exception(QStringLiteral("Impossible d'écrire dans %1 : %2")
                            .arg(watchFile(), QString::fromLocal8Bit(std::strerror(error))));
}

// Names are looked up by the resolver's own thread; the answer comes back through the event loop.
void WatchRunner::lookUp(int row)
{
    Host& host = *hosts_[row];
    WatchTarget& target = model_->target(row);
    // A host written as an address needs no lookup. Its due time is set to the largest value so
    // relookDue never picks it.
    if (const std::optional<platform::HostAddress> literal = platform::literalAddress(target.entry().host)) {
        host.lookupDueMs = std::numeric_limits<std::int64_t>::max();
        addressFound(row, *literal);
        return;
    }
    if (host.lookup != 0)
        return;
    host.lookup = platform::winsock().WSAAsyncGetHostByName(this, platform::LOOKUP_DONE_MESSAGE, target.entry().host,
                                                            ReadFamilySetting(), LookupBufferLength);
    // 0 means the request could not be started: it is tried again after FailedRelookupMs. The
    // error only replaces the shown address when none is known yet.
    if (host.lookup == 0) {
        host.lookupDueMs = monotonicMs() + FailedRelookupMs;
        if (!host.address)
            target.setAddress(lookupErrorText(platform::winsock().WSAGetLastError()));
    } else {
        // Lets lookupDone find the row from the handle its answer carries.
        rowOfLookup_[host.lookup] = row;
        if (!host.address)
            target.setAddress(QStringLiteral("Recherche du nom..."));
    }
    model_->markChanged(row);
}

bool WatchRunner::event(QEvent* event)
{
    if (event->type() != platform::WindowMessageEvent::eventType())
        return QObject::event(event);
    const auto& message = static_cast<const platform::WindowMessageEvent&>(*event);
    // Every window-message event is taken as handled here, whatever its message; other events go
    // to QObject.
    if (message.message == platform::LOOKUP_DONE_MESSAGE)
        lookupDone(message.wParam, message.lParam, message.addresses);
    return true;
}

void WatchRunner::lookupDone(std::uintptr_t task, std::uint32_t lParam, const QList<platform::HostAddress>& addresses)
{
    const auto found = rowOfLookup_.find(task);
    // A handle no longer mapped, from a removed row, is ignored.
    if (found == rowOfLookup_.end())
        return;
    const int row = found->second;
    rowOfLookup_.erase(found);
    Host& host = *hosts_[row];
    host.lookup = 0;
    // The resolver's error sits in the high 16 bits of lParam, as Winsock packs it for
    // asynchronous answers.
    const auto error = static_cast<platform::WinsockError>(lParam >> 16);
    if (error != platform::WinsockError::None || addresses.isEmpty()) {
        host.lookupDueMs = monotonicMs() + FailedRelookupMs;
        // A name that was found once keeps its address while the resolver cannot answer.
        if (!host.address) {
            model_->target(row).setAddress(lookupErrorText(error));
            model_->markChanged(row);
        }
        return;
    }
    host.lookupDueMs = monotonicMs() + RelookupMs;
    // Only the first address found is probed.
    addressFound(row, addresses.first());
}

void WatchRunner::addressFound(int row, const platform::HostAddress& address)
{
    Host& host = *hosts_[row];
    // A relookup giving the same address changes nothing while the host is being probed; after a
    // stop, the same address is scheduled again.
    if (host.address == address && host.scheduled != 0)
        return;
    if (host.address && *host.address != address) {
        // The note reads time, new address, then old.
        host.addressNotes << QStringLiteral("%1 adresse %2 au lieu de %3")
                                 .arg(clockNow().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")),
                                      platform::literalText(address), platform::literalText(*host.address));
        // The record names one address: a new one begins with the new address.
        closeRecord(row);
    }
    host.address = address;
    model_->target(row).setAddress(platform::literalText(address));
    model_->markChanged(row);
    // Removing and adding again makes the scheduler probe the new address.
    unschedule(row);
    schedule(row);
}

void WatchRunner::schedule(int row)
{
    Host& host = *hosts_[row];
    const WatchTarget& target = model_->target(row);
    // Nothing is scheduled while stopped, unresolved, paused or already scheduled; this makes the
    // call safe to repeat.
    if (!running_ || !host.address || host.scheduled != 0 || target.settings().paused)
        return;
    ProbeRequest request;
    request.target = *host.address;
    request.data = probeData();
    request.timeoutMs = target.settings().timeoutMs;
    host.scheduled = scheduler_->addTarget(request, target.settings().intervalMs);
    rowOfTarget_[host.scheduled] = row;
}

void WatchRunner::unschedule(int row)
{
    Host& host = *hosts_[row];
    if (host.scheduled == 0)
        return;
    scheduler_->removeTarget(host.scheduled);
    rowOfTarget_.erase(host.scheduled);
    host.scheduled = 0;
}

void WatchRunner::reindex()
{
    // targetOfProbe_ maps to scheduler ids, not rows, so it needs no rebuild.
    rowOfTarget_.clear();
    rowOfLookup_.clear();
    for (int row = 0; row < int(hosts_.size()); ++row) {
        if (hosts_[row]->scheduled != 0)
            rowOfTarget_[hosts_[row]->scheduled] = row;
        if (hosts_[row]->lookup != 0)
            rowOfLookup_[hosts_[row]->lookup] = row;
    }
}

void WatchRunner::sent(TargetId target, const ProbeSent& probe)
{
    // A probe that went out is remembered by id until finished brings its answer.
    if (probe) {
        targetOfProbe_[probe.probe] = target;
        return;
    }
    // A probe that could not go is a lost one.
    const auto found = rowOfTarget_.find(target);
    if (found != rowOfTarget_.end())
        take(found->second, true, 0, clockNow().toMSecsSinceEpoch(), std::uint32_t(probe.status));
}

void WatchRunner::finished(const ProbeResult& result)
{
    const auto probe = targetOfProbe_.find(result.probe);
    if (probe == targetOfProbe_.end())
        return;
    const TargetId target = probe->second;
    // Each probe id is dropped when answered, so the map holds only probes in flight.
    targetOfProbe_.erase(probe);
    const auto found = rowOfTarget_.find(target);
    if (found == rowOfTarget_.end())
        return; // paused or removed while it was in flight
    const bool lost = result.outcome != ProbeOutcome::Answered;
    // A negative time is clamped to 0. The send time is turned into milliseconds, the same unit
    // the failed-send path passes.
    take(found->second, lost, lost ? 0 : std::uint32_t(std::max<std::int64_t>(result.rttUs, 0)),
         result.sentAtNs / 1'000'000, std::uint32_t(result.status));
}

void WatchRunner::take(int row, bool lost, std::uint32_t rttUs, std::int64_t sentAtMs, std::uint32_t status)
{
    WatchTarget& target = model_->target(row);
    const WatchState before = target.state();
    const std::int64_t nowMs = monotonicMs();
    const WatchTarget::ProbeEffect effect = target.addProbe(lost, rttUs, sentAtMs, nowMs);
    model_->markChanged(row);
    record(row, lost, rttUs, status, QDateTime::fromMSecsSinceEpoch(sentAtMs));
    // A notice is queued only when the state changes. An idle timer is started for the earliest
    // due notice, clamped to 0 if already due; a running one is left, as notify sets the next.
    if (effect.stateChanged) {
        notices_.add({target.entry().host, before, target.state(), nowMs});
        if (!noticeTimer_->isActive())
            noticeTimer_->start(int(std::max<std::int64_t>(*notices_.dueAtMs() - nowMs, 0)));
    }
    emit probeTaken(row);
}

void WatchRunner::record(int row, bool lost, std::uint32_t rttUs, std::uint32_t status, const QDateTime& sentAt)
{
    Host& host = *hosts_[row];
    // The record opens at the first probe after start or address change. Once a write error has
    // been shown, no host opens a new one.
    if (!host.record && !recordErrorShown_) {
        host.record = std::make_unique<RecordWriter>(paths_.LogsFolder, platform::Service<platform::Clock>::current().now());
        host.probes = 0;
        guardRecord(row, [&](RecordWriter& writer) {
            writer.continuousRunStarted(platform::DateTimeText(platform::Service<platform::Clock>::current().now()),
                                        QString(), platform::literalText(*host.address), ProbeSize);
        });
    }
    // Probes are numbered from 1 within the record. Outages use these numbers and are kept even
    // with no record open.
    const std::int64_t probe = ++host.probes;
    if (lost && !host.inOutage) {
        host.inOutage = true;
        // A first loss opens an outage whose first and last pass are both this probe; later losses
        // only move lastPass.
        host.outages.push_back({std::int32_t(probe), std::int32_t(probe), sentAt, std::nullopt});
        guardRecord(row, [&](RecordWriter& writer) { writer.outageStarted(probe, sentAt); });
    } else if (lost) {
        host.outages.back().lastPass = std::int32_t(probe);
    } else if (host.inOutage) {
        host.inOutage = false;
        host.outages.back().end = clockNow();
        guardRecord(row, [&](RecordWriter& writer) { writer.outageEnded(host.outages.back().firstPass, clockNow()); });
    }
    guardRecord(row, [&](RecordWriter& writer) {
        if (lost)
            writer.passLost(probe, 0, status);
        else
            writer.passAnswered(probe, rttUs / 1000, rttUs);
    });
}

void WatchRunner::closeRecord(int row)
{
    Host& host = *hosts_[row];
    if (host.inOutage) {
        host.inOutage = false;
        host.outages.back().end = clockNow();
        guardRecord(row, [&](RecordWriter& writer) { writer.outageEnded(host.outages.back().firstPass, clockNow()); });
    }
    guardRecord(row, [&](RecordWriter& writer) { writer.continuousRunStopped(host.probes); });
    // Dropping the writer makes the next probe open a fresh record, numbered from 1 again.
    host.record.reset();
}

// A record that cannot be written is given up, said once, and the watch goes on: one error box for
// a folder that refuses 500 records, not 500 a second.
void WatchRunner::guardRecord(int row, const std::function<void(RecordWriter&)>& write)
{
    Host& host = *hosts_[row];
    if (!host.record)
        return;
    // Only this host's record is dropped; other hosts keep theirs.
    try {
        write(*host.record);
    } catch (const std::exception&) {
        host.record.reset();
        if (!recordErrorShown_) {
            recordErrorShown_ = true;
            // The lambda rethrows the exception still being handled, so runGuarded reports this
            // one failure; later failures drop their record silently.
            runGuarded([] { throw; });
        }
    }
}

void WatchRunner::notify()
{
    const std::int64_t nowMs = monotonicMs();
    // due is given the watched and down counts along with the time.
    for (const WatchNotice& notice : notices_.due(nowMs, model_->watchedCount(), model_->downCount())) {
        platform::DesktopNotification notification;
        notification.summary = notice.text;
        notification.critical = notice.kind == WatchNotice::Kind::Down || notice.kind == WatchNotice::Kind::NetworkDown;
        platform::Service<platform::Notifications>::current().notify(
            notification, 0, [](std::uint32_t) {}, [self = QPointer<WatchRunner>(this), notification] {
                if (self)
                    emit self->noticeUnanswered(notification.summary, notification.critical);
            });
    }
    // Sets the timer for any notice still waiting.
    if (const std::optional<std::int64_t> due = notices_.dueAtMs())
        noticeTimer_->start(int(std::max<std::int64_t>(*due - nowMs, 0)));
}

void WatchRunner::relookDue()
{
    const std::int64_t nowMs = monotonicMs();
    for (int row = 0; row < int(hosts_.size()); ++row) {
        // Paused rows are looked up too, so their address stays current.
        if (hosts_[row]->lookupDueMs <= nowMs && hosts_[row]->lookup == 0)
            lookUp(row);
    }
}

QString WatchRunner::worstStateText() const
{
    // Used as the window title, with the count and the singular or plural words.
    switch (worstState_) {
    case LinkState::Normal:
        break;
    case LinkState::Degraded:
        return QStringLiteral("Echomir - Surveillance : %1 %2")
            .arg(worstCount_)
            .arg(worstCount_ > 1 ? QStringLiteral("hôtes dégradés") : QStringLiteral("hôte dégradé"));
    case LinkState::Down:
        return QStringLiteral("Echomir - Surveillance : %1 %2")
            .arg(worstCount_)
            .arg(worstCount_ > 1 ? QStringLiteral("hôtes coupés") : QStringLiteral("hôte coupé"));
    }
    return QStringLiteral("Echomir");
}

// A watch that is not running has nothing to say.
void WatchRunner::updateWorstState()
{
    int down = 0;
    int degraded = 0;
    // running_ in the loop's condition means a stopped watch counts nothing and reports Normal.
    for (int row = 0; running_ && row < model_->rowCount(); ++row) {
        down += model_->target(row).state() == WatchState::Down ? 1 : 0;
        degraded += model_->target(row).state() == WatchState::Degraded ? 1 : 0;
    }
    const LinkState state = down > 0 ? LinkState::Down : degraded > 0 ? LinkState::Degraded : LinkState::Normal;
    const int count = down > 0 ? down : degraded;
    // Emits only when the state or its count changes, not at every flush.
    if (state == worstState_ && count == worstCount_)
        return;
    worstState_ = state;
    worstCount_ = count;
    emit worstStateChanged();
}
