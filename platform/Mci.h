#pragma once

#include <QString>

#include <cstdint>
#include <memory>

// MCI wave audio: the command strings the program sends to play its sounds, and the error texts of
// their failures. Our interpreter knows three commands:
//   open waveaudio shareable    opens the wave audio device (fails when there is no audio output)
//   play "file"                 starts the file playing and returns at once
//   close waveaudio             closes the device; a sound already playing plays to its end
// A file named without a folder is found in the current folder.
namespace platform {

constexpr std::uint32_t MCIERR_UNRECOGNIZED_COMMAND = 261;
constexpr std::uint32_t MCIERR_INVALID_DEVICE_NAME = 263;
constexpr std::uint32_t MCIERR_FILE_NOT_FOUND = 275;
constexpr std::uint32_t MCIERR_INVALID_FILE = 296;
constexpr std::uint32_t MCIERR_DEVICE_NOT_INSTALLED = 306;

class Mci {
public:
    virtual ~Mci() = default;

    // Carries out one command; 0 when it succeeded, else an MCIERR_ code.
    virtual std::uint32_t mciSendString(const QString& command) = 0;
    // The French text of an error code, at most bufferLength - 1 characters.
    virtual QString mciGetErrorString(std::uint32_t error, int bufferLength) = 0;
};

// The text of each MCIERR_ code above; shared by every implementation of the interface.
QString mciErrorText(std::uint32_t error);

// A new interpreter in the state of a program start; the program's own is realService<Mci>(). A missing
// audio output fails the first command that finds it; after that the interpreter plays nothing and
// reports nothing of it.
std::unique_ptr<Mci> newMciInterpreter();

} // namespace platform
