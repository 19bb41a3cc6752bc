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
// Input for a widget that only changes how it shows what it shows (the live chart's zoom and pan) goes
// through at once: it changes nothing of the run, and the run is when it is wanted.
class InputHold : public QObject {
    Q_OBJECT
public:
    // The input of widget and its children goes through while the passes run.
    static void letThrough(QWidget& widget);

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
    bool isForViewOnly(const QObject& receiver, const QEvent& event);

    const QWidget& window_;
    // A button went down over a widget whose input goes through: its moves and release follow it.
    bool viewOnlyPress_ = false;
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> held_;
    bool closeRequested_ = false;
};
