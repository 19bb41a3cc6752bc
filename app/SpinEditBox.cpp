#include "app/SpinEditBox.h"

#include <limits>

SpinEditBox::SpinEditBox(QWidget* parent) : QSpinBox(parent)
{
    setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    setValue(1);
}

QValidator::State SpinEditBox::validate(QString& /*input*/, int& /*pos*/) const
{
    // Every text is accepted so that the value always follows what the box shows.
    return QValidator::Acceptable;
}

int SpinEditBox::valueFromText(const QString& text) const
{
    bool isInteger = false;
    const int value = text.trimmed().toInt(&isInteger);
    return isInteger ? value : 0;
}
