#pragma once

#include "monitor/RouteTracer.h"
#include "monitor/TraceRecord.h"
#include "monitor/WatchedTarget.h"

#include <QMainWindow>
#include <QSet>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>

namespace Ui {
class TFormRoute;
}
class HopModel;

// The window "Itinéraire": traces the path to a host until stopped, one row per hop with its figures,
// its direct pings and the verdict on its loss, the selected hop's live chart and the route changes.
// Each trace is kept in the records folder when it stops; a kept trace can be opened again.
class TFormRoute : public QMainWindow {
    Q_OBJECT
public:
    // host: what the user typed; recordsFolder: where the traces are kept.
    TFormRoute(const QString& host, const QString& recordsFolder, QWidget* parent = nullptr);
    ~TFormRoute() override;
    // A window of its own that starts tracing at once and goes when closed; raises what the start raises.
    static TFormRoute* traceTo(const QString& host, const QString& recordsFolder);

    // The commands
    void bDemarrerClick();
    void bArreterClick();
    void mOuvrirItineraireClick();
    void mExporterSautsCsvClick();
    void mExporterChangementsCsvClick();
    void mExporterJsonClick();

    // Shows the trace kept in the file at path; raises the file's error.
    void openTrace(const QString& path);
    // The trace as it stands, as it is kept.
    TraceRecord trace() const;
    const RouteTracer& tracer() const { return *tracer_; }
    // The file the latest trace was kept in; empty before.
    const QString& savedFile() const { return savedFile_; }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void startTrace(const platform::HostAddress& destination);
    void showRows(std::vector<HopRow> rows, const std::vector<RouteChange>& changes);
    void showVerdicts();
    void showRouteChanges(const std::vector<RouteChange>& changes);
    void lookUpNames(const std::vector<HopRow>& rows);
    void hopProbed(int ttl, const HopProbe& probe, std::int64_t sentAtMs);
    void hopSelected();
    void probingRefused();
    void setRunning(bool running);
    void keepTrace();

    Ui::TFormRoute* ui;
    QString host_;
    QString recordsFolder_;
    RouteTracer* tracer_;
    HopModel* hops_;
    std::map<int, std::unique_ptr<WatchedTarget>> hopTargets_; // by TTL: what the chart shows of a hop
    int chartTtl_ = 0;
    WatchedTarget noHop_; // what the chart shows while no hop is selected
    QSet<QString> namesAsked_;
    std::uintptr_t lookupHandle_ = 0;
    TraceRecord opened_; // a trace opened from its file, shown while no trace runs
    bool showingOpened_ = false;
    QString savedFile_;
};
