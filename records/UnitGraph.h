#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>

enum class TrendStyle;

namespace Ui {
class TFormGraph;
}
class PassTableModel;
class QAction;
class QMenu;

// The record to show and its list line, set by the record list just before it opens the window.
extern QString GraphFile;
extern QString GraphTitle;

// The record graph window: a header with the record's list line and a summary, the chart of its
// round-trip times and a table of its passes, all read from the record file at every showing.
class TFormGraph : public QDialog {
    Q_OBJECT
public:
    explicit TFormGraph(QWidget* parent = nullptr);
    ~TFormGraph() override;

    Ui::TFormGraph* ui;
    QMenu* PopupMenu;
    QAction* pExporter;
    QAction* pEnregistrergraphique;

    void setChartStyle(TrendStyle style);

    void FormShow();
    // The close and the hide event share this handler: both forget the record shown.
    void FormCloseHide();
    // Saves the record's passes as CSV, or the chart as a PNG image of its size on screen, where the
    // user chooses.
    void pExporterClick();
    void pEnregistrergraphiqueClick();

private:
    void chartPasses(std::int32_t last);

    PassTableModel* passes_;
    std::int32_t passCount_ = 0;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// Created at start-up, hidden; lives until the program ends.
extern TFormGraph* FormGraph;

// Decimal text with an optional sign to a signed 32-bit integer; raises
// "'%s' n'est pas une valeur entière correcte" for anything else, empty text included.
std::int32_t StrToInt(const QString& Text);

