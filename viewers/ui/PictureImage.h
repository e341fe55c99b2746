// Pictures inside documents (an RTF file's PNG and JPEG pictures, a compiled-help topic's
// images) decoded by the program's own readers for Qt's text views.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>

// The largest picture decoded, in pixels: a header that claims more is not drawn.
constexpr int64_t DOCUMENT_PICTURE_MAX_PIXELS = int64_t{64} << 20;

// The picture in data, of any format the program reads, detected by its content; a null image
// when it cannot be read.
QImage DecodeDocumentPicture(const void* data, size_t size);
