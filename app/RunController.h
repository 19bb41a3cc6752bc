#pragma once

#include "app/ProgramPaths.h"
#include "monitor/PassStore.h"
#include "records/Streak.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class NameLookup;
class QWidget;
namespace platform {
class EventLoopWait;
}
class RecordWriter;
class TPing;

// What a run reads from its window and reports to it.
class RunView {
public:
    virtual QString hostText() const = 0;     // the host box's text, read anew for every line
    virtual std::int32_t passes() const = 0;  // the passes box's value
    virtual bool continuous() const = 0;      // passes until stopped, the passes box not read
    // Lookup pending: the Ping commands off and the Cancel commands on; ready: the other way round.
    virtual void setLookupPending(bool pending) = 0;
    virtual void appendMemoLine(const QString& line) = 0;
    // Each pass once it is over, with its numbers: its row, and what else shows it.
    virtual void reportPass(const PassReport& pass) = 0;
    virtual void appendClosingRow() = 0; // the blank row that closes a run
    virtual void scrollTableDown(int pixels) = 0;
    // The host history: host added at the end unless an item is equal to it, then the list saved.
    virtual void rememberHost(const QString& host) = 0;
    // The window whose close request ends a run after its current pass, and the program with it.
    virtual QWidget& runWindow() = 0;
    // The Cancel command's button and menu item, which the wait for the reverse name lets through.
    virtual QList<QObject*> cancelCommands() = 0;
    // The Stop command's button and menu item: enabled while the passes run, which let them through.
    virtual QList<QObject*> stopCommands() = 0;
    virtual void setPassesRunning(bool running) = 0;

protected:
    ~RunView() = default;
};

// A run, from the Ping command to its memo lines, table rows, record file, sounds and host history.
// It owns the ping component; the passes of a run happen inside one event, the lookup's completion,
// which comes inside the Ping command for dotted text and from the event loop for a name.
class RunController : public QObject {
    Q_OBJECT
public:
    // paths and view outlive the controller; paths are read at the moment a run needs them.
    RunController(const ProgramPaths& paths, RunView& view);
    // Unbinds the component's events first: a lookup still pending is cancelled by the component's
    // destruction, and that is no run to show.
    ~RunController() override;

    // False when the echo requester could not be made (the error box has said why): nothing can run.
    bool canRun() const { return Ping != nullptr; }

    void PingButtonClick();
    void CancelButtonClick();
    // Ends the current echo wait or pause at once; the run then ends as every run does.
    void StopButtonClick();
    void PingDnsLookupDone(QObject* Sender, std::uint16_t Error);
    void PingEchoRequest(QObject* Sender, QObject* Icmp);
    void PingEchoReply(QObject* Sender, QObject* Icmp, std::int32_t Status);

signals:
    // The passes of a run towards host begin; each then goes to the view's reportPass.
    void passesStarted(const QString& host);

private:
    enum class NameOutcome { Found, Cancelled, Closed };
    enum class PassesEnd { Done, Stopped, Closed };

    void playSoundWhenOn(std::int32_t kind) const;
    NameOutcome lookUpReverseName();
    QString reverseName() const { return reverseName_; } // of the component's lookup result
    PassesEnd runPasses(std::optional<std::int32_t> passes, RecordWriter& record);
    bool runPass(std::int64_t pass, RecordWriter& record);
    bool stopped() const;

    const ProgramPaths& paths_;
    RunView& view_;
    TPing* Ping = nullptr;
    bool running_ = false;                 // from the reverse name to the last pass
    NameLookup* nameLookup_ = nullptr;     // while the reverse name is awaited
    platform::EventLoopWait* passesWait_ = nullptr; // while the passes run
    std::int64_t passesMade_ = 0;          // of the current run, each with its row and value
    QString reverseName_;                  // asked once per run
    // The lost passes in a row, and when the latest lost pass ended.
    Streak outage_;
    QDateTime outageLastLostAt_;
};
