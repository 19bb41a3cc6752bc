#pragma once

#include <QString>

// The sound player: the part of the MCI interpreter that needs Qt Multimedia. It is built as a module
// of its own, placed beside the program file, and loaded when a sound is first wanted, so that the
// program starts without Qt Multimedia and its audio libraries.
namespace platform {

// The module's file name in the program folder.
inline const QString MciSoundModuleName = QStringLiteral("echomir_sound.so");

// The module's two entry points, found by these names.
using HasAudioOutputFunction = bool (*)();
using PlaySoundFunction = void (*)(const QString& path);
constexpr const char* HasAudioOutputEntry = "echomirHasAudioOutput";
constexpr const char* PlaySoundEntry = "echomirPlaySound";

} // namespace platform
