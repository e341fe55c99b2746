// Sounds played from memory, the Linux form of PlaySound over Qt Multimedia's audio sink: one
// sound at a time, so a new sound replaces the one still playing. Where no audio device exists
// the sound plays to nothing.
#pragma once

#include "platform/win32/WinModule.h"
#include "platform/win32/WinTypes.h"

constexpr DWORD SND_SYNC = 0x0000;
constexpr DWORD SND_ASYNC = 0x0001;
constexpr DWORD SND_NODEFAULT = 0x0002;
constexpr DWORD SND_MEMORY = 0x0004;

// With SND_MEMORY | SND_ASYNC, sound is a whole RIFF WAVE file of 8- or 16-bit PCM in memory,
// its chunks checked against its size and copied before the call returns; a null sound stops
// what plays. Other forms (sound names, files, waiting for the end) and other encodings are
// refused. TRUE when the sound started (or went to nothing for want of a device).
BOOL PlaySound(LPCSTR sound, HMODULE module, DWORD flags);

// Sounds started since the process began (tests).
int GetPlaySoundCount();
