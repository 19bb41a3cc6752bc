/*
 * Runs the route window. bDemarrerClick starts the tracer at once for a literal address; for a
 * name, it asks Winsock for an asynchronous lookup whose answer comes back to event as a window
 * message, and event then starts the trace. The tracer's signals feed the window: each probe goes
 * to a per-TTL WatchedTarget that backs the hop chart, and each finished round redraws the hop
 * rows, the verdicts and the route changes through showRows. Stopping cancels a pending lookup,
 * stops the tracer and, when a trace was running, saves it to the records folder. A trace read
 * from a file replaces the live view until the next start, and trace() returns whichever one is
 * shown, which is what the exports write.
 */
#include "app/UnitRoute.h"
#include "ui_UnitRoute.h"

#include "app/HopModel.h"
#include "app/NameLookup.h"
#include "app/RunController.h"
#include "monitor/TraceExport.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/Service.h"
#include "platform/Wait.h"
#include "platform/WinSock.h"
#include "records/RecordExport.h"
#include "settings/FamilySetting.h"
#include "widgets/ErrorBoundary.h"

#include <QCloseEvent>
#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>

namespace {

// Passed as the buffer length of the asynchronous host lookup in bDemarrerClick.
constexpr int LookupBufferLength = 1024;

QString timeText(const QDateTime& at)
{
    // Local time in a fixed sortable form, used for the state line and the route change rows.
    return at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

// tracer_ and hops_ take this window as parent, so Qt deletes them with it; ui is deleted by hand
// in the destructor.
TFormRoute::TFormRoute(const QString& host, const QString& recordsFolder, QWidget* parent)
    : QMainWindow(parent), ui(new Ui::TFormRoute), host_(host), recordsFolder_(recordsFolder),
      tracer_(new RouteTracer(this)), hops_(new HopModel(this))
{
    ui->setupUi(this);
    // Closing the window deletes it, so the pointer traceTo returns need not be kept by its
    // caller.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Itinéraire vers %1 - Echomir").arg(host_));
    ui->HopView->setModel(hops_);
    ui->HopView->verticalHeader()->hide();
    ui->HopView->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Four columns, matching the four cells that showRouteChanges writes for each change.
    ui->RouteChanges->setColumnCount(4);
    ui->RouteChanges->setHorizontalHeaderLabels({QStringLiteral("Heure"), QStringLiteral("Saut"),
                                                 QStringLiteral("Anciennes adresses"),
                                                 QStringLiteral("Nouvelles adresses")});
    ui->RouteChanges->verticalHeader()->hide();
    ui->RouteChanges->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->RouteChanges->horizontalHeader()->setStretchLastSection(true);
    // Extra space is shared among the splitter's three panes in the ratio 3:2:1.
    ui->Splitter->setStretchFactor(0, 3);
    ui->Splitter->setStretchFactor(1, 2);
    ui->Splitter->setStretchFactor(2, 1);

    connectGuarded(ui->bDemarrer, &QPushButton::clicked, this, &TFormRoute::bDemarrerClick);
    connectGuarded(ui->bArreter, &QPushButton::clicked, this, &TFormRoute::bArreterClick);
    connectGuarded(ui->mOuvrirItineraire, &QAction::triggered, this, &TFormRoute::mOuvrirItineraireClick);
    connectGuarded(ui->mExporterSautsCsv, &QAction::triggered, this, &TFormRoute::mExporterSautsCsvClick);
    connectGuarded(ui->mExporterChangementsCsv, &QAction::triggered, this, &TFormRoute::mExporterChangementsCsvClick);
    connectGuarded(ui->mExporterJson, &QAction::triggered, this, &TFormRoute::mExporterJsonClick);
    connect(ui->mFermer, &QAction::triggered, this, &QWidget::close);
    // The view's selection model exists only after setModel above, so this connect has to come
    // after it.
    connect(ui->HopView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { runGuarded([this] { hopSelected(); }); });
    connect(tracer_, &RouteTracer::probed, this, &TFormRoute::hopProbed);
    // Each finished round redraws every row and every route change from the tracer's table.
    connect(tracer_, &RouteTracer::roundAdded, this, [this] {
        showRows(tracer_->table().rows(), tracer_->table().routeChanges());
    });
    connect(tracer_, &RouteTracer::refused, this, [this] { runGuarded([this] { probingRefused(); }); });
}

// Made without a parent, the window is top-level. It is shown before the start, so when
// bDemarrerClick throws, the window stays open and the exception reaches the caller.
TFormRoute* TFormRoute::traceTo(const QString& host, const QString& recordsFolder)
{
    auto* route = new TFormRoute(host, recordsFolder);
    route->show();
    route->bDemarrerClick();
    return route;
}

TFormRoute::~TFormRoute()
{
    // A lookup that is still pending is cancelled before the window goes.
    if (lookupHandle_ != 0)
        platform::winsock().WSACancelAsyncRequest(lookupHandle_);
    delete ui;
}

void TFormRoute::bDemarrerClick()
{
    // A second start, while a trace runs or a lookup is pending, is ignored.
    if (tracer_->running() || lookupHandle_ != 0)
        return;
    ui->RefusedLabel->hide();
    // A host written as an address skips the lookup and starts the trace at once.
    if (const auto literal = platform::literalAddress(host_)) {
        startTrace(*literal);
        return;
    }
    // The answer arrives later as LOOKUP_DONE_MESSAGE to this window and is handled in event; the
    // handle is what ties that answer to this request.
    lookupHandle_ = platform::winsock().WSAAsyncGetHostByName(this, platform::LOOKUP_DONE_MESSAGE, host_,
                                                             ReadFamilySetting(), LookupBufferLength);
    // A zero handle means the request was not made; nothing has been changed yet, so start stays
    // enabled.
    if (lookupHandle_ == 0)
        throw Exception(QStringLiteral("Impossible de trouver l'adresse de \"%1\"").arg(host_));
    ui->StateLabel->setText(QStringLiteral("Recherche de l'adresse..."));
    // Only start is disabled here; setRunning(true) waits for startTrace, once an address is
    // known.
    ui->bDemarrer->setEnabled(false);
}

void TFormRoute::bArreterClick()
{
    // The handle is zeroed so that a late answer is dropped by event.
    if (lookupHandle_ != 0) {
        platform::winsock().WSACancelAsyncRequest(lookupHandle_);
        lookupHandle_ = 0;
    }
    // Read before stop(), so the save decision follows what ran when stop was asked. Stopping an
    // idle window or a pending lookup writes no file.
    const bool wasRunning = tracer_->running();
    tracer_->stop();
    setRunning(false);
    if (wasRunning)
        keepTrace();
}

void TFormRoute::mOuvrirItineraireClick()
{
    const QString path = platform::Service<platform::Dialogs>::current().openFileName(
        QStringLiteral("Ouvrir un itinéraire"), recordsFolder_, QStringLiteral("Itinéraires (*.json)"));
    if (!path.isEmpty())
        openTrace(path);
}

void TFormRoute::mExporterSautsCsvClick()
{
    // The suggested name comes from the trace's start time and host, followed by the suffix;
    // trace() is built once for the name and again for the contents.
    const QString path = askExportFile(QStringLiteral("Exporter les sauts en CSV"), traceFileName(trace().started, host_),
                                       QStringLiteral(" sauts.csv"), QStringLiteral("Fichiers CSV (*.csv)"));
    if (!path.isEmpty())
        saveExport(path, hopTableCsv(trace()));
}

void TFormRoute::mExporterChangementsCsvClick()
{
    const QString path = askExportFile(QStringLiteral("Exporter les changements d'itinéraire en CSV"),
                                       traceFileName(trace().started, host_), QStringLiteral(" changements.csv"),
                                       QStringLiteral("Fichiers CSV (*.csv)"));
    if (!path.isEmpty())
        saveExport(path, routeChangesCsv(trace()));
}

void TFormRoute::mExporterJsonClick()
{
    const QString path = askExportFile(QStringLiteral("Exporter en JSON"), traceFileName(trace().started, host_),
                                       QStringLiteral(".json"), QStringLiteral("Fichiers JSON (*.json)"));
    if (!path.isEmpty())
        saveExport(path, traceJson(trace()));
}

void TFormRoute::openTrace(const QString& path)
{
    // The file is read before anything is stopped, so a file that fails to read leaves the window
    // as it was. bArreterClick then stops and keeps a running trace before the opened one replaces
    // it.
    TraceRecord opened = readTrace(path);
    bArreterClick();
    opened_ = std::move(opened);
    showingOpened_ = true;
    // host_ takes the file's host, so the title, the export names and a later start all use it.
    host_ = opened_.host;
    setWindowTitle(QStringLiteral("Itinéraire vers %1 - Echomir").arg(host_));
    // The previous trace's hop charts are dropped; the file has no probes to chart, so the chart
    // shows noHop_ until a hop is chosen.
    hopTargets_.clear();
    chartTtl_ = 0;
    ui->HopChart->setTarget(noHop_);
    ui->ChartLabel->setText(QStringLiteral("Choisissez un saut pour voir son graphique"));
    ui->StateLabel->setText(QStringLiteral("%1, %2 tours").arg(timeText(opened_.started)).arg(opened_.rounds));
    showRows(opened_.hops, opened_.routeChanges);
}

TraceRecord TFormRoute::trace() const
{
    // The opened record is returned as it was read.
    if (showingOpened_)
        return opened_;
    const HopTable& table = tracer_->table();
    // The live record takes its rows from hops_, which carry the names found by lookUpNames,
    // rather than from the tracer's table.
    return {host_, tracer_->started(), table.rounds(), hops_->rows(), table.routeChanges()};
}

bool TFormRoute::event(QEvent* event)
{
    // Only window-message events are handled here; every other event goes to the base class.
    if (event->type() != platform::WindowMessageEvent::eventType())
        return QMainWindow::event(event);
    const auto& message = *static_cast<platform::WindowMessageEvent*>(event);
    // A message that is not this lookup's answer (another message, another handle, or no lookup
    // pending after a cancel) is swallowed.
    if (message.message != platform::LOOKUP_DONE_MESSAGE || message.wParam != lookupHandle_ || lookupHandle_ == 0)
        return true;
    // Cleared before the answer is used, so a new start is possible even when the answer is a
    // failure.
    lookupHandle_ = 0;
    runGuarded([&] {
        // As with WSAAsyncGetHostByName, the high word of lParam carries the lookup's error; an
        // empty address list is treated as a failure too, and setRunning(false) re-enables start
        // before the error is raised.
        if ((message.lParam >> 16) != 0 || message.addresses.isEmpty()) {
            setRunning(false);
            throw Exception(QStringLiteral("Impossible de trouver l'adresse de \"%1\"").arg(host_));
        }
        // The first address found is the one traced.
        startTrace(message.addresses.front());
    });
    return true;
}

void TFormRoute::closeEvent(QCloseEvent* event)
{
    // Closing stops the tracer and keeps a running trace; the close is then accepted in every
    // case.
    runGuarded([this] { bArreterClick(); });
    event->accept();
}

void TFormRoute::startTrace(const platform::HostAddress& destination)
{
    // Leaving the opened view, the chart targets are reset and savedFile_ is cleared, so
    // savedFile() stays empty until this trace is kept.
    showingOpened_ = false;
    hopTargets_.clear();
    chartTtl_ = 0;
    ui->HopChart->setTarget(noHop_);
    ui->ChartLabel->setText(QStringLiteral("Choisissez un saut pour voir son graphique"));
    savedFile_.clear();
    setRunning(true);
    ui->StateLabel->setText(QStringLiteral("Vers %1").arg(platform::addressText(destination)));
    tracer_->start(destination);
    // Rows are cleared only when the tracer did start, so a start that does not run leaves the
    // earlier rows shown.
    if (tracer_->running())
        showRows({}, {});
}

void TFormRoute::showRows(std::vector<HopRow> rows, const std::vector<RouteChange>& changes)
{
    // Names are asked for before the rows are moved into the model.
    lookUpNames(rows);
    // The current row number is read before setRows replaces the rows. It is selected again only
    // while it is still in range, so the selection keeps its row number, not its TTL.
    const int selected = ui->HopView->currentIndex().row();
    hops_->setRows(std::move(rows));
    if (selected >= 0 && selected < hops_->rowCount())
        ui->HopView->selectRow(selected);
    showVerdicts();
    showRouteChanges(changes);
}

void TFormRoute::showVerdicts()
{
    QStringList lines;
    const std::vector<HopRow>& rows = hops_->rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Verdicts are read by the same index as rows, so the model has one verdict per row.
        const HopVerdict verdict = hops_->verdicts()[i];
        // Only the two loss verdicts are listed, and the label is hidden when there are none.
        if (verdict == HopVerdict::LossStartsHere || verdict == HopVerdict::LimitedReplies)
            lines << QStringLiteral("Saut %1 : %2").arg(rows[i].ttl).arg(verdictText(verdict, rows[i]));
    }
    ui->VerdictLabel->setText(lines.join(QLatin1Char('\n')));
    ui->VerdictLabel->setVisible(!lines.isEmpty());
}

void TFormRoute::showRouteChanges(const std::vector<RouteChange>& changes)
{
    // A hop's figures start afresh at a change: so does its chart.
    for (int i = ui->RouteChanges->rowCount(); i < int(changes.size()); ++i)
        if (const auto hop = hopTargets_.find(changes[std::size_t(i)].hop); hop != hopTargets_.end()) {
            hop->second = std::make_unique<WatchedTarget>();
            // When the chart shows that hop, it is pointed at the fresh target.
            if (hop->first == chartTtl_)
                ui->HopChart->setTarget(*hop->second);
        }
    // All rows are rewritten each time, with new items.
    ui->RouteChanges->setRowCount(int(changes.size()));
    for (int i = 0; i < int(changes.size()); ++i) {
        const RouteChange& change = changes[std::size_t(i)];
        const QStringList cells = {timeText(change.at), QString::number(change.hop),
                                   change.oldAddresses.join(QStringLiteral(", ")),
                                   change.newAddresses.join(QStringLiteral(", "))};
        for (int column = 0; column < cells.size(); ++column)
            ui->RouteChanges->setItem(i, column, new QTableWidgetItem(cells[column]));
    }
}

void TFormRoute::lookUpNames(const std::vector<HopRow>& rows)
{
    for (const HopRow& row : rows)
        for (const Responder& responder : row.responders) {
            // Each address is asked for once over the window's life, whatever the result;
            // namesAsked_ is never cleared, and the same address often shows up in several rows.
            if (namesAsked_.contains(responder.address))
                continue;
            namesAsked_.insert(responder.address);
            auto* lookup = new NameLookup(responder.address, this);
            connect(lookup, &NameLookup::finished, this, [this, lookup, address = responder.address] {
                // An empty name leaves the row's address as it was; the lookup deletes itself in
                // every case.
                if (!lookup->name().isEmpty())
                    hops_->setName(address, lookup->name());
                lookup->deleteLater();
            });
            lookup->start();
        }
}

void TFormRoute::hopProbed(int ttl, const HopProbe& probe, std::int64_t sentAtMs)
{
    // A hop's target is made on its first probe.
    std::unique_ptr<WatchedTarget>& target = hopTargets_[ttl];
    if (!target)
        target = std::make_unique<WatchedTarget>();
    // A negative RTT is clamped to 0 before the unsigned cast; for example, -5 µs is counted as 0.
    // An unanswered probe is counted as lost.
    target->addProbe(std::uint32_t(std::max<std::int64_t>(probe.rttUs, 0)), !probe.answered, sentAtMs,
                     platform::monotonicNowNs());
    // Only the charted hop's chart is told of the new probe.
    if (ttl == chartTtl_)
        ui->HopChart->passAdded();
}

void TFormRoute::hopSelected()
{
    const int row = ui->HopView->currentIndex().row();
    // No current row, or one past the rows, leaves the chart as it is.
    if (row < 0 || row >= hops_->rowCount())
        return;
    const int ttl = hops_->rows()[std::size_t(row)].ttl;
    // Choosing the hop already charted again changes nothing.
    if (ttl == chartTtl_)
        return;
    chartTtl_ = ttl;
    ui->ChartLabel->setText(QStringLiteral("Saut %1 : %2").arg(ttl).arg(hops_->index(row, HopModel::Address).data().toString()));
    // A target is made if none exists, so the chart has one to show before the hop's first probe.
    std::unique_ptr<WatchedTarget>& target = hopTargets_[ttl];
    if (!target)
        target = std::make_unique<WatchedTarget>();
    ui->HopChart->setTarget(*target);
}

void TFormRoute::probingRefused()
{
    setRunning(false);
    // The refusal is shown in the window rather than raised.
    ui->RefusedLabel->setText(noEchoSocketText(QStringLiteral("Unable to get ping handle")));
    ui->RefusedLabel->show();
}

void TFormRoute::setRunning(bool running)
{
    ui->bDemarrer->setEnabled(!running);
    ui->bArreter->setEnabled(running);
    // Opening a file is off while a trace runs, so a file cannot replace a live trace.
    ui->mOuvrirItineraire->setEnabled(!running);
    if (!running)
        ui->StateLabel->clear();
}

void TFormRoute::keepTrace()
{
    // saveTrace's result is kept as the file the latest trace went to.
    savedFile_ = saveTrace(recordsFolder_, trace());
}
