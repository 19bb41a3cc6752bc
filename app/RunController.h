#pragma once

#include "app/ProgramPaths.h"
#include "app/PassStore.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

class QWidget;
class RecordWriter;
class TPing;

// What a run reads from its window and reports to it.
class RunView {
public:
    virtual QString hostText() const = 0;     // the host box's text, read anew for every line
    virtual std::int32_t passes() const = 0;  // the passes box's value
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
    void PingDnsLookupDone(QObject* Sender, std::uint16_t Error);
    void PingEchoRequest(QObject* Sender, QObject* Icmp);
    void PingEchoReply(QObject* Sender, QObject* Icmp, std::int32_t Status);

private:
    void playSoundWhenOn(std::int32_t kind) const;
    QString reverseName() const; // of the component's lookup result
    bool runPasses(std::int32_t passes, RecordWriter& record);
    void runPass(std::int64_t pass, RecordWriter& record);

    const ProgramPaths& paths_;
    RunView& view_;
    TPing* Ping = nullptr;
    bool passesRunning_ = false;
};
