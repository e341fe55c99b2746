#include "formats/raw/CameraRaw.h"

#include "core/ByteStream.h"
#include "core/CheckedMath.h"
#include "core/ErrorCodes.h"
#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "core/StreamText.h"
#include "formats/CodecSupport.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinInput.h"

#include <libraw/libraw.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace {

// LibRaw reads the file through the program's stream, so that a RAW file in memory, in a
// container or in an archive reads like one on disk, and nothing but LibRaw's own buffers is
// held in memory.
class RawDataStream : public LibRaw_abstract_datastream {
public:
    explicit RawDataStream(CByteStream* stream) : m_stream(stream) {}

    int valid() override { return m_stream->IsOpen() ? 1 : 0; }

    int read(void* buffer, size_t size, size_t count) override {
        if (size == 0 || count == 0)
            return 0;
        size_t bytes;
        if (__builtin_mul_overflow(size, count, &bytes) || bytes > UINT32_MAX)
            bytes = UINT32_MAX - UINT32_MAX % size;
        uint32_t got = m_stream->Read(buffer, static_cast<uint32_t>(bytes));
        if (got < bytes)
            NoteFailure();
        return static_cast<int>(got / size);
    }

    int seek(INT64 offset, int origin) override {
        int32_t from;
        switch (origin) {
        case SEEK_SET:
            from = 0;
            break;
        case SEEK_CUR:
            from = 1;
            break;
        case SEEK_END:
            from = 2;
            break;
        default:
            return -1;
        }
        // Positions beyond the end are kept within the data, as LibRaw's own streams do; reads
        // there find the end.
        int64_t length = m_stream->GetLength64();
        int64_t base = from == 0 ? 0 : from == 1 ? m_stream->Tell() : length;
        int64_t target;
        if (__builtin_add_overflow(base, offset, &target))
            target = offset < 0 ? 0 : length;
        if (target < 0)
            target = 0;
        if (target > length)
            target = length;
        if (!m_stream->Seek(target, 0)) {
            NoteFailure();
            return -1;
        }
        return 0;
    }

    INT64 tell() override { return m_stream->Tell(); }
    INT64 size() override { return m_stream->GetLength64(); }

    int get_char() override {
        uint8_t byte = m_stream->ReadByte();
        if (m_stream->error != 0) {
            NoteFailure();
            return -1;
        }
        return byte;
    }

    // fgets: null once nothing is left, where the program's line reader gives an empty line.
    char* gets(char* buffer, int size) override {
        int64_t before = m_stream->Tell();
        char* line = StreamReadLine(buffer, size, m_stream);
        if (line == nullptr) {
            NoteFailure();
            return nullptr;
        }
        return m_stream->Tell() == before && size > 1 ? nullptr : line;
    }

    int scanf_one(const char* format, void* value) override {
        int32_t stored = StreamScanFormatted(m_stream, format, value);
        if (m_stream->error != 0)
            NoteFailure();
        return stored;
    }

    int eof() override { return m_stream->Tell() >= m_stream->GetLength64() ? 1 : 0; }

    void* make_jas_stream() override { return nullptr; }

    // LibRaw's parallel decoders take this lock around their seek-and-read pairs.
    int lock() override {
        m_mutex.lock();
        return 1;
    }
    void unlock() override { m_mutex.unlock(); }

    // The first failure of the stream other than the end of the data, or ERROR_HANDLE_EOF when a
    // read ran into the end; 0 when neither happened.
    uint32_t Failure() const {
        return m_failure != 0 ? m_failure : m_reachedEnd ? ERROR_HANDLE_EOF : 0;
    }
    void ForgetEnd() { m_reachedEnd = false; }

private:
    void NoteFailure() {
        uint32_t code = m_stream->error;
        if (code == ERROR_HANDLE_EOF || code == 0)
            m_reachedEnd = true;
        else if (m_failure == 0)
            m_failure = code;
    }

    CByteStream* m_stream;
    std::mutex m_mutex;
    uint32_t m_failure = 0;
    bool m_reachedEnd = false;
};

// LibRaw's results as the program's codes, in one place.
[[nodiscard]] uint32_t CodeFromLibRaw(int result, const RawDataStream& input) {
    if (result == LIBRAW_SUCCESS)
        return 0;
    if (result > 0)
        return Win32ErrorFromErrno(result);
    switch (result) {
    case LIBRAW_FILE_UNSUPPORTED:
    case LIBRAW_REQUEST_FOR_NONEXISTENT_IMAGE:
    case LIBRAW_NOT_IMPLEMENTED:
        return ERR_UNSUPPORTED;
    case LIBRAW_INPUT_CLOSED:
        return ERROR_NOT_READY;
    case LIBRAW_UNSUFFICIENT_MEMORY:
    case LIBRAW_MEMPOOL_OVERFLOW:
        return ERROR_NOT_ENOUGH_MEMORY;
    case LIBRAW_TOO_BIG:
        return ERR_BAD_IMAGE_SIZE;
    case LIBRAW_CANCELLED_BY_CALLBACK:
        return ERR_READ_CANCELLED;
    case LIBRAW_IO_ERROR: {
        // LibRaw's word for data that ends before the file says it does, found by a read or
        // by its own check of an offset against the size; a failing stream has its own code.
        uint32_t failure = input.Failure();
        return failure != 0 ? failure : ERROR_HANDLE_EOF;
    }
    case LIBRAW_DATA_ERROR: {
        uint32_t failure = input.Failure();
        return failure != 0 ? failure : ERR_GENERAL;
    }
    default:
        return ERR_GENERAL;
    }
}

struct RawProgressContext {
    CProgressSink* sink;
    LibRaw* decoder;
};

// LibRaw 0.20 reports each stage as (stage, 0, expected) when it starts and (stage, i,
// expected) as it goes, and has no separate poll during long computations; every report is
// therefore also the moment to look at the cancel keys.
int LibRawProgressHook(void* data, enum LibRaw_progress, int iteration, int expected) {
    if (RawProgressCallback(RAW_PROGRESS_POLL, 0, data) != 0)
        return 1;
    int32_t kind = iteration == 0 ? RAW_PROGRESS_BEGIN : RAW_PROGRESS_STEP;
    return RawProgressCallback(kind, expected, data) != 0 ? 1 : 0;
}

// LibRaw tells of damaged data here instead of in its results; without a handler of ours it
// would write to the standard error. error_count() keeps the number.
void IgnoreDataError(void*, const char*, const int) {}

// The decoder, recycled and freed on every path.
struct DecoderDeleter {
    void operator()(LibRaw* decoder) const {
        decoder->recycle();
        delete decoder;
    }
};
using DecoderPtr = std::unique_ptr<LibRaw, DecoderDeleter>;

int32_t BitsForMaximum(uint32_t maximum) {
    uint32_t limit = maximum + 1;
    if (limit == 0)
        return 32;
    int32_t bits = 0;
    while ((static_cast<uint64_t>(1) << bits) < limit)
        bits++;
    return bits;
}

// Copies LibRaw's processed pixels into the image, row by row from the top, in display
// orientation and through the output curve. After processing, the decoded picture is width x
// height pixels: a Fuji rotation or a pixel-aspect stretch changes those sizes along with the
// picture, as LibRaw's own export assumes.
[[nodiscard]] uint32_t CopyDecodedRows(CRasterImage* image, LibRaw& decoder, CProgressSink* sink) {
    const libraw_image_sizes_t& sizes = decoder.imgdata.sizes;
    const int32_t flip = sizes.flip;
    const int32_t sourceWidth = sizes.width;
    const int32_t sourceHeight = sizes.height;
    const ushort(*pixels)[4] = decoder.imgdata.image;
    const ushort* curve = decoder.imgdata.color.curve;
    const bool sixteen = image->bitsPerChannel == 16;
    bool stepping = sink != nullptr;
    for (int32_t y = 0; y < image->rowCount; y++) {
        uint8_t* row = LockRowForWrite(image, y);
        if (row == nullptr)
            return image->lastError;
        auto* row16 = reinterpret_cast<uint16_t*>(row);
        for (int32_t x = 0; x < image->width; x++) {
            int32_t sourceRow = y, sourceColumn = x;
            if (flip & 4)
                std::swap(sourceRow, sourceColumn);
            if (flip & 2)
                sourceRow = sourceHeight - 1 - sourceRow;
            if (flip & 1)
                sourceColumn = sourceWidth - 1 - sourceColumn;
            const ushort* pixel =
                pixels[static_cast<int64_t>(sourceRow) * sourceWidth + sourceColumn];
            for (int32_t c = 0; c < 3; c++) {
                uint16_t value = curve[pixel[2 - c]];
                if (sixteen)
                    row16[3 * x + c] = value;
                else
                    row[3 * x + c] = static_cast<uint8_t>(value >> 8);
            }
        }
        image->dirty = 1;
        if (stepping) {
            uint32_t answer = sink->Step(0);
            if (answer == ERR_CANCELLED)
                return ERR_CANCELLED;
            if (answer == 1)
                stepping = false;
        }
    }
    return 0;
}

// LibRaw computes its output curve (gamma and the automatic brightness taken from the
// histogram) only inside its image export. Exporting into one scratch row with a stride of 0
// sets the curve without making a second copy of the image.
[[nodiscard]] uint32_t PrepareOutputCurve(LibRaw& decoder, const RawDataStream& input) {
    int width, height, colors, bits;
    decoder.get_mem_image_format(&width, &height, &colors, &bits);
    int64_t rowBytes;
    if (width <= 0 || height <= 0 || colors <= 0 || bits <= 0 ||
        !CheckedMul(width, static_cast<int64_t>(colors) * ((bits + 7) / 8), rowBytes) ||
        !FitsAllocation(rowBytes))
        return ERR_GENERAL;
    std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[static_cast<size_t>(rowBytes)]);
    if (!scratch)
        return ERROR_NOT_ENOUGH_MEMORY;
    return CodeFromLibRaw(decoder.copy_mem_image(scratch.get(), 0, 1), input);
}

[[nodiscard]] uint32_t LoadDecodedImage(CRasterImage* image, CByteStream* stream,
                                        CProgressSink* progress) {
    RawDataStream input(stream);
    DecoderPtr decoder(new (std::nothrow) LibRaw(LIBRAW_OPIONS_NO_MEMERR_CALLBACK |
                                                 LIBRAW_OPIONS_NO_DATAERR_CALLBACK));
    if (!decoder)
        return ERROR_NOT_ENOUGH_MEMORY;
    decoder->set_dataerror_handler(IgnoreDataError, nullptr);
    if (uint32_t code = CodeFromLibRaw(decoder->open_datastream(&input), input))
        return code;
    image->pageCount = 1;
    if (image->loadFlags & LOADFLAG_COUNT_PAGES)
        return 0;
    image->pageIndex = 0;

    RawProgressContext context = {progress, decoder.get()};
    if (progress != nullptr)
        decoder->set_progress_handler(LibRawProgressHook, &context);
    // Identification probes beyond the end of short files; only what happens from here on
    // says that the data is cut short.
    input.ForgetEnd();
    if (uint32_t code = CodeFromLibRaw(decoder->unpack(), input))
        return code;
    // Some of LibRaw's decoders go on past the end of the data and only count a data error;
    // a picture made of what such reads left is not what the file holds.
    if (decoder->error_count() > 0 && input.Failure() != 0)
        return input.Failure();
    if (uint32_t code = CodeFromLibRaw(decoder->dcraw_process(), input))
        return code;

    const libraw_image_sizes_t& sizes = decoder->imgdata.sizes;
    if (decoder->imgdata.image == nullptr || sizes.width == 0 || sizes.height == 0)
        return ERR_GENERAL;
    const bool exchanged = (sizes.flip & 4) != 0;
    const int32_t width = exchanged ? sizes.height : sizes.width;
    const int32_t height = exchanged ? sizes.width : sizes.height;
    image->sourceBitsPerPixel = BitsForMaximum(decoder->imgdata.color.maximum);
    image->hasAlpha = 0;
    image->bitsPerChannel = image->bitsPerChannel == 16 ? 16 : 8;
    image->pixelFormat = PIXEL_RGB;
    if (!image->Create(width, height))
        return image->lastError;
    if (uint32_t code = PrepareOutputCurve(*decoder, input))
        return code;
    return CopyDecodedRows(image, *decoder, progress);
}

} // namespace

uint32_t RawProgressCallback(int32_t kind, int32_t value, void* context) {
    auto* progress = static_cast<RawProgressContext*>(context);
    if (progress == nullptr || progress->sink == nullptr || progress->decoder == nullptr)
        return 0;
    switch (kind) {
    case RAW_PROGRESS_BEGIN: {
        const libraw_image_sizes_t& sizes = progress->decoder->imgdata.sizes;
        int32_t outputWidth = (sizes.flip & 4) ? sizes.height : sizes.width;
        progress->sink->Begin(value + outputWidth);
        return 0;
    }
    case RAW_PROGRESS_STEP:
        return progress->sink->Step(0) == ERR_CANCELLED ? ERR_READ_CANCELLED : 0;
    case RAW_PROGRESS_POLL:
        return (GetAsyncKeyState(VK_ESCAPE) & 0x8000) || (GetAsyncKeyState(VK_CANCEL) & 0x8000)
                   ? ERR_READ_CANCELLED
                   : 0;
    default:
        return 0;
    }
}

uint32_t LoadCameraRawImage(CRasterImage* image, CByteStream* stream, CProgressSink* progress) {
    if (image == nullptr || stream == nullptr)
        return ERROR_INVALID_PARAMETER;
    // LibRaw reports its failures by result codes, but its allocations can still throw;
    // nothing may leave this layer as an exception.
    try {
        return LoadDecodedImage(image, stream, progress);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
        return ERR_GENERAL;
    }
}
