#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

// The reverse name of a run's address, looked up once for the whole run by the resolver's own thread
// while this thread's event loop goes on: a resolver that is slow or down holds up the run, never the
// window.
class NameLookup : public QObject {
    Q_OBJECT
public:
    explicit NameLookup(const QString& address, QObject* parent = nullptr);
    // A lookup still pending is cancelled: its answer goes nowhere.
    ~NameLookup() override;

    // Starts the lookup; a lookup that cannot start finds no name, at once.
    void start();
    // Ends a pending lookup at once with finished(false).
    void cancel();
    // Empty when the address has no name (or when none could be asked for).
    QString name() const { return name_; }

signals:
    // The answer came (found, whether or not there is a name), or the lookup was cancelled.
    void finished(bool found);

protected:
    bool event(QEvent* event) override;

private:
    QString address_;
    std::uintptr_t taskHandle_ = 0; // 0 once answered or cancelled
    QString name_;
};
