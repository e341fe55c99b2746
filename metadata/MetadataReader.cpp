/*
 * Reads the metadata of JPEG, TIFF, PSD and camera raw files into one MetadataRecord. ReadMetadata
 * finds the file type in a table and calls that kind's reader, which walks the container and
 * passes Exif blocks to the TIFF parser and XMP, IPTC and ICC blocks to StoreRecordBlock. The
 * record's partsMask decides which blocks are taken, and its list of visited directories is shared
 * by the TIFF blocks. The readers return 0 or an error code, and what was stored before an error
 * stays in the record.
 */
#include "metadata/MetadataReader.h"

#include "core/Arrays.h"
#include "core/ByteOrder.h"
#include "core/ByteStream.h"
#include "core/CheckedAlloc.h"
#include "core/ErrorCodes.h"
#include "core/ErrorReturn.h"
#include "core/MemoryByteStream.h"
#include "core/ScopeGuard.h"
#include "metadata/CiffHeapReader.h"
#include "metadata/TiffMetadataReader.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

const uint8_t kExifSignature[6] = {'E', 'x', 'i', 'f', 0, 0};
const uint8_t kExifSignatureAlternate[6] = {'E', 'x', 'i', 'f', 0, 0xFF};
// The sizes of these three signatures count the closing NUL, which the file holds too, so the
// comparisons over 29, 35 and 14 bytes check it as well.
const char kXmpNamespace[29] = "http://ns.adobe.com/xap/1.0/";
const char kXmpExtensionNamespace[35] = "http://ns.adobe.com/xmp/extension/";
const char kPhotoshopSignature[14] = "Photoshop 3.0";

namespace {

constexpr uint16_t kResourceIptc = 0x0404;
constexpr uint16_t kResourceIcc = 0x040F;
constexpr uint16_t kResourceExif1 = 0x0422;
constexpr uint16_t kResourceExif3 = 0x0423;
constexpr uint16_t kResourceXmp = 0x0424;

// How much of an APP1 segment is read to tell its kind; it must be at least 35, the longest
// signature compared with it.
constexpr uint32_t kHeadBytes = 64;
// The extension signature, the GUID, the full length and the chunk offset.
constexpr uint32_t kXmpChunkHeader = 35 + 32 + 4 + 4;

// Positions within one embedded TIFF block mean nothing in the next one, so each block starts
// with an empty visited list.
void ForgetVisited(MetadataRecord* record) {
    if ((record->partsPresent & META_VISITED_IFDS) && record->visitedIfds != nullptr)
        PointerArrayClear(record->visitedIfds);
}

// Reads a TIFF block held in memory (an Exif segment or resource) into the record.
[[nodiscard]] uint32_t ReadTiffBlock(MetadataRecord* record, uint8_t* block, uint32_t length) {
    // The callers free the block as soon as this returns, so nothing kept in the record may point
    // into it.
    CMemoryByteStream memory;
    memory.Attach(block, length, GENERIC_READ, 0);
    ForgetVisited(record);
    return ReadTiffMetadata(record, &memory, 0);
}

// A block of length bytes, the first `have` of them from head and the rest from the stream;
// null when memory or the data run out.
uint8_t* ReadBlock(CByteStream* stream, const uint8_t* head, uint32_t have, uint32_t length,
                   uint32_t* error) {
    // malloc(0) may answer null, which would look like a lack of memory, so an empty block still
    // gets one byte. The block must come from malloc, since it ends in free or in the record.
    auto* block = static_cast<uint8_t*>(std::malloc(length != 0 ? length : 1));
    if (block == nullptr) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    // An Exif segment with a payload of 100 bytes has 64 in the head. Behind the signature that
    // leaves 58 of the 94 wanted, so 58 are copied and 36 read.
    uint32_t fromHead = head != nullptr ? std::min(have, length) : 0;
    if (fromHead != 0)
        std::memcpy(block, head, fromHead);
    uint32_t rest = length - fromHead;
    if (rest != 0 && stream->Read(block + fromHead, rest) != rest) {
        *error = StreamError(stream);
        std::free(block);
        return nullptr;
    }
    return block;
}

// One XMP extension segment: data belongs at offset in a packet of fullLength bytes, both numbers
// as the segment declares them.
struct XmpChunk {
    uint8_t guid[32];
    uint32_t fullLength;
    uint32_t offset;
    std::vector<uint8_t> data;
};

// Joins the chunks when they cover the full packet exactly, without gaps or overlaps.
void ReassembleExtendedXmp(MetadataRecord* record, std::vector<std::unique_ptr<XmpChunk>>& chunks) {
    if (chunks.empty())
        return;
    // Segments may come in any order in the file; sorted by offset, one pass can check that they
    // join up.
    std::stable_sort(chunks.begin(), chunks.end(),
                     [](const auto& a, const auto& b) { return a->offset < b->offset; });
    uint64_t full = chunks.front()->fullLength;
    if (chunks.front()->offset != 0 || full == 0)
        return;
    uint64_t end = 0;
    for (const auto& chunk : chunks) {
        // Chunks of 1000 and 500 bytes at offsets 0 and 1000 end at 1500, which must be the
        // declared length. A second chunk at offset 0 would be met when end is 1000, and the whole
        // packet is dropped.
        if (chunk->offset != end)
            return;
        end += chunk->data.size();
    }
    if (end != full)
        return;
    // full now equals the bytes already held, so a false length in the file cannot ask for more
    // memory than that. When memory runs out the packet is left out without an error.
    auto* packet = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(full)));
    if (packet == nullptr)
        return;
    for (const auto& chunk : chunks)
        std::memcpy(packet + chunk->offset, chunk->data.data(), chunk->data.size());
    StoreRecordBlock(record, META_XMP_EXTENDED, packet, static_cast<uint32_t>(full));
}

// Reads the start of the segment and goes by its signature: Exif, XMP or an XMP extension. Other
// segments, and parts not asked for, give 0 with the stream left inside the segment, which the
// caller then skips.
[[nodiscard]] uint32_t ReadApp1(MetadataRecord* record, CByteStream* stream, uint32_t payload,
                                std::vector<std::unique_ptr<XmpChunk>>& chunks) {
    uint8_t head[kHeadBytes];
    uint32_t want = std::min(payload, kHeadBytes);
    // A stream never answers more than it was asked for; the head's bounds do not rest on it.
    uint32_t have = std::min(stream->Read(head, want), want);
    uint32_t error = 0;
    if ((record->partsMask & META_TAGS) && payload > 6 && have >= 6 &&
        (std::memcmp(head, kExifSignature, 6) == 0 ||
         std::memcmp(head, kExifSignatureAlternate, 6) == 0)) {
        uint8_t* block = ReadBlock(stream, head + 6, have - 6, payload - 6, &error);
        if (block == nullptr)
            return error;
        uint32_t result = ReadTiffBlock(record, block, payload - 6);
        std::free(block);
        return result;
    }
    if ((record->partsMask & META_XMP) && payload > 29 && have >= 29 &&
        std::memcmp(head, kXmpNamespace, 29) == 0) {
        uint8_t* block = ReadBlock(stream, head + 29, have - 29, payload - 29, &error);
        if (block == nullptr)
            return error;
        // The record takes the block over, so it is not freed here.
        StoreRecordBlock(record, META_XMP, block, payload - 29);
        return 0;
    }
    // Extensions are collected when META_XMP is asked for; META_XMP_EXTENDED is the part the
    // joined packet is stored under.
    if ((record->partsMask & META_XMP) && payload > kXmpChunkHeader && have >= 35 &&
        std::memcmp(head, kXmpExtensionNamespace, 35) == 0) {
        std::unique_ptr<uint8_t, FreeDeleter> rest(
            ReadBlock(stream, head + 35, have - 35, payload - 35, &error));
        if (rest == nullptr)
            return error;
        // The chunks are kept until the last segment: a list that grows with the file.
        return CatchNoMemory(ERROR_NOT_ENOUGH_MEMORY, [&] {
            auto chunk = std::make_unique<XmpChunk>();
            const uint8_t* fields = rest.get();
            std::memcpy(chunk->guid, fields, 32);
            chunk->fullLength = LoadBe32(fields + 32);
            chunk->offset = LoadBe32(fields + 36);
            // Behind the signature come 40 header bytes (GUID 32, full length 4, offset 4), then
            // the data. The payload is above 75 bytes, so a chunk is never empty.
            chunk->data.assign(fields + (kXmpChunkHeader - 35), fields + (payload - 35));
            chunks.push_back(std::move(chunk));
            return 0u;
        });
    }
    return 0;
}

// Runs the resource parser over length bytes from start. The callback reaches the record through
// user and leaves its error in the reader, from where it is returned here.
[[nodiscard]] uint32_t WalkResources(MetadataRecord* record, CByteStream* stream, int64_t start,
                                     int64_t length) {
    PhotoshopResourceReader reader = {};
    reader.stream = stream;
    reader.streamLength = stream->GetLength64();
    reader.sectionStart = start;
    reader.sectionLength = length;
    reader.callback = StorePhotoshopResource;
    reader.user = record;
    return ReadPhotoshopResources(&reader) ? 0 : reader.error;
}

[[nodiscard]] uint32_t ReadApp13(MetadataRecord* record, CByteStream* stream, uint32_t payload) {
    if (!(record->partsMask & META_IPTC) || payload <= 14)
        return 0;
    uint8_t signature[14];
    if (stream->Read(signature, 14) != 14)
        return StreamError(stream);
    if (std::memcmp(signature, kPhotoshopSignature, 14) != 0)
        return 0;
    uint32_t error = 0;
    // The section is read into memory so that the walk's positions count from 0 and the stream's
    // length is the section's own.
    uint8_t* section = ReadBlock(stream, nullptr, 0, payload - 14, &error);
    if (section == nullptr)
        return error;
    CMemoryByteStream memory;
    memory.Attach(section, payload - 14, GENERIC_READ, 0);
    // Only the IPTC block is taken from a JPEG's Photoshop segment.
    uint32_t mask = record->partsMask;
    record->partsMask = META_IPTC;
    uint32_t result = WalkResources(record, &memory, 0, payload - 14);
    // Put back before any return, since the segments that follow are read with the caller's mask.
    record->partsMask = mask;
    std::free(section);
    return result;
}

// The TIFF structure of a raw file at base; its offsets count from base.
[[nodiscard]] uint32_t ReadTiffStructureAt(MetadataRecord* record, CByteStream* stream,
                                           uint64_t base) {
    // Seek takes a signed position, so a larger base would turn negative in the cast.
    if (base > static_cast<uint64_t>(INT64_MAX) || !stream->Seek(static_cast<int64_t>(base), 0))
        return StreamError(stream);
    // The magic number of a raw file's structure is its maker's own.
    int32_t order;
    uint32_t offset;
    if (uint32_t result = ReadTiffHeader(stream, &order, &offset, false))
        return result;
    // An offset of 0 means there is no directory: nothing to read, but no failure.
    if (offset == 0)
        return 0;
    record->hostByteOrder = static_cast<uint32_t>(GetHostByteOrder());
    record->fileByteOrder = static_cast<uint32_t>(order);
    // The directory's place is given from the start of the stream: base 160 and offset 8 lead to
    // 168. base goes along for the offsets inside the directory.
    return ReadIfd(record, ExifTagDefinitions, 102, stream, base + offset, base);
}

bool HasText(const uint8_t* bytes, size_t size, const char* text) {
    size_t n = std::strlen(text);
    // Adding n to the position, rather than taking it from size, keeps the unsigned numbers from
    // wrapping when the text is longer than the bytes.
    for (size_t at = 0; at + n <= size; ++at)
        if (std::memcmp(bytes + at, text, n) == 0)
            return true;
    return false;
}

} // namespace

// Finds the next marker: a run of FF bytes followed by a byte other than 00. Bytes before it are
// skipped, and FF 00 is no marker, so the search goes on behind it. Each byte read lowers
// remaining by one: 12 FF FF E1 gives E1 and takes off 4. At the end of the data the stream's
// error comes back.
uint32_t NextJpegMarker(uint8_t* marker, uint64_t* remaining, CByteStream* stream) {
    for (;;) {
        uint8_t byte = stream->ReadByte();
        if (stream->error != 0)
            return stream->error;
        --*remaining;
        if (byte != 0xFF)
            continue;
        do {
            byte = stream->ReadByte();
            if (stream->error != 0)
                return stream->error;
            --*remaining;
        } while (byte == 0xFF);
        if (byte != 0x00) {
            *marker = byte;
            return 0;
        }
    }
}

// Needs the stream at its start. Walks the segments up to the image data and gives APP1 and APP13
// to their readers. A file that ends before a scan or end marker gives the stream's error.
uint32_t ReadJpegMetadata(MetadataRecord* record, CByteStream* stream) {
    int64_t streamLength = stream->GetLength64();
    if (streamLength < 2)
        return ERR_JPEG_NO_SOI;
    uint64_t remaining = static_cast<uint64_t>(streamLength) - 2;
    uint8_t soi[2];
    if (stream->Read(soi, 2) != 2 || soi[0] != 0xFF || soi[1] != 0xD8)
        return ERR_JPEG_NO_SOI;

    std::vector<std::unique_ptr<XmpChunk>> chunks;
    uint32_t result = 0;
    for (;;) {
        uint8_t marker;
        if ((result = NextJpegMarker(&marker, &remaining, stream)) != 0)
            break;
        // Start of scan or end of image. Compressed data follows a scan's header, so the walk from
        // segment to segment ends here.
        if (marker == 0xDA || marker == 0xD9)
            break;
        uint16_t length = stream->ReadUInt16(BYTE_ORDER_BIG);
        if (stream->error != 0) {
            result = stream->error;
            break;
        }
        // The length counts its own two bytes, and so does remaining at this point. With 100 bytes
        // remaining, a length of 40 leaves 60 and a payload of 38.
        if (length < 2 || length > remaining) {
            result = ERR_JPEG_TOO_LITTLE_DATA;
            break;
        }
        remaining -= length;
        uint32_t payload = length - 2u;
        // Taken before a reader moves the stream.
        int64_t segmentEnd = stream->Tell() + payload;
        if (marker == 0xE1)
            result = ReadApp1(record, stream, payload, chunks);
        else if (marker == 0xED)
            result = ReadApp13(record, stream, payload);
        if (result != 0)
            break;
        // The walk goes on behind the segment whatever its reader consumed.
        if (!stream->Seek(segmentEnd, 0)) {
            result = StreamError(stream);
            break;
        }
    }
    // Also done after an error: chunks that were complete before it still make a packet.
    ReassembleExtendedXmp(record, chunks);
    return result;
}

// Called for each resource with the stream at its data. Returns 1 to go on and 0 to stop the walk,
// with the reason in reader->error. Resources of other kinds, or not asked for, are left unread
// and count as success.
int StorePhotoshopResource(uint16_t id, const uint8_t* /*name*/, uint32_t size,
                           PhotoshopResourceReader* reader) {
    auto* record = static_cast<MetadataRecord*>(reader->user);
    CByteStream* stream = reader->stream;
    uint32_t part = 0;
    switch (id) {
    case kResourceIptc:
        part = META_IPTC;
        break;
    case kResourceIcc:
        part = META_ICC_PROFILE;
        break;
    case kResourceXmp:
        part = META_XMP;
        break;
    case kResourceExif1:
    case kResourceExif3:
        part = META_TAGS;
        break;
    default:
        break;
    }
    uint32_t error = 0;
    if (part != 0 && (record->partsMask & part)) {
        uint8_t* block = ReadBlock(stream, nullptr, 0, size, &error);
        if (block != nullptr) {
            // A TIFF block is parsed and then freed; the others pass to the record as they are.
            if (part == META_TAGS) {
                error = ReadTiffBlock(record, block, size);
                std::free(block);
            } else {
                StoreRecordBlock(record, part, block, size);
            }
        }
    }
    reader->error = error;
    return error == 0 ? 1 : 0;
}

uint32_t ReadPsdMetadata(MetadataRecord* record, CByteStream* stream) {
    uint8_t header[26];
    if (stream->Read(header, sizeof(header)) != sizeof(header))
        return StreamError(stream);
    // Version 1 is PSD and 2 the large document format PSB; the resource section is found the same
    // way in both.
    uint16_t version = LoadBe16(header + 4);
    if (std::memcmp(header, "8BPS", 4) != 0 || (version != 1 && version != 2))
        return ERR_UNSUPPORTED;
    uint32_t colourModeLength = stream->ReadUInt32(BYTE_ORDER_BIG);
    if (stream->error != 0)
        return stream->error;
    // With 768 bytes of colour mode data the section's length field is at 26 + 4 + 768 = 798 and
    // its resources start at 802. The sum is made in 64 bits, so no 32-bit length can overflow it.
    int64_t resourcesAt = stream->Tell() + static_cast<int64_t>(colourModeLength);
    if (resourcesAt + 4 > stream->GetLength64())
        return ERR_PSD_TRUNCATED;
    if (!stream->Seek(resourcesAt, 0))
        return StreamError(stream);
    uint32_t resourcesLength = stream->ReadUInt32(BYTE_ORDER_BIG);
    if (stream->error != 0)
        return stream->error;
    return WalkResources(record, stream, stream->Tell(), resourcesLength);
}

// Tells the makers' formats apart by the first 32 bytes. A header that matches none gives 0 with
// nothing stored, not an error.
uint32_t ReadRawMetadata(MetadataRecord* record, CByteStream* stream) {
    // Without the list the depth limit still bounds the read.
    (void)EnsureVisitedList(record);
    uint8_t header[32] = {};
    // A short header reads as zeros and matches nothing below; a read that failed says why.
    if (stream->Read(header, sizeof(header)) != sizeof(header) && stream->error != 0 &&
        stream->error != ERROR_HANDLE_EOF)
        return stream->error;
    // Must come before the test for II and MM, which such a header may begin with too.
    if (HasText(header, sizeof(header), "MMMM") || HasText(header, sizeof(header), "IIII"))
        return 0;
    int64_t streamLength = stream->GetLength64();
    if ((header[0] == 'I' && header[1] == 'I') || (header[0] == 'M' && header[1] == 'M')) {
        // A CIFF file also begins with II or MM, so it has to be recognised before the rest is
        // read as TIFF.
        if (std::memcmp(header + 6, "HEAPCCDR", 8) == 0) {
            int32_t order = header[0] == 'I' ? BYTE_ORDER_LITTLE : BYTE_ORDER_BIG;
            record->hostByteOrder = static_cast<uint32_t>(GetHostByteOrder());
            record->fileByteOrder = static_cast<uint32_t>(order);
            // The length stands in the file's byte order and is swapped only when this machine's
            // differs. The heap runs from there to the end of the file.
            uint32_t headerLength = LoadSwapped32(header + 2, order != GetHostByteOrder());
            if (streamLength <= static_cast<int64_t>(headerLength))
                return 0;
            return ReadCiffHeap(record, stream, headerLength,
                                static_cast<uint64_t>(streamLength) - headerLength);
        }
        return ReadTiffStructureAt(record, stream, 0);
    }
    if (std::memcmp(header, "FUJIFILM", 8) == 0) {
        if (!stream->Seek(84, 0))
            return StreamError(stream);
        uint32_t jpegOffset = stream->ReadUInt32(BYTE_ORDER_BIG);
        if (stream->error != 0)
            return stream->error;
        // The offset leads to an embedded JPEG. Its SOI (2 bytes), the APP1 marker and length (4)
        // and the Exif signature (6) make the 12 bytes before the TIFF structure, so the Exif
        // segment has to come first. The cast keeps the sum from wrapping at 32 bits.
        return ReadTiffStructureAt(record, stream, static_cast<uint64_t>(jpegOffset) + 12);
    }
    if (header[0] == 0x00 && header[1] == 'M' && header[2] == 'R' && header[3] == 'M') {
        // The declared length does not count the 8 bytes of tag and length before it.
        uint64_t end = static_cast<uint64_t>(LoadBe32(header + 4)) + 8;
        if (end <= 8)
            return 0;
        uint64_t position = 8;
        // The declared area may claim more than the file holds; the walk ends with the data.
        auto dataEnd = static_cast<uint64_t>(streamLength);
        while (position < end && position + 8 <= dataEnd) {
            if (!stream->Seek(static_cast<int64_t>(position), 0))
                return StreamError(stream);
            uint32_t tag = stream->ReadUInt32(BYTE_ORDER_BIG);
            uint32_t length = stream->ReadUInt32(BYTE_ORDER_BIG);
            if (stream->error != 0)
                return stream->error;
            // The block with this tag holds a TIFF structure right behind its 8-byte header; the
            // blocks after it are not looked at.
            if (tag == 0x00545457)
                return ReadTiffStructureAt(record, stream, position + 8);
            // A block at 8 with a length of 24 is followed by one at 40. Even an empty block moves
            // the position by 8, so the loop ends.
            position += static_cast<uint64_t>(length) + 8;
        }
        return 0;
    }
    return 0;
}

namespace {

using KindReader = uint32_t (*)(MetadataRecord*, CByteStream*, int32_t pageIndex);

// One row of the table: the file type, the parts that can be read and those that can be written (0
// for a kind that is only read), and the reader. The readers share one signature; those without
// pages ignore the index.
struct MetadataKind {
    FileType kind;
    MetadataKindParts parts;
    KindReader read;
};

// Extended XMP is not among these, as here it is put together from JPEG segments only.
constexpr uint32_t kBlockParts = META_TAGS | META_XMP | META_IPTC | META_ICC_PROFILE;

// A JPEG file's ICC profile is the codec's; the others carry theirs among the metadata.
const MetadataKind kMetadataKinds[] = {
    {FILETYPE_JPEG,
     {META_TAGS | META_XMP | META_XMP_EXTENDED | META_IPTC, META_TAGS | META_XMP | META_IPTC},
     [](MetadataRecord* record, CByteStream* stream, int32_t) {
         return ReadJpegMetadata(record, stream);
     }},
    {FILETYPE_TIFF,
     {kBlockParts, kBlockParts},
     [](MetadataRecord* record, CByteStream* stream, int32_t pageIndex) {
         return ReadTiffMetadata(record, stream, pageIndex);
     }},
    {FILETYPE_PSD,
     {kBlockParts, 0},
     [](MetadataRecord* record, CByteStream* stream, int32_t) {
         return ReadPsdMetadata(record, stream);
     }},
    {FILETYPE_CAMERA_RAW,
     {kBlockParts, 0},
     [](MetadataRecord* record, CByteStream* stream, int32_t) {
         return ReadRawMetadata(record, stream);
     }},
};

const MetadataKind* FindMetadataKind(int32_t fileType) {
    for (const MetadataKind& kind : kMetadataKinds)
        if (kind.kind == fileType)
            return &kind;
    return nullptr;
}

} // namespace

MetadataKindParts MetadataPartsOf(int32_t fileType) {
    // An unknown type gets no parts at all, which is how RewriteMetadataFileSteps comes to refuse
    // it.
    const MetadataKind* kind = FindMetadataKind(fileType);
    return kind != nullptr ? kind->parts : MetadataKindParts{0, 0};
}

uint32_t ReadMetadata(MetadataRecord* record, CByteStream* stream, FileType fileType,
                      int32_t pageIndex) {
    // The JPEG, PSD and raw readers use both pointers without a test of their own.
    if (record == nullptr || stream == nullptr)
        return ERROR_INVALID_PARAMETER;
    const MetadataKind* kind = FindMetadataKind(fileType);
    return kind != nullptr ? kind->read(record, stream, pageIndex) : ERR_UNSUPPORTED;
}
