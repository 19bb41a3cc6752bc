/*
 * Fills and runs the record graph dialog: each showing started by the program reads the record
 * named by GraphFile, hands it to the pass table model, pushes its newest passes into the
 * TrendChart and lists the record's outages in a second table. Choosing an outage row selects its
 * passes in the pass table and, through chartAround, refills the chart around them and marks their
 * slots. chartLast_ is the pass held in the chart's last slot; chartAround and describeChart
 * derive the shown range from it and Divisions, so it must change only together with the chart's
 * values. Closing or hiding empties the two globals.
 */
#include "records/UnitGraph.h"

#include "platform/Exception.h"
#include "records/LossMark.h"
#include "records/Outage.h"
#include "records/OutageTableModel.h"
#include "records/PassTableModel.h"
#include "records/RecordExport.h"
#include "records/RecordFile.h"
#include "records/RecordStats.h"
#include "records/TrendChart.h"
#include "ui_UnitGraph.h"
#include "widgets/ErrorBoundary.h"
#include "widgets/PopupAccessible.h"

#include <QShowEvent>

#include <QBuffer>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>

#include <algorithm>

// Read by FormShow and passed to every askExportFile call; emptied by FormCloseHide on each close
// or hide.
QString GraphFile;
QString GraphTitle;
TFormGraph* FormGraph = nullptr;

namespace {

// Pixel height given to the tables' pane of the splitter at construction; the chart pane takes the
// rest of the dialog's height less the header.
constexpr int TableHeight = 149;

// Hover text of one chart slot: a lost pass names its loss status; a pass with a fine time shows
// rttUs divided by 1000 through fineMsText; any other shows the whole-millisecond value the chart
// holds.
QString chartToolTip(const RecordValues& record, std::int32_t number, std::int32_t value, bool lost)
{
    if (lost)
        return QStringLiteral("Passe %1 : perdu (%2)").arg(number).arg(lossStatusText(record, number));
    if (const RecordedPass* pass = record.pass(number); pass && pass->hasFineTime())
        return QStringLiteral("Passe %1 : %2 ms").arg(number).arg(fineMsText(double(*pass->rttUs()) / 1000));
    return QStringLiteral("Passe %1 : %2 ms").arg(number).arg(value);
}

} // namespace

TFormGraph::TFormGraph(QWidget* parent)
    : QDialog(parent), ui(new Ui::TFormGraph), PopupMenu(new QMenu(this)),
      pExporter(PopupMenu->addAction(QStringLiteral("Exporter en CSV..."))),
      pEnregistrergraphique(PopupMenu->addAction(QStringLiteral("Enregistrer le graphique..."))),
      pExporterinterruptions(PopupMenu->addAction(QStringLiteral("Exporter les interruptions en CSV..."))),
      passes_(new PassTableModel(this)), outages_(new OutageTableModel(this))
{
    ui->setupUi(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    PopupMenu->setAccessibleName(QStringLiteral("Menu du graphique"));
    exposeContextMenu(this, PopupMenu);
    pExporter->setObjectName(QStringLiteral("pExporter"));
    pExporter->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    pEnregistrergraphique->setObjectName(QStringLiteral("pEnregistrergraphique"));
    pEnregistrergraphique->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    pExporterinterruptions->setObjectName(QStringLiteral("pExporterinterruptions"));
    pExporterinterruptions->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    // Adding the actions to the dialog itself lets their shortcuts fire while it has focus without
    // the pop-up open; each handler runs inside runGuarded, which catches what it raises.
    addActions({pExporter, pEnregistrergraphique, pExporterinterruptions});
    connect(pExporter, &QAction::triggered, this, [this] { runGuarded([this] { pExporterClick(); }); });
    connect(pEnregistrergraphique, &QAction::triggered, this,
            [this] { runGuarded([this] { pEnregistrergraphiqueClick(); }); });
    connect(pExporterinterruptions, &QAction::triggered, this,
            [this] { runGuarded([this] { pExporterinterruptionsClick(); }); });
    ui->ListView->header()->setDefaultSectionSize(100);
    ui->ListInterruptions->setModel(outages_);
    ui->ListInterruptions->header()->setDefaultSectionSize(56);
    ui->ListInterruptions->header()->resizeSection(2, 44);
    ui->ListInterruptions->header()->setStretchLastSection(true);
    connect(ui->ListInterruptions->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { chooseOutage(current.row()); });
    ui->ListView->setModel(passes_);
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    ui->Trend->setStyle(TrendStyle::ts3D);
    ui->ListView->header()->resizeSection(2, 50);
    ui->Splitter->setStretchFactor(0, 1);
    ui->Splitter->setStretchFactor(1, 0);
    // Uses the form's height before the dialog is shown: the chart pane gets what remains after
    // the header and TableHeight.
    ui->Splitter->setSizes({height() - ui->JvgWizardHeader->height() - TableHeight, TableHeight});
    move(291, 199);
}

TFormGraph::~TFormGraph()
{
    delete ui;
}

void TFormGraph::setChartStyle(TrendStyle style)
{
    ui->Trend->setStyle(style);
}

void TFormGraph::FormShow()
{
    // Everything is emptied before the record is read, so when the pass count fails StrToInt the
    // window shows nothing of an earlier record.
    ui->JvgWizardHeader->setComment({});
    ui->JvgWizardHeader->setTitle({});
    ui->LabelFigures->clear();
    passes_->clear();
    outages_->show({});
    passCount_ = 0;
    chartLast_ = 0;
    ui->Trend->ClearValues();
    ui->Trend->setAccessibleDescription({});
    RecordValues record = RecordValues::read(GraphFile);
    const std::int32_t N = StrToInt(record.passCountText());
    passCount_ = N;
    std::int32_t M = 0;
    ui->Trend->setMinVal(0);
    // setDivisions keeps the slot count between 2 and 100, so with N = 250 the chart holds passes
    // 151 to 250, and with N = 0 or 1 it still has 2 slots.
    ui->Trend->setDivisions(N);
    // Passes without a value read as 0, so the largest time and the first bad value are among the
    // values present. A bad value ends the filling at its row, the chart holding the passes before it.
    std::int32_t rows = std::max(N, 0);
    std::int32_t failing = 0;
    // The loop stops at the first pass numbered above N. A pass with hasRtt set but no rttMs holds
    // a value that did not convert: rows and failing become its number. Example: N = 5 with pass 3
    // bad gives rows = 3, so the table shows passes 1 to 3.
    for (const RecordedPass& pass : record.passes()) {
        if (pass.number > N)
            break;
        if (pass.hasRtt && !pass.rttMs) {
            failing = rows = pass.number;
            break;
        }
        M = std::max(M, pass.rttMs.value_or(0));
    }
    passes_->show(std::move(record), rows);
    // The chart first gets passes 1 to failing − 1, then the conversion error is raised, so the
    // header title, figures and outages are not filled for this showing.
    if (failing != 0) {
        chartPasses(failing - 1);
        StrToInt(passes_->record().rtt(failing)); // raises the conversion error of that value
    }
    chartPasses(rows);
    ui->Trend->repaint();
    ui->JvgWizardHeader->setTitle(GraphTitle);
    // M is the largest rttMs among passes up to N, 0 when none has one, not the largest of the
    // chart's slots.
    ui->JvgWizardHeader->setComment(QStringLiteral("Nombre de passes: %1 - Valeur Maxi: %2 msec").arg(N).arg(M));
    // Figures and outages take N, the file's pass count, and the record now held by the model.
    ui->LabelFigures->setText(RecordStats::of(passes_->record(), N).line());
    outages_->show(findOutages(passes_->record(), N));
    describeChart();
    // The view is laid out again before scrolling so its rows match the new model and the newest
    // pass ends in view.
    ui->ListView->doItemsLayout();
    ui->ListView->scrollToBottom();
}

// Only the passes that the chart's slots can hold are added: the last ones up to last.
void TFormGraph::chartPasses(std::int32_t last)
{
    // Does not clear the chart: AddValue shifts older values left, so callers clear first when
    // only this range should show. 64-bit arithmetic keeps last − Divisions + 1 and ++number from
    // overflowing near the int32 limit. Example: 100 slots and last 250 add passes 151 to 250;
    // last 40 adds 1 to 40, the first 60 slots keeping 0 after ClearValues. A pass missing from
    // the record is drawn as 0 and not lost.
    chartLast_ = last;
    const RecordValues& record = passes_->record();
    for (std::int64_t number = std::max<std::int64_t>(1, std::int64_t{last} - ui->Trend->Divisions() + 1);
         number <= last; ++number) {
        const auto pass = static_cast<std::int32_t>(number);
        const RecordedPass* values = record.pass(pass);
        const std::int32_t v = values ? values->rttMs.value_or(0) : 0;
        const bool lost = values && values->lost;
        ui->Trend->AddValue(v, lost, chartToolTip(record, pass, v, lost));
    }
}

// The passes first to last in view and marked, the chart's other slots filled with the passes around
// them as far as the record goes.
void TFormGraph::chartAround(std::int32_t first, std::int32_t last)
{
    const std::int64_t slotCount = ui->Trend->Divisions();
    const std::int64_t length = std::int64_t{last} - first + 1;
    // Refills only when part of the range lies outside the passes now shown, chartLast_ −
    // slotCount + 1 to chartLast_; otherwise just the marks change.
    if (first < std::int64_t{chartLast_} - slotCount + 1 || last > chartLast_) {
        // A long outage shows from its start; a short one in the middle.
        const std::int64_t end = length >= slotCount ? first + slotCount - 1 : last + (slotCount - length) / 2;
        ui->Trend->ClearValues();
        // The clamp keeps the window inside the record: at least min(slotCount, passCount_) so it
        // never starts below pass 1, and at most passCount_. Outage 5 to 6 with 100 slots and 500
        // passes: 55 becomes 100, showing 1 to 100.
        chartPasses(static_cast<std::int32_t>(std::clamp<std::int64_t>(end, std::min<std::int64_t>(slotCount, passCount_),
                                                                        passCount_)));
        describeChart();
    }
    const std::int64_t lastSlot = slotCount - 1;
    // Pass p sits in slot lastSlot − (chartLast_ − p). With chartLast_ = 294, passes 240 and 249
    // give slots 45 and 54; both ends are cut to the slots shown, so a 150-pass outage from 240
    // marks slots 0 to 99.
    ui->Trend->setSelectedSlots(static_cast<int>(std::max<std::int64_t>(lastSlot - (chartLast_ - first), 0)),
                                static_cast<int>(lastSlot - std::max<std::int64_t>(chartLast_ - last, 0)));
}

void TFormGraph::chooseOutage(int row)
{
    const std::vector<Outage>& outages = outages_->outages();
    // A cleared current index arrives as row -1 and is ignored.
    if (row < 0 || row >= static_cast<int>(outages.size()))
        return;
    const Outage& outage = outages[static_cast<std::size_t>(row)];
    // Pass n is table row n − 1; the selection spans every column and the first pass is scrolled
    // to the top.
    const QModelIndex first = passes_->index(outage.firstPass - 1, 0);
    const QModelIndex last = passes_->index(outage.lastPass - 1, passes_->columnCount() - 1);
    ui->ListView->selectionModel()->select(QItemSelection(first, last), QItemSelectionModel::ClearAndSelect);
    ui->ListView->scrollTo(first, QAbstractItemView::PositionAtTop);
    chartAround(outage.firstPass, outage.lastPass);
}

// What a screen reader says of the chart: which passes it shows, the record's figures and its outages,
// at most MaxOutagesDescribed of them by name.
void TFormGraph::describeChart()
{
    constexpr std::size_t MaxOutagesDescribed = 20;
    const std::int64_t slotCount = ui->Trend->Divisions();
    // The same first-pass formula as chartPasses, so the stated range matches the slots filled.
    const std::int32_t first = static_cast<std::int32_t>(std::max<std::int64_t>(1, std::int64_t{chartLast_} - slotCount + 1));
    QString text = chartLast_ >= 1 ? QStringLiteral("Temps de réponse des passes %1 à %2 sur %3. ")
                                         .arg(first)
                                         .arg(chartLast_)
                                         .arg(passCount_)
                                   : QStringLiteral("Aucune passe. ");
    // Reads the label's text, so the figures must be set first; FormShow calls this after filling
    // the label and the outages.
    text += ui->LabelFigures->text() + QStringLiteral(". ");
    const std::vector<Outage>& outages = outages_->outages();
    if (outages.empty()) {
        ui->Trend->setAccessibleDescription(text + QStringLiteral("Aucune interruption."));
        return;
    }
    text += outages.size() == 1 ? QStringLiteral("1 interruption : ")
                                : QStringLiteral("%1 interruptions : ").arg(outages.size());
    QStringList described;
    for (std::size_t i = 0; i < std::min(outages.size(), MaxOutagesDescribed); ++i) {
        const Outage& outage = outages[i];
        QString item;
        // Start and end are the outage table's own cell texts from columns 0 and 1, so the spoken
        // times match the table; an outage lacking either gets only its passes.
        if (outage.start && outage.end)
            item = QStringLiteral("de %1 à %2, %3, ")
                       .arg(outages_->index(int(i), 0).data().toString(), outages_->index(int(i), 1).data().toString(),
                            durationText(*outage.durationMs()));
        described << item
                + (outage.firstPass == outage.lastPass
                       ? QStringLiteral("passe %1 perdue").arg(outage.firstPass)
                       : QStringLiteral("passes %1 à %2 perdues").arg(outage.firstPass).arg(outage.lastPass));
    }
    text += described.join(QStringLiteral(" ; "));
    // Example: with 23 outages, 20 are named and " ; et 3 autres" follows.
    if (outages.size() > MaxOutagesDescribed)
        text += QStringLiteral(" ; et %1 autres").arg(outages.size() - MaxOutagesDescribed);
    ui->Trend->setAccessibleDescription(text + QLatin1Char('.'));
}

void TFormGraph::pExporterClick()
{
    const QString path = askExportFile(QStringLiteral("Exporter en CSV"), GraphFile, QStringLiteral(".csv"),
                                       QStringLiteral("Fichiers CSV (*.csv)"));
    // passCount_ is the file's pass count N, not the number of table rows.
    if (!path.isEmpty())
        saveExport(path, recordCsv(passes_->record(), passCount_));
}

void TFormGraph::pEnregistrergraphiqueClick()
{
    const QString path = askExportFile(QStringLiteral("Enregistrer le graphique"), GraphFile, QStringLiteral(".png"),
                                       QStringLiteral("Images PNG (*.png)"));
    if (path.isEmpty())
        return;
    // The image is encoded into a memory buffer so saveExport writes it the same way as the CSV
    // exports.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ui->Trend->grab().save(&buffer, "PNG");
    saveExport(path, png);
}

void TFormGraph::pExporterinterruptionsClick()
{
    const QString path = askExportFile(QStringLiteral("Exporter les interruptions en CSV"), GraphFile,
                                       QStringLiteral(" interruptions.csv"), QStringLiteral("Fichiers CSV (*.csv)"));
    if (!path.isEmpty())
        saveExport(path, outagesCsv(outages_->outages()));
}

void TFormGraph::FormCloseHide()
{
    GraphFile.clear();
    GraphTitle.clear();
}

void TFormGraph::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The window system's own show events (a restore after minimising) do not refill the window.
    if (!event->spontaneous())
        runGuarded([this] { FormShow(); });
}

void TFormGraph::closeEvent(QCloseEvent* event)
{
    // A close also hides the dialog, so hideEvent clears the globals a second time.
    runGuarded([this] { FormCloseHide(); });
    QDialog::closeEvent(event);
}

void TFormGraph::contextMenuEvent(QContextMenuEvent* event)
{
    // Opens wherever the right-click lands in the dialog; the actions also work by their
    // shortcuts.
    PopupMenu->popup(event->globalPos());
}

void TFormGraph::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        runGuarded([this] { FormCloseHide(); });
}

std::int32_t StrToInt(const QString& Text)
{
    bool ok = false;
    // toInt fails for empty text, other characters and values outside the int range; each of these
    // raises.
    const int value = Text.toInt(&ok, 10);
    if (!ok)
        throw Exception(QStringLiteral("'%1' n'est pas une valeur entière correcte").arg(Text));
    return value;
}
