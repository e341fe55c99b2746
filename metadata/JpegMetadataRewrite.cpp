// RewriteJpegMetadata and the resource copy it uses: the new file is built whole in memory from
// the old one and the record, and only then written over the old bytes.
#include "core/ByteOrder.h"
#include "core/ByteStream.h"
#include "core/CheckedAlloc.h"
#include "core/ErrorCodes.h"
#include "core/ErrorReturn.h"
#include "core/MemoryByteStream.h"
#include "metadata/JpegSegmentWriter.h"
#include "metadata/MetadataReader.h"
#include "metadata/PhotoshopResources.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Walks the old JPEG's segments up to the scan, notes where each lies and what it holds, and
// composes the result in this order: SOI, leading APP0 segments, new metadata segments, surviving
// old segments, then the bytes from the scan on, unchanged. The segment list keeps positions
// instead of data, so later copies seek back into the source stream, which must stay unmodified
// until the final write. Steps return an error code or 0, except the Photoshop callback, which
// leaves its code in the reader.
constexpr int64_t kMaxJpegFile = INT64_C(0x80000000);
constexpr uint32_t kScratchBlock = 65536;

// Compared for equality and not tested as bits: 10 shares a bit with SEGMENT_XMP.
enum SegmentCode : uint32_t {
    SEGMENT_OTHER = 0,
    SEGMENT_EXIF = 1,
    SEGMENT_XMP = 2,
    SEGMENT_PHOTOSHOP = 4,
    SEGMENT_XMP_EXTENDED = 10,
};

// The payload starts at lengthField + 2 and the next marker is looked for at lengthField + length.
// With lengthField 4 and length 16, the payload is bytes 6 to 19 and the walk goes on at 20.
struct Segment {
    uint32_t code;
    uint8_t marker;
    uint16_t length;     // the length field, which counts itself
    int64_t lengthField; // position of the length field
};

// Copies count bytes from position `from` of source to out.
[[nodiscard]] uint32_t CopyBytes(CByteStream* source, int64_t from, int64_t count,
                                 CByteStream* out) {
    if (!source->Seek(from, 0))
        return StreamError(source, ERROR_SEEK);
    uint8_t chunk[65536];
    while (count > 0) {
        // The minimum is taken in 64 bits, so a large count is cut to the chunk size before it is
        // narrowed.
        auto piece = static_cast<uint32_t>(std::min<int64_t>(count, sizeof(chunk)));
        if (source->Read(chunk, piece) != piece)
            return StreamError(source, ERROR_HANDLE_EOF);
        if (!out->Write(chunk, piece))
            return StreamError(out, ERROR_WRITE_FAULT);
        count -= piece;
    }
    return 0;
}

// Marker and length are written from the Segment, and the source supplies just the payload. The
// length must be at least 2, which the first pass checks before it stores a segment.
[[nodiscard]] uint32_t CopySegment(CByteStream* source, const Segment& segment, CByteStream* out) {
    uint8_t head[4] = {0xFF, segment.marker};
    StoreBe16(head + 2, segment.length);
    if (!out->Write(head, 4))
        return StreamError(out, ERROR_WRITE_FAULT);
    return CopyBytes(source, segment.lengthField + 2, segment.length - 2, out);
}

// The stream must stand at the payload's first byte. Up to 64 bytes are consumed, so the caller
// has to seek before it goes on.
[[nodiscard]] uint32_t Classify(CByteStream* stream, uint8_t marker, uint32_t payload,
                                uint32_t* code) {
    *code = SEGMENT_OTHER;
    if (marker != 0xE1 && marker != 0xED)
        return 0;
    uint8_t head[64];
    uint32_t want = std::min<uint32_t>(payload, sizeof(head));
    if (stream->Read(head, want) != want)
        return StreamError(stream, ERROR_HANDLE_EOF);
    if (marker == 0xE1) {
        // The size tests come first so that memcmp sees only bytes that were read. They also
        // demand data behind the signature: an Exif payload of exactly 6 bytes stays
        // SEGMENT_OTHER.
        if (payload > 6 && (std::memcmp(head, kExifSignature, 6) == 0 ||
                            std::memcmp(head, kExifSignatureAlternate, 6) == 0))
            *code = SEGMENT_EXIF;
        else if (payload > 29 && std::memcmp(head, kXmpNamespace, 29) == 0)
            *code = SEGMENT_XMP;
        else if (payload > 75 && std::memcmp(head, kXmpExtensionNamespace, 35) == 0)
            *code = SEGMENT_XMP_EXTENDED;
    } else if (payload > 14 && std::memcmp(head, kPhotoshopSignature, 14) == 0) {
        *code = SEGMENT_PHOTOSHOP;
    }
    return 0;
}

// Loads the data of a segment behind its signature into scratch.
[[nodiscard]] uint32_t LoadSegmentData(CByteStream* stream, const Segment& segment,
                                       uint32_t signatureBytes, CMemoryByteStream* scratch) {
    // For length 100 and a 6-byte signature this gives 92 bytes, read from lengthField + 8.
    int64_t bytes = segment.length - 2 - static_cast<int64_t>(signatureBytes);
    return CopyBytes(stream, segment.lengthField + 2 + signatureBytes, bytes, scratch);
}

} // namespace

// Returns 1 to go on with the next resource, or 0 to stop with reader->error set. Each resource is
// appended to the user stream, its header rebuilt from the arguments and its data read from the
// reader's stream.
int CopyPhotoshopResource(uint16_t id, const uint8_t* name, uint32_t size,
                          PhotoshopResourceReader* reader) {
    // The IPTC resource 0x0404 must not be kept, because WritePhotoshopSegment appends the
    // record's own and the segment would then hold two.
    if (id == 0x0404 || id == 0x040F || id == 0x0422 || id == 0x0423 || id == 0x0424)
        return 1; // the walk goes on behind the resource's padded data by itself
    auto* out = static_cast<CByteStream*>(reader->user);
    CByteStream* source = reader->stream;
    uint32_t nameLength = name[0];
    uint8_t zero = 0;
    // The length byte and the name together take an even number of bytes: an empty name gives 1 +
    // 1 pad, a name of 3 gives 4 without a pad, a name of 4 gives 5 + 1.
    if (!out->Write("8BIM", 4) || !out->WriteUInt16(id, BYTE_ORDER_BIG) ||
        !out->Write(name, 1 + nameLength) || ((nameLength & 1) == 0 && !out->Write(&zero, 1)) ||
        !out->WriteUInt32(size, BYTE_ORDER_BIG)) {
        reader->error = StreamError(out, ERROR_WRITE_FAULT);
        return 0;
    }
    uint8_t chunk[256];
    for (uint32_t done = 0; done < size;) {
        uint32_t piece = std::min<uint32_t>(size - done, sizeof(chunk));
        if (source->Read(chunk, piece) != piece) {
            reader->error = StreamError(source, ERROR_HANDLE_EOF);
            return 0;
        }
        if (!out->Write(chunk, piece)) {
            reader->error = StreamError(out, ERROR_WRITE_FAULT);
            return 0;
        }
        done += piece;
    }
    // The pad byte is written as a zero: the source's may be missing at the end of the section.
    if ((size & 1) && !out->Write(&zero, 1)) {
        reader->error = StreamError(out, ERROR_WRITE_FAULT);
        return 0;
    }
    return 1;
}

// The passes share the segment list: the first fills it, the second takes the last Exif and
// Photoshop entries as raw material for the new segments, and the third copies the entries that
// are not replaced or removed.
uint32_t RewriteJpegMetadata(CByteStream* stream, MetadataRecord* record) {
    if (stream == nullptr || record == nullptr)
        return ERROR_INVALID_PARAMETER;
    int64_t fileLength = stream->GetLength64();
    // Segment positions are kept in 32 bits by the format's users; a larger file is refused
    // rather than reported as saved.
    if (fileLength >= kMaxJpegFile)
        return ERROR_FILE_TOO_LARGE;
    uint8_t soi[2];
    if (fileLength < 2 || !stream->Seek(0, 0) || stream->Read(soi, 2) != 2 || soi[0] != 0xFF ||
        soi[1] != 0xD8)
        return ERR_JPEG_NO_SOI;

    CMemoryByteStream out;
    if (!out.Open(nullptr, GENERIC_READ | GENERIC_WRITE) || !out.Write(soi, 2))
        return ERROR_NOT_ENOUGH_MEMORY;

    // First pass: the segments up to the scan, the leading APP0 ones copied at once.
    std::vector<Segment> segments;
    size_t leadingApp0 = 0;
    int64_t scanStart = -1;
    int64_t lastExif = -1;
    int64_t lastPhotoshop = -1;
    uint64_t remaining = static_cast<uint64_t>(fileLength) - 2;
    for (;;) {
        uint8_t marker;
        if (uint32_t result = NextJpegMarker(&marker, &remaining, stream))
            return result;
        // SOS or EOI ends the walk. Stepping back 2 puts the marker itself into the final copy:
        // with the position at 602, scanStart is 600.
        if (marker == 0xDA || marker == 0xD9) {
            scanStart = stream->Tell() - 2;
            break;
        }
        Segment segment = {};
        segment.marker = marker;
        segment.lengthField = stream->Tell();
        segment.length = stream->ReadUInt16(BYTE_ORDER_BIG);
        if (stream->error != 0)
            return stream->error;
        // A length below 2 would wrap the payload size, and one above remaining would wrap the
        // unsigned subtraction and reach past the end of the file.
        if (segment.length < 2 || segment.length > remaining)
            return ERR_JPEG_TOO_LITTLE_DATA;
        remaining -= segment.length;
        uint32_t payload = segment.length - 2u;
        if (uint32_t result = Classify(stream, marker, payload, &segment.code))
            return result;
        // A later segment of the same kind replaces the earlier index, so the last one is the base
        // for the update.
        if (segment.code == SEGMENT_EXIF)
            lastExif = static_cast<int64_t>(segments.size());
        else if (segment.code == SEGMENT_PHOTOSHOP)
            lastPhotoshop = static_cast<int64_t>(segments.size());
        // The two counts agree only while all segments so far were APP0. In APP0, APP1, APP0 the
        // last one meets 1 against 2 and is left to the third pass.
        if (leadingApp0 == segments.size() && marker == 0xE0) {
            if (uint32_t result = CopySegment(stream, segment, &out))
                return result;
            ++leadingApp0;
        }
        const uint32_t kept = CatchNoMemory(ERROR_NOT_ENOUGH_MEMORY, [&] {
            segments.push_back(segment);
            return 0u;
        });
        if (kept != 0)
            return kept;
        // Classify and CopySegment have moved the stream, so the position is set afresh from the
        // segment's own fields.
        if (!stream->Seek(segment.lengthField + segment.length, 0))
            return StreamError(stream, ERROR_SEEK);
    }

    // Second pass: the new segments. A part written here or not held by the record drops the
    // old segments of its kind in the third pass.
    uint32_t wanted = record->partsMask & record->partsPresent;
    // Starts as the parts the record holds and loses each part once it has been handled. The third
    // pass reads it to decide which old segments go.
    uint32_t present = record->partsPresent;
    if (wanted & META_TAGS) {
        CMemoryByteStream scratch(kScratchBlock);
        if (!scratch.Open(nullptr, GENERIC_READ | GENERIC_WRITE))
            return ERROR_NOT_ENOUGH_MEMORY;
        // Length 8 is the length field and the signature alone. Without old data scratch stays
        // empty, and WriteExifSegment then builds a block from the record.
        if (lastExif >= 0 && segments[lastExif].length > 8) {
            if (uint32_t result = LoadSegmentData(stream, segments[lastExif], 6, &scratch))
                return result;
        }
        if (uint32_t result = WriteExifSegment(&out, &scratch, record))
            return result;
        present &= ~META_TAGS;
    }
    if (wanted & META_XMP) {
        if (uint32_t result = WriteXmpSegment(&out, record->xmp, record->xmpLength))
            return result;
        present &= ~META_XMP;
    }
    // The Photoshop segment is rebuilt also when IPTC is only removed: its other resources
    // (resolution, clipping paths and the rest) were not asked to go.
    if (record->partsMask & META_IPTC) {
        CMemoryByteStream kept;
        if (!kept.Open(nullptr, GENERIC_READ | GENERIC_WRITE))
            return ERROR_NOT_ENOUGH_MEMORY;
        if (lastPhotoshop >= 0 && segments[lastPhotoshop].length > 16) {
            CMemoryByteStream scratch(kScratchBlock);
            if (!scratch.Open(nullptr, GENERIC_READ | GENERIC_WRITE))
                return ERROR_NOT_ENOUGH_MEMORY;
            if (uint32_t result = LoadSegmentData(stream, segments[lastPhotoshop], 14, &scratch))
                return result;
            PhotoshopResourceReader reader = {};
            reader.stream = &scratch;
            reader.streamLength = scratch.GetLength64();
            // Scratch holds the resources without the segment's signature, so the section begins
            // at 0.
            reader.sectionStart = 0;
            reader.sectionLength = reader.streamLength;
            reader.callback = CopyPhotoshopResource;
            reader.user = &kept;
            if (!ReadPhotoshopResources(&reader))
                return reader.error;
        }
        // With IPTC only being removed, a segment is written just for resources that were kept; if
        // there are none, the old segment disappears without a successor.
        if ((wanted & META_IPTC) || kept.Tell() != 0) {
            if (uint32_t result = WritePhotoshopSegment(&out, &kept, record))
                return result;
        }
        present &= ~META_IPTC;
    }
    // Third pass: the old segments that stay, in their order.
    auto dropped = [&](uint32_t code) {
        uint32_t part = code == SEGMENT_EXIF                                  ? META_TAGS
                        : code == SEGMENT_XMP || code == SEGMENT_XMP_EXTENDED ? META_XMP
                        : code == SEGMENT_PHOTOSHOP                           ? META_IPTC
                                                                              : 0;
        return part != 0 && (record->partsMask & part) && !(present & part);
    };
    // Starts behind the leading APP0 segments, which the first pass already copied.
    for (size_t i = leadingApp0; i < segments.size(); ++i) {
        if (dropped(segments[i].code))
            continue;
        if (uint32_t result = CopySegment(stream, segments[i], &out))
            return result;
    }
    if (uint32_t result = CopyBytes(stream, scanStart, fileLength - scanStart, &out))
        return result;

    int64_t newLength = out.GetLength64();
    // The cast cannot wrap: the old file is below 2 GiB and at most three segments of about 64 KiB
    // are added. Without Truncate, a shorter result would be followed by the old file's tail.
    if (!stream->Seek(0, 0) || !stream->Write(out.bufferStart, static_cast<uint32_t>(newLength)) ||
        !stream->Truncate())
        return StreamError(stream, ERROR_WRITE_FAULT);
    return 0;
}
