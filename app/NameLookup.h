#pragma once

#include <QEventLoop>
#include <QObject>
#include <QString>

#include <cstdint>

// The reverse name of a run's address, looked up once for the whole run by the resolver's own thread
// while this thread's event loop goes on (the desktop's liveness checks, paints): a resolver that is
// slow or down holds up the run, never the window.
class NameLookup : public QObject {
public:
    // Starts the lookup of a dotted address.
    explicit NameLookup(const QString& address);
    // A lookup still pending is cancelled: its answer goes nowhere.
    ~NameLookup() override;

    // Handles the thread's events until the answer has come (true) or cancel() was called (false).
    bool wait();
    void cancel();
    // Empty when the address has no name (or when none could be asked for).
    QString name() const { return name_; }

protected:
    bool event(QEvent* event) override;

private:
    QEventLoop loop_;
    std::uintptr_t taskHandle_ = 0; // 0 once answered or cancelled
    bool cancelled_ = false;
    QString name_;
};
