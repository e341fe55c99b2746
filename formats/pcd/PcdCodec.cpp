/*
 * Decodes Photo CD image packs into RGB rows. ReadPcdHeader does nearly all the work: it reads an
 * uncompressed base image as one luma and two half-size chroma planes, doubles it up to twice
 * while adding Huffman-coded residuals, and brings the chroma planes to full size. ReadPcdRows
 * then only turns and colour-converts those planes, so it must follow a successful header call.
 * LoadPcdImage drives both and copies the rows into the raster image. The PcdReader carries the
 * planes, bit window, error and row position between the steps, and FreePcdReader ends its use.
 */
#include "formats/pcd/PcdCodec.h"

#include "core/ByteOrder.h"
#include "core/ByteStream.h"
#include "core/ErrorCodes.h"
#include "core/ErrorReturn.h"
#include "core/ImageMemory.h"
#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "formats/CodecSupport.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Where each base resolution's data starts, in sectors.
constexpr int32_t BASE_SECTORS[3] = {4, 23, 96};
// The table block and residual stream of resolution 3; those of resolution 4 follow the sector
// number the header gives.
constexpr int32_t TABLE_SECTOR_3 = 388;
// One sector after its table block, because a single table takes one sector.
constexpr int32_t RESIDUAL_SECTOR_3 = 389;
constexpr int32_t TABLE_OFFSET_4 = 12;
// Two sectors after the tables, since the block of three tables is two sectors long.
constexpr int32_t RESIDUAL_OFFSET_4 = 14;
constexpr uint32_t SYNC_PATTERN = 0xFFFFFE; // the top 24 bits of the window at a row start

// Each resolution doubles the one before: 0 is 192 x 128, 2 is 768 x 512 and 4 is 3072 x 2048.
// Chroma planes are stored at half of both measures.
int32_t LumaWidth(int32_t resolution) {
    return 192 << resolution;
}

int32_t LumaHeight(int32_t resolution) {
    return 128 << resolution;
}

// Serves both as the size of a plane and, given a row number as height, as the offset of that row.
size_t PlaneBytes(int32_t width, int32_t height) {
    return static_cast<size_t>(width) * static_cast<size_t>(height);
}

// Reports one unit of progress. False means the callback asked to stop; without a callback the
// work goes on.
bool Step(PcdReader* reader) {
    return reader->progress == nullptr || reader->progress(0, 0, reader->progressContext) != 0;
}

bool ReadAt(CByteStream* stream, int64_t offset, uint8_t* data, uint32_t size) {
    return stream->Seek(offset, 0) && stream->Read(data, size) == size;
}

// The next sector of the residual stream. False on a read error; at the end of the data the
// sector is empty and decoding sees zero bits from there on.
bool ReadPcdSector(PcdReader* reader) {
    uint32_t got = reader->stream->Read(reader->sector, PCD_SECTOR_BYTES);
    if (got < static_cast<uint32_t>(PCD_SECTOR_BYTES) && reader->stream->error != 0 &&
        reader->stream->error != ERROR_HANDLE_EOF)
        return Fail(reader, reader->stream->error);
    reader->sectorBytes = static_cast<int32_t>(got);
    reader->sectorPos = 0;
    return true;
}

// Keeps more than 24 bits in the window. The bits behind the end of the data are zeros;
// paddingBits counts how many of them the window holds.
bool FillWindow(PcdReader* reader, int32_t& paddingBits) {
    // Leaves 25 to 32 bits, enough for a 16-bit table index and for the longest Skip of 24 without
    // another check.
    while (reader->windowBits <= 24) {
        uint8_t byte = 0;
        // A new sector is fetched only after a full one. A short sector was the last, so once it
        // is used up the stream is not read again and zeros follow.
        if (reader->sectorPos >= reader->sectorBytes && reader->sectorBytes == PCD_SECTOR_BYTES &&
            !ReadPcdSector(reader))
            return false;
        if (reader->sectorPos < reader->sectorBytes)
            byte = reader->sector[reader->sectorPos++];
        else
            paddingBits += 8;
        // The window is filled from the top: with 0 bits held the byte goes to bits 24-31, with 24
        // held to bits 0-7.
        reader->window |= static_cast<uint32_t>(byte) << (24 - reader->windowBits);
        reader->windowBits += 8;
    }
    return true;
}

// A bit reader over the residual stream; Ended() once it has handed out a bit behind the data.
class PcdBits {
public:
    explicit PcdBits(PcdReader* reader) : m_reader(reader) {}

    // The stream must already stand at the first residual sector. Position and size are set as if
    // a full sector had just been used up, which makes FillWindow read the first one.
    bool Start() {
        m_reader->window = 0;
        m_reader->windowBits = 0;
        m_reader->sectorBytes = PCD_SECTOR_BYTES;
        m_reader->sectorPos = PCD_SECTOR_BYTES;
        m_reader->dataEnded = 0;
        return FillWindow(m_reader, m_padding);
    }
    uint32_t Window() const { return m_reader->window; }
    bool Ended() const { return m_reader->dataEnded != 0; }

    // SkipPcdBits: n of 1 to 24.
    bool Skip(int32_t n) {
        m_reader->window <<= n;
        m_reader->windowBits -= n;
        // Padding lies behind the real bits, so fewer bits left than padding means some padding
        // was handed out. With 28 bits held, 8 of them padding, Skip(24) leaves 4: the data has
        // ended and those 4 are all padding. Using up exactly the last real bit does not count as
        // the end.
        if (m_reader->windowBits < m_padding) {
            m_reader->dataEnded = 1;
            m_padding = m_reader->windowBits;
        }
        return FillWindow(m_reader, m_padding);
    }

    // SyncPcdStream: on to the next row start, by whole bytes until bits 12-23 of the window
    // are ones, then by single bits. False at the end of the data or on a read error.
    bool Sync() {
        // The pattern is 23 ones and a zero. The search also stops without another row start,
        // because the zeros behind the data keep being skipped until Ended() turns true.
        while ((Window() >> 8) != SYNC_PATTERN) {
            if (Ended() || !Skip((Window() & 0x00FFF000) == 0x00FFF000 ? 1 : 8))
                return false;
        }
        return !Ended();
    }

private:
    PcdReader* m_reader;
    int32_t m_padding = 0;
};

uint8_t Clamp(int32_t v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// 16.16 conversion tables of the Photo CD YCC model, each entry truncated toward zero.
struct YccTables {
    int32_t luma[256];
    int32_t blue[256];
    int32_t red[256];
    int32_t greenFromC1[256];
    int32_t greenFromC2[256];

    // Chroma values of 156 in C1 and 137 in C2 are neutral: all four chroma terms become 0 and the
    // pixel is grey. The sums formed from these entries stay well inside 32 bits.
    YccTables() {
        for (int32_t i = 0; i < 256; i++) {
            luma[i] = static_cast<int32_t>(1.3584 * i * 65536.0);
            blue[i] = static_cast<int32_t>(2.2179 * (i - 156) * 65536.0);
            red[i] = static_cast<int32_t>(1.8215 * (i - 137) * 65536.0);
            greenFromC1[i] = static_cast<int32_t>(0.194 * 2.2179 * (i - 156) * 65536.0);
            greenFromC2[i] = static_cast<int32_t>(0.509 * 1.8215 * (i - 137) * 65536.0);
        }
    }
};

// A 16.16 value rounded, clamped to the 0-346 range of the YCC model and scaled to 0-255.
uint8_t ToLevel(int32_t fixed) {
    // Adding half before the shift rounds. Luma 100 with neutral chroma is 135.84, so 136, and
    // (136 * 255 + 173) / 346 gives 100 again; the 173 is half the divisor.
    int32_t v = (fixed + 0x8000) >> 16;
    v = v < 0 ? 0 : v > 346 ? 346 : v;
    return static_cast<uint8_t>((v * 255 + 173) / 346);
}

bool ReadBase(PcdReader* reader, int32_t base) {
    const int32_t width = LumaWidth(base), height = LumaHeight(base);
    // The planes go straight into the reader, so FreePcdReader finds them after any failure below.
    reader->y = static_cast<uint8_t*>(AllocateImageMemory(PlaneBytes(width, height), false));
    reader->c1 =
        static_cast<uint8_t*>(AllocateImageMemory(PlaneBytes(width / 2, height / 2), false));
    reader->c2 =
        static_cast<uint8_t*>(AllocateImageMemory(PlaneBytes(width / 2, height / 2), false));
    if (reader->y == nullptr || reader->c1 == nullptr || reader->c2 == nullptr)
        return Fail(reader, ERROR_NOT_ENOUGH_MEMORY);
    CByteStream* stream = reader->stream;
    if (!stream->Seek(static_cast<int64_t>(BASE_SECTORS[base]) * PCD_SECTOR_BYTES, 0))
        return Fail(reader, StreamError(stream));
    const uint32_t half = static_cast<uint32_t>(width / 2);
    // The file interleaves the planes: two luma rows, then one half-width row of C1 and one of C2.
    // At resolution 2 that is 1536 + 384 + 384 bytes for each of 256 pairs.
    for (int32_t pair = 0; pair < height / 2; pair++) {
        uint8_t* luma = reader->y + PlaneBytes(width, 2 * pair);
        if (stream->Read(luma, static_cast<uint32_t>(2 * width)) !=
                static_cast<uint32_t>(2 * width) ||
            stream->Read(reader->c1 + PlaneBytes(half, pair), half) != half ||
            stream->Read(reader->c2 + PlaneBytes(half, pair), half) != half)
            return Fail(reader, StreamError(stream));
        if (!Step(reader))
            return Fail(reader, ERR_READ_CANCELLED);
    }
    return true;
}

// Replaces the plane by its upsampled form, into the given buffer (taken over) or a new one.
bool UpsampleInto(PcdReader* reader, uint8_t*& plane, uint8_t* destination, int32_t width,
                  int32_t height, bool addResiduals) {
    if (destination == nullptr) {
        destination = static_cast<uint8_t*>(AllocateImageMemory(PlaneBytes(width, height), false));
        if (destination == nullptr)
            return Fail(reader, ERROR_NOT_ENOUGH_MEMORY);
    }
    // When residuals are added, the destination already holds them and is overwritten in place.
    // The old plane is freed and replaced even if this call was cancelled, so the reader owns the
    // new buffer in either case; only a failed allocation leaves the old plane standing.
    int ok = UpsamplePcdPlane(reader, plane, destination, width, height, addResiduals);
    FreeImageMemory(plane);
    plane = destination;
    return ok != 0;
}

void FreePlane(uint8_t*& plane) {
    FreeImageMemory(plane);
    plane = nullptr;
}

// Residual stages for resolutions 3 and 4; a stage that cannot be completed leaves the reader
// at the resolution below it. False only when the load must end.
bool AddResiduals(PcdReader* reader, int32_t requested) {
    // Running out of memory for the tables is not an error: the image then stays at resolution 2.
    auto tables = std::unique_ptr<PcdHuffmanTable[]>(new (std::nothrow) PcdHuffmanTable[3]);
    int32_t decoded = 2;
    if (tables != nullptr) {
        const int32_t w3 = LumaWidth(3), h3 = LumaHeight(3);
        reader->residualY[0] = static_cast<uint8_t*>(AllocateImageMemory(PlaneBytes(w3, h3), true));
        // Resolution 3 has residuals for luma only, hence one table and no chroma planes. Each
        // step needs the one before it, and the first failure leaves decoded at 2.
        if (reader->residualY[0] != nullptr &&
            ReadPcdHuffmanTables(reader, int64_t{TABLE_SECTOR_3} * PCD_SECTOR_BYTES, tables.get(),
                                 1) &&
            reader->stream->Seek(int64_t{RESIDUAL_SECTOR_3} * PCD_SECTOR_BYTES, 0) &&
            DecodePcdResiduals(reader, tables.get(), 3))
            decoded = 3;
        // Other errors merely cost this stage; a cancel has to end the load.
        if (reader->error == ERR_READ_CANCELLED)
            return false;
    }
    // Resolution 4 is built on the planes of resolution 3, so it is not tried when that stage
    // failed.
    if (decoded == 3 && requested >= 4) {
        const int32_t w4 = LumaWidth(4), h4 = LumaHeight(4);
        // The big-endian sector number from the header; 1000 puts the tables at sector 1012 and
        // the residuals at 1014. It is held in 64 bits so that the byte offsets cannot overflow.
        const int64_t base = LoadBe16(reader->header + 3587);
        reader->residualY[1] = static_cast<uint8_t*>(AllocateImageMemory(PlaneBytes(w4, h4), true));
        reader->residualC1[1] =
            static_cast<uint8_t*>(AllocateImageMemory(PlaneBytes(w4 / 2, h4 / 2), true));
        reader->residualC2[1] =
            static_cast<uint8_t*>(AllocateImageMemory(PlaneBytes(w4 / 2, h4 / 2), true));
        if (reader->residualY[1] != nullptr && reader->residualC1[1] != nullptr &&
            reader->residualC2[1] != nullptr &&
            ReadPcdHuffmanTables(reader, (base + TABLE_OFFSET_4) * PCD_SECTOR_BYTES, tables.get(),
                                 3) &&
            reader->stream->Seek((base + RESIDUAL_OFFSET_4) * PCD_SECTOR_BYTES, 0) &&
            DecodePcdResiduals(reader, tables.get(), 4))
            decoded = 4;
        if (reader->error == ERR_READ_CANCELLED)
            return false;
    }
    // A dropped stage may have left its error behind, but the image below it is good and the load
    // goes on.
    reader->error = 0;
    // Released before the upsampling below allocates more planes.
    tables.reset();
    for (int32_t k = 3; k <= decoded; k++) {
        const int32_t w = LumaWidth(k), h = LumaHeight(k);
        uint8_t*& residualY = reader->residualY[k - 3];
        uint8_t*& residualC1 = reader->residualC1[k - 3];
        uint8_t*& residualC2 = reader->residualC2[k - 3];
        // False for resolution 3, where the chroma is only interpolated, into buffers that
        // UpsampleInto allocates.
        const bool chromaResiduals = residualC1 != nullptr;
        bool ok = UpsampleInto(reader, reader->y, residualY, w, h, true) &&
                  UpsampleInto(reader, reader->c1, residualC1, w / 2, h / 2, chromaResiduals) &&
                  UpsampleInto(reader, reader->c2, residualC2, w / 2, h / 2, chromaResiduals);
        // The planes now belong to y, c1 and c2.
        residualY = residualC1 = residualC2 = nullptr;
        if (!ok)
            return false;
    }
    // Drops the residuals of stages that did not complete: both sets when decoded is 2, the second
    // when it is 3.
    for (int32_t k = decoded + 1; k <= 4; k++) {
        FreePlane(reader->residualY[k - 3]);
        FreePlane(reader->residualC1[k - 3]);
        FreePlane(reader->residualC2[k - 3]);
    }
    reader->resolution = decoded;
    return true;
}

} // namespace

int ReadPcdHuffmanTables(PcdReader* reader, int64_t offset, PcdHuffmanTable* tables,
                         int32_t count) {
    // A table is one byte holding the entry count less one, then four bytes per entry: code length
    // less one, a 16-bit code aligned to the top, and the value. Tables follow each other without
    // gaps.
    const uint32_t blockBytes = count == 1 ? PCD_SECTOR_BYTES : 2 * PCD_SECTOR_BYTES;
    uint8_t block[2 * PCD_SECTOR_BYTES];
    if (!ReadAt(reader->stream, offset, block, blockBytes))
        return Fail(reader, StreamError(reader->stream));
    uint32_t pos = 0;
    for (int32_t t = 0; t < count; t++) {
        if (pos >= blockBytes)
            return Fail(reader, ERR_UNSUPPORTED);
        const uint32_t entries = block[pos] + 1u;
        const uint8_t* entry = block + pos + 1;
        // Checked before any entry is read, so a damaged count cannot lead past the block.
        if (pos + 1 + 4 * entries > blockBytes)
            return Fail(reader, ERR_UNSUPPORTED);
        pos += 1 + 4 * entries;
        PcdHuffmanTable& table = tables[t];
        // A second or third table with fewer than four entries repeats the one before it. The
        // first table has none to copy and is always built.
        if (t > 0 && entries < 4) {
            std::memcpy(&table, &tables[t - 1], sizeof(table));
            continue;
        }
        std::memset(table.values, 0x7F, sizeof(table.values));
        std::memset(table.lengths, PCD_INVALID_CODE, sizeof(table.lengths));
        for (uint32_t e = 0; e < entries; e++, entry += 4) {
            // Every 16-bit index that begins with the code gets its value and length, so decoding
            // needs a single lookup. A stored length of 2 means 3 bits and a span of 8192: code
            // 0xA000 fills 0xA000 to 0xBFFF. Clearing the low bits of the code keeps the range
            // inside the table, and where ranges overlap the later entry wins.
            const uint32_t length = std::min<uint32_t>(entry[0] + 1u, 16);
            const uint32_t span = 1u << (16 - length);
            const uint32_t first = LoadBe16(entry + 1) & ~(span - 1);
            std::memset(table.values + first, entry[3], span);
            std::memset(table.lengths + first, static_cast<int>(length), span);
        }
    }
    return 1;
}

// Fills the residual planes from rows that each name their plane and number, so their order does
// not matter. Returns 1 also when the data ends early, keeping the rows decoded so far; 0 makes
// AddResiduals drop the stage or, after a cancel, end the load.
int DecodePcdResiduals(PcdReader* reader, const PcdHuffmanTable* tables, int32_t resolution) {
    const int32_t lumaWidth = LumaWidth(resolution), lumaRows = LumaHeight(resolution);
    const bool chroma = resolution == 4;
    uint8_t* planes[3] = {reader->residualY[resolution - 3],
                          chroma ? reader->residualC1[1] : nullptr,
                          chroma ? reader->residualC2[1] : nullptr};
    // Planes this resolution does not have count as already seen, or the end test below could not
    // succeed.
    bool hadRow[3] = {false, !chroma, !chroma};
    PcdBits bits(reader);
    if (!bits.Start())
        return 0;
    // Resolution 4 has 2048 luma and twice 1024 chroma rows, 4096 in all. The bound also stops a
    // damaged stream that keeps repeating headers.
    for (int32_t header = 0; header < 2 * lumaRows; header++) {
        if (!bits.Sync())
            return reader->error == 0;
        // Leaves the last 8 bits of the sync pattern on top of the window, with the 16 header bits
        // right below: two of plane type, then 13 of row number. The Skip(24) that follows removes
        // both parts and stops at the first code.
        if (!bits.Skip(16))
            return 0;
        const int32_t row = static_cast<int32_t>((bits.Window() >> 9) & 8191);
        const int32_t type = static_cast<int32_t>((bits.Window() >> 22) & 3);
        if (!bits.Skip(24))
            return 0;
        // A row number past the image marks the end, but it is believed only once every plane has
        // had a row; before that it is taken for damage and passed over.
        if (row >= lumaRows) {
            if (hadRow[0] && hadRow[1] && hadRow[2])
                break;
            continue;
        }
        // Types 0, 2 and 3 are luma, C1 and C2. Type 1 names no plane and gives up the stage
        // without setting an error.
        if (type == 1)
            return 0;
        const int32_t plane = type == 0 ? 0 : type - 1;
        if (planes[plane] == nullptr)
            continue;
        const int32_t width = plane == 0 ? lumaWidth : lumaWidth / 2;
        // Chroma rows are numbered in luma rows, so number 10 is row 5 of the half-height plane.
        uint8_t* out = planes[plane] + PlaneBytes(width, plane == 0 ? row : row / 2);
        const PcdHuffmanTable& table = tables[plane];
        for (int32_t x = 0; x < width; x++) {
            const uint32_t index = bits.Window() >> 16;
            if (table.lengths[index] == PCD_INVALID_CODE) {
                // A damaged row adds nothing; the next sync finds the row after it.
                std::memset(out, 0, static_cast<size_t>(width));
                break;
            }
            out[x] = static_cast<uint8_t>(table.values[index]);
            if (!bits.Skip(table.lengths[index]))
                return 0;
        }
        // A row the data ends in adds nothing; the rows after it were never reached.
        if (bits.Ended()) {
            std::memset(out, 0, static_cast<size_t>(width));
            return 1;
        }
        hadRow[plane] = true;
        if (plane == 0 && !Step(reader))
            return Fail(reader, ERR_READ_CANCELLED);
    }
    return 1;
}

// Doubles a plane in both directions. Each source pixel yields itself, its means with the right
// and lower neighbours, and its mean with the diagonal one; at the right and bottom edges a
// missing neighbour is replaced by the pixel itself. The source must be width / 2 by height / 2
// and must not overlap the destination.
int UpsamplePcdPlane(PcdReader* reader, const uint8_t* source, uint8_t* destination, int32_t width,
                     int32_t height, int addResiduals) {
    const int32_t sw = width / 2, sh = height / 2;
    for (int32_t y = 0; y < sh; y++) {
        const uint8_t* row = source + PlaneBytes(sw, y);
        const uint8_t* below = y + 1 < sh ? row + sw : row;
        uint8_t* out = destination + PlaneBytes(width, 2 * y);
        for (int32_t x = 0; x < sw; x++) {
            const int32_t s = row[x];
            const bool hasRight = x + 1 < sw, hasBelow = y + 1 < sh;
            const int32_t right = hasRight ? row[x + 1] : s;
            const int32_t down = hasBelow ? below[x] : s;
            const int32_t diagonal = hasRight && hasBelow ? below[x + 1] : s;
            // Means round up: 10 and 13 give (10 + 13 + 1) >> 1 = 12.
            const int32_t values[4] = {s, (s + right + 1) >> 1, (s + down + 1) >> 1,
                                       (s + diagonal + 1) >> 1};
            uint8_t* targets[4] = {out + 2 * x, out + 2 * x + 1, out + width + 2 * x,
                                   out + width + 2 * x + 1};
            for (int32_t i = 0; i < 4; i++) {
                // Read from the target before it is overwritten, and signed: a stored 0xFE lowers
                // the pixel by 2. Without residuals the old content of the destination is not
                // used.
                const int32_t residual = addResiduals ? static_cast<int8_t>(*targets[i]) : 0;
                *targets[i] = Clamp(values[i] + residual);
            }
        }
        if (!Step(reader))
            return Fail(reader, ERR_READ_CANCELLED);
    }
    return 1;
}

// On entry resolution is the one wanted; on success it is the one reached, which can be lower when
// a residual stage was dropped. The stream must stand at the start of the file, because the header
// is read without a seek.
int ReadPcdHeader(PcdReader* reader) {
    CByteStream* stream = reader->stream;
    if (stream == nullptr || !stream->IsOpen())
        return Fail(reader, ERROR_NOT_READY);
    reader->header = static_cast<uint8_t*>(std::malloc(PCD_HEADER_BYTES));
    if (reader->header == nullptr)
        return Fail(reader, ERROR_NOT_ENOUGH_MEMORY);
    const uint8_t* header = reader->header;
    if (stream->Read(reader->header, PCD_HEADER_BYTES) != static_cast<uint32_t>(PCD_HEADER_BYTES))
        return Fail(reader, StreamError(stream));
    // Kodak's discs hold 1 in byte 3593; ImageMagick writes its packs with 0 there.
    if ((std::memcmp(header, "PCD_OPA", 7) != 0 && std::memcmp(header + 2048, "PCD_IPI", 7) != 0) ||
        header[3593] > 1)
        return Fail(reader, ERR_UNSUPPORTED);
    // The low two bits turn the image and the next two give the number of resolutions less 3. A
    // byte of 0x09 means orientation 1 and 5 resolutions.
    reader->orientation = header[3586] & 3;
    reader->resolutionCount = ((header[3586] >> 2) & 3) + 3;
    // Held to what the file offers: with 4 resolutions, a request for 4 becomes 3.
    const int32_t requested = std::clamp(
        reader->resolution, 0, std::min(reader->resolutionCount - 1, PCD_RESOLUTIONS - 1));
    const int32_t base = std::min(requested, 2);
    const bool turned = reader->orientation == 1 || reader->orientation == 3;
    if (reader->progress != nullptr) {
        int32_t total = LumaHeight(base) / 2 + (requested >= 3 ? 1024 : 0) +
                        (requested >= 4 ? 2048 : 0) + LumaHeight(requested) +
                        (turned ? LumaWidth(requested) : LumaHeight(requested));
        reader->progress(1, total, reader->progressContext);
    }
    if (!ReadBase(reader, base))
        return 0;
    reader->resolution = base;
    if (requested >= 3 && !AddResiduals(reader, requested))
        return 0;
    const int32_t width = LumaWidth(reader->resolution), height = LumaHeight(reader->resolution);
    // With chroma at luma size, ReadPcdRows can use one index for all three planes.
    if (!UpsampleInto(reader, reader->c1, nullptr, width, height, false) ||
        !UpsampleInto(reader, reader->c2, nullptr, width, height, false))
        return 0;
    reader->pixelFormat = PIXEL_RGB;
    reader->bits = 8;
    reader->alpha = 0;
    reader->outputWidth = turned ? height : width;
    reader->outputHeight = turned ? width : height;
    return 1;
}

// Continues at rowsDone, so repeated calls walk down the image once; near the end fewer than n
// rows are converted, and after it none.
int32_t ReadPcdRows(PcdReader* reader, uint8_t** rows, int32_t n) {
    static const YccTables kTables;
    const int32_t w = reader->outputWidth, h = reader->outputHeight;
    int32_t done = 0;
    for (; done < n && reader->rowsDone < h; done++, reader->rowsDone++) {
        const int32_t r = reader->rowsDone;
        uint8_t* out = rows[done];
        for (int32_t x = 0; x < w; x++) {
            size_t at;
            // Finds the source pixel for output column x of row r. Orientation 1 turns the picture
            // a quarter counterclockwise, 2 by half and 3 a quarter clockwise. When turned, h is
            // the source width: for a 768 x 512 source in orientation 1, the first output pixel is
            // index 767, the end of the top source row.
            switch (reader->orientation) {
            case 0:
                at = PlaneBytes(r, w) + x;
                break;
            case 1:
                at = static_cast<size_t>(h - 1 - r) + PlaneBytes(x, h);
                break;
            case 2:
                at = PlaneBytes(h - r, w) - 1 - x;
                break;
            default:
                at = PlaneBytes(w - 1 - x, h) + r;
                break;
            }
            const int32_t luma = kTables.luma[reader->y[at]];
            const uint8_t c1 = reader->c1[at], c2 = reader->c2[at];
            *out++ = ToLevel(luma + kTables.blue[c1]);
            *out++ = ToLevel(luma - kTables.greenFromC1[c1] - kTables.greenFromC2[c2]);
            *out++ = ToLevel(luma + kTables.red[c2]);
        }
    }
    return done;
}

void FreePcdReader(PcdReader* reader) {
    FreePlane(reader->header);
    FreePlane(reader->y);
    FreePlane(reader->c1);
    FreePlane(reader->c2);
    for (int32_t i = 0; i < 2; i++) {
        FreePlane(reader->residualY[i]);
        FreePlane(reader->residualC1[i]);
        FreePlane(reader->residualC2[i]);
    }
}

// Links the reader to the sink: flag 1 announces the total in value, any other call advances by
// one step. The result is inverted for Step(), where 0 means cancelled.
int PcdProgressCallback(int flag, int32_t value, void* context) {
    auto* sink = static_cast<CProgressSink*>(context);
    if (flag == 1) {
        sink->Begin(value);
        return 1;
    }
    return sink->Step(0) == ERR_CANCELLED ? 0 : 1;
}

uint32_t LoadPcdImage(CRasterImage* image, CByteStream* stream, CProgressSink* progress) {
    if (uint32_t begun; !BeginSinglePageLoad(image, &begun))
        return begun;
    // Zeroed memory matters: the error, the row position and all plane pointers must start at 0
    // for decoding and for FreePcdReader.
    auto* reader = static_cast<PcdReader*>(std::calloc(1, sizeof(PcdReader)));
    if (reader == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    reader->stream = stream;
    // A subimage load takes the smallest size, 192 x 128 before turning; otherwise the highest is
    // asked for and ReadPcdHeader lowers it to what the file has.
    reader->resolution = (image->loadFlags & LOADFLAG_SUBIMAGE) ? 0 : PCD_RESOLUTIONS - 1;
    if (progress != nullptr) {
        reader->progress = PcdProgressCallback;
        reader->progressContext = progress;
    }
    uint32_t result = 0;
    if (!ReadPcdHeader(reader)) {
        result = reader->error;
    } else {
        image->bitsPerChannel = 8;
        image->pixelFormat = PIXEL_RGB;
        image->hasAlpha = 0;
        image->sourceBitsPerPixel = 8;
        // Created only now, because the size depends on the resolution reached and on the
        // orientation.
        if (!image->Create(reader->outputWidth, reader->outputHeight)) {
            result = image->lastError;
        } else {
            for (int32_t row = 0; row < reader->outputHeight && result == 0; row++) {
                uint8_t* pixels = LockRowForWrite(image, row);
                if (pixels == nullptr) {
                    result = image->lastError;
                    break;
                }
                image->dirty = 1;
                if (ReadPcdRows(reader, &pixels, 1) != 1)
                    result = reader->error;
                else if (progress != nullptr && progress->Step(0) == ERR_CANCELLED)
                    result = ERR_CANCELLED;
            }
        }
    }
    // Reached on success, failure and cancel alike; the planes must go before the record that
    // points to them.
    FreePcdReader(reader);
    std::free(reader);
    return result;
}
