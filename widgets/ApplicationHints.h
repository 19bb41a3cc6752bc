#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class QHelpEvent;
class TMyHint;

// Shows the application's tooltips in a TMyHint, in the hint colour, for every window of the program.
class ApplicationHints : public QObject {
public:
    // Installs the hints once for the application (with the application's style and its hint delays);
    // a later call only changes the colour.
    static void install(const QColor& hintColor);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ApplicationHints(QObject* parent);
    ~ApplicationHints() override;

    bool showHint(QWidget* widget, const QPoint& pointer);
    void hide();

    std::unique_ptr<TMyHint> window_;
    QPointer<QWidget> hinted_;
    QTimer hideTimer_;
    QColor hintColor_;
};
