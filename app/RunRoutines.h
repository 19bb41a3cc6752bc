#pragma once

#include <QString>

#include <cstdint>

// The plain routines of a run, which the local information report shares (ReverseLookup).

// The name registered for a dotted IPv4 address; empty text when there is none. Blocks, never caches.
QString ReverseLookup(const QString& Address);
// Holds the thread for Milliseconds on a monotonic clock, handling no input.
void Pause(std::int32_t Milliseconds);
// One sound command; a failure shows its text in the error dialog and the caller goes on.
void SendMciCommand(const QString& Command);
// The kinds of PlayRunSound.
constexpr std::int32_t StartSound = 1;
constexpr std::int32_t StopSound = 2;
// StartSound plays start.wav, StopSound stop.wav, both found in ProgramFolder; any other kind nothing.
void PlayRunSound(const QString& ProgramFolder, std::int32_t Kind);
