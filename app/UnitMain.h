#pragma once

// The main window. Its handlers are grouped by what they do, one source file per group:
//   UnitMain.cpp         creation, showing, host history, clearing, quitting
//   UnitMainHints.cpp    the application's hints and the status panel's hint (ShowHint)
//   UnitMainRun.cpp      the run commands and what the run controller (RunController.h) shows
//   UnitMainDesktop.cpp  local information, tray icon, Internet options, help, web site, About box
//   UnitMainRecords.cpp  the record list, the many-hosts window and the Preferences dialog commands
//   UnitMainChart.cpp    the live chart: showing it, and the passes it is given
// Each group wires its own commands in its connect...Commands(), called once by the constructor.

#include "app/ProgramPaths.h"
#include "app/RunController.h"
#include "app/RunRoutines.h"
#include "monitor/WatchedTarget.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace Ui {
class TFormMain;
}
class AlertNotifier;
class QKeyEvent;
class QLabel;
class QMenu;
class QToolButton;
class ResultsModel;
namespace platform {
class TrayIcon;
}

// Loads Qt's own texts in French (key names such as "Ctrl+Suppr", standard dialogs); false when the
// translation is not installed.
bool InstallQtFrench();

// The accessible name and tip of the toolbar's button for the commands that do not fit.
inline const QString ToolBarExtensionName = QStringLiteral("Autres commandes");

class TFormMain : public QMainWindow, private RunView {
    Q_OBJECT
public:
    // paths: the program's folders, which FormCreate makes the window's own.
    explicit TFormMain(ProgramPaths paths, QWidget* parent = nullptr);
    ~TFormMain() override;

    // The folders the window works with: empty until FormCreate has set them.
    const ProgramPaths& Paths() const { return paths_; }
    // The network card addresses the latest local information report found (its scratch list).
    const QStringList& MacAddresses() const { return lbMACAddresses; }

    // Start-up and main window
    void FormCreate();
    void FormShow();
    void HostEditKeyDown(int Key);
    void mQuitterClick();
    void mEffacerlesresultatsClick();
    void EffacerlalistedesHosts1Click();
    void ShowHint();
    void LoadHostList(); // replaces the host box's list with host.dat; raises the open error
    void SaveHostList(); // writes the host box's list to host.dat; raises the create error
    QString HostListFile() const; // ProgramFolder + "host.dat"
    QStringList savedHostItems() const; // host.dat as it is now; nothing when it cannot be read

    // Ping run: the commands, carried out by the run controller, which handles the ping component's events
    void PingButtonClick();
    void CancelButtonClick();
    void StopButtonClick();

    // Records, the many-hosts window and preferences
    void mGraphiqueClick();
    void mSurveillerClick();
    void mPreferencesClick();

    // The live chart: shown or hidden as the command's check says, the setting kept
    void mGraphiqueendirectClick();

    // Local information and desktop integration
    void mInformationslocalesClick();
    void mOptionsinternetClick();
    void mSystrayClick();
    void pRestaureClick();
    void mAidedeEchomirClick();
    void mSiteWebdAMBClick();
    void mAproposClick();

    // The per-hop window for the host box's text (UnitMainRoute.cpp)
    void mItineraireClick();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setImages();
    void setUpToolBarExtension();
    void fillToolBarOverflow(QMenu& overflow);
    void installHints();
    void replaceHostItems(const QStringList& items);
    bool isWindowShortcut(const QKeyEvent& key) const;
    void applyStoredSettings(); // FormShow's last step: LoadPreferences (UnitMainRecords.cpp)
    void connectRunCommands();
    void connectRecordCommands();
    void connectDesktopCommands();
    void connectChartCommands();
    void connectRouteCommands();
    void showWorstState(); // the tray's look: the run's state, or the watch's when it is worse

    // What a run reads and shows (UnitMainRun.cpp).
    QString hostText() const override;
    std::int32_t passes() const override;
    bool continuous() const override;
    void setLookupPending(bool pending) override;
    void setRunActive(bool active) override;
    void updateRunCommands();
    void appendMemoLine(const QString& line) override;
    void showBeforeEcho() override;
    void reportPass(const PassReport& pass) override;
    void appendClosingRow() override;
    void scrollTableDown(int pixels) override;
    void rememberHost(const QString& host) override;
    QWidget& runWindow() override { return *this; }
    void setPassesRunning(bool running) override;

    Ui::TFormMain* ui;
    const ProgramPaths startPaths_;
    ProgramPaths paths_;
    WatchedTarget target_; // the host of the runs: the memo, the table, the live chart and the alerts show it
    ResultsModel* results_ = nullptr; // the rows of ListView
    QLabel* StatusPanel = nullptr; // the status bar's one panel
    QToolButton* extension_ = nullptr; // the toolbar's button for the commands that do not fit
    platform::TrayIcon* StTrayIcon = nullptr; // in the notification area only while the window is hidden
    AlertNotifier* alerts_ = nullptr; // what the runs' alert rules do
    QStringList lbMACAddresses; // scratch list of the local information report, never shown
    bool hintEventBound_ = false; // ShowHint follows the application's hint (set by FormCreate)
    QString applicationHint_;
    // Destroyed before the window's controls, its component's events unbound first.
    std::unique_ptr<RunController> run_;
    bool lookupPending_ = false;
    bool runActive_ = false;
};
