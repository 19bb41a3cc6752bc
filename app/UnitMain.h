#pragma once

// The main window. Its handlers are grouped by what they do, one source file per group:
//   UnitMain.cpp         creation, showing, host history, clearing, quitting, hints (TMyHint, ShowHint)
//   UnitMainRun.cpp      the run controller and its routines
//   UnitMainDesktop.cpp  local information, tray icon, Internet options, help, web site, About box
//   UnitMainRecords.cpp  the record list and the Preferences dialog commands
// Each group wires its own commands in its connect...Commands(), called once by the constructor.

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace Ui {
class TFormMain;
}
class TPing;
namespace platform {
class TrayIcon;
}

// Set by FormCreate: the program file's folder with a trailing "/", and that folder + "logs/".
extern QString ProgramFolder;
extern QString LogsFolder;

class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    Ui::TFormMain* ui;
    TPing* Ping = nullptr;
    QStringList lbMACAddresses; // scratch list of the local information report, never shown
    platform::TrayIcon* StTrayIcon = nullptr; // in the notification area only while the window is hidden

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

    // Ping run
    void PingButtonClick();
    void CancelButtonClick();
    void PingDnsLookupDone(QObject* Sender, std::uint16_t Error);
    void PingEchoRequest(QObject* Sender, QObject* Icmp);
    void PingEchoReply(QObject* Sender, QObject* Icmp, std::int32_t Status);

    // Records and preferences
    void mGraphiqueClick();
    void mPreferencesClick();

    // Local information and desktop integration
    void mInformationslocalesClick();
    void mOptionsinternetClick();
    void mSystrayClick();
    void pRestaureClick();
    void mAidedeEchomirClick();
    void mSiteWebdAMBClick();
    void mAproposClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void applyStoredSettings(); // FormShow's last step: LoadPreferences (UnitMainRecords.cpp)
    void connectRunCommands();
    // Run controller helpers (UnitMainRun.cpp).
    void setLookupPending(bool pending);
    void appendMemoLine(const QString& line);
    void appendTableRow(const QStringList& cells);
    void scrollTableDown(int pixels);
    void connectRecordCommands();
    void connectDesktopCommands();
};

// Routines of the run controller (UnitMainRun.cpp).
QString ReverseLookup(const QString& Address);
void Pause(std::int32_t Milliseconds);
void WriteIniString(const QString& FileName, const QString& Section, const QString& Ident, const QString& Value);
void SendMciCommand(const QString& Command);
void PlayRunSound(std::int32_t Kind);
