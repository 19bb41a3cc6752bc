#include "records/UnitGraph.h"

#include "platform/Exception.h"
#include "platform/PrivateProfile.h"
#include "records/RecordFile.h"
#include "records/TrendChart.h"
#include "ui_UnitGraph.h"
#include "widgets/ErrorBoundary.h"

#include <QShowEvent>

#include <algorithm>
#include <optional>

QString GraphFile;
QString GraphTitle;
TFormGraph* FormGraph = nullptr;

namespace {

constexpr int TableHeight = 149;
// What ReadIniString reads of a value: its longest value and the terminator.
constexpr int RecordValueSize = platform::ProfileValueLength + 1;

QString readRecord(const QString& Ident)
{
    return ReadIniString(GraphFile, RecordSection, Ident);
}

// A record holds rtt1 to rttK for the K passes its run got through. A pass without its key is past
// the end of what was recorded: a hand-edited "nb" of two thousand million must not make the window
// add rows of zeros for ever. Nothing when the key is missing, else the value as ReadIniString gives it.
std::optional<QString> recordedValue(const QString& Ident)
{
    // No value can hold a line end, so it only comes back when the key is missing.
    const QString missing = QStringLiteral("\n");
    QString value = platform::GetPrivateProfileString(RecordSection, Ident, missing, RecordValueSize, GraphFile);
    if (value == missing)
        return std::nullopt;
    return value;
}

// Rows go into the table in one batch: one by one, a record of 100,000 passes would take seconds.
// The batch is added also when a read fails, so that the rows made before it show.
class RowBatch {
public:
    explicit RowBatch(QTreeWidget* table) : table_(table) {}
    ~RowBatch() { table_->addTopLevelItems(rows_); }
    RowBatch(const RowBatch&) = delete;
    RowBatch& operator=(const RowBatch&) = delete;

    void add(QTreeWidgetItem* row) { rows_ << row; }

private:
    QTreeWidget* table_;
    QList<QTreeWidgetItem*> rows_;
};

} // namespace

TFormGraph::TFormGraph(QWidget* parent) : QDialog(parent), ui(new Ui::TFormGraph)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    ui->Trend->setStyle(TrendStyle::ts3D);
    ui->ListView->setColumnWidth(2, 50);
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
    ui->ListView->clear();
    ui->Trend->ClearValues();
    const std::int32_t N = StrToInt(readRecord(QStringLiteral("nb")));
    std::int32_t M = 0;
    ui->Trend->setMinVal(0);
    ui->Trend->setDivisions(N);
    {
        RowBatch rows(ui->ListView);
        for (std::int64_t i = 1; i <= N; ++i) {
            const QString rtt = QStringLiteral("rtt") + QString::number(i);
            const std::optional<QString> shown = recordedValue(rtt);
            if (!shown)
                break;
            rows.add(new QTreeWidgetItem({QString::number(i), readRecord(QStringLiteral("octets")), *shown}));
            const std::int32_t v = StrToInt(readRecord(rtt));
            ui->Trend->AddValue(v);
            M = std::max(M, v);
        }
    }
    ui->Trend->repaint();
    ui->JvgWizardHeader->setTitle(GraphTitle);
    ui->JvgWizardHeader->setComment(QStringLiteral("Nombre de passes: %1 - Valeur Maxi: %2 msec").arg(N).arg(M));
    ui->ListView->scrollToBottom();
}

void TFormGraph::FormClose()
{
    GraphFile.clear();
    GraphTitle.clear();
}

void TFormGraph::FormHide()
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
    runGuarded([this] { FormClose(); });
    QDialog::closeEvent(event);
}

void TFormGraph::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        runGuarded([this] { FormHide(); });
}

std::int32_t StrToInt(const QString& Text)
{
    bool ok = false;
    const int value = Text.toInt(&ok, 10);
    if (!ok)
        throw Exception(QStringLiteral("'%1' n'est pas une valeur entière correcte").arg(Text));
    return value;
}
