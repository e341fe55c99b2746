/*
 * Runs the TIFF codec for the tests and builds their small input files. A load puts the request
 * into a fresh image and passes that to ReadTiff with a memory or file stream; a save runs
 * WriteTiff on a file stream and removes the file if the writer fails. ImageMagick supplies pixels
 * to compare with, for one file or for a batch. BuildTiff lays out header, data, directory and
 * long values in that order, which is why callers can count on data at offset 8.
 */
#include "tests/formats/TiffTestSupport.h"
#include "core/ImagePtr.h"
#include "tests/support/TestSupport.h"

#include "core/FileByteStream.h"
#include "core/MemoryByteStream.h"
#include "formats/tiff/TiffReader.h"
#include "formats/tiff/TiffWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tiff_test_support {
ImagePtr NewImage(const LoadRequest& request) {
    // The leading :: is needed, as the name in this namespace hides the global function. ReadTiff
    // has no request parameter, so everything a load asks for travels in the image's fields.
    ImagePtr image = ::NewImage(request.pixelFormat, request.hasAlpha, request.loadFlags);
    image->bitsPerChannel = request.bitsPerChannel;
    image->pageIndex = request.pageIndex;
    return image;
}
} // namespace tiff_test_support

uint32_t LoadTiffBytes(const std::string& bytes, const LoadRequest& request, ImagePtr& image,
                       CProgressSink* progress) {
    // The caller's image is replaced before anything can fail, so after an error it holds the new
    // image and not the previous result.
    image = tiff_test_support::NewImage(request);
    CMemoryByteStream stream;
    stream.Attach(const_cast<char*>(bytes.data()), static_cast<int64_t>(bytes.size()), GENERIC_READ,
                  0);
    return ReadTiff(image.get(), &stream, progress);
}

uint32_t LoadTiffFile(const std::string& path, const LoadRequest& request, ImagePtr& image,
                      CProgressSink* progress) {
    image = tiff_test_support::NewImage(request);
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
        (void)stream.CloseAndDelete(); // the save's failure is the one to report
        return code;
    }
    // Closing can fail although the writes went through, so its result counts as part of the save.
    return stream.Close() ? 0 : stream.error;
}

std::string MagickPixels(const std::string& path, const std::string& map, int depth) {
    ToolRun run = RunProgram(
        {tool::kConvert, path, "-depth", std::to_string(depth), "-endian", "LSB", map + ":-"});
    if (!run.Succeeded()) {
        ADD_FAILURE() << run.Describe();
        return {};
    }
    return run.out;
}

std::vector<std::string> MagickPixelsOfEach(const std::vector<PixelsRequest>& requests) {
    std::vector<MagickJob> jobs;
    std::vector<std::string> outputs;
    for (const PixelsRequest& request : requests) {
        outputs.push_back(UniqueTestPath("." + request.map));
        jobs.push_back(
            {Argv{request.path, "-depth", std::to_string(request.depth), "-endian", "LSB"},
             request.map + ":" + outputs.back()});
    }
    // Sized to the requests before the batch runs, so callers can index the result even when
    // ImageMagick failed.
    std::vector<std::string> pixels(requests.size());
    if (!RunMagickBatchChecked(jobs))
        return pixels;
    for (size_t i = 0; i < outputs.size(); ++i) {
        EXPECT_TRUE(ReadWholeFile(outputs[i], pixels[i])) << "no pixels of " << requests[i].path;
        std::remove(outputs[i].c_str());
    }
    return pixels;
}

TiffEntry Short(uint16_t tag, std::initializer_list<uint32_t> values) {
    return {tag, 3, values};
}

TiffEntry Long(uint16_t tag, std::initializer_list<uint32_t> values) {
    return {tag, 4, values};
}

std::string BuildTiff(std::vector<TiffEntry> entries, const std::string& data) {
    // TIFF wants directory entries in ascending tag order, so callers may list theirs in any
    // order.
    std::sort(entries.begin(), entries.end(),
              [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
    Bytes file{'I', 'I', '*', 0};
    // The directory must start at an even offset: 5 bytes of data give 8 + 5 + 1 = 14, with one
    // zero byte added below.
    uint32_t ifd = static_cast<uint32_t>(8 + data.size() + (data.size() & 1));
    file.U32(ifd).Add(data);
    if (data.size() & 1)
        file.U8(0);
    std::string values;
    // Long values start behind the directory: its 2-byte count, 12 bytes per entry and the 4-byte
    // next offset. With ifd at 14 and 8 entries that is 116.
    uint32_t valuesAt = ifd + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
    Bytes directory;
    directory.U16(entries.size());
    for (const TiffEntry& e : entries) {
        Bytes bytes;
        for (uint32_t v : e.values)
            e.type == 3 ? bytes.U16(v) : bytes.U32(v);
        directory.U16(e.tag).U16(e.type).U32(e.values.size());
        // Up to 4 bytes stay in the entry, at its front and padded with zeros: two SHORTs fit,
        // three take 6 bytes and go behind the directory, leaving their offset here.
        if (bytes.size() <= 4) {
            bytes.resize(4, '\0');
            directory += bytes;
        } else {
            directory.U32(valuesAt + static_cast<uint32_t>(values.size()));
            values += bytes;
        }
    }
    directory.U32(0);
    return file + directory + values;
}
