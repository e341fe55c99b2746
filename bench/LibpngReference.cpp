/*
 * Encodes and decodes 8-bit RGB pictures in memory through libpng's row-by-row calls, the caller's
 * pixels being in blue-green-red order. Each direction hangs its memory object on libpng's I/O
 * pointer, a growing vector for writing and a cursor over the bytes for reading, and the callbacks
 * fetch it from there. An error inside libpng jumps back to the setjmp of the running function,
 * which ends the process with status 1.
 */
#include "bench/LibpngReference.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void Die(const char* what) {
    std::fprintf(stderr, "%s failed\n", what);
    std::exit(1);
}

int LibpngFilterBits(LibpngFilters filters) {
    switch (filters) {
    case LibpngFilters::None:
        return PNG_FILTER_NONE;
    case LibpngFilters::Sub:
        return PNG_FILTER_SUB;
    case LibpngFilters::Up:
        return PNG_FILTER_UP;
    case LibpngFilters::Average:
        return PNG_FILTER_AVG;
    case LibpngFilters::Paeth:
        return PNG_FILTER_PAETH;
    default:
        // With every filter allowed, libpng chooses one for each row itself.
        return PNG_ALL_FILTERS;
    }
}

void WriteToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void FlushNothing(png_structp) {}

struct ReadSource {
    const uint8_t* data;
    size_t size;
    size_t at;
};

void ReadFromMemory(png_structp png, png_bytep data, png_size_t length) {
    auto* source = static_cast<ReadSource*>(png_get_io_ptr(png));
    // at never passes size, so the subtraction cannot wrap: with size 100 and at 96, a request for
    // 8 finds 4 left and fails. png_error does not return, so the copy is not reached.
    if (source->size - source->at < length)
        png_error(png, "read past the end");
    std::memcpy(data, source->data + source->at, length);
    source->at += length;
}

} // namespace

const char* LibpngVersion() {
    return png_get_libpng_ver(nullptr);
}

std::vector<uint8_t> LibpngEncode(const std::vector<uint8_t>& bgr, int32_t width, int32_t height,
                                  LibpngFilters filters, int strategy) {
    std::vector<uint8_t> out;
    out.reserve(bgr.size() + (1 << 20));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Must precede the calls that can fail, since libpng's errors land here with a nonzero value.
    if (setjmp(png_jmpbuf(png)))
        Die("libpng encoding");
    png_set_write_fn(png, &out, WriteToVector, FlushNothing);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, LibpngFilterBits(filters));
    png_set_compression_level(png, 9);
    png_set_compression_strategy(png, strategy);
    png_write_info(png, info);
    // Swaps the samples on their way in; the file still stores red first.
    png_set_bgr(png);
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    for (int32_t y = 0; y < height; ++y)
        png_write_row(png, bgr.data() + y * rowBytes);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

void LibpngDecode(const std::vector<uint8_t>& file, uint8_t* bgr, int32_t width, int32_t height) {
    ReadSource source = {file.data(), file.size(), 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
        Die("libpng decoding");
    png_set_read_fn(png, &source, ReadFromMemory);
    png_read_info(png, info);
    // The rows below are spaced at 3 bytes a pixel in the caller's buffer; a 16-bit RGB file would
    // write 6 and overrun it.
    if (png_get_image_width(png, info) != uint32_t(width) ||
        png_get_image_height(png, info) != uint32_t(height) ||
        png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(png, info) != 8)
        Die("libpng: an unexpected layout");
    png_set_bgr(png);
    png_read_update_info(png, info);
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    for (int32_t y = 0; y < height; ++y)
        png_read_row(png, bgr + y * rowBytes, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}
