#include "records/UnitGraph.h"

#include "platform/Exception.h"
#include "records/LossMark.h"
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

QString GraphFile;
QString GraphTitle;
TFormGraph* FormGraph = nullptr;

namespace {

constexpr int TableHeight = 149;

QString chartToolTip(const RecordValues& record, std::int32_t number, std::int32_t value, bool lost)
{
    if (lost)
        return QStringLiteral("Passe %1 : perdu (%2)").arg(number).arg(lossStatusText(record, number));
    return QStringLiteral("Passe %1 : %2 ms").arg(number).arg(value);
}

} // namespace

TFormGraph::TFormGraph(QWidget* parent)
    : QDialog(parent), ui(new Ui::TFormGraph), PopupMenu(new QMenu(this)),
      pExporter(PopupMenu->addAction(QStringLiteral("Exporter en CSV..."))),
      pEnregistrergraphique(PopupMenu->addAction(QStringLiteral("Enregistrer le graphique..."))),
      passes_(new PassTableModel(this))
{
    ui->setupUi(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    PopupMenu->setAccessibleName(QStringLiteral("Menu du graphique"));
    exposeContextMenu(this, PopupMenu);
    pExporter->setObjectName(QStringLiteral("pExporter"));
    pExporter->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    pEnregistrergraphique->setObjectName(QStringLiteral("pEnregistrergraphique"));
    pEnregistrergraphique->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    addActions({pExporter, pEnregistrergraphique});
    connect(pExporter, &QAction::triggered, this, [this] { runGuarded([this] { pExporterClick(); }); });
    connect(pEnregistrergraphique, &QAction::triggered, this,
            [this] { runGuarded([this] { pEnregistrergraphiqueClick(); }); });
    ui->ListView->header()->setDefaultSectionSize(100);
    ui->ListView->setModel(passes_);
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    ui->Trend->setStyle(TrendStyle::ts3D);
    ui->ListView->header()->resizeSection(2, 50);
    ui->Splitter->setStretchFactor(0, 1);
    ui->Splitter->setStretchFactor(1, 0);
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
    ui->JvgWizardHeader->setComment({});
    ui->JvgWizardHeader->setTitle({});
    ui->LabelFigures->clear();
    passes_->clear();
    passCount_ = 0;
    ui->Trend->ClearValues();
    RecordValues record = RecordValues::read(GraphFile);
    const std::int32_t N = StrToInt(record.value(QStringLiteral("nb")));
    passCount_ = N;
    std::int32_t M = 0;
    ui->Trend->setMinVal(0);
    ui->Trend->setDivisions(N);
    // Passes without a value read as 0, so the largest time and the first bad value are among the
    // values present. A bad value ends the filling at its row, the chart holding the passes before it.
    std::int32_t rows = std::max(N, 0);
    std::int32_t failing = 0;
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
    if (failing != 0) {
        chartPasses(failing - 1);
        StrToInt(passes_->record().rtt(failing)); // raises the conversion error of that value
    }
    chartPasses(rows);
    ui->Trend->repaint();
    ui->JvgWizardHeader->setTitle(GraphTitle);
    ui->JvgWizardHeader->setComment(QStringLiteral("Nombre de passes: %1 - Valeur Maxi: %2 msec").arg(N).arg(M));
    ui->LabelFigures->setText(RecordStats::of(passes_->record(), N).line());
    ui->ListView->doItemsLayout();
    ui->ListView->scrollToBottom();
}

// Only the passes that the chart's slots can hold are added: the last ones up to last.
void TFormGraph::chartPasses(std::int32_t last)
{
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

void TFormGraph::pExporterClick()
{
    const QString path = askExportFile(QStringLiteral("Exporter en CSV"), GraphFile, QStringLiteral(".csv"),
                                       QStringLiteral("Fichiers CSV (*.csv)"));
    if (!path.isEmpty())
        saveExport(path, recordCsv(passes_->record(), passCount_));
}

void TFormGraph::pEnregistrergraphiqueClick()
{
    const QString path = askExportFile(QStringLiteral("Enregistrer le graphique"), GraphFile, QStringLiteral(".png"),
                                       QStringLiteral("Images PNG (*.png)"));
    if (path.isEmpty())
        return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ui->Trend->grab().save(&buffer, "PNG");
    saveExport(path, png);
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
    runGuarded([this] { FormCloseHide(); });
    QDialog::closeEvent(event);
}

void TFormGraph::contextMenuEvent(QContextMenuEvent* event)
{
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
    const int value = Text.toInt(&ok, 10);
    if (!ok)
        throw Exception(QStringLiteral("'%1' n'est pas une valeur entière correcte").arg(Text));
    return value;
}
