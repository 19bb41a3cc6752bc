// The application's hints: every tooltip of the program in the hint window, in the hint colour, and the
// status panel that follows the hint of the control under the pointer (ShowHint).

#include "app/UnitMain.h"
#include "widgets/ApplicationHints.h"

#include <QApplication>
#include <QLabel>
#include <QStatusTipEvent>

namespace {

// The colour of an active window's title bar: the desktop's selection colour stands in for it.
QColor activeCaptionColor()
{
    return QApplication::palette().color(QPalette::Active, QPalette::Highlight);
}

} // namespace

void TFormMain::ShowHint()
{
    StatusPanel->setText(QLatin1Char(' ') + applicationHint_);
}

void TFormMain::installHints()
{
    ApplicationHints::install(activeCaptionColor());
    hintEventBound_ = true;
}

bool TFormMain::event(QEvent* event)
{
    // Status tips are the application's hint: the control under the pointer or the highlighted
    // menu item. They reach the status panel only through ShowHint.
    if (event->type() == QEvent::StatusTip) {
        const QString hint = static_cast<QStatusTipEvent*>(event)->tip();
        if (hintEventBound_ && hint != applicationHint_) {
            applicationHint_ = hint;
            ShowHint();
        }
        return true;
    }
    return QMainWindow::event(event);
}
