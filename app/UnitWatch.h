#pragma once

#include "app/ProgramPaths.h"
#include "settings/AlertSettings.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include <optional>

namespace Ui {
class TFormWatch;
}
class LiveChart;
class QLabel;
class WatchRunner;
class WatchSortFilter;
class WatchTarget;

// The many-hosts window "Surveillance": one row per watched host, read from the watch (WatchRunner),
// sorted and filtered by a proxy, the small charts drawn by a delegate. The watch runs while the
// window is open; closing the window stops it, and a watch left running when the program ended opens
// its window again at the next start.
class TFormWatch : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormWatch(const ProgramPaths& paths, QWidget* parent = nullptr);
    ~TFormWatch() override;

    // Whether watch.dat said the watch was running when the program last closed.
    bool wasRunning() const { return wasRunning_; }
    // Shows the window, brought to the front, and starts the watch.
    void openWatch();
    // Imports a host list file into the watch (Importer..., the command line); raises its errors.
    void importFile(const QString& path);

    void AddButtonClick();
    void ImportButtonClick();
    void mExporterClick();
    // Saves the table as CSV or JSON (by the file's suffix) and every host's outages as CSV beside it,
    // the same name + "-coupures.csv".
    void exportTo(const QString& path);
    // The live chart of the host in row of the watch's model, in a window of its own.
    void openChart(int row);

    WatchRunner& runner() { return *runner_; }
    WatchSortFilter& table() { return *table_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void addText(const QString& text);
    void showContextMenu(const QPoint& at);
    void askPace(int row, bool interval);
    void askAlerts(int row);
    void removeHost(int row);
    void closeChart(int row);
    void probeTaken(int row);
    void showCounts();
    int modelRow(const QModelIndex& viewIndex) const;

    Ui::TFormWatch* ui;
    ProgramPaths paths_;
    WatchRunner* runner_;
    WatchSortFilter* table_;
    bool wasRunning_ = false;
    struct Chart {
        QPointer<QWidget> window;
        LiveChart* chart = nullptr;
        QLabel* outages = nullptr;
    };
    QHash<const WatchTarget*, Chart> charts_;
};

// The program's many-hosts window, made by main.
extern TFormWatch* FormWatch;

// The words of an alert rules dialog for one host: its own rules, or none to follow the Preferences'.
// Nothing when the user cancelled.
std::optional<std::optional<AlertSettings>> askHostAlerts(QWidget* parent, const QString& host,
                                                          const std::optional<AlertSettings>& own,
                                                          const AlertSettings& preferences);
