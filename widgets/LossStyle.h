#pragma once

#include <QColor>

// The colour that marks a pass whose echo got no answer, wherever passes are shown.
inline const QColor LossColor(0xC6, 0x28, 0x28);
