#pragma once

#include "app/ProgramPaths.h"
#include "engine/ProbeScheduler.h"
#include "monitor/WatchExport.h"
#include "monitor/WatchFile.h"
#include "monitor/WatchNotices.h"
#include "monitor/AlertRules.h"
#include "monitor/WatchTableModel.h"
#include "platform/HostAddress.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class ProbeEngine;
class QTimer;
class RecordWriter;

// The watch of many hosts, without widgets: the hosts' rows (the table model), their names looked up
// off this thread and again every few minutes, their probes through one engine and one scheduler,
// each result folded into its host, a record per host, their outages, the notifications of their
// changes gathered, and the list kept in watch.dat after every change. The window drives it.
class WatchRunner : public QObject {
    Q_OBJECT
public:
    // nowMs: the monotonic clock of the hosts' times; by default the steady clock.
    explicit WatchRunner(const ProgramPaths& paths, QObject* parent = nullptr);
    ~WatchRunner() override;

    WatchTableModel& model() { return *model_; }
    QString watchFile() const; // ProgramFolder + "watch.dat"

    // Reads watch.dat; true when the watch was running when the program closed. Raises the read error.
    bool load();
    // Probing, and the records, start or stop for every host that is not paused. Each is written to
    // watch.dat as the "running" word.
    void start();
    void stop();
    bool running() const { return running_; }

    // Adds the hosts of text (lines of a host list); what the import made of it. Raises the write error.
    WatchImport add(const QString& text);

    // The host of a row of the model. Each raises the write error of watch.dat.
    void pause(int row);
    void resume(int row);
    void remove(int row);
    void setPace(int row, int intervalMs, int timeoutMs);
    void setAlerts(int row, const std::optional<AlertSettings>& own);
    // The Preferences' alert rules have changed: the hosts without rules of their own take them.
    void applyPreferences();

    // The outages of a host: spans of lost probes, the latest one open while it lasts; and the changes
    // of its address, "12:04:05 adresse 192.0.2.7 au lieu de 192.0.2.6".
    const std::vector<Outage>& outages(int row) const;
    const QStringList& addressNotes(int row) const;
    std::vector<HostOutages> allOutages() const;

    // The worst state among the hosts, as the tray shows a link's state, and its words: "3 hôtes coupés".
    LinkState worstState() const { return worstState_; }
    QString worstStateText() const;

    // The time the hosts' times count from, in ms.
    static std::int64_t monotonicMs();

signals:
    // The rows have been told of their changes (a few times a second at most).
    void flushed();
    // A notice that no notification service took: for the tray icon's own message.
    void noticeUnanswered(const QString& text, bool critical);
    // The worst state among the hosts changed.
    void worstStateChanged();
    // A target took a probe: its live chart may redraw.
    void probeTaken(int row);

protected:
    bool event(QEvent* event) override;

private:
    struct Host;

    void append(const std::vector<WatchedHost>& hosts);
    void save();
    void lookUp(int row);
    void lookupDone(std::uintptr_t task, std::uint32_t lParam, const QList<platform::HostAddress>& addresses);
    void addressFound(int row, const platform::HostAddress& address);
    void schedule(int row);
    void unschedule(int row);
    void reindex();
    void sent(TargetId target, const ProbeSent& sent);
    void finished(const ProbeResult& result);
    void take(int row, bool lost, std::uint32_t rttUs, std::int64_t sentAtMs, std::uint32_t status);
    void record(int row, bool lost, std::uint32_t rttUs, std::uint32_t status, const QDateTime& sentAt);
    void closeRecord(int row);
    void guardRecord(int row, const std::function<void(RecordWriter&)>& write);
    void notify();
    void relookDue();
    void updateWorstState();

    ProgramPaths paths_;
    WatchTableModel* model_;
    std::vector<std::unique_ptr<Host>> hosts_; // one per row of the model, in its order
    ProbeEngine* engine_;
    ProbeScheduler* scheduler_;
    std::unordered_map<TargetId, int> rowOfTarget_;
    std::unordered_map<ProbeId, TargetId> targetOfProbe_;
    std::unordered_map<std::uintptr_t, int> rowOfLookup_;
    WatchNotices notices_;
    QTimer* flushTimer_;
    QTimer* noticeTimer_;
    QTimer* relookTimer_;
    LinkState worstState_ = LinkState::Normal;
    int worstCount_ = 0; // hosts in the worst state
    bool running_ = false;
    bool recordErrorShown_ = false;
};
