#pragma once

// The main window. Its handlers are grouped by what they do, one source file per group:
//   UnitMain.cpp         creation, showing, host history, clearing, quitting, hints (TMyHint, ShowHint)
//   UnitMainRun.cpp      the run controller and its routines
//   UnitMainDesktop.cpp  local information, tray icon, Internet options, help, web site, About box
//   UnitMainRecords.cpp  the record list and the Preferences dialog commands
// Each group wires its own commands in its connect...Commands(), called once by the constructor.

#include <QMainWindow>
#include <QRegion>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace Ui {
class TFormMain;
}
class QKeyEvent;
class QLabel;
class TPing;
namespace platform {
class TrayIcon;
}

// Loads Qt's own texts in French (key names such as "Ctrl+Suppr", standard dialogs); false when the
// translation is not installed.
bool InstallQtFrench();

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
    QString HostListFile() const; // ProgramFolder + "host.dat"
    QLabel* StatusPanel = nullptr; // the status bar's one panel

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
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void installHints();
    void replaceHostItems(const QStringList& items);
    bool isWindowShortcut(const QKeyEvent& key) const;

    bool hintEventBound_ = false; // ShowHint follows the application's hint (set by FormCreate)
    QString applicationHint_;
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

// The window of every hint the application shows once FormCreate has installed it: white bold text,
// centred and word-wrapped, on the hint colour, in a rounded region.
class TMyHint : public QWidget {
    Q_OBJECT
public:
    explicit TMyHint(QWidget* parent = nullptr);

    // The screen rectangle the text needs at the pointer: its word-wrapped extent no wider than the
    // screen, plus 6 pixels of width and 2 of height, just below the pointer.
    QRect CalcHintRect(const QString& text, const QPoint& pointer) const;
    // Shows text in rect (as CalcHintRect gives it), widened by the width of "ABCD".
    void ActivateHint(const QRect& rect, const QString& text);
    QString text() const { return text_; }

    QRegion FRegion; // the region of the latest activation

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// Routines of the run controller (UnitMainRun.cpp).
QString ReverseLookup(const QString& Address);
void Pause(std::int32_t Milliseconds);
void WriteIniString(const QString& FileName, const QString& Section, const QString& Ident, const QString& Value);
void SendMciCommand(const QString& Command);
void PlayRunSound(std::int32_t Kind);
