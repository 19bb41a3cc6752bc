#pragma once

#include "app/ProgramPaths.h"
#include "monitor/PassStore.h"
#include "records/Streak.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

class NameLookup;
class QWidget;
class RecordWriter;
class TPing;

// The engine's own text, then in the user's language why no echo can be sent (no datagram ping socket,
// no raw socket) and how to widen net.ipv4.ping_group_range.
QString noEchoSocketText(const QString& engineText);

// What a run reads from its window and reports to it.
class RunView {
public:
    virtual QString hostText() const = 0;     // the host box's text, read anew for every line
    virtual std::int32_t passes() const = 0;  // the passes box's value
    virtual bool continuous() const = 0;      // passes until stopped, the passes box not read
    // Lookup pending: the Ping commands off and the Cancel commands on; ready: the other way round.
    virtual void setLookupPending(bool pending) = 0;
    // From the reverse name to the last pass: what the run does not take meanwhile is off (the Ping
    // commands, clearing the results or the host list, editing the host or the passes).
    virtual void setRunActive(bool active) = 0;
    virtual void appendMemoLine(const QString& line) = 0;
    // An echo goes now: what the run showed so far (the previous pass's row, the sent line) is drawn first.
    virtual void showBeforeEcho() = 0;
    // Each pass once it is over, with its numbers: its row, and what else shows it.
    virtual void reportPass(const PassReport& pass) = 0;
    virtual void appendClosingRow() = 0; // the blank row that closes a run
    virtual void scrollTableDown(int pixels) = 0;
    // The host history: host added at the end unless an item is equal to it, then the list saved.
    virtual void rememberHost(const QString& host) = 0;
    // The window whose close request ends a run after its current pass, and the program with it.
    virtual QWidget& runWindow() = 0;
    // The Stop commands: on while the passes run.
    virtual void setPassesRunning(bool running) = 0;

protected:
    ~RunView() = default;
};

// A run, from the Ping command to its memo lines, table rows, record file, sounds and host history.
// It owns the ping component. A run never holds the thread: each of its steps is an event (the
// lookups' answers, an echo's outcome, the end of the pause after it), and the window goes on
// answering in between.
class RunController : public QObject {
    Q_OBJECT
public:
    // paths and view outlive the controller; paths are read at the moment a run needs them.
    RunController(const ProgramPaths& paths, RunView& view, QObject* parent = nullptr);
    // Unbinds the component's events first: a lookup still pending is cancelled by the component's
    // destruction, and that is no run to show.
    ~RunController() override;

    // False when the echo requester could not be made (the error box has said why): nothing can run.
    bool canRun() const { return Ping != nullptr; }
    // From the reverse name to the end of the last pass.
    bool running() const { return running_; }

    void PingButtonClick();
    void CancelButtonClick();
    // Ends the passes at once: an echo in flight is given up (its pass has no row), a pause ends with
    // its pass's row; the run then ends as every run does.
    void StopButtonClick();
    // A request to close the run's window while a run goes on: true, and the run ends after its
    // current pass, then closes the window again (the record as written so far). False when no run
    // goes on: the window may close now.
    bool holdCloseRequest();
    void PingDnsLookupDone(QObject* Sender, std::uint16_t Error);
    void PingEchoRequest(QObject* Sender, QObject* Icmp);
    void PingEchoReply(QObject* Sender, QObject* Icmp, std::int32_t Status);

signals:
    // The passes of a run towards host begin; each then goes to the view's reportPass.
    void passesStarted(const QString& host);
    // The run is over (also when an error ended it, or a close request).
    void runEnded();

private:
    enum class PassesEnd { Done, Stopped };
    enum class PassState { None, Sending, Echo, Pause };

    // Runs one step of a run in the error boundary: an error ends the run where it is.
    void step(const std::function<void()>& work);
    void reverseNameDone(bool found);
    void beginRun(std::uint16_t error);
    void startPass();
    void echoEnded(bool answered);
    void pauseEnded();
    void reportPass();
    void endPasses(PassesEnd end);
    void closeWindow();
    void stopRun();
    void playSoundWhenOn(std::int32_t kind) const;
    QString reverseName() const { return reverseName_; } // of the component's lookup result

    const ProgramPaths& paths_;
    RunView& view_;
    TPing* Ping = nullptr;
    bool running_ = false;                   // from the reverse name to the last pass
    bool closeRequested_ = false;            // the run ends after its current pass, and the window
    bool insideCloseRequest_ = false;
    bool stopRequested_ = false;
    std::unique_ptr<NameLookup> nameLookup_; // while the reverse name is awaited
    QString reverseName_;                    // asked once per run
    std::unique_ptr<RecordWriter> record_;   // while the passes run
    std::optional<std::int32_t> passes_;     // none: until stopped
    PassState state_ = PassState::None;
    QTimer* pause_;                          // the pause after each echo
    // The pass under way: its number (64 bits, so that it cannot overflow after a last pass numbered
    // 2147483647), when its echo went and when it ended, whether it was answered.
    std::int64_t pass_ = 0;
    QDateTime sentAt_;
    QDateTime endedAt_;
    bool answered_ = false;
    std::int64_t passesMade_ = 0;            // of the current run, each with its row and value
    // The lost passes in a row, and when the latest lost pass ended.
    Streak outage_;
    QDateTime outageLastLostAt_;
};
