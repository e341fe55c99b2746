#include "tests/formats/TiffTestSupport.h"
#include "tests/support/TestSupport.h"

#include "core/FileByteStream.h"
#include "core/MemoryByteStream.h"
#include "formats/tiff/TiffReader.h"
#include "formats/tiff/TiffWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>

namespace {

int Run(const std::string& command, std::string& output) {
    return RunShell(command, &output);
}

} // namespace

int RunCommand(const std::string& command, std::string& output) {
    return Run(command + " 2>&1", output);
}

int RunCommandStdout(const std::string& command, std::string& output) {
    return Run(command, output);
}

namespace {
ImagePtr NewImage(const LoadRequest& request) {
    ImagePtr image(CreateRasterImage(request.loadFlags));
    image->pixelFormat = request.pixelFormat;
    image->hasAlpha = request.hasAlpha;
    image->bitsPerChannel = request.bitsPerChannel;
    image->pageIndex = request.pageIndex;
    return image;
}
} // namespace

uint32_t LoadTiffBytes(const std::string& bytes, const LoadRequest& request, ImagePtr& image,
                       CProgressSink* progress) {
    image = NewImage(request);
    CMemoryByteStream stream;
    stream.Attach(const_cast<char*>(bytes.data()), static_cast<int64_t>(bytes.size()), GENERIC_READ,
                  0);
    return ReadTiff(image.get(), &stream, progress);
}

uint32_t LoadTiffFile(const std::string& path, const LoadRequest& request, ImagePtr& image,
                      CProgressSink* progress) {
    image = NewImage(request);
    CFileByteStream stream;
    if (!stream.Open(path.c_str(), GENERIC_READ))
        return stream.error;
    return ReadTiff(image.get(), &stream, progress);
}

uint32_t SaveTiffFile(const std::string& path, CRasterImage* image, const void* options,
                      CProgressSink* progress) {
    CFileByteStream stream;
    if (!stream.Open(path.c_str(), GENERIC_WRITE))
        return stream.error;
    uint32_t code = WriteTiff(&stream, image, options, progress);
    if (code != 0) {
        stream.CloseAndDelete();
        return code;
    }
    return stream.Close() ? 0 : stream.error;
}

std::string ImagePixels(CRasterImage* image) {
    const int32_t channels = image->GetChannelCount() + (image->hasAlpha ? 1 : 0);
    const int64_t bits = int64_t(channels) * image->bitsPerChannel * image->width;
    const size_t packed = static_cast<size_t>((bits + 7) / 8);
    std::string pixels;
    for (int32_t row = 0; row < image->rowCount; ++row) {
        int32_t count = 1;
        uint8_t** entry = image->LockRows(row, &count, ROWLOCK_LOAD);
        if (entry == nullptr)
            return {};
        pixels.append(reinterpret_cast<const char*>(*entry), packed);
    }
    return pixels;
}

ImagePtr MakePatternImage(int32_t pixelFormat, int32_t bits, int32_t hasAlpha, int32_t width,
                          int32_t height, uint32_t seed) {
    ImagePtr image(CreateRasterImage(0));
    image->pixelFormat = pixelFormat;
    image->bitsPerChannel = bits;
    image->hasAlpha = hasAlpha;
    if (pixelFormat == PIXEL_PALETTE) {
        RGBQUAD palette[256];
        for (int i = 0; i < 256; ++i)
            palette[i] = {uint8_t(i * 7 + seed), uint8_t(255 - i), uint8_t(i * 3), 0};
        image->SetPalette(palette, 256);
    }
    if (!image->Create(width, height))
        return nullptr;
    uint32_t state = seed * 2654435761u + 1;
    for (int32_t row = 0; row < height; ++row) {
        int32_t count = 1;
        uint8_t* line = *image->LockRows(row, &count, ROWLOCK_WRITE);
        for (int32_t i = 0; i < image->rowBytes; ++i) {
            state = state * 1664525u + 1013904223u;
            line[i] = static_cast<uint8_t>(state >> 24);
        }
        image->dirty = 1;
    }
    return image;
}

std::string MagickPixels(const std::string& path, const std::string& map, int depth) {
    std::string output;
    std::string command = std::string(kMagick) + " '" + path + "' -depth " + std::to_string(depth) +
                          " -endian LSB " + map + ":- 2>/dev/null";
    if (RunCommandStdout(command, output) != 0)
        return {};
    return output;
}

TiffEntry Short(uint16_t tag, std::initializer_list<uint32_t> values) {
    return {tag, 3, values};
}

TiffEntry Long(uint16_t tag, std::initializer_list<uint32_t> values) {
    return {tag, 4, values};
}

std::string BuildTiff(std::vector<TiffEntry> entries, const std::string& data) {
    std::sort(entries.begin(), entries.end(),
              [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
    auto put16 = [](std::string& s, uint32_t v) {
        s += char(v & 0xFF);
        s += char(v >> 8 & 0xFF);
    };
    auto put32 = [&](std::string& s, uint32_t v) {
        put16(s, v & 0xFFFF);
        put16(s, v >> 16);
    };
    std::string file = "II*";
    file += '\0';
    uint32_t ifd = static_cast<uint32_t>(8 + data.size() + (data.size() & 1));
    put32(file, ifd);
    file += data;
    if (data.size() & 1)
        file += '\0';
    std::string values;
    uint32_t valuesAt = ifd + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
    std::string directory;
    put16(directory, static_cast<uint32_t>(entries.size()));
    for (const TiffEntry& e : entries) {
        std::string bytes;
        for (uint32_t v : e.values)
            e.type == 3 ? put16(bytes, v) : put32(bytes, v);
        put16(directory, e.tag);
        put16(directory, e.type);
        put32(directory, static_cast<uint32_t>(e.values.size()));
        if (bytes.size() <= 4) {
            bytes.resize(4, '\0');
            directory += bytes;
        } else {
            put32(directory, valuesAt + static_cast<uint32_t>(values.size()));
            values += bytes;
        }
    }
    put32(directory, 0);
    return file + directory + values;
}
