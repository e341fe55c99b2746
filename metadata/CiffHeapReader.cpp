#include "metadata/CiffHeapReader.h"

#include "core/ByteOrder.h"
#include "core/ByteStream.h"
#include "core/ErrorCodes.h"
#include "core/ErrorReturn.h"
#include "metadata/TiffMetadataReader.h"
#include "platform/win32/WinError.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <numeric>

namespace {

constexpr uint16_t kExifPointer = 34665;
constexpr uint32_t kRecordBytes = 10;
constexpr uint32_t kMaxRecords = 100;
// Sub-heaps nest a few levels in real files; the bound holds also without a visited list.
constexpr int kMaxHeapDepth = 8;

// Reads up to capacity of the record's size bytes into buffer, which is zeroed first so that
// data the stream cannot deliver read as zeros.
uint32_t ReadRecordBytes(CByteStream* stream, uint8_t* buffer, uint32_t capacity, uint32_t size) {
    std::memset(buffer, 0, capacity);
    uint32_t want = size < capacity ? size : capacity;
    return stream->Read(buffer, want);
}

float GetFloat(const uint8_t* at, bool swap) {
    uint32_t bits = LoadSwapped32(at, swap);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

[[nodiscard]] uint32_t SetShort(MetadataTag* entry, uint16_t value) {
    return entry == nullptr ? ERROR_NOT_ENOUGH_MEMORY : SetTagValue(entry, FIELD_SHORT, 1, &value);
}

[[nodiscard]] uint32_t SetLong(MetadataTag* entry, uint32_t value) {
    return entry == nullptr ? ERROR_NOT_ENOUGH_MEMORY : SetTagValue(entry, FIELD_LONG, 1, &value);
}

[[nodiscard]] uint32_t SetRational(MetadataTag* entry, uint16_t type, uint32_t numerator,
                                   uint32_t denominator) {
    uint32_t pair[2] = {numerator, denominator};
    return entry == nullptr ? ERROR_NOT_ENOUGH_MEMORY : SetTagValue(entry, type, 1, pair);
}

// A RATIONAL (negative values clamp to 0) or SRATIONAL from a real value.
[[nodiscard]] uint32_t SetRationalValue(MetadataTag* entry, uint16_t type, long double value) {
    int64_t numerator;
    uint32_t denominator;
    RationalFromFloat(&numerator, &denominator, static_cast<double>(value));
    if (type == FIELD_SRATIONAL) {
        while (numerator > INT32_MAX || numerator < INT32_MIN || denominator > INT32_MAX) {
            numerator /= 2;
            denominator = denominator / 2 != 0 ? denominator / 2 : 1;
        }
        return SetRational(entry, type, static_cast<uint32_t>(static_cast<int32_t>(numerator)),
                           denominator);
    }
    return SetRational(entry, type, numerator < 0 ? 0 : static_cast<uint32_t>(numerator),
                       denominator);
}

// 1 / 2^x as the RATIONAL of 2^x with numerator and denominator exchanged; 2^x is rounded to a
// float first.
[[nodiscard]] uint32_t SetInversePower(MetadataTag* entry, long double x) {
    float power = static_cast<float>(std::pow(2.0L, x));
    int64_t numerator;
    uint32_t denominator;
    RationalFromFloat(&numerator, &denominator, power);
    if (numerator <= 0)
        numerator = 1;
    return SetRational(entry, FIELD_RATIONAL, denominator, static_cast<uint32_t>(numerator));
}

[[nodiscard]] uint32_t SetPower(MetadataTag* entry, long double x) {
    return SetRationalValue(entry, FIELD_RATIONAL, static_cast<float>(std::pow(2.0L, x)));
}

// Contrast, saturation and sharpness share one coding: 0 normal, 1 high, 0xFFFF low.
uint16_t MapContrast(uint16_t value) {
    switch (value) {
    case 0:
        return 0;
    case 1:
        return 2;
    case 0xFFFF:
        return 1;
    default:
        return 0xFFFF;
    }
}

[[nodiscard]] uint32_t SetAscii(MetadataTag* entry, const void* text, uint32_t count) {
    return entry == nullptr ? ERROR_NOT_ENOUGH_MEMORY
                            : SetTagValue(entry, FIELD_ASCII, count, text);
}

} // namespace

uint32_t ReadCiffShotInfo(MetadataTagTable* table, CByteStream* stream, uint32_t size, bool swap) {
    uint8_t raw[68];
    ReadRecordBytes(stream, raw, sizeof(raw), size);
    int16_t v[34];
    for (int i = 0; i < 34; ++i)
        v[i] = static_cast<int16_t>(LoadSwapped16(raw + 2 * i, swap));
    uint32_t result = 0;
    auto exif = [table](uint16_t tag) { return GetExifSubTag(table, kExifPointer, tag); };
    // The camera counts aperture and shutter steps in 1/32 of an APEX unit. ApertureValue and
    // ShutterSpeedValue are those APEX values themselves (Av, Tv); FNumber and ExposureTime
    // below are the same kind of steps turned into an f-number and seconds.
    if (size >= 10 && result == 0)
        result = SetRationalValue(exif(37378), FIELD_RATIONAL, v[4] / 32.0L);
    if (size >= 12 && result == 0)
        result = SetRationalValue(exif(37377), FIELD_SRATIONAL, v[5] / 32.0L);
    if (size >= 14 && result == 0)
        result = SetRationalValue(exif(37380), FIELD_SRATIONAL, v[6] / 32.0L);
    if (size >= 16 && result == 0)
        result = SetShort(exif(41987), v[7] == 0 ? 0 : v[7] == 9 ? 1 : 0xFFFF);
    if (size >= 46 && result == 0)
        result = SetInversePower(exif(33434), v[22] / 32.0L);
    if (size >= 44 && result == 0)
        result = SetPower(exif(33437), v[21] / 64.0L);
    return result;
}

uint32_t ReadCiffCameraSettings(MetadataTagTable* table, CByteStream* stream, uint32_t size,
                                bool swap, uint16_t* focalUnits) {
    uint8_t raw[94];
    ReadRecordBytes(stream, raw, sizeof(raw), size);
    uint16_t s[47];
    for (int i = 0; i < 47; ++i)
        s[i] = LoadSwapped16(raw + 2 * i, swap);
    auto exif = [table](uint16_t tag) { return GetExifSubTag(table, kExifPointer, tag); };
    uint32_t result = 0;
    if (size >= 10 && result == 0)
        result = SetShort(exif(37385), s[4] == 1 ? 0x18 : s[4] == 2 ? 1 : s[4] == 6 ? 0x40 : 0);
    if (size >= 26 && result == 0)
        result = SetRational(exif(41988), FIELD_RATIONAL, s[12] == 1 ? 2 : s[12] == 2 ? 4 : 0, 1);
    if (size >= 28 && result == 0)
        result = SetShort(exif(41992), MapContrast(s[13]));
    if (size >= 30 && result == 0)
        result = SetShort(exif(41993), MapContrast(s[14]));
    if (size >= 32 && result == 0)
        result = SetShort(exif(41994), MapContrast(s[15]));
    if (size >= 34 && result == 0) {
        static const uint16_t kIso[] = {0, 50, 100, 200, 400};
        result = SetShort(exif(34855), s[16] >= 15 && s[16] <= 19 ? kIso[s[16] - 15] : 0xFFFF);
    }
    if (size >= 36 && result == 0) {
        static const uint16_t kMetering[] = {0, 3, 1, 255, 6, 2};
        result = SetShort(exif(37383), s[17] <= 5 ? kMetering[s[17]] : 0xFFFF);
    }
    if (size >= 42 && result == 0) {
        static const uint16_t kProgram[] = {2, 4, 3, 1, 5};
        result = SetShort(exif(34850), s[20] >= 1 && s[20] <= 5 ? kProgram[s[20] - 1] : 0xFFFF);
    }
    if (size >= 54 && result == 0)
        result = SetRationalValue(exif(37381), FIELD_RATIONAL, static_cast<int16_t>(s[26]) / 32.0L);
    if (size >= 52 && focalUnits != nullptr)
        *focalUnits = s[25];
    return result;
}

uint32_t ReadCiffExposureInfo(MetadataTagTable* table, CByteStream* stream, uint32_t size,
                              bool swap) {
    uint8_t raw[12];
    ReadRecordBytes(stream, raw, sizeof(raw), size);
    uint32_t result = 0;
    if (size >= 8)
        result = SetRationalValue(GetExifSubTag(table, kExifPointer, 37377), FIELD_SRATIONAL,
                                  GetFloat(raw + 4, swap));
    if (size >= 12 && result == 0)
        result = SetRationalValue(GetExifSubTag(table, kExifPointer, 37378), FIELD_RATIONAL,
                                  GetFloat(raw + 8, swap));
    return result;
}

uint32_t ReadCiffImageInfo(MetadataTagTable* table, CByteStream* stream, uint32_t size, bool swap) {
    uint8_t raw[28];
    ReadRecordBytes(stream, raw, sizeof(raw), size);
    uint32_t result = 0;
    if (size >= 4)
        result = SetLong(GetExifSubTag(table, kExifPointer, 40962), LoadSwapped32(raw, swap));
    if (size >= 8 && result == 0)
        result = SetLong(GetExifSubTag(table, kExifPointer, 40963), LoadSwapped32(raw + 4, swap));
    if (size >= 16 && result == 0) {
        auto rotation = static_cast<int32_t>(LoadSwapped32(raw + 12, swap));
        uint16_t orientation = 1;
        if (rotation == 180 || rotation == -180)
            orientation = 3;
        else if (rotation == 90 || rotation == -270)
            orientation = 6;
        else if (rotation == 270 || rotation == -90)
            orientation = 8;
        result = SetShort(AddMetadataTag(table, 274, 1), orientation);
    }
    return result;
}

uint32_t ReadCiffCaptureTime(MetadataTagTable* table, CByteStream* stream, uint32_t size,
                             bool swap) {
    uint8_t raw[12];
    ReadRecordBytes(stream, raw, sizeof(raw), size);
    time_t seconds = static_cast<time_t>(LoadSwapped32(raw, swap));
    struct tm broken;
    if (gmtime_r(&seconds, &broken) == nullptr)
        return 0;
    char text[32];
    if (std::strftime(text, sizeof(text), "%Y:%m:%d %H:%M:%S", &broken) != 19)
        return 0;
    return SetAscii(GetExifSubTag(table, kExifPointer, 36867), text, 20);
}

namespace {

// The focal-length record counts in units per millimetre that the camera settings give (1 on
// the cameras that write none), and the two records come in either order, so the focal length
// is made once the whole heap is walked.
struct CiffFocalLength {
    bool seen = false;
    uint16_t length = 0;
    uint16_t units = 0;
};

[[nodiscard]] uint32_t ReadCiffHeapAtDepth(MetadataRecord* record, CByteStream* stream,
                                           uint64_t heapStart, uint64_t heapLength, int depth,
                                           CiffFocalLength* focal);

[[nodiscard]] uint32_t SetFocalLength(MetadataTagTable* table, const CiffFocalLength& focal) {
    uint32_t units = focal.units != 0 ? focal.units : 1;
    uint32_t common = std::gcd(static_cast<uint32_t>(focal.length), units);
    return SetRational(GetExifSubTag(table, kExifPointer, 37386), FIELD_RATIONAL,
                       focal.length / common, units / common);
}

// Converts one record whose data the stream stands at.
[[nodiscard]] uint32_t ConvertRecord(MetadataRecord* record, MetadataTagTable* table,
                                     CByteStream* stream, uint16_t kind, uint32_t size, bool swap,
                                     CiffFocalLength* focal) {
    switch (kind) {
    case 0x0805:
    case 0x0810: {
        auto* text = static_cast<uint8_t*>(std::calloc(size != 0 ? size : 1, 1));
        if (text == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
        // The record lies inside the heap, inside the stream: as with ReadRecordBytes, what a
        // failing read leaves is zeros.
        (void)stream->Read(text, size);
        uint32_t result =
            SetAscii(AddMetadataTag(table, kind == 0x0805 ? 270 : 315, 1), text, size);
        std::free(text);
        return result;
    }
    case 0x080A: {
        // The make and the model follow each other, each ended by a NUL; two more NULs behind
        // the data end the list whatever it holds.
        auto* text = static_cast<char*>(std::calloc(static_cast<size_t>(size) + 2, 1));
        if (text == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
        (void)stream->Read(text, size); // zeros where a failing read leaves them, as above
        uint32_t result = 0;
        size_t at = 0;
        for (uint16_t tag : {uint16_t(271), uint16_t(272)}) {
            size_t length = std::strlen(text + at);
            if (length == 0)
                break;
            result = SetAscii(AddMetadataTag(table, tag, 1), text + at,
                              static_cast<uint32_t>(length + 1));
            if (result != 0)
                break;
            at += length + 1;
        }
        std::free(text);
        return result;
    }
    case 0x1029: {
        // The lens type, then the focal length. The focal-plane sizes behind them hold true
        // only for some models, so no tag is made from them.
        uint8_t raw[4];
        ReadRecordBytes(stream, raw, sizeof(raw), size);
        focal->seen = true;
        focal->length = LoadSwapped16(raw + 2, swap);
        return 0;
    }
    case 0x102A:
        return ReadCiffShotInfo(table, stream, size, swap);
    case 0x102D:
        return ReadCiffCameraSettings(table, stream, size, swap, &focal->units);
    case 0x10B4: {
        uint8_t raw[2];
        ReadRecordBytes(stream, raw, sizeof(raw), size);
        return SetShort(GetExifSubTag(table, kExifPointer, 40961), LoadSwapped16(raw, swap));
    }
    case 0x180B: {
        uint8_t raw[4];
        ReadRecordBytes(stream, raw, sizeof(raw), size);
        char digits[16];
        int count = FormatUnsignedDecimal(digits, sizeof(digits), LoadSwapped32(raw, swap));
        return SetAscii(GetExifSubTag(table, kExifPointer, 42033), digits,
                        static_cast<uint32_t>(count + 1));
    }
    case 0x180E:
        return ReadCiffCaptureTime(table, stream, size, swap);
    case 0x1810:
        return ReadCiffImageInfo(table, stream, size, swap);
    case 0x1818:
        return ReadCiffExposureInfo(table, stream, size, swap);
    default:
        (void)record;
        return 0;
    }
}

[[nodiscard]] uint32_t ReadCiffHeapAtDepth(MetadataRecord* record, CByteStream* stream,
                                           uint64_t heapStart, uint64_t heapLength, int depth,
                                           CiffFocalLength* focal) {
    if (heapLength <= 4)
        return ERR_UNSUPPORTED;
    // A heap is known by its end, where its own table offset lies: a sub-heap whose data come
    // first in its parent starts where the parent does, but no two heaps of a file end in the
    // same place unless one points back at the other.
    if (!MarkVisited(record, heapStart + heapLength))
        return METADATA_NOTHING_NEW;
    MetadataTagTable* table = EnsureTagTable(record);
    if (table == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    auto streamLength = static_cast<uint64_t>(stream->GetLength64());
    if (heapStart > streamLength || heapLength > streamLength - heapStart)
        return ERROR_HANDLE_EOF;
    int32_t order = static_cast<int32_t>(record->fileByteOrder);
    bool swap = order != GetHostByteOrder();

    if (!stream->Seek(static_cast<int64_t>(heapStart + heapLength - 4), 0))
        return StreamError(stream);
    uint32_t tableOffset = stream->ReadUInt32(order);
    if (stream->error != 0)
        return stream->error;
    if (!stream->Seek(static_cast<int64_t>(heapStart + tableOffset), 0))
        return StreamError(stream);
    uint16_t count = stream->ReadUInt16(order);
    if (stream->error != 0)
        return stream->error;
    if (count > kMaxRecords)
        return ERR_UNSUPPORTED;
    if (count == 0)
        return METADATA_NOTHING_NEW;
    uint8_t records[kMaxRecords * kRecordBytes];
    uint32_t blockBytes = count * kRecordBytes;
    if (stream->Read(records, blockBytes) != blockBytes)
        return StreamError(stream);

    CWindowByteStream window;
    uint32_t result = 0;
    for (uint32_t i = 0; i < count && result == 0; ++i) {
        const uint8_t* raw = records + i * kRecordBytes;
        uint16_t type = LoadSwapped16(raw, swap);
        uint16_t kind = type & 0x3FFF;
        bool subHeap = (type & 0x3800) == 0x2800 || (type & 0x3800) == 0x3000;
        CByteStream* source;
        uint32_t size;
        if (type & 0x4000) {
            window.SetWindow(raw + 2, 8, 0);
            source = &window;
            size = 8;
        } else {
            size = LoadSwapped32(raw + 2, swap);
            uint32_t offset = LoadSwapped32(raw + 6, swap);
            // Data outside the heap are not there to convert.
            if (offset > heapLength || size > heapLength - offset)
                continue;
            if (subHeap) {
                if (depth < kMaxHeapDepth)
                    result = ReadCiffHeapAtDepth(record, stream, heapStart + offset, size,
                                                 depth + 1, focal);
                continue;
            }
            if (!stream->Seek(static_cast<int64_t>(heapStart + offset), 0)) {
                result = StreamError(stream);
                break;
            }
            source = stream;
        }
        if (!subHeap)
            result = ConvertRecord(record, table, source, kind, size, swap, focal);
    }
    return result;
}

} // namespace

uint32_t ReadCiffHeap(MetadataRecord* record, CByteStream* stream, uint64_t heapStart,
                      uint64_t heapLength) {
    if (record == nullptr || stream == nullptr)
        return ERROR_INVALID_PARAMETER;
    CiffFocalLength focal;
    uint32_t result = ReadCiffHeapAtDepth(record, stream, heapStart, heapLength, 0, &focal);
    // Like every tag converted before a failure, the focal length stays.
    if (focal.seen) {
        MetadataTagTable* table = EnsureTagTable(record);
        uint32_t stored = table != nullptr ? SetFocalLength(table, focal) : ERROR_NOT_ENOUGH_MEMORY;
        if (stored != 0 && (result == 0 || result == METADATA_NOTHING_NEW))
            result = stored;
    }
    return result;
}

MetadataTag* GetExifSubTag(MetadataTagTable* table, uint16_t pointerTag, uint16_t tag) {
    MetadataTag* pointer = AddMetadataTag(table, pointerTag, 1);
    if (pointer == nullptr)
        return nullptr;
    if (!(pointer->flags & TAG_NESTED) || pointer->value == nullptr) {
        MetadataTagTable* nested = CreateTagTable();
        if (nested == nullptr)
            return nullptr;
        if (pointer->flags & TAG_HEAP)
            std::free(pointer->value);
        pointer->flags = (pointer->flags & ~(TAG_INLINE | TAG_HEAP | TAG_BORROWED)) | TAG_NESTED;
        pointer->value = nested;
        pointer->capacity = 0;
        pointer->type = FIELD_IFD;
        pointer->count = 1;
    }
    return AddMetadataTag(static_cast<MetadataTagTable*>(pointer->value), tag, 1);
}

void RationalFromFloat(int64_t* numerator, uint32_t* denominator, double value) {
    *numerator = 0;
    *denominator = 1;
    if (std::isnan(value))
        return;
    bool negative = value < 0;
    double a = std::fabs(value);
    if (a >= static_cast<double>(UINT32_MAX)) {
        *numerator = negative ? -static_cast<int64_t>(UINT32_MAX) : UINT32_MAX;
        return;
    }
    // Continued fraction convergents until one is as close as the float the value came from
    // can tell apart, so 2.8 gives 14/5 rather than a fraction rounded to a whole number.
    double tolerance = a * FLT_EPSILON;
    if (tolerance < 1e-12)
        tolerance = 1e-12;
    uint64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    double x = a;
    uint64_t bestP = static_cast<uint64_t>(a), bestQ = 1;
    for (int step = 0; step < 64; ++step) {
        double whole = std::floor(x);
        if (whole > static_cast<double>(UINT32_MAX))
            break;
        auto term = static_cast<uint64_t>(whole);
        uint64_t p2 = term * p1 + p0;
        uint64_t q2 = term * q1 + q0;
        if (p2 > UINT32_MAX || q2 > UINT32_MAX)
            break;
        bestP = p2;
        bestQ = q2;
        if (std::fabs(a - static_cast<double>(p2) / static_cast<double>(q2)) <= tolerance)
            break;
        double fraction = x - whole;
        if (fraction <= 0)
            break;
        x = 1.0 / fraction;
        p0 = p1;
        q0 = q1;
        p1 = p2;
        q1 = q2;
    }
    *numerator = negative ? -static_cast<int64_t>(bestP) : static_cast<int64_t>(bestP);
    *denominator = static_cast<uint32_t>(bestQ);
}

int FormatUnsignedDecimal(char* buffer, int size, uint32_t value) {
    if (size < 1)
        return -1;
    char digits[16];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    int kept = count < size - 1 ? count : size - 1;
    for (int i = 0; i < kept; ++i)
        buffer[i] = digits[count - 1 - i];
    buffer[kept] = 0;
    return kept;
}
