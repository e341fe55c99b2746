// Pictures inside documents (an RTF file's PNG and JPEG pictures, a compiled-help topic's
// images) decoded by the program's own readers for the document views.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The largest picture decoded, in pixels: a header that claims more is not drawn.
constexpr int64_t DOCUMENT_PICTURE_MAX_PIXELS = int64_t{64} << 20;

// A decoded picture: rows of width blue, green and red bytes, the top row first, with nothing
// between them.
struct DocumentPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

// The picture in data, of any format the program reads, detected by its content; false when it
// cannot be read (the picture is then left empty).
[[nodiscard]] bool DecodeDocumentPicture(const void* data, size_t size, DocumentPicture* picture);
