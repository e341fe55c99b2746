/*
 * Merges a metadata record into one directory, or the whole directory chain, of an existing TIFF
 * stream. Directories are read into images, the record's values are borrowed into them without
 * copying, and changed images are serialised to bytes. What fits its old place is rewritten there;
 * the rest collects in a scratch stream that goes to the end of the file. A running end position
 * turns scratch bytes into file offsets, so it must advance with whatever is put into scratch.
 * Reading, merging, serialising and writing depend on that order, and the record must stay
 * unchanged until the writing is done.
 */
#include "metadata/TiffMetadataWriter.h"

#include "core/Arrays.h"
#include "core/ByteStream.h"
#include "core/CheckedAlloc.h"
#include "core/ErrorCodes.h"
#include "core/ErrorReturn.h"
#include "core/MemoryByteStream.h"
#include "metadata/IfdWriter.h"
#include "metadata/IptcData.h"
#include "metadata/TiffMetadataReader.h"
#include "platform/win32/WinError.h"

#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace {

// Tag (2 bytes), type (2), count (4) and value or offset (4). With the leading entry count and the
// trailing next offset, a directory of n entries takes 2 + 12 * n + 4 bytes.
constexpr uint32_t kIfdEntryBytes = 12;
constexpr int32_t kListGrowStep = 256;
// Tags whose value is the position of a sub-directory. UpdateDirectory handles them apart from
// plain tags, because the sub-directory has to be placed before its pointer can be set.
constexpr uint16_t kPointerTags[] = {34665, 34853, 40965};
// Offsets are 32-bit fields, so nothing that one refers to may lie beyond this position.
constexpr uint64_t kMaxPosition = UINT32_MAX;
// A chain longer than this is not a real file's; walking it would only spend memory.
constexpr int32_t kMaxChainLength = 65536;

// The entry's 4-byte field as a number in host byte order: the value itself when it has at most 4
// bytes, otherwise its offset in the file.
[[nodiscard]] uint32_t Word(const MetadataTag* entry) {
    uint32_t word;
    std::memcpy(&word, entry->inlineValue, 4);
    return word;
}

void SetWord(MetadataTag* entry, uint32_t word) {
    std::memset(entry->inlineValue, 0, sizeof(entry->inlineValue));
    std::memcpy(entry->inlineValue, &word, 4);
}

MetadataTagTable* ImageAt(RecordArray* list, int32_t i) {
    return static_cast<MetadataTagTable*>(RecordArrayAt(list, i));
}

// Frees what the image owns. Borrowed values belong to the record and are left alone. Zeroing the
// image makes a second call harmless.
void FreeImageParts(MetadataTagTable* image) {
    std::free(image->entries);
    std::free(image->ifdBytes);
    std::memset(image, 0, sizeof(*image));
}

// A borrowed value longer than 4 bytes goes back to its old place when it fits there.
bool FitsOldPlace(const MetadataTag* entry) {
    // extraLength is the size the value had in the file. Values of up to 4 bytes sit in the entry
    // itself and have no place elsewhere, hence both lower bounds. A 20-byte value replaced by 18
    // bytes fits; one replaced by 24 bytes goes to the end.
    return (entry->flags & TAG_BORROWED) && entry->length > 4 && entry->extraLength > 4 &&
           entry->length <= entry->extraLength;
}

// Pads to an even position before a value or directory is appended, as TIFF wants offsets on word
// boundaries: an end of 1001 becomes 1002. Call it before taking the offset, since it moves
// endPosition.
[[nodiscard]] uint32_t AlignEnd(CByteStream* out, uint64_t* endPosition) {
    if ((*endPosition & 1) == 0)
        return 0;
    uint8_t zero = 0;
    if (!out->Write(&zero, 1))
        return StreamError(out, ERROR_WRITE_FAULT);
    ++*endPosition;
    return 0;
}

// The image's entry for tag takes a value it borrows; 0 or 8.
[[nodiscard]] uint32_t BorrowValue(MetadataTagTable* image, uint16_t tag, uint16_t type,
                                   uint32_t count, void* value, uint32_t length) {
    MetadataTag* entry = AddMetadataTag(image, tag, 1);
    if (entry == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    entry->type = type;
    entry->count = count;
    entry->length = length;
    entry->value = value;
    entry->capacity = length;
    // The old offset and extraLength stay as they were read, because FitsOldPlace and WriteInPlace
    // need them to find the old place. Clearing TAG_DELETE revives an entry that was marked for
    // removal earlier.
    entry->flags = (entry->flags & ~TAG_DELETE) | TAG_BORROWED;
    image->dirty = 1;
    return 0;
}

// Marks the image's entry for tag, when it has one, to be dropped.
void RemoveTag(MetadataTagTable* image, uint16_t tag) {
    // The last argument 0 looks the tag up without creating it, so removing an absent tag leaves
    // the image clean and causes no write.
    if (MetadataTag* entry = AddMetadataTag(image, tag, 0)) {
        entry->flags |= TAG_DELETE;
        image->dirty = 1;
    }
}

// Borrows the record's block for tag, or marks the tag for removal when the record holds none.
[[nodiscard]] uint32_t MergeBlock(MetadataTagTable* image, uint16_t tag, uint16_t type,
                                  bool present, uint8_t* block, uint32_t length) {
    if (present && block != nullptr && length != 0)
        return BorrowValue(image, tag, type, length, block, length);
    RemoveTag(image, tag);
    return 0;
}

// Writes what a dirty image changes in place: borrowed values at their old offsets and, when
// the directory stays, its bytes.
[[nodiscard]] uint32_t WriteInPlace(CByteStream* stream, MetadataTagTable* image, uint64_t base,
                                    int32_t order) {
    // Run this after SerializeIfdImage, which decides whether the directory moves and builds
    // ifdBytes. Values that don't fit their old place were already put into scratch there and are
    // skipped here.
    for (uint32_t i = 0; i < image->count; ++i) {
        MetadataTag* entry = &image->entries[i];
        if ((entry->flags & TAG_DELETE) || !FitsOldPlace(entry))
            continue;
        if (!stream->Seek(static_cast<int64_t>(base + Word(entry)), 0))
            return StreamError(stream, ERROR_SEEK);
        if (uint32_t result = WriteTagValue(stream, entry, order))
            return result;
    }
    // A directory that moved has its bytes in scratch; its old bytes are left untouched.
    if (image->newIfdOffset == image->ifdOffset && image->ifdBytes != nullptr) {
        if (!stream->Seek(static_cast<int64_t>(image->ifdOffset), 0) ||
            !stream->Write(image->ifdBytes, image->ifdLength))
            return StreamError(stream, ERROR_WRITE_FAULT);
    }
    return 0;
}

} // namespace

void FreeDirectoryList(RecordArray* list) {
    if (list == nullptr)
        return;
    for (int32_t i = 0; i < list->count; ++i)
        FreeImageParts(ImageAt(list, i));
    FreeArray(list);
}

// Appends the image of the directory at *position to list and moves *position on to the next
// directory, or to 0 when the chain ends or the read fails. On success the list owns the image's
// memory; on failure it is freed here.
uint32_t ReadIfdEntries(RecordArray* list, uint64_t* position, uint64_t base, CByteStream* stream,
                        int64_t streamLength, int32_t byteOrder) {
    MetadataTagTable image = {};
    uint64_t at = *position;
    *position = 0;
    if (at > static_cast<uint64_t>(INT64_MAX) || !stream->Seek(static_cast<int64_t>(at), 0))
        return StreamError(stream, ERROR_SEEK);
    image.ifdOffset = at;
    image.newIfdOffset = at;
    uint16_t n = stream->ReadUInt16(byteOrder);
    if (stream->error != 0)
        return stream->error;
    // The entries must lie inside the stream: 10 entries at position 8 need 8 + 2 + 120 = 130
    // bytes. The next offset after them is checked separately, since a file may end without it.
    if (at + 2 + static_cast<uint64_t>(n) * kIfdEntryBytes > static_cast<uint64_t>(streamLength))
        return ERR_TIFF_LAYOUT;
    // Counts the entries as stored, including those skipped below, because it measures the room
    // the directory has in the file and locates its next offset.
    image.fileEntryCount = n;
    if (n != 0) {
        image.entries = static_cast<MetadataTag*>(std::calloc(n, sizeof(MetadataTag)));
        if (image.entries == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
        image.capacity = n;
    }
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t tag = stream->ReadUInt16(byteOrder);
        uint16_t type = stream->ReadUInt16(byteOrder);
        uint32_t count = stream->ReadUInt32(byteOrder);
        uint32_t word = stream->ReadUInt32(byteOrder);
        if (stream->error != 0) {
            uint32_t error = stream->error;
            FreeImageParts(&image);
            return error;
        }
        uint32_t length;
        if (type >= 16 || !ComputeTagLength(type, count, &length))
            continue;
        // A value reaching past the end of the stream is not taken: with base 0 and a stream of
        // 1000 bytes, offset 990 and length 20 end at 1010.
        if (length > 4 && base + word + length > static_cast<uint64_t>(streamLength))
            continue;
        // Tags out of order are put in order, and a repeated tag keeps its first entry.
        MetadataTag* entry = AddMetadataTag(&image, tag, 1);
        if (entry == nullptr) {
            FreeImageParts(&image);
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        if (!(entry->flags & TAG_INSERTED))
            continue;
        // With TAG_INSERTED cleared, a later lookup can tell this entry from a new one. The repeat
        // check above and UpdateDirectory's test for a new pointer both rely on it.
        entry->flags = 0;
        entry->type = type;
        entry->count = count;
        entry->length = length;
        entry->extraLength = length;
        // The field is kept as one 32-bit number whatever its type. Writing it back as a LONG in
        // the same byte order restores the same four bytes, so untouched entries need no decoding.
        SetWord(entry, word);
    }
    uint64_t nextField = at + 2 + static_cast<uint64_t>(n) * kIfdEntryBytes;
    if (nextField + 4 <= static_cast<uint64_t>(streamLength)) {
        uint32_t next = stream->ReadUInt32(byteOrder);
        if (stream->error == 0 && next != 0)
            *position = base + next;
    }
    if (RecordArrayInsert(list, list->count, &image) < 0) {
        FreeImageParts(&image);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return 0;
}

// Borrows the values of the record's plain tags into the image. Nested tables are left out because
// UpdateDirectory has already set their pointer entries. A tag with a count of 0 asks for its
// removal.
uint32_t MergeTags(MetadataTagTable* image, MetadataTagTable* table) {
    if (table == nullptr)
        return 0;
    for (uint32_t i = 0; i < table->count; ++i) {
        MetadataTag* source = &table->entries[i];
        if ((source->flags & (TAG_NESTED | TAG_DELETE)) || source->type >= 16)
            continue;
        if (source->count == 0) {
            RemoveTag(image, source->tag);
            continue;
        }
        uint32_t length;
        if (!ComputeTagLength(source->type, source->count, &length))
            continue;
        void* value = const_cast<void*>(StoredTagValue(source, length));
        if (value == nullptr)
            continue;
        // WriteTagValue and the fit test work from the length, so one that was never set is filled
        // in from type and count.
        if (source->length == 0)
            source->length = length;
        if (uint32_t result =
                BorrowValue(image, source->tag, source->type, source->count, value, length))
            return result;
    }
    return 0;
}

// Builds the directory's bytes in image->ifdBytes and puts values without a fitting old place, and
// the directory itself when it has to move, into out. The stream itself is not touched here when
// out is scratch; WriteInPlace does the rest.
uint32_t SerializeIfdImage(MetadataTagTable* image, int32_t byteOrder, uint64_t* endPosition,
                           uint64_t base, CByteStream* out, uint64_t nextIfd) {
    CMemoryByteStream scratch;
    // The 0 holds the place of the entry count, which is known only once deleted entries have been
    // passed over.
    if (!scratch.Open(nullptr, GENERIC_READ | GENERIC_WRITE) || !scratch.WriteUInt16(0, byteOrder))
        return ERROR_NOT_ENOUGH_MEMORY;
    uint32_t written = 0;
    for (uint32_t i = 0; i < image->count; ++i) {
        MetadataTag* entry = &image->entries[i];
        if (entry->flags & TAG_DELETE)
            continue;
        // Zero-filled so that a value shorter than 4 bytes leaves no stray bytes in the field.
        uint8_t field[4] = {};
        if (entry->flags & TAG_BORROWED) {
            if (entry->length <= 4) {
                EncodeTagValue(field, entry->value, entry->length, entry->type, byteOrder);
            } else if (FitsOldPlace(entry)) {
                // The value will be rewritten at its old offset, so the entry keeps pointing
                // there.
                EncodeTagValue(field, entry->inlineValue, 4, FIELD_LONG, byteOrder);
            } else {
                if (uint32_t result = AlignEnd(out, endPosition))
                    return result;
                // Checks the end of the value, not just its start, and does so before the offset
                // is narrowed to 32 bits.
                if (*endPosition - base + entry->length > kMaxPosition)
                    return ERROR_HANDLE_EOF;
                auto offset = static_cast<uint32_t>(*endPosition - base);
                if (uint32_t result = WriteTagValue(out, entry, byteOrder))
                    return result;
                *endPosition += entry->length;
                EncodeTagValue(field, &offset, 4, FIELD_LONG, byteOrder);
            }
        } else {
            // An entry the record didn't change keeps its value or offset, so its data stays where
            // it is in the file.
            EncodeTagValue(field, entry->inlineValue, 4, FIELD_LONG, byteOrder);
        }
        if (!AppendIfdEntry(&scratch, entry, field, byteOrder))
            return ERROR_NOT_ENOUGH_MEMORY;
        ++written;
    }
    uint32_t next = nextIfd != 0 ? static_cast<uint32_t>(nextIfd - base) : 0;
    if (uint32_t result = FinishIfdBytes(&scratch, written, next, byteOrder))
        return result;
    int64_t bytes = scratch.GetLength64();
    image->writtenCount = written;
    std::free(image->ifdBytes);
    int64_t detached;
    // Detach hands the buffer over to the image, which frees it in FreeImageParts.
    image->ifdBytes = static_cast<uint8_t*>(scratch.Detach(&detached));
    image->ifdLength = static_cast<uint32_t>(bytes);

    // A new directory, or one with more entries than its old room holds, goes to the end. With 12
    // entries in the file, writing 12 or fewer stays in place, while 13 moves it.
    if (image->ifdOffset == 0 || image->fileEntryCount < written) {
        if (uint32_t result = AlignEnd(out, endPosition))
            return result;
        if (*endPosition + image->ifdLength > kMaxPosition)
            return ERROR_HANDLE_EOF;
        image->newIfdOffset = *endPosition;
        if (!out->Write(image->ifdBytes, image->ifdLength))
            return StreamError(out, ERROR_WRITE_FAULT);
        *endPosition += image->ifdLength;
    }
    // Also refuses a stream that was already past the limit, even when nothing was appended.
    if (*endPosition > kMaxPosition)
        return ERROR_HANDLE_EOF;
    return 0;
}

namespace {

// Merges the record into directory D and writes what changed. scratch collects the bytes that
// go to the end of the stream.
[[nodiscard]] uint32_t UpdateDirectory(CByteStream* stream, MetadataRecord* record,
                                       RecordArray* list, int32_t index, int32_t order,
                                       uint64_t* endPosition, CMemoryByteStream* scratch) {
    MetadataTagTable* directory = ImageAt(list, index);
    int64_t streamLength = stream->GetLength64();
    // Holds the sub-directories read from the stream. They must live until the directory is
    // serialised, because their in-place writes come after that.
    RecordArray* work = CreateRecordArray(sizeof(MetadataTagTable), kListGrowStep);
    if (work == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    // Offsets given out while serialising assume that the first scratch byte lands here, so the
    // position is taken before anything is appended.
    uint64_t appendAt = *endPosition;
    uint32_t result = 0;

    // partsMask says which parts to update and partsPresent which ones the record holds. A part
    // that is wanted but not held is removed from the file; one that is not wanted is left as it
    // is.
    bool tagsWanted = (record->partsMask & META_TAGS) != 0;
    bool tagsHeld = (record->partsPresent & META_TAGS) && record->tags != nullptr;
    if (tagsWanted && tagsHeld) {
        for (uint16_t pointerTag : kPointerTags) {
            MetadataTag* source = AddMetadataTag(record->tags, pointerTag, 0);
            auto* nested = source != nullptr && (source->flags & TAG_NESTED)
                               ? static_cast<MetadataTagTable*>(source->value)
                               : nullptr;
            if (nested == nullptr || nested->count == 0)
                continue;
            MetadataTag* pointer = AddMetadataTag(directory, pointerTag, 1);
            if (pointer == nullptr) {
                result = ERROR_NOT_ENOUGH_MEMORY;
                break;
            }
            bool inserted = (pointer->flags & TAG_INSERTED) != 0;
            MetadataTagTable empty = {};
            MetadataTagTable* sub = &empty;
            // A usable pointer leads to the existing sub-directory, so that its other tags survive
            // the merge. Otherwise the merge starts from the empty image, whose ifdOffset of 0
            // makes SerializeIfdImage append it.
            if (!inserted && Word(pointer) != 0 && pointer->count == 1 &&
                (pointer->type == FIELD_LONG || pointer->type == FIELD_IFD)) {
                uint64_t position = Word(pointer);
                if ((result = ReadIfdEntries(work, &position, 0, stream, streamLength, order)))
                    break;
                sub = ImageAt(work, work->count - 1);
            }
            if ((result = MergeTags(sub, nested)) ||
                (result = SerializeIfdImage(sub, order, endPosition, 0, scratch, 0))) {
                if (sub == &empty)
                    FreeImageParts(&empty);
                break;
            }
            // The lookup again: serialising never changes the directory, but merging into an
            // empty sub-directory is done, and the pointer entry may have moved before it.
            pointer = AddMetadataTag(directory, pointerTag, 0);
            // The directory is marked dirty even when the sub-directory stays in place, since the
            // sub-directory's in-place writes happen only in the branch for a dirty directory.
            if (sub->dirty) {
                pointer->type = FIELD_LONG;
                pointer->count = 1;
                pointer->length = 4;
                SetWord(pointer, static_cast<uint32_t>(sub->newIfdOffset));
                pointer->flags &= ~(TAG_BORROWED | TAG_DELETE);
                directory->dirty = 1;
            } else if (inserted) {
                // Nothing was merged, so the pointer entry added above would lead nowhere and is
                // dropped again.
                pointer->flags |= TAG_DELETE;
            }
            if (sub == &empty) {
                // A new sub-directory was appended whole; nothing of it is written in place.
                FreeImageParts(&empty);
            }
        }
        if (result == 0)
            result = MergeTags(directory, record->tags);
    } else if (tagsWanted) {
        // No tags are held, so the sub-directories are unlinked, while the directory's plain tags
        // stay.
        for (uint16_t pointerTag : kPointerTags)
            RemoveTag(directory, pointerTag);
    }
    bool present;
    if (result == 0 && (record->partsMask & META_XMP)) {
        present = (record->partsPresent & META_XMP) != 0;
        result = MergeBlock(directory, 700, FIELD_BYTE, present, record->xmp, record->xmpLength);
    }
    if (result == 0 && (record->partsMask & META_IPTC)) {
        // A block of no dataset but its version is no IPTC to keep.
        present = (record->partsPresent & META_IPTC) != 0 &&
                  IptcBlockHoldsData(record->iptc, record->iptcLength);
        result = MergeBlock(directory, 33723, FIELD_UNDEFINED, present, record->iptc,
                            record->iptcLength);
    }
    if (result == 0 && (record->partsMask & META_ICC_PROFILE)) {
        present = (record->partsPresent & META_ICC_PROFILE) != 0;
        result = MergeBlock(directory, 34675, FIELD_UNDEFINED, present, record->iccProfile,
                            record->iccProfileLength);
    }

    if (result == 0 && directory->dirty) {
        // The successor's new position is used because it may have moved already: pages are
        // updated from last to first. Without a successor in the list the chain ends here with 0.
        MetadataTagTable* successor = ImageAt(list, index + 1);
        uint64_t next = successor != nullptr ? successor->newIfdOffset : 0;
        // Serialising comes before this directory's first write to the stream, so running out of
        // memory or offset range here leaves its old bytes unchanged.
        result = SerializeIfdImage(directory, order, endPosition, 0, scratch, next);
        for (int32_t i = 0; result == 0 && i < work->count; ++i)
            if (ImageAt(work, i)->dirty)
                result = WriteInPlace(stream, ImageAt(work, i), 0, order);
        if (result == 0)
            result = WriteInPlace(stream, directory, 0, order);
        int64_t appended = scratch->GetLength64();
        if (result == 0 && appended > 0 &&
            (!stream->Seek(static_cast<int64_t>(appendAt), 0) ||
             !stream->Write(scratch->bufferStart, static_cast<uint32_t>(appended))))
            result = StreamError(stream, ERROR_WRITE_FAULT);
        // The link to a moved directory is changed last, once the new bytes are in the stream.
        if (result == 0 && directory->newIfdOffset != directory->ifdOffset) {
            // Byte 4 of the header holds the first directory's offset. Any later directory is
            // linked from the field behind its predecessor's entries: one at 8 with 10 entries has
            // it at 8 + 2 + 120 = 130. The count from the file applies, as the predecessor has not
            // been rewritten yet.
            uint64_t link = 4;
            if (MetadataTagTable* previous = ImageAt(list, index - 1))
                link = previous->ifdOffset + 2 + kIfdEntryBytes * previous->fileEntryCount;
            if (!stream->Seek(static_cast<int64_t>(link), 0) ||
                !stream->WriteUInt32(static_cast<uint32_t>(directory->newIfdOffset), order))
                result = StreamError(stream, ERROR_WRITE_FAULT);
        }
    }
    // An open memory stream always goes back to empty.
    (void)scratch->Seek(0, 0);
    (void)scratch->Truncate();
    FreeDirectoryList(work);
    return result;
}

} // namespace

// Updates the directory of pageIndex, or the whole chain for -1. A page past the end of the chain
// gives 0 and changes nothing. The stream must be readable, writable and seekable.
uint32_t BuildTiffMetadata(CByteStream* stream, MetadataRecord* record, int32_t pageIndex) {
    if (stream == nullptr || record == nullptr)
        return ERROR_INVALID_PARAMETER;
    // After this, a negative index can only be -1; lower values mean the first directory.
    if (pageIndex < -1)
        pageIndex = 0;
    CMemoryByteStream scratch;
    if (!scratch.Open(nullptr, GENERIC_READ | GENERIC_WRITE))
        return ERROR_NOT_ENOUGH_MEMORY;
    if (!stream->Seek(0, 0))
        return StreamError(stream, ERROR_SEEK);
    int32_t order;
    uint32_t first;
    if (uint32_t result = ReadTiffHeader(stream, &order, &first, true))
        return result;
    uint64_t position = first;
    int64_t streamLength = stream->GetLength64();
    if (position == 0 || position + 2 > static_cast<uint64_t>(streamLength))
        return 0;

    RecordArray* list = CreateRecordArray(sizeof(MetadataTagTable), kListGrowStep);
    if (list == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    // A single page needs its successor's position for its next-directory field; every page
    // needs the whole chain.
    int32_t wanted = pageIndex < 0 ? kMaxChainLength : pageIndex + 2;
    // The positions seen grow with the chain: without memory for them the walk ends in 8,
    // before anything is written.
    std::unordered_set<uint64_t> seen;
    // The walk ends at offset 0, at a position outside the stream, at one seen before, or once
    // enough directories are read. The wrapper turns a failed allocation in the set into an error
    // code.
    uint32_t result = CatchNoMemory(ERROR_NOT_ENOUGH_MEMORY, [&] {
        uint32_t code = 0;
        while (position != 0 && position + 2 <= static_cast<uint64_t>(streamLength) &&
               seen.insert(position).second && list->count < wanted) {
            if ((code = ReadIfdEntries(list, &position, 0, stream, streamLength, order)))
                break;
        }
        return code;
    });
    // At the length limit, a next position not yet seen means the chain goes on, so the update is
    // refused before anything is written. A chain that merely leads back to a known directory is
    // accepted.
    if (result == 0 && pageIndex < 0 && position != 0 && list->count >= kMaxChainLength &&
        !seen.count(position))
        result = ERR_TIFF_LAYOUT;

    uint64_t endPosition = static_cast<uint64_t>(streamLength);
    if (result == 0) {
        if (pageIndex < 0) {
            // From last to first, so that a directory's next offset is written after its successor
            // has found its final place.
            for (int32_t i = list->count - 1; i >= 0 && result == 0; --i)
                result = UpdateDirectory(stream, record, list, i, order, &endPosition, &scratch);
        } else if (pageIndex < list->count) {
            result =
                UpdateDirectory(stream, record, list, pageIndex, order, &endPosition, &scratch);
        }
    }
    FreeDirectoryList(list);
    return result;
}
