#pragma once

#include <QList>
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
// The commands that end a wait (Cancel while the name is looked up, Stop during the passes) are let
// through: a click on their buttons and their actions' shortcuts. Input for a widget that only changes
// how it shows what it shows (the live chart's zoom and pan) goes through too: it changes nothing of
// the run, and the run is when it is wanted.
class InputHold : public QObject {
    Q_OBJECT
public:
    // The input of widget and its children goes through while the passes run.
    static void letThrough(QWidget& widget);

    // window: the window whose close request ends the run; commands: the buttons (widgets of window)
    // and actions whose input is let through while they are enabled.
    explicit InputHold(const QWidget& window, QList<QObject*> commands = {});
    ~InputHold() override;
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

    bool closeRequested() const { return closeRequested_; }
    // Drops the input kept so far: none of it is to happen any more (the program is ending).
    void discard();

signals:
    // The first close request, so that a wait can end at once.
    void closing();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isForViewOnly(const QObject& receiver, const QEvent& event);
    void noteCloseRequest();
    bool isCommandInput(const QObject& watched, const QEvent& event);
    bool isEnabledCommand(const QObject* target) const;

    const QWidget& window_;
    const QList<QObject*> commands_;
    // A button went down over a widget whose input goes through: its moves and release follow it.
    bool viewOnlyPress_ = false;
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> held_;
    bool closeRequested_ = false;
    bool commandPressed_ = false; // a button press let through: its release goes the same way
};
