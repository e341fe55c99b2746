// Making thumbnails: an image file decoded and shrunk into the thumbnail box by a box filter.
#pragma once

#include "core/FileType.h"
#include "platform/win32/WinGlobalMemory.h"
#include "platform/win32/WinTypes.h"

class CancelToken;
class CByteStream;

// The thumbnail box, in pixels.
constexpr int kThumbnailBoxSize = 96;

// Shrinks a packed 24- or 32-bit DIB into the box, keeping its aspect ratio, as a packed 24-bit
// bottom-up DIB: each target pixel averages the source pixels it covers, the end pixels by the
// part covered. A 24-bit DIB that fits is returned as it is; a 32-bit one that fits only loses
// its fourth byte. The source block is freed in every case; none for a DIB of another depth, a
// damaged header, or without memory.
HGLOBAL ShrinkDibToBox(HGLOBAL dib, int boxWidth, int boxHeight);

// Decodes an image stream of the type (an image type, IsImageFileType) and shrinks it into the
// box; the picture's own size goes to *sourceSize. None when the type has no reader, the stream
// does not decode, or the token (when given) is set before the reader ends.
HGLOBAL DecodeThumbnail(CByteStream* stream, FileType type, int boxWidth, int boxHeight,
                        SIZE* sourceSize, const CancelToken* cancel = nullptr);
