/*
 * Runs the watch window. A WatchRunner holds the hosts and probes them, and a WatchSortFilter sits
 * between its model and the table, so a view index goes through modelRow before it reaches the
 * runner. Commands add hosts from text or from a file, export the table with its outages, and,
 * from the context menu, pause or resume, change the pace or the alert rules, trace or remove a
 * host. Chart windows are kept per target in charts_, refreshed on each probe while visible, and
 * deleted before their host's row goes. Probing starts when the window is shown and stops when it
 * is closed.
 */
#include "app/UnitWatch.h"

#include "app/LiveChart.h"
#include "app/UnitRoute.h"
#include "app/WatchHistoryDelegate.h"
#include "app/WatchRunner.h"
#include "monitor/WatchExport.h"
#include "monitor/WatchSortFilter.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/Service.h"
#include "records/RecordExport.h"
#include "ui_UnitWatch.h"
#include "widgets/ErrorBoundary.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QVBoxLayout>

// Null until set elsewhere; mSurveillerClick checks it before use.
TFormWatch* FormWatch = nullptr;

namespace {

// The widths the columns start at, in characters of the table's font.
constexpr int ColumnChars[] = {12, 22, 16, 22, 16, 8, 8, 8, 8, 8, 8, 8, 7, 7, 7, 14, 0};

// An outage with no end reads as still going on; a missing start gives empty text. The notes
// follow the outages, and when both are empty the text is "Aucune coupure".
QString outagesText(const std::vector<Outage>& outages, const QStringList& notes)
{
    QStringList lines;
    for (const Outage& outage : outages) {
        const QString start = outage.start ? outage.start->toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : QString();
        if (!outage.end)
            lines << QStringLiteral("Coupé depuis %1 (%2 sondes perdues)").arg(start).arg(outage.passesLost());
        else
            lines << QStringLiteral("Coupure du %1, %2 (%3 sondes perdues)")
                         .arg(start, durationText(outage.durationMs().value_or(0)))
                         .arg(outage.passesLost());
    }
    lines += notes;
    return lines.isEmpty() ? QStringLiteral("Aucune coupure") : lines.join(QLatin1Char('\n'));
}

} // namespace

TFormWatch::TFormWatch(const ProgramPaths& paths, QWidget* parent)
    : QMainWindow(parent),
      ui(new Ui::TFormWatch),
      paths_(paths),
      runner_(new WatchRunner(paths_, this)),
      table_(new WatchSortFilter(this))
{
    ui->setupUi(this);
    // The proxy sorts and filters the runner's model; the delegate reads that model directly.
    table_->setSourceModel(&runner_->model());
    ui->HostTable->setModel(table_);
    ui->HostTable->setItemDelegate(new WatchHistoryDelegate(runner_->model(), ui->HostTable));
    // Row height is the font's height plus 6 pixels.
    ui->HostTable->verticalHeader()->setDefaultSectionSize(ui->HostTable->fontMetrics().height() + 6);
    ui->HostTable->horizontalHeader()->setStretchLastSection(true);
    const QFontMetrics metrics = ui->HostTable->fontMetrics();
    // Three average characters are added to each title's width, as room for the sort indicator.
    const int titleMargin = 3 * metrics.averageCharWidth(); // room for the sort indicator
    for (int column = 0; column < WatchTableModel::History; ++column) {
        const QString title = runner_->model().headerData(column, Qt::Horizontal).toString();
        // Each column before History gets the larger of its character width and its title width.
        // For example, with 7-pixel characters, column 0 gets max(12 × 7 = 84, title 60 + 21 = 81)
        // = 84 pixels.
        ui->HostTable->setColumnWidth(column, std::max(ColumnChars[column] * metrics.averageCharWidth(),
                                                       metrics.horizontalAdvance(title) + titleMargin));
    }
    // The table starts sorted by host, ascending.
    ui->HostTable->sortByColumn(WatchTableModel::Host, Qt::AscendingOrder);

    connectGuarded(ui->AddButton, &QPushButton::clicked, this, &TFormWatch::AddButtonClick);
    connectGuarded(ui->ImportButton, &QPushButton::clicked, this, &TFormWatch::ImportButtonClick);
    connectGuarded(ui->mImporter, &QAction::triggered, this, &TFormWatch::ImportButtonClick);
    connectGuarded(ui->mExporter, &QAction::triggered, this, &TFormWatch::mExporterClick);
    connect(ui->mFermer, &QAction::triggered, this, &QWidget::close);
    // The filter text and the down-first choice go straight to the proxy.
    connect(ui->FilterEdit, &QLineEdit::textChanged, table_, &WatchSortFilter::setFilterText);
    connect(ui->DownFirstCheck, &QCheckBox::toggled, table_, &WatchSortFilter::setDownFirst);
    connect(ui->HostTable, &QWidget::customContextMenuRequested, this, &TFormWatch::showContextMenu);
    connect(ui->HostTable, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { runGuarded([&] { openChart(modelRow(index)); }); });
    // A host's chart window goes before its host: the chart reads the host's target.
    connect(&runner_->model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                // Charts are closed while the rows' targets still exist, since charts_ is keyed by
                // target address.
                for (int row = first; row <= last; ++row)
                    closeChart(row);
            });
    connect(runner_, &WatchRunner::flushed, this, &TFormWatch::showCounts);
    connect(runner_, &WatchRunner::probeTaken, this, &TFormWatch::probeTaken);

    // The result of load is kept in wasRunning_; the counts are shown even when load fails.
    runGuarded([this] { wasRunning_ = runner_->load(); });
    showCounts();
}

TFormWatch::~TFormWatch()
{
    // Deleted in the body, so the charts go before the runner_ child is destroyed by the QObject
    // destructor; each chart reads a target held by runner_'s model.
    for (const Chart& chart : std::as_const(charts_))
        delete chart.window;
    delete ui;
}

void TFormWatch::openWatch()
{
    // On a window that is already visible, show() sends no new show event, so the runner is not
    // started again.
    show();
    raise();
    activateWindow();
}

void TFormWatch::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Probing starts on every show, including after a close that stopped it.
    runGuarded([this] { runner_->start(); });
}

void TFormWatch::closeEvent(QCloseEvent* event)
{
    runGuarded([this] { runner_->stop(); });
    // Chart windows are hidden, not deleted, because their WA_DeleteOnClose is off; they stay in
    // charts_ and can be shown again.
    for (const Chart& chart : std::as_const(charts_)) {
        if (chart.window)
            chart.window->close();
    }
    QMainWindow::closeEvent(event);
}

void TFormWatch::AddButtonClick()
{
    const QString text = ui->HostsEdit->toPlainText();
    // The edit is cleared before the hosts are added, so lines that fail are not left in it.
    ui->HostsEdit->clear();
    addText(text);
}

void TFormWatch::ImportButtonClick()
{
    const QString path = platform::Service<platform::Dialogs>::current().openFileName(
        QStringLiteral("Importer"), QString(), QStringLiteral("Listes d'hôtes (*.txt *.dat *.csv);;Tous les fichiers (*)"));
    if (!path.isEmpty())
        importFile(path);
}

void TFormWatch::importFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Impossible d'ouvrir le fichier \"%1\". %2").arg(path, file.errorString()));
    // The whole file is read as UTF-8.
    addText(QString::fromUtf8(file.readAll()));
}

// The hosts of the good lines are added; the refusal of a list too large, or the bad lines, are said
// in one error box.
void TFormWatch::addText(const QString& text)
{
    // Good lines are added first and the counts are updated before an error is raised; a refusal
    // takes the place of the bad-line message.
    const WatchImport import = runner_->add(text);
    showCounts();
    if (!import.refusal.isEmpty())
        throw Exception(import.refusal);
    if (!import.badLines.isEmpty())
        throw Exception(import.badLinesMessage());
}

void TFormWatch::mExporterClick()
{
    const QString path = platform::Service<platform::Dialogs>::current().saveFileName(
        QStringLiteral("Exporter"), paths_.ProgramFolder + QStringLiteral("surveillance.csv"),
        QStringLiteral("Tableau CSV (*.csv);;Tableau JSON (*.json)"));
    if (!path.isEmpty())
        exportTo(path);
}

void TFormWatch::exportTo(const QString& path)
{
    // A ".json" suffix in any case chooses JSON; any other suffix gives CSV. The table is exported
    // through the proxy, so it follows the current filter and sort.
    const bool json = path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive);
    saveExport(path, json ? watchTableJson(*table_) : watchTableCsv(*table_));
    const QFileInfo info(path);
    // The outages of all hosts go in a file beside it: "surveillance.csv" gives
    // "surveillance-coupures.csv", and "a.b.csv" gives "a.b-coupures.csv".
    saveExport(info.dir().filePath(info.completeBaseName() + QStringLiteral("-coupures.csv")),
               watchOutagesCsv(runner_->allOutages()));
}

int TFormWatch::modelRow(const QModelIndex& viewIndex) const
{
    // An invalid index gives -1, which the callers take as no row.
    return viewIndex.isValid() ? table_->mapToSource(viewIndex).row() : -1;
}

void TFormWatch::showContextMenu(const QPoint& at)
{
    const int row = modelRow(ui->HostTable->indexAt(at));
    if (row < 0)
        return;
    const WatchTarget& target = runner_->model().target(row);
    QMenu menu(this);
    // The paused state is read when the menu is built, and the action does the opposite.
    const bool paused = target.settings().paused;
    menu.addAction(paused ? QStringLiteral("Reprendre") : QStringLiteral("Suspendre"), this, [this, row, paused] {
        runGuarded([&] { paused ? runner_->resume(row) : runner_->pause(row); });
    });
    menu.addAction(QStringLiteral("Graphique en direct"), this, [this, row] { runGuarded([&] { openChart(row); }); });
    // The host is captured by value, so the trace does not depend on the row.
    menu.addAction(QStringLiteral("Itinéraire..."), this, [this, host = target.entry().host] {
        runGuarded([&] { TFormRoute::traceTo(host, paths_.LogsFolder); });
    });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Intervalle..."), this, [this, row] { askPace(row, true); });
    menu.addAction(QStringLiteral("Délai d'attente..."), this, [this, row] { askPace(row, false); });
    menu.addAction(QStringLiteral("Règles d'alerte..."), this, [this, row] { askAlerts(row); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Retirer"), this, [this, row] { runGuarded([&] { removeHost(row); }); });
    // exec blocks until the menu closes; a chosen action runs inside it.
    menu.exec(ui->HostTable->viewport()->mapToGlobal(at));
}

void TFormWatch::askPace(int row, bool interval)
{
    const WatchHostSettings settings = runner_->model().target(row).settings();
    bool ok = false;
    const QString host = runner_->model().target(row).entry().host;
    // Interval is 100 to 3,600,000 ms and timeout 10 to 60,000 ms, both in steps of 100.
    const int value = interval
        ? QInputDialog::getInt(this, QStringLiteral("Intervalle"), QStringLiteral("Intervalle entre les sondes de %1 (ms) :").arg(host),
                               settings.intervalMs, 100, 3'600'000, 100, &ok)
        : QInputDialog::getInt(this, QStringLiteral("Délai d'attente"), QStringLiteral("Délai d'attente d'une réponse de %1 (ms) :").arg(host),
                               settings.timeoutMs, 10, 60'000, 100, &ok);
    if (!ok)
        return;
    runGuarded([&] {
        // Only the asked value changes; the other is kept from the settings read before the
        // dialog. For example, an interval of 500 gives setPace(row, 500, settings.timeoutMs).
        runner_->setPace(row, interval ? value : settings.intervalMs, interval ? settings.timeoutMs : value);
    });
}

void TFormWatch::askAlerts(int row)
{
    const WatchTarget& target = runner_->model().target(row);
    const auto chosen = askHostAlerts(this, target.entry().host, target.settings().alerts, readAlertSettings());
    // No value means the dialog was cancelled; a value holding nothing means the host follows the
    // preferences' rules.
    if (chosen)
        runGuarded([&] { runner_->setAlerts(row, *chosen); });
}

void TFormWatch::removeHost(int row)
{
    runner_->remove(row);
    showCounts();
}

void TFormWatch::closeChart(int row)
{
    // Charts are keyed by the target's address, taken from the model row.
    if (const auto chart = charts_.find(&runner_->model().target(row)); chart != charts_.end()) {
        delete chart->window;
        charts_.erase(chart);
    }
}

void TFormWatch::openChart(int row)
{
    // -1, from an invalid view index, opens nothing.
    if (row < 0)
        return;
    const WatchTarget& target = runner_->model().target(row);
    Chart& chart = charts_[&target];
    if (!chart.window) {
        auto* window = new QWidget(this, Qt::Window);
        // WA_DeleteOnClose is off, so closing only hides the window and the pointer in charts_
        // stays valid.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->setWindowTitle(QStringLiteral("Surveillance - %1").arg(target.entry().host));
        auto* layout = new QVBoxLayout(window);
        chart.chart = new LiveChart(window);
        chart.chart->setTarget(target.target());
        chart.outages = new QLabel(window);
        chart.outages->setAccessibleName(QStringLiteral("Coupures"));
        chart.outages->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(chart.chart, 1);
        layout->addWidget(chart.outages);
        window->resize(640, 320);
        chart.window = window;
    }
    // The outages text is refreshed on each open, so a window hidden while probes came in catches
    // up.
    chart.outages->setText(outagesText(runner_->outages(row), runner_->addressNotes(row)));
    chart.window->show();
    chart.window->raise();
    chart.window->activateWindow();
}

void TFormWatch::probeTaken(int row)
{
    const auto chart = charts_.constFind(&runner_->model().target(row));
    // Only visible chart windows are refreshed on a probe.
    if (chart == charts_.cend() || !chart->window || !chart->window->isVisible())
        return;
    chart->chart->passAdded();
    chart->outages->setText(outagesText(runner_->outages(row), runner_->addressNotes(row)));
}

void TFormWatch::showCounts()
{
    const WatchTableModel& model = runner_->model();
    ui->GroupsLabel->setText(model.groupCounts().join(QStringLiteral("   ·   ")));
    // The groups line is hidden when there are no groups.
    ui->GroupsLabel->setVisible(!ui->GroupsLabel->text().isEmpty());
    const int down = model.downCount();
    statusBar()->showMessage(QStringLiteral("%1 hôtes, %2 %3")
                                 .arg(model.rowCount())
                                 .arg(down)
                                 .arg(down > 1 ? QStringLiteral("coupés") : QStringLiteral("coupé")));
}

// Returns no value when cancelled, an empty inner value when the host should follow the
// preferences, and otherwise the host's own rules. The fields start from the host's rules, or from
// the preferences when it has none.
std::optional<std::optional<AlertSettings>> askHostAlerts(QWidget* parent, const QString& host,
                                                          const std::optional<AlertSettings>& own,
                                                          const AlertSettings& preferences)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Règles d'alerte - %1").arg(host));
    auto* form = new QFormLayout(&dialog);
    auto* ownRules = new QCheckBox(QStringLiteral("Règles propres à cet hôte (sinon celles des Préférences)"));
    const AlertSettings shown = own.value_or(preferences);
    // Boxes are made without a parent and are owned by the dialog once added to its form.
    const auto spin = [&](int value, int min, int max) {
        auto* box = new QSpinBox;
        box->setRange(min, max);
        box->setValue(value);
        return box;
    };
    auto* lossRunOn = new QCheckBox(QStringLiteral("Pertes consécutives"));
    auto* lossRun = spin(shown.lossRun, 1, 1000);
    auto* lossRateOn = new QCheckBox(QStringLiteral("Perte sur les dernières passes (passes, %)"));
    auto* lossRateWindow = spin(shown.lossRateWindow, 1, 10000);
    auto* lossRatePercent = spin(shown.lossRatePercent, 1, 100);
    auto* slowOn = new QCheckBox(QStringLiteral("RTT lent (ms, passes)"));
    auto* slowMs = spin(shown.slowMs, 1, 60000);
    auto* slowPasses = spin(shown.slowPasses, 1, 1000);
    ownRules->setChecked(own.has_value());
    lossRunOn->setChecked(shown.lossRunOn);
    lossRateOn->setChecked(shown.lossRateOn);
    slowOn->setChecked(shown.slowOn);
    form->addRow(ownRules);
    form->addRow(lossRunOn, lossRun);
    auto* rate = new QHBoxLayout;
    rate->addWidget(lossRateWindow);
    rate->addWidget(lossRatePercent);
    form->addRow(lossRateOn, rate);
    auto* slow = new QHBoxLayout;
    slow->addWidget(slowMs);
    slow->addWidget(slowPasses);
    form->addRow(slowOn, slow);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Unchecked, the host follows the preferences, whatever was edited in the fields.
    if (!ownRules->isChecked())
        return std::optional<AlertSettings>();
    // The values follow AlertSettings' field order: loss run, loss rate window and percent, then
    // slow RTT and passes.
    return std::optional<AlertSettings>(AlertSettings{lossRunOn->isChecked(), lossRun->value(), lossRateOn->isChecked(),
                                                      lossRateWindow->value(), lossRatePercent->value(),
                                                      slowOn->isChecked(), slowMs->value(), slowPasses->value()});
}
