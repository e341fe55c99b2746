// The program's PNG codec lent to the clipboard, so that pictures reach other programs as PNG
// and their PNG pictures paste.
#pragma once

#include "platform/win32/WinGlobalMemory.h"

#include <functional>
#include <string>

// Installs the codec (start-up does, once); the clipboard then offers and reads PNG.
void InstallClipboardImageCodec();

// The conversions themselves: a packed DIB (its block only read) to a PNG file, a PNG file to a
// packed DIB (8 bits per channel, alpha kept as a 32-bit DIB). False when the input is refused,
// memory runs out or cancelled (when given) says so between rows.
[[nodiscard]] bool ClipboardDibToPng(HGLOBAL packedDib, std::string* png,
                                     const std::function<bool()>* cancelled);
[[nodiscard]] bool ClipboardPngToDib(const std::string& png, std::string* packedDib);
