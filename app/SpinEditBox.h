#pragma once

#include <QSpinBox>

// The passes box: an integer spin box without bounds whose text is read as it stands. Any text that is
// not an integer (empty, "-", letters) reads as 0, the value a run then takes.
class SpinEditBox : public QSpinBox {
    Q_OBJECT
public:
    explicit SpinEditBox(QWidget* parent = nullptr);

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    int valueFromText(const QString& text) const override;
};
