#pragma once

#include <QRegion>
#include <QString>
#include <QWidget>

// The window of every hint the application shows once its hints are installed (ApplicationHints):
// white bold text, centred and word-wrapped, on the hint colour, in a rounded region.
class TMyHint : public QWidget {
    Q_OBJECT
public:
    explicit TMyHint(QWidget* parent = nullptr);

    // The screen rectangle the text needs at the pointer: its word-wrapped extent no wider than the
    // screen, plus 6 pixels of width and 2 of height, just below the pointer.
    QRect CalcHintRect(const QString& text, const QPoint& pointer) const;
    // Shows text in rect (as CalcHintRect gives it), widened by the width of "ABCD".
    void ActivateHint(const QRect& rect, const QString& text);
    QString text() const { return text_; }

    QRegion FRegion; // the region of the latest activation

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};
