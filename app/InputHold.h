#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <utility>
#include <vector>

class QEvent;
class QWidget;

// While the passes of a run hold the user-interface thread, the thread still handles what the desktop
// sends (liveness checks, exposures, timers) but the user's input waits until the passes are over: a
// click on Ping or a typed letter takes effect after the last pass, in the order it came. An InputHold
// keeps that input aside for as long as it lives and hands it back, in order, when it goes.
// A request to close the run's window (its close box, the desktop's close, the tray menu's Quitter,
// the session's logout) is noted instead: the run ends after its current pass, and with it the program.
class InputHold : public QObject {
    Q_OBJECT
public:
    // window: the window whose close request ends the run.
    explicit InputHold(const QWidget& window);
    ~InputHold() override;
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

    bool closeRequested() const { return closeRequested_; }
    // Drops the input kept so far: none of it is to happen any more (the program is ending).
    void discard();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const QWidget& window_;
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> held_;
    bool closeRequested_ = false;
};
