#pragma once

#include <QProxyStyle>

// The application's style, from the start, as changing it later polishes every widget made so far
// again. It gives the hint delays of the desktop the program was made for once the hints are set up:
// a hint comes after the pointer has rested 500 ms and goes 2500 ms later (Qt's own are 700 ms and
// 10 s). And it leaves Qt's picture of the menu bar's extension arrow unread until it is drawn (when
// the menu bar is narrower than its menus): read from a file at start, it would load every
// image-format plugin that Qt has.
class ApplicationStyle : public QProxyStyle {
public:
    static constexpr int HintPauseMs = 500;
    static constexpr int HintShowMs = 2500;

    // Made the application's style unless it already is: before the first window is made.
    static void install();
    // From now on, the hint delays above (set once the hints are installed).
    static void useHintDelays();

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override;

private:
    static inline bool hintDelaysOn_ = false;
};
