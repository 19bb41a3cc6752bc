#pragma once

#include <QProxyStyle>

// The application's style, from the start, as changing it later polishes every widget made so far
// again. It gives the hint delays of the desktop the program was made for once the hints are set up:
// a hint comes after the pointer has rested 500 ms and goes 2500 ms later (Qt's own are 700 ms and
// 10 s). And it leaves Qt's picture of the menu bar's extension arrow unread until it is drawn (when
// the menu bar is narrower than its menus): read from a file at start, it would load every
// image-format plugin that Qt has. And it draws a scroll bar in bands of at most 64 rows: Qt's raster
// engine hands any fill taller than that to its thread pool and waits for it, which costs two thread
// wake-ups a fill, and the memo's and the table's scroll bars are drawn again at every pass of a run.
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
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;

private:
    static inline bool hintDelaysOn_ = false;
};
