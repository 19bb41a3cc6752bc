#!/usr/bin/env python3
"""Writes start.wav and stop.wav: two short soft chimes, rising for the start of a run and falling
for its end. Run it again only to change the sounds; the .wav files are kept with the sources."""

import math
import struct
import wave

RATE = 22050


def chime(notes):
    """Each note (frequency in Hz, length in seconds) with a quick attack and a gentle decay,
    a touch of the octave above for a bell-like colour."""
    samples = []
    for frequency, length in notes:
        count = int(RATE * length)
        for n in range(count):
            t = n / RATE
            envelope = min(1.0, t / 0.005) * math.exp(-5.0 * t / length)
            tone = math.sin(2 * math.pi * frequency * t) + 0.3 * math.sin(4 * math.pi * frequency * t)
            samples.append(0.45 * envelope * tone / 1.3)
    return samples


def write(name, samples):
    with wave.open(name, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", int(32767 * s)) for s in samples))


C5, E5, G5 = 523.25, 659.25, 783.99
write("start.wav", chime([(C5, 0.09), (E5, 0.09), (G5, 0.22)]))
write("stop.wav", chime([(G5, 0.09), (E5, 0.09), (C5, 0.28)]))
