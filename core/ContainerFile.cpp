/*
 * Keeps named entries and nested folders inside one host file: a header, a table of 32-bit block
 * links, then blocks of equal size. An entry or folder is a chain of blocks described by a record,
 * which lies in the data of its parent folder or, for the root, in the header. Reads and writes
 * turn an entry's position into a block of its chain and pass partial blocks through one buffer
 * per entry. Changed links collect in a window of the table. Closing an entry stores its record,
 * and the last Release writes the window, the CRCs and the header. A lock per container guards
 * this shared state.
 */
#include "core/ContainerFile.h"

#include "core/ByteOrder.h"
#include "core/CheckedAlloc.h"

#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinText.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The next three share one value but belong to different fields: a link in the table, the
// attributes of a record, and a first block. In the table, 0 marks a free block.
constexpr uint32_t END_OF_CHAIN = 0xFFFFFFFFu;
constexpr uint32_t FREE_SLOT = 0xFFFFFFFFu;
constexpr uint32_t NO_BLOCK = 0xFFFFFFFFu;
// 1024 links of 4 bytes make 4096 bytes, the size of the stack buffers through which the table is
// read and written.
constexpr uint32_t WINDOW_ENTRIES = 1024;
constexpr uint32_t LOCKED_RESULT = 0xFFFFFFFFu; // -1
constexpr int32_t MAX_PATH_CHARS = 260;

// Directory record fields.
constexpr int32_t REC_ATTRIBUTES = 0;
constexpr int32_t REC_CRC = 4;
constexpr int32_t REC_CREATED = 8;
constexpr int32_t REC_ACCESSED = 16;
constexpr int32_t REC_WRITTEN = 24;
constexpr int32_t REC_AREA_USED = 32;
constexpr int32_t REC_LOGICAL = 40;
// Bytes in whole blocks, while the logical length counts the data itself: 5000 bytes written to a
// new entry with blocks of 4096 give 5000 logical and 8192 stored.
constexpr int32_t REC_STORED = 48;
constexpr int32_t REC_FIRST_BLOCK = 56;
constexpr int32_t REC_RESERVED_64 = 64;
// Rises with each new record in a folder, whereas the slot count below rises only when the record
// is appended and not when a free slot is reused.
constexpr int32_t REC_RECORDS_USED = 68;
// Must hold 0xFFFFFFFF in a folder's record, or FindRecord treats the folder as having no entries.
constexpr int32_t REC_RESERVED_72 = 72;
constexpr int32_t REC_SLOTS = 76;
// UTF-16 units of 2 bytes, ended by a 0 unit. SameName looks at up to 260 of them, so a name can
// reach byte 88 + 520 = 608 of the record.
constexpr int32_t REC_NAME = 88;

[[nodiscard]] uint32_t Crc32(const uint8_t* data, size_t length) {
    uLong crc = crc32(0L, Z_NULL, 0);
    while (length > 0) {
        // zlib takes the length as a uInt, which can be narrower than size_t, so the data goes in
        // pieces of at most 1 GiB, each continuing the CRC of the one before.
        uInt piece = static_cast<uInt>(std::min<size_t>(length, 1u << 30));
        crc = crc32(crc, data, piece);
        data += piece;
        length -= piece;
    }
    return static_cast<uint32_t>(crc);
}

// The CRC of a block of bytes whose own CRC field counts as 0.
[[nodiscard]] uint32_t CrcWithFieldZero(uint8_t* bytes, size_t length, int32_t field) {
    // The field is zeroed in place and put back afterwards, so the bytes must be writable and no
    // other thread may read them meanwhile.
    uint32_t saved = LoadLe32(bytes + field);
    StoreLe32(bytes + field, 0);
    uint32_t crc = Crc32(bytes, length);
    StoreLe32(bytes + field, saved);
    return crc;
}

uint64_t FileTimeNow() {
    // 100-nanosecond units since 1601-01-01 (UTC).
    constexpr uint64_t EPOCH_DIFFERENCE = 116444736000000000ull;
    // Relies on the system clock counting from 1970-01-01 UTC. Nanoseconds divided by 100 give the
    // units wanted, so one second adds 10,000,000 to the constant.
    auto since1970 = std::chrono::system_clock::now().time_since_epoch();
    return EPOCH_DIFFERENCE +
           static_cast<uint64_t>(
               std::chrono::duration_cast<std::chrono::nanoseconds>(since1970).count() / 100);
}

// Must be the last change before a record is written into a folder: a later change to its bytes
// makes FindRecord report the folder as corrupt.
void SealRecord(uint8_t* record) {
    StoreLe32(record + REC_CRC, CrcWithFieldZero(record, CONTAINER_RECORD_BYTES, REC_CRC));
}

// Takes a writable record because its CRC field is zeroed for the length of the calculation.
bool RecordCrcMatches(uint8_t* record) {
    return LoadLe32(record + REC_CRC) == CrcWithFieldZero(record, CONTAINER_RECORD_BYTES, REC_CRC);
}

// Names compare ignoring the case of ASCII letters, as the rest of the program does.
char16_t FoldCase(char16_t c) {
    // The lower-case ASCII letters lie 32 above the upper-case ones. Other characters are left as
    // they are, so accented letters that differ in case count as different names.
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

bool SameName(const uint8_t* record, const std::u16string& name) {
    const uint8_t* stored = record + REC_NAME;
    size_t i = 0;
    for (; i < static_cast<size_t>(MAX_PATH_CHARS); i++) {
        char16_t c = static_cast<char16_t>(LoadLe16(stored + 2 * i));
        // The wanted name is used up, so the stored one must end here too; otherwise "ab" would
        // match a stored "abc".
        if (i == name.size())
            return c == 0;
        if (c == 0 || FoldCase(c) != FoldCase(name[i]))
            return false;
    }
    // Reached when 260 units matched with no ending 0 found, so a name that fills the field
    // completely matches nothing.
    return false;
}

bool SamePathIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; a++, b++) {
        char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 32) : *a;
        char y = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 32) : *b;
        if (x != y)
            return false;
    }
    // At least one string has ended. They are equal only if both have, which keeps "a" apart from
    // "ab".
    return *a == *b;
}

bool ToUtf16(const std::string& text, std::u16string& out) {
    out.clear();
    // Handled apart because MultiByteToWideChar answers 0 for a length of 0, which the test below
    // would take for a failure.
    if (text.empty())
        return true;
    // The first call only measures. The second must then produce exactly that many units, or the
    // conversion counts as failed.
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0)
        return false;
    out.resize(static_cast<size_t>(n));
    return MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(),
                               n) == n;
}

} // namespace

// The container's internals, kept out of the header.
struct ContainerAccess {
    static uint32_t BlockSize(CContainerFile* c) {
        return LoadLe32(c->header + CONTAINER_BLOCK_SIZE);
    }
    static uint32_t BlockCount(CContainerFile* c) {
        return LoadLe32(c->header + CONTAINER_BLOCK_COUNT);
    }
    static uint32_t HeaderFlags(CContainerFile* c) { return LoadLe32(c->header + CONTAINER_FLAGS); }
    static int64_t TableOffset() { return CONTAINER_HEADER_BYTES; }
    // The blocks follow the header and the whole table. With 1000 blocks of 4096 bytes, block 2
    // starts 4000 + 8192 = 12192 bytes after the header. The sum is made in 64 bits because block
    // times size can pass 4 GiB.
    static int64_t BlockOffset(CContainerFile* c, uint32_t block) {
        return CONTAINER_HEADER_BYTES + 4 * static_cast<int64_t>(BlockCount(c)) +
               static_cast<int64_t>(block) * BlockSize(c);
    }

    // The seek callback takes the offset as a low half and a signed high half; FileSeek joins them
    // again.
    static uint32_t SeekTo(CContainerFile* c, int64_t offset) {
        return c->io.seek(static_cast<uint32_t>(offset), static_cast<int32_t>(offset >> 32),
                          FILE_BEGIN, c->handle);
    }
    // Seek and transfer share the handle's one file position, so both must happen under the
    // container's lock, or before the container has been handed to a caller.
    static uint32_t ReadAt(CContainerFile* c, int64_t offset, void* buffer, uint32_t count) {
        uint32_t code = SeekTo(c, offset);
        return code != 0 ? code : c->io.read(buffer, count, c->handle);
    }
    static uint32_t WriteAt(CContainerFile* c, int64_t offset, const void* buffer, uint32_t count) {
        uint32_t code = SeekTo(c, offset);
        return code != 0 ? code : c->io.write(buffer, count, c->handle);
    }

    // --- the allocation table, through its window ---

    static uint32_t WriteWindow(CContainerFile* c) {
        // A clean window matches the file, so callers can ask for a write without checking first.
        if (!(c->flags & CONTAINER_WINDOW_DIRTY))
            return 0;
        uint8_t bytes[4 * WINDOW_ENTRIES];
        for (uint32_t i = 0; i < c->windowCount; i++)
            StoreLe32(bytes + 4 * i, c->window[i]);
        uint32_t code = WriteAt(c, TableOffset() + 4 * static_cast<int64_t>(c->windowFirst), bytes,
                                4 * c->windowCount);
        // After a failed write the window stays dirty, so its changed links are kept and the next
        // call tries again.
        if (code == 0)
            c->flags &= ~CONTAINER_WINDOW_DIRTY;
        return code;
    }

    // first must be below the block count, or the subtraction that finds the window's length would
    // wrap; TableEntry passes a multiple of the window capacity.
    static uint32_t LoadWindow(CContainerFile* c, uint32_t first) {
        // Changed links in the current window have to reach the file before the window is
        // overwritten.
        if (uint32_t code = WriteWindow(c))
            return code;
        // The last window may be short: with 2500 blocks, the one starting at 2048 holds 452
        // entries.
        uint32_t count = std::min(c->windowCapacity, BlockCount(c) - first);
        uint8_t bytes[4 * WINDOW_ENTRIES];
        // Emptied before the read, so that after a failure no block seems to lie in the window and
        // the next lookup loads it again.
        c->windowCount = 0;
        if (uint32_t code =
                ReadAt(c, TableOffset() + 4 * static_cast<int64_t>(first), bytes, 4 * count))
            return code;
        for (uint32_t i = 0; i < count; i++)
            c->window[i] = LoadLe32(bytes + 4 * i);
        c->windowFirst = first;
        c->windowCount = count;
        return 0;
    }

    static uint32_t TableEntry(CContainerFile* c, uint32_t block, uint32_t* value) {
        // Windows start at multiples of the capacity: block 2500 lies 452 entries into the window
        // that starts at 2048. The callers make sure that block is below the block count.
        if (block < c->windowFirst || block >= c->windowFirst + c->windowCount)
            if (uint32_t code = LoadWindow(c, block - block % c->windowCapacity))
                return code;
        *value = c->window[block - c->windowFirst];
        return 0;
    }

    static uint32_t SetTableEntry(CContainerFile* c, uint32_t block, uint32_t value) {
        uint32_t old;
        // The old value itself is not used; the lookup is there to bring the right window into
        // memory before the store.
        if (uint32_t code = TableEntry(c, block, &old))
            return code;
        c->window[block - c->windowFirst] = value;
        // The header becomes dirty as well because it holds the table's CRC, which Release works
        // out again when a link has changed.
        c->flags |= CONTAINER_TABLE_CHANGED | CONTAINER_WINDOW_DIRTY | CONTAINER_HEADER_DIRTY;
        return 0;
    }

    static void AddFreeBlocks(CContainerFile* c, int64_t delta) {
        // Worked out in signed 64 bits and held at 0, so a count that is too low cannot wrap round
        // to about four billion free blocks.
        int64_t free = static_cast<int64_t>(LoadLe32(c->header + CONTAINER_FREE_BLOCKS)) + delta;
        StoreLe32(c->header + CONTAINER_FREE_BLOCKS,
                  static_cast<uint32_t>(std::max<int64_t>(0, free)));
        c->flags |= CONTAINER_HEADER_DIRTY;
    }

    // A free block, marked as the end of a chain and linked from previous (NO_BLOCK for a new
    // chain); its bytes are zeroed so that no earlier entry's data shows through. ERROR_DISK_FULL
    // when the table has none.
    static uint32_t AllocateBlock(CContainerFile* c, uint32_t previous, uint32_t* block) {
        const uint32_t count = BlockCount(c);
        // The header's count gives a quick answer when the container is full, without a scan of
        // the table.
        if (LoadLe32(c->header + CONTAINER_FREE_BLOCKS) == 0 || count == 0)
            return ERROR_DISK_FULL;
        // The search starts after the block allocated last and wraps: with 100 blocks and a hint
        // of 98 it tries 98, 99, 0, 1 and so on. A hint equal to the count starts again at 0.
        uint32_t start = c->searchHint < count ? c->searchHint : 0;
        for (uint32_t scanned = 0; scanned < count; scanned++) {
            uint32_t candidate = (start + scanned) % count;
            uint32_t value;
            if (uint32_t code = TableEntry(c, candidate, &value))
                return code;
            if (value != 0)
                continue;
            // The block is claimed as the end of a chain before previous is made to point at it.
            // The two links may lie in different windows; loading the second window then writes
            // the first one out.
            if (uint32_t code = SetTableEntry(c, candidate, END_OF_CHAIN))
                return code;
            if (previous != NO_BLOCK)
                if (uint32_t code = SetTableEntry(c, previous, candidate))
                    return code;
            AddFreeBlocks(c, -1);
            c->searchHint = candidate + 1;
            // scratch holds one block and is shared by the whole container, which is one more
            // reason to call this only under the lock.
            std::memset(c->scratch, 0, BlockSize(c));
            *block = candidate;
            return WriteAt(c, BlockOffset(c, candidate), c->scratch, BlockSize(c));
        }
        // The scan found no free block although the count promised one. Setting it to 0 lets the
        // next call answer at once.
        StoreLe32(c->header + CONTAINER_FREE_BLOCKS, 0);
        c->flags |= CONTAINER_HEADER_DIRTY;
        return ERROR_DISK_FULL;
    }

    // Frees a chain; a chain longer than the table (a loop in a damaged file) stops there.
    static uint32_t ReleaseChain(CContainerFile* c, uint32_t first) {
        uint32_t block = first;
        // Both END_OF_CHAIN and NO_BLOCK lie above every valid block number, so the first test
        // ends a normal chain and also makes releasing an empty entry do nothing.
        for (uint32_t steps = 0; block < BlockCount(c) && steps < BlockCount(c); steps++) {
            uint32_t next;
            if (uint32_t code = TableEntry(c, block, &next))
                return code;
            // This block is already free. Stopping here keeps it from being counted as free a
            // second time.
            if (next == 0)
                break;
            // The link was read into next beforehand, since clearing the entry loses the way to
            // the rest of the chain.
            if (uint32_t code = SetTableEntry(c, block, 0))
                return code;
            AddFreeBlocks(c, 1);
            block = next;
        }
        return 0;
    }

    // --- entry data ---

    static void SyncFromRecord(ContainerEntry* e) {
        // Masking off the top bit keeps a length from a damaged record from turning negative.
        e->storedLength = static_cast<int64_t>(LoadLe64(e->record + REC_STORED) & INT64_MAX);
        e->firstBlock = LoadLe32(e->record + REC_FIRST_BLOCK);
        // An ordinal of -1 means that the cursor has no place in the chain yet, so BlockAt starts
        // from the first block. Call this again whenever the record is given another chain.
        e->currentOrdinal = -1;
        e->currentBlock = NO_BLOCK;
    }

    // The record is the one place where the length is kept: WriteData raises it there, and readers
    // see the new value at once.
    static int64_t Logical(ContainerEntry* e) {
        return static_cast<int64_t>(LoadLe64(e->record + REC_LOGICAL) & INT64_MAX);
    }

    // The block holding chain ordinal `ordinal`; with `extend`, the chain grows to reach it.
    // ERROR_HANDLE_EOF (reading) or ERROR_DISK_FULL (writing) when the chain ends or leaves the
    // table.
    static uint32_t BlockAt(ContainerEntry* e, int64_t ordinal, bool extend, uint32_t* block) {
        CContainerFile* c = e->container;
        const uint32_t count = BlockCount(c);
        // The answer for a link that leaves the table or an ordinal no chain can reach: a reader
        // sees the end of the data, a writer a full disk.
        const uint32_t broken = extend ? ERROR_DISK_FULL : ERROR_HANDLE_EOF;
        // An entry without data has no chain. Reading stops here, while writing gives it a first
        // block and notes that block in the record too, so that closing the entry stores it.
        if (e->firstBlock == NO_BLOCK) {
            if (!extend)
                return ERROR_HANDLE_EOF;
            uint32_t first;
            if (uint32_t code = AllocateBlock(c, NO_BLOCK, &first))
                return code;
            e->firstBlock = first;
            StoreLe32(e->record + REC_FIRST_BLOCK, first);
            e->storedLength = BlockSize(c);
            e->currentOrdinal = 0;
            e->currentBlock = first;
        }
        // Links lead only forward. From ordinal 5, reaching 6 takes one lookup, but reaching 4
        // means starting again at the first block and following four links.
        if (e->currentOrdinal < 0 || e->currentOrdinal > ordinal) {
            e->currentOrdinal = 0;
            e->currentBlock = e->firstBlock;
        }
        // No chain holds more blocks than the table: a longer one goes round a loop of a
        // damaged file, and following it would never end.
        if (ordinal >= static_cast<int64_t>(count))
            return broken;
        while (e->currentOrdinal < ordinal) {
            // Links come from the file, so each is checked against the table's size before it is
            // used as an index.
            if (e->currentBlock >= count)
                return broken;
            uint32_t next;
            if (uint32_t code = TableEntry(c, e->currentBlock, &next))
                return code;
            // A 0 inside a chain is treated like its end. When extending, AllocateBlock links the
            // new block behind the current one and returns its number in next.
            if (next == END_OF_CHAIN || next == 0) {
                if (!extend)
                    return ERROR_HANDLE_EOF;
                if (uint32_t code = AllocateBlock(c, e->currentBlock, &next))
                    return code;
                e->storedLength += BlockSize(c);
            }
            e->currentBlock = next;
            e->currentOrdinal++;
        }
        // The loop checks a block only before following its link, so the block it stops on, or a
        // first block used directly, still needs the check.
        if (e->currentBlock >= count)
            return broken;
        *block = e->currentBlock;
        return 0;
    }

    // Callers run this before the buffer is reused or freed. After a failed write the dirty flag
    // stays set, so LoadBlock gives up instead of replacing bytes that are not yet in the file.
    static uint32_t WriteBackBlock(ContainerEntry* e) {
        if (!(e->flags & ENTRY_BLOCK_DIRTY))
            return 0;
        CContainerFile* c = e->container;
        uint32_t code = WriteAt(c, BlockOffset(c, e->bufferBlock), e->blockBuffer, BlockSize(c));
        if (code == 0)
            e->flags &= ~ENTRY_BLOCK_DIRTY;
        return code;
    }

    static uint32_t LoadBlock(ContainerEntry* e, uint32_t block) {
        if ((e->flags & ENTRY_BLOCK_LOADED) && e->bufferBlock == block)
            return 0;
        if (uint32_t code = WriteBackBlock(e))
            return code;
        // Cleared before the read, because a failed read may leave the buffer half changed and it
        // must not pass for either block.
        e->flags &= ~ENTRY_BLOCK_LOADED;
        CContainerFile* c = e->container;
        if (uint32_t code = ReadAt(c, BlockOffset(c, block), e->blockBuffer, BlockSize(c)))
            return code;
        e->bufferBlock = block;
        e->flags |= ENTRY_BLOCK_LOADED;
        return 0;
    }

    static uint32_t ReadData(ContainerEntry* e, uint8_t* out, uint32_t count, uint32_t* got) {
        CContainerFile* c = e->container;
        const int64_t blockSize = BlockSize(c);
        *got = 0;
        // The request is cut at the logical end: with length 100 and position 90, asking for 50
        // bytes gives 10. At or past the end the result is 0 bytes and still success, so callers
        // must look at the count.
        int64_t left = std::min<int64_t>(count, std::max<int64_t>(0, Logical(e) - e->position));
        while (left > 0) {
            // With blocks of 4096 bytes, position 5000 is byte 904 of the block with ordinal 1,
            // and at most 3192 bytes can be taken from it in this round.
            const int64_t ordinal = e->position / blockSize;
            const int64_t inBlock = e->position % blockSize;
            const uint32_t chunk = static_cast<uint32_t>(std::min(left, blockSize - inBlock));
            uint32_t block;
            if (uint32_t code = BlockAt(e, ordinal, false, &block))
                return code;
            // A whole block goes straight from the file to the caller. The exception is a block
            // whose newest bytes are still only in the buffer, where the file would give old data.
            if (chunk == blockSize &&
                !((e->flags & ENTRY_BLOCK_DIRTY) && e->bufferBlock == block)) {
                if (uint32_t code = ReadAt(c, BlockOffset(c, block), out, chunk))
                    return code;
            } else {
                if (uint32_t code = LoadBlock(e, block))
                    return code;
                std::memcpy(out, e->blockBuffer + inBlock, chunk);
            }
            out += chunk;
            *got += chunk;
            left -= chunk;
            // The position and the count move after each piece, so after an error they agree on
            // how much was really read.
            e->position += chunk;
        }
        return 0;
    }

    static uint32_t WriteData(ContainerEntry* e, const uint8_t* in, uint32_t count,
                              uint32_t* written) {
        CContainerFile* c = e->container;
        const int64_t blockSize = BlockSize(c);
        *written = 0;
        // The position may lie past the logical end after a seek. BlockAt then extends the chain
        // up to it, and the blocks added on the way are zeroed.
        while (*written < count) {
            const int64_t ordinal = e->position / blockSize;
            const int64_t inBlock = e->position % blockSize;
            const uint32_t chunk =
                static_cast<uint32_t>(std::min<int64_t>(count - *written, blockSize - inBlock));
            uint32_t block;
            if (uint32_t code = BlockAt(e, ordinal, true, &block))
                return code;
            if (chunk == blockSize) {
                // The new data replaces the whole block, so a buffered copy is dropped. If it
                // stayed, later reads could return the old bytes, or a write-back could put them
                // over the new ones.
                if (e->bufferBlock == block)
                    e->flags &= ~(ENTRY_BLOCK_LOADED | ENTRY_BLOCK_DIRTY);
                if (uint32_t code = WriteAt(c, BlockOffset(c, block), in, chunk))
                    return code;
            } else {
                // Only part of the block changes, so it is loaded first to keep the bytes around
                // that part. The result stays in the buffer until another block is needed or the
                // entry is closed.
                if (uint32_t code = LoadBlock(e, block))
                    return code;
                std::memcpy(e->blockBuffer + inBlock, in, chunk);
                e->flags |= ENTRY_BLOCK_DIRTY;
            }
            in += chunk;
            *written += chunk;
            e->position += chunk;
            // Tells CloseLocked to store a new write time and the stored length.
            e->flags |= ENTRY_WRITTEN;
            // The length only grows here; overwriting bytes in the middle leaves it alone.
            if (e->position > Logical(e))
                StoreLe64(e->record + REC_LOGICAL, static_cast<uint64_t>(e->position));
        }
        return 0;
    }

    // --- folders ---

    // A folder as seen from an open-entry-like cursor over its data.
    struct Folder {
        ContainerEntry data;   // its record and a cursor over its records
        int32_t indexInParent; // -1 for the root
        // Together with indexInParent this says where the folder's own record is stored, which is
        // needed when the folder grows.
        std::string parentPath;
        std::string path;
    };

    static bool InitCursor(ContainerEntry& e, CContainerFile* c, const uint8_t* record,
                           uint32_t access) {
        // Wipes the whole cursor, so an earlier block buffer must have been freed before, and
        // record must not point into e.
        std::memset(&e, 0, sizeof e);
        e.container = c;
        std::memcpy(e.record, record, CONTAINER_RECORD_BYTES);
        e.access = access;
        e.blockBuffer = static_cast<uint8_t*>(std::malloc(BlockSize(c)));
        SyncFromRecord(&e);
        // Even when this fails the cursor is otherwise complete, with a null buffer and no dirty
        // flag, so FinishCursor can still be called on it.
        return e.blockBuffer != nullptr;
    }

    // Writes out the buffered block and frees the buffer, but does not store the cursor's record.
    // Code that makes a folder grow has to do that itself through StoreRecord.
    static uint32_t FinishCursor(ContainerEntry& e) {
        uint32_t code = WriteBackBlock(&e);
        std::free(e.blockBuffer);
        e.blockBuffer = nullptr;
        return code;
    }

    // Looks `name` up among the folder's records: its index and record, or -1. 1392 for a
    // record that cannot be read whole or whose CRC does not match.
    static uint32_t FindRecord(Folder& folder, const std::u16string& name, int32_t* index,
                               uint8_t* record, int32_t* firstFree) {
        *index = -1;
        *firstFree = -1;
        // A folder is searched only when its reserved field says -1.
        if (LoadLe32(folder.data.record + REC_RESERVED_72) != 0xFFFFFFFFu)
            return 0;
        // A piece at the end that is shorter than a record is left out by the division.
        const int64_t records = Logical(&folder.data) / CONTAINER_RECORD_BYTES;
        for (int64_t i = 0; i < records && i < INT32_MAX; i++) {
            folder.data.position = i * CONTAINER_RECORD_BYTES;
            uint32_t got;
            uint32_t code = ReadData(&folder.data, record, CONTAINER_RECORD_BYTES, &got);
            // A read error counts as corruption too, whatever its own code was. Free slots must
            // also pass the CRC check.
            if (code != 0 || got != CONTAINER_RECORD_BYTES || !RecordCrcMatches(record))
                return CONTAINER_ERROR_FILE_CORRUPT;
            if (LoadLe32(record + REC_ATTRIBUTES) == FREE_SLOT) {
                // Only the first free slot is remembered, and the search goes on, because the name
                // may still come later.
                if (*firstFree < 0)
                    *firstFree = static_cast<int32_t>(i);
                continue;
            }
            if (SameName(record, name)) {
                *index = static_cast<int32_t>(i);
                return 0;
            }
        }
        // Nothing matched: the index is still -1, but record holds the last slot read, so a caller
        // must clear it before building a new record there.
        return 0;
    }

    // Splits a path (separators already "\") into its components; empty components between
    // separators are passed over.
    static std::vector<std::string> Components(const std::string& path) {
        // An empty path gives no components, and resolving zero components ends at the root
        // folder.
        std::vector<std::string> parts;
        size_t start = 0;
        for (;;) {
            size_t end = path.find('\\', start);
            std::string part = path.substr(start, end == std::string::npos ? end : end - start);
            if (!part.empty())
                parts.push_back(part);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return parts;
    }

    // Opens the folder named by the components [0, n) as a cursor; ERROR_NOT_ENOUGH_MEMORY when its
    // names cannot be held, the cursor then still fit for FinishCursor.
    static uint32_t ResolveFolder(CContainerFile* c, const std::vector<std::string>& parts,
                                  size_t n, Folder& folder) {
        return CatchNoMemory(ERROR_NOT_ENOUGH_MEMORY,
                             [&] { return WalkToFolder(c, parts, n, folder); });
    }

    static uint32_t WalkToFolder(CContainerFile* c, const std::vector<std::string>& parts, size_t n,
                                 Folder& folder) {
        // The walk starts from the root's record in the header. Its cursor may write only if the
        // container may.
        if (!InitCursor(folder.data, c, c->header + CONTAINER_ROOT_RECORD,
                        GENERIC_READ | (c->writable ? GENERIC_WRITE : 0)))
            return ERROR_NOT_ENOUGH_MEMORY;
        folder.indexInParent = -1;
        folder.path.clear();
        folder.parentPath.clear();
        for (size_t i = 0; i < n; i++) {
            std::u16string name;
            if (!ToUtf16(parts[i], name))
                return ERROR_INVALID_NAME;
            int32_t index, firstFree;
            uint8_t record[CONTAINER_RECORD_BYTES];
            if (uint32_t code = FindRecord(folder, name, &index, record, &firstFree))
                return code;
            // A missing component gives ERROR_PATH_NOT_FOUND, while one that exists but is not a
            // folder gives ERROR_FILE_EXISTS.
            if (index < 0)
                return ERROR_PATH_NOT_FOUND;
            if (!(LoadLe32(record + REC_ATTRIBUTES) & FILE_ATTRIBUTE_DIRECTORY))
                return ERROR_FILE_EXISTS;
            // The old cursor's buffer has to be freed before InitCursor wipes the pointer to it.
            // The access value survives the wipe because it is passed by value.
            FinishCursor(folder.data);
            if (!InitCursor(folder.data, c, record, folder.data.access))
                return ERROR_NOT_ENOUGH_MEMORY;
            folder.indexInParent = index;
            // Taken before the component is added: after walking "a\b", parentPath is "a" and path
            // is "a\b".
            folder.parentPath = folder.path;
            folder.path += (folder.path.empty() ? "" : "\\") + parts[i];
        }
        return 0;
    }

    // Writes a record into its folder's data at its index, or into the header for the root.
    static uint32_t StoreRecord(CContainerFile* c, const std::string& folderPath, int32_t index,
                                uint8_t* record) {
        if (index < 0) {
            // The root's record sits in the header with its CRC field kept 0.
            StoreLe32(record + REC_CRC, 0);
            std::memcpy(c->header + CONTAINER_ROOT_RECORD, record, CONTAINER_RECORD_BYTES);
            // For the root nothing is written now; Release writes the header with its CRC.
            c->flags |= CONTAINER_HEADER_DIRTY;
            return 0;
        }
        SealRecord(record);
        // Starts zeroed, so FinishCursor finds no buffer and nothing dirty if splitting the path
        // runs out of memory before a cursor exists.
        Folder folder{};
        uint32_t code = CatchNoMemory(ERROR_NOT_ENOUGH_MEMORY, [&] {
            const std::vector<std::string> parts = Components(folderPath);
            return ResolveFolder(c, parts, parts.size(), folder);
        });
        if (code == 0) {
            // The slot must already exist in the folder. Overwriting it changes neither the
            // folder's length nor its chain, so the folder's own record need not be stored again.
            folder.data.position = static_cast<int64_t>(index) * CONTAINER_RECORD_BYTES;
            uint32_t written;
            code = WriteData(&folder.data, record, CONTAINER_RECORD_BYTES, &written);
        }
        // Runs after a failure as well, to free the buffer. The earlier error is the one reported.
        uint32_t finish = FinishCursor(folder.data);
        return code != 0 ? code : finish;
    }

    static void FreeEntry(ContainerEntry* e) {
        if (e == nullptr)
            return;
        // Entries and their strings come from calloc, malloc and strdup, so they go back through
        // free and not delete. Null members are fine for a half-built entry.
        std::free(e->blockBuffer);
        std::free(e->path);
        std::free(e->folderPath);
        std::free(e);
    }

    // The caller must hold the container's lock. The entry is freed even when writing fails, so
    // its pointer is invalid after this call whatever the result.
    static uint32_t CloseLocked(ContainerEntry* e) {
        CContainerFile* c = e->container;
        uint32_t result = 0;
        if (c->writable) {
            // The buffered data goes out before the record that describes it.
            result = WriteBackBlock(e);
            const uint64_t now = FileTimeNow();
            StoreLe64(e->record + REC_ACCESSED, now);
            if (e->flags & ENTRY_WRITTEN) {
                StoreLe64(e->record + REC_WRITTEN, now);
                StoreLe64(e->record + REC_STORED, static_cast<uint64_t>(e->storedLength));
            }
            // Runs in a writable container even for an entry that was only read, because its
            // access time has changed.
            uint32_t code = StoreRecord(c, e->folderPath, e->recordIndex, e->record);
            if (result == 0)
                result = code;
        }
        // The slot is emptied before the memory goes, so that neither OpenEntry's search nor
        // Release's loop meets a freed entry.
        for (auto& slot : c->openEntries)
            if (slot == e)
                slot = nullptr;
        FreeEntry(e);
        return result;
    }
};

// The count starts at 1 for the reference that Open hands to its caller.
CContainerFile::CContainerFile()
    : io{}, handle(nullptr), flags(0), header{}, writable(0), openEntries{}, window(nullptr),
      windowCapacity(WINDOW_ENTRIES), windowFirst(0), windowCount(0), searchHint(0),
      scratch(nullptr), references(1) {
    InitializeCriticalSection(&lock);
}

// Only memory and the lock are released here. The file handle is closed beforehand, by Release or
// by the failure path of Open.
CContainerFile::~CContainerFile() {
    std::free(window);
    std::free(scratch);
    DeleteCriticalSection(&lock);
}

namespace {

// Holds the container's lock for a scope, so that early returns and exceptions leave it too. It
// must end before the container is deleted, since the lock is a member of it.
class ContainerLock {
public:
    explicit ContainerLock(CContainerFile* c) : m_c(c) { EnterCriticalSection(&c->lock); }
    ~ContainerLock() { LeaveCriticalSection(&m_c->lock); }
    ContainerLock(const ContainerLock&) = delete;
    ContainerLock& operator=(const ContainerLock&) = delete;

private:
    CContainerFile* m_c;
};

// While this header flag is set, reading, writing and seeking in an entry answer 0xFFFFFFFF.
bool LockedContainer(CContainerFile* c) {
    return ContainerAccess::HeaderFlags(c) & CONTAINER_LOCKED;
}

} // namespace

uint32_t CContainerFile::Open(CContainerFile** out, const ContainerIo& io, void* handle,
                              int writable) {
    if (out == nullptr || io.close == nullptr || io.read == nullptr || io.write == nullptr ||
        io.seek == nullptr)
        return ERROR_INVALID_PARAMETER;
    *out = nullptr;
    CContainerFile* c = new (std::nothrow) CContainerFile();
    if (c == nullptr) {
        io.close(handle);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    c->io = io;
    c->handle = handle;
    c->writable = writable ? 1 : 0;
    // Failures from here on close the handle and delete the container, so the caller has nothing
    // to clean up.
    auto fail = [c](uint32_t code) {
        c->io.close(c->handle);
        delete c;
        return code;
    };
    uint32_t code = ContainerAccess::ReadAt(c, 0, c->header, CONTAINER_HEADER_BYTES);
    // A file too short for the header counts as corrupt; other read errors keep their own code.
    if (code != 0)
        return fail(code == ERROR_HANDLE_EOF ? CONTAINER_ERROR_FILE_CORRUPT : code);
    if (LoadLe32(c->header + CONTAINER_HEADER_CRC) !=
        CrcWithFieldZero(c->header, CONTAINER_HEADER_BYTES, CONTAINER_HEADER_CRC))
        return fail(CONTAINER_ERROR_FILE_CORRUPT);
    const uint32_t blockSize = ContainerAccess::BlockSize(c);
    // Must be a power of two from 512 bytes to 1 MiB. A power of two has a single bit set: 4096 &
    // 4095 is 0, while 5000 & 4999 is not. This comes before the size is used for memory.
    if (blockSize < 512 || blockSize > (1u << 20) || (blockSize & (blockSize - 1)))
        return fail(CONTAINER_ERROR_FILE_CORRUPT);
    if (ContainerAccess::HeaderFlags(c) & CONTAINER_UNIT_TRANSFORM)
        return fail(ERROR_NOT_SUPPORTED);
    c->window = static_cast<uint32_t*>(std::malloc(4 * WINDOW_ENTRIES));
    c->scratch = static_cast<uint8_t*>(std::malloc(blockSize));
    if (c->window == nullptr || c->scratch == nullptr)
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    // The whole table must be there and match its CRC; it is read window by window.
    const uint32_t count = ContainerAccess::BlockCount(c);
    uLong crc = crc32(0L, Z_NULL, 0);
    uint32_t free = 0;
    for (uint32_t first = 0; first < count; first += WINDOW_ENTRIES) {
        uint32_t n = std::min(WINDOW_ENTRIES, count - first);
        uint8_t bytes[4 * WINDOW_ENTRIES];
        code = ContainerAccess::ReadAt(c, ContainerAccess::TableOffset() + 4 * int64_t{first},
                                       bytes, 4 * n);
        if (code != 0)
            return fail(code == ERROR_HANDLE_EOF ? CONTAINER_ERROR_FILE_CORRUPT : code);
        // The CRC runs on from window to window, so the result is that of the whole table in file
        // order, as Create and Release compute it.
        crc = crc32(crc, bytes, 4 * n);
        for (uint32_t i = 0; i < n; i++)
            free += LoadLe32(bytes + 4 * i) == 0;
    }
    if (static_cast<uint32_t>(crc) != LoadLe32(c->header + CONTAINER_TABLE_CRC))
        return fail(CONTAINER_ERROR_FILE_CORRUPT);
    // The free count steers allocation only; the table is what counts.
    if (LoadLe32(c->header + CONTAINER_FREE_BLOCKS) != free) {
        // The corrected count is used from now on and reaches the file at the last Release if the
        // container is writable.
        StoreLe32(c->header + CONTAINER_FREE_BLOCKS, free);
        c->flags |= CONTAINER_HEADER_DIRTY;
    }
    *out = c;
    return 0;
}

uint32_t CContainerFile::Create(CContainerFile** out, const ContainerIo& io, void* handle,
                                uint32_t blockSize, uint32_t blockCount) {
    // The limit on the block count keeps the table to 1 GiB, as 0x10000000 links take 4 bytes
    // each. The handle is closed on failure here too, and close is tested for null because io has
    // not been checked yet.
    if (out == nullptr || blockSize < 512 || blockSize > (1u << 20) ||
        (blockSize & (blockSize - 1)) || blockCount > 0x10000000u) {
        if (io.close != nullptr)
            io.close(handle);
        return ERROR_INVALID_PARAMETER;
    }
    uint8_t header[CONTAINER_HEADER_BYTES] = {};
    std::memcpy(header, "Orvalix container", 17);
    StoreLe32(header + CONTAINER_BLOCK_COUNT, blockCount);
    StoreLe32(header + CONTAINER_FREE_BLOCKS, blockCount);
    StoreLe32(header + CONTAINER_BLOCK_SIZE, blockSize);
    uint8_t* root = header + CONTAINER_ROOT_RECORD;
    StoreLe32(root + REC_ATTRIBUTES, FILE_ATTRIBUTE_DIRECTORY);
    const uint64_t now = FileTimeNow();
    StoreLe64(root + REC_CREATED, now);
    StoreLe64(root + REC_ACCESSED, now);
    StoreLe64(root + REC_WRITTEN, now);
    // The root starts without data; its first block is allocated when the first record is written
    // into it.
    StoreLe32(root + REC_FIRST_BLOCK, NO_BLOCK);
    StoreLe32(root + REC_RESERVED_64, 0xFFFFFFFFu);
    StoreLe32(root + REC_RESERVED_72, 0xFFFFFFFFu);
    // A table of zeros, then zeroed blocks.
    CheckedBuffer<uint8_t> zeros;
    // One run of zeros serves both uses, so it must be as long as the larger of a block and a
    // table window.
    if (!zeros.Allocate(std::max<int64_t>(blockSize, 4 * WINDOW_ENTRIES))) {
        io.close(handle);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    uLong tableCrc = crc32(0L, Z_NULL, 0);
    // The header's place is skipped and filled last, so a creation that fails while writing the
    // table or the blocks has written no header.
    uint32_t code = io.seek(CONTAINER_HEADER_BYTES, 0, FILE_BEGIN, handle);
    for (uint32_t first = 0; code == 0 && first < blockCount; first += WINDOW_ENTRIES) {
        uint32_t n = std::min(WINDOW_ENTRIES, blockCount - first);
        tableCrc = crc32(tableCrc, zeros.data(), 4 * n);
        code = io.write(zeros.data(), 4 * n, handle);
    }
    // The blocks are written out in full now, so the file has its final length before any of them
    // is allocated.
    for (uint32_t i = 0; code == 0 && i < blockCount; i++)
        code = io.write(zeros.data(), blockSize, handle);
    StoreLe32(header + CONTAINER_TABLE_CRC, static_cast<uint32_t>(tableCrc));
    // Comes after the table's CRC, which it covers. Its own field is still 0 at this point,
    // matching the way Open checks it.
    StoreLe32(header + CONTAINER_HEADER_CRC, Crc32(header, CONTAINER_HEADER_BYTES));
    if (code == 0)
        code = io.seek(0, 0, FILE_BEGIN, handle);
    if (code == 0)
        code = io.write(header, CONTAINER_HEADER_BYTES, handle);
    if (code != 0) {
        io.close(handle);
        return code;
    }
    // Open reads everything back and checks it, and takes over closing the handle if that fails.
    return Open(out, io, handle, 1);
}

namespace {

[[nodiscard]] uint32_t FileClose(void* handle) {
    return CloseHandle(static_cast<HANDLE>(handle)) ? 0 : GetLastError();
}
[[nodiscard]] uint32_t FileRead(void* buffer, uint32_t count, void* handle) {
    DWORD got = 0;
    // ReadFile may deliver less than asked for, so the loop goes on until count is filled. A read
    // of 0 bytes means the end of the file, reported even if some bytes had arrived.
    while (count > 0) {
        if (!ReadFile(static_cast<HANDLE>(handle), buffer, count, &got, nullptr))
            return GetLastError();
        if (got == 0)
            return ERROR_HANDLE_EOF;
        buffer = static_cast<uint8_t*>(buffer) + got;
        count -= got;
    }
    return 0;
}
[[nodiscard]] uint32_t FileWrite(const void* buffer, uint32_t count, void* handle) {
    DWORD written = 0;
    if (!WriteFile(static_cast<HANDLE>(handle), buffer, count, &written, nullptr))
        return GetLastError();
    // A write that succeeds but comes up short is reported as a full disk.
    return written == count ? 0 : ERROR_DISK_FULL;
}
[[nodiscard]] uint32_t FileSeek(uint32_t low, int32_t high, uint32_t origin, void* handle) {
    LARGE_INTEGER distance;
    // The high half is made unsigned before the shift, so that its sign does not disturb the
    // result: high 1 and low 0 give 4294967296.
    distance.QuadPart =
        static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32 | low);
    return SetFilePointerEx(static_cast<HANDLE>(handle), distance, nullptr, origin)
               ? 0
               : GetLastError();
}
constexpr ContainerIo kFileIo = {FileClose, FileRead, FileWrite, FileSeek};

} // namespace

uint32_t CContainerFile::OpenPath(CContainerFile** out, const char* path, int writable) {
    // A writable container is opened without sharing, so nothing else can open the file meanwhile;
    // a read-only one lets other readers in.
    HANDLE file = CreateFile(path, GENERIC_READ | (writable ? GENERIC_WRITE : 0),
                             writable ? 0 : FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    return Open(out, kFileIo, file, writable);
}

uint32_t CContainerFile::CreatePath(CContainerFile** out, const char* path, uint32_t blockSize,
                                    uint32_t blockCount) {
    // CREATE_NEW fails when the file exists, so an existing file is not overwritten. From here the
    // handle belongs to Create, which closes it on failure.
    HANDLE file =
        CreateFile(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    return Create(out, kFileIo, file, blockSize, blockCount);
}

int32_t CContainerFile::AddRef(CContainerFile* container) {
    if (container == nullptr)
        return 0;
    ContainerLock lock(container);
    // Returns the new count. Each reference added needs its own Release.
    return ++container->references;
}

uint32_t CContainerFile::Release(CContainerFile** variable) {
    if (variable == nullptr || *variable == nullptr)
        return 0;
    // The caller's variable is cleared first, so it holds no stale pointer whatever the outcome.
    CContainerFile* c = *variable;
    *variable = nullptr;
    uint32_t result = 0;
    {
        // The inner scope ends before the delete below, so the lock is left while the container
        // still exists.
        ContainerLock lock(c);
        if (--c->references > 0)
            return 0;
        // Entries still open are closed now, before the table and header are finished, and
        // pointers to them become invalid. The first error is kept, but the remaining entries are
        // closed as well.
        for (auto& entry : c->openEntries) {
            if (entry != nullptr) {
                uint32_t code = ContainerAccess::CloseLocked(entry);
                if (result == 0)
                    result = code;
            }
        }
        if (c->writable) {
            if (c->flags & CONTAINER_TABLE_CHANGED) {
                // The window has to reach the file first, because the CRC is worked out from what
                // is read back.
                if (uint32_t code = ContainerAccess::WriteWindow(c))
                    result = result != 0 ? result : code;
                // The table's CRC over every entry, read back window by window.
                uLong crc = crc32(0L, Z_NULL, 0);
                const uint32_t count = ContainerAccess::BlockCount(c);
                for (uint32_t first = 0; result == 0 && first < count; first += WINDOW_ENTRIES) {
                    uint32_t n = std::min(WINDOW_ENTRIES, count - first);
                    uint8_t bytes[4 * WINDOW_ENTRIES];
                    result = ContainerAccess::ReadAt(
                        c, ContainerAccess::TableOffset() + 4 * int64_t{first}, bytes, 4 * n);
                    crc = crc32(crc, bytes, 4 * n);
                }
                StoreLe32(c->header + CONTAINER_TABLE_CRC, static_cast<uint32_t>(crc));
                c->flags |= CONTAINER_HEADER_DIRTY;
            }
            // The header goes last, and only if everything before it succeeded, since its CRCs
            // vouch for the table and the header itself.
            if (result == 0 && (c->flags & CONTAINER_HEADER_DIRTY)) {
                StoreLe32(c->header + CONTAINER_HEADER_CRC, 0);
                StoreLe32(c->header + CONTAINER_HEADER_CRC,
                          Crc32(c->header, CONTAINER_HEADER_BYTES));
                result = ContainerAccess::WriteAt(c, 0, c->header, CONTAINER_HEADER_BYTES);
            }
        }
        // The handle is closed whatever happened before; its error counts only if there was no
        // earlier one.
        uint32_t code = c->io.close(c->handle);
        if (result == 0)
            result = code;
    }
    delete c;
    return result;
}

uint32_t CContainerFile::OpenEntry(ContainerEntry** out, CContainerFile* c, const char* path,
                                   uint32_t access, uint32_t attributes, uint32_t mode) {
    if (out == nullptr || c == nullptr || path == nullptr ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ERROR_INVALID_PARAMETER;
    *out = nullptr;
    // The range test works because the five Win32 mode values run from CREATE_NEW, 1, to
    // TRUNCATE_EXISTING, 5, without a gap.
    if (mode < CREATE_NEW || mode > TRUNCATE_EXISTING)
        return ERROR_INVALID_PARAMETER;
    if ((mode == CREATE_NEW || mode == CREATE_ALWAYS || mode == TRUNCATE_EXISTING) &&
        !(access & GENERIC_WRITE))
        return ERROR_INVALID_PARAMETER;
    // The path's strings and lists are all made before the entry's own blocks, and the folder
    // walks answer ERROR_NOT_ENOUGH_MEMORY themselves, so running out of memory here leaves nothing
    // behind.
    return CatchNoMemory(ERROR_NOT_ENOUGH_MEMORY, [&]() -> uint32_t {
        ContainerLock lock(c);
        if (access & GENERIC_WRITE) {
            if (!c->writable)
                return CONTAINER_ERROR_INVALID_ACCESS;
            // An entry opened for writing can therefore also be read, as ReadEntry tests for this
            // bit.
            access |= GENERIC_READ;
        }
        std::string normal(path);
        if (normal.size() >= static_cast<size_t>(MAX_PATH_CHARS))
            return ERROR_FILENAME_EXCED_RANGE;
        // One form of separator, so that the comparison with open paths and the splitting below
        // treat "a/b" and "a\b" alike.
        std::replace(normal.begin(), normal.end(), '/', '\\');
        int32_t freeSlot = -1;
        // One pass finds a free slot and refuses a path that is already open. Two open copies
        // would each keep their own record and block buffer, and the one closed last would
        // overwrite the other's changes.
        for (int32_t i = 0; i < CONTAINER_OPEN_ENTRIES; i++) {
            ContainerEntry* open = c->openEntries[i];
            if (open == nullptr) {
                if (freeSlot < 0)
                    freeSlot = i;
            } else if (SamePathIgnoringCase(open->path, normal.c_str())) {
                return ERROR_ACCESS_DENIED;
            }
        }
        if (freeSlot < 0)
            return ERROR_TOO_MANY_OPEN_FILES;

        std::vector<std::string> parts = ContainerAccess::Components(normal);
        // A trailing separator leaves no entry name. The test for no parts comes first because
        // back() needs a string that is not empty.
        if (parts.empty() || normal.back() == '\\')
            return ERROR_INVALID_NAME;
        std::u16string name;
        // At most 259 units, so the 260-unit name field keeps room for the ending 0 that SameName
        // looks for.
        if (!ToUtf16(parts.back(), name) || name.size() >= static_cast<size_t>(MAX_PATH_CHARS))
            return ERROR_INVALID_NAME;

        ContainerEntry* e = static_cast<ContainerEntry*>(std::calloc(1, sizeof(ContainerEntry)));
        if (e == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
        e->container = c;
        e->access = access;
        e->path = strdup(normal.c_str());
        e->blockBuffer = static_cast<uint8_t*>(std::malloc(ContainerAccess::BlockSize(c)));
        // Made before the first step that can fail, so that FinishCursor below works on every
        // path.
        ContainerAccess::Folder folder{};
        uint32_t code =
            e->path != nullptr && e->blockBuffer != nullptr ? 0 : ERROR_NOT_ENOUGH_MEMORY;
        // All components but the last must name folders; the last is looked up as the entry
        // itself.
        if (code == 0)
            code = ContainerAccess::ResolveFolder(c, parts, parts.size() - 1, folder);
        if (code == 0) {
            // Kept for closing, when StoreRecord finds the folder again by this path.
            e->folderPath = strdup(folder.path.c_str());
            if (e->folderPath == nullptr)
                code = ERROR_NOT_ENOUGH_MEMORY;
        }
        int32_t index = -1, firstFree = -1;
        // The record is read straight into the entry, so an entry that is found already has its
        // attributes, lengths and first block.
        if (code == 0)
            code = ContainerAccess::FindRecord(folder, name, &index, e->record, &firstFree);
        const uint64_t now = FileTimeNow();
        if (code == 0 && index >= 0) {
            const uint32_t found = LoadLe32(e->record + REC_ATTRIBUTES);
            // A folder of the same name blocks the open in any mode, and a read-only entry cannot
            // be opened for writing, not even to replace it.
            if ((found & FILE_ATTRIBUTE_DIRECTORY) || mode == CREATE_NEW)
                code = ERROR_ALREADY_EXISTS;
            else if ((access & GENERIC_WRITE) && (found & FILE_ATTRIBUTE_READONLY))
                code = CONTAINER_ERROR_INVALID_ACCESS;
            else if (mode == CREATE_ALWAYS)
                StoreLe32(e->record + REC_ATTRIBUTES, attributes | FILE_ATTRIBUTE_ARCHIVE_BIT);
            e->recordIndex = index;
        } else if (code == 0) {
            if (mode == OPEN_EXISTING || mode == TRUNCATE_EXISTING) {
                code = ERROR_FILE_NOT_FOUND;
            } else {
                // A new record in the first free slot or appended to the folder.
                std::memset(e->record, 0, CONTAINER_RECORD_BYTES);
                StoreLe32(e->record + REC_ATTRIBUTES, attributes & ~FILE_ATTRIBUTE_READONLY);
                StoreLe64(e->record + REC_CREATED, now);
                StoreLe64(e->record + REC_ACCESSED, now);
                StoreLe64(e->record + REC_WRITTEN, now);
                StoreLe32(e->record + REC_FIRST_BLOCK, NO_BLOCK);
                StoreLe32(e->record + REC_RESERVED_64, 0xFFFFFFFFu);
                StoreLe32(e->record + REC_RESERVED_72, 0xFFFFFFFFu);
                for (size_t i = 0; i < name.size(); i++)
                    StoreLe16(e->record + REC_NAME + 2 * i, name[i]);
                const bool append = firstFree < 0;
                // The next index equals the number of records: with three in the folder, indexes 0
                // to 2 are taken and the new one gets 3.
                index = append ? static_cast<int32_t>(ContainerAccess::Logical(&folder.data) /
                                                      CONTAINER_RECORD_BYTES)
                               : firstFree;
                // The CRC goes into a copy. The entry's own record will change while it is open
                // and is sealed when it is closed.
                uint8_t sealed[CONTAINER_RECORD_BYTES];
                std::memcpy(sealed, e->record, CONTAINER_RECORD_BYTES);
                SealRecord(sealed);
                folder.data.position = static_cast<int64_t>(index) * CONTAINER_RECORD_BYTES;
                uint32_t written;
                code = ContainerAccess::WriteData(&folder.data, sealed, CONTAINER_RECORD_BYTES,
                                                  &written);
                // The new record reaches the file before the folder's own record is changed to
                // count it.
                if (code == 0)
                    code = ContainerAccess::WriteBackBlock(&folder.data);
                if (code == 0) {
                    uint8_t* f = folder.data.record;
                    // Appending already raised the logical length; the area and counts follow.
                    if (append) {
                        StoreLe64(f + REC_AREA_USED,
                                  LoadLe64(f + REC_AREA_USED) + CONTAINER_RECORD_BYTES);
                        StoreLe32(f + REC_SLOTS, LoadLe32(f + REC_SLOTS) + 1);
                    }
                    StoreLe32(f + REC_RECORDS_USED, LoadLe32(f + REC_RECORDS_USED) + 1);
                    // Writing the record may have added a block to the folder, so its stored
                    // length is taken from the cursor.
                    StoreLe64(f + REC_STORED, static_cast<uint64_t>(folder.data.storedLength));
                    StoreLe64(f + REC_ACCESSED, now);
                    StoreLe64(f + REC_WRITTEN, now);
                    // The folder's record goes back into its parent's data, or into the header for
                    // the root. It overwrites an existing slot there, so no folder further up has
                    // to change.
                    code =
                        ContainerAccess::StoreRecord(c, folder.parentPath, folder.indexInParent, f);
                }
                e->recordIndex = index;
            }
        }
        ContainerAccess::FinishCursor(folder.data);
        if (code != 0) {
            ContainerAccess::FreeEntry(e);
            return code;
        }
        ContainerAccess::SyncFromRecord(e);
        if (mode == CREATE_ALWAYS || mode == TRUNCATE_EXISTING) {
            // An entry created just now has no chain, so this matters only for one that existed.
            // Its old blocks become free at once.
            code = ContainerAccess::ReleaseChain(c, e->firstBlock);
            StoreLe64(e->record + REC_LOGICAL, 0);
            StoreLe64(e->record + REC_STORED, 0);
            StoreLe32(e->record + REC_FIRST_BLOCK, NO_BLOCK);
            // Needed a second time because the entry's fields still point at the chain that was
            // just freed.
            ContainerAccess::SyncFromRecord(e);
            e->flags |= ENTRY_WRITTEN;
            if (code != 0) {
                ContainerAccess::FreeEntry(e);
                return code;
            }
        }
        // The slot is filled only after everything has succeeded, so a failed open leaves no entry
        // in the list.
        c->openEntries[freeSlot] = e;
        *out = e;
        return 0;
    });
}

uint32_t CContainerFile::CloseEntry(ContainerEntry* entry) {
    if (entry == nullptr)
        return ERROR_INVALID_HANDLE;
    // Kept apart because CloseLocked frees the entry while the lock, which needs the container, is
    // still held.
    CContainerFile* c = entry->container;
    ContainerLock lock(c);
    return ContainerAccess::CloseLocked(entry);
}

namespace {

// Reading and writing share their checks: the entry, the buffer, the locked flag and the
// access that the transfer needs.
template <typename Byte, typename Transfer>
[[nodiscard]] uint32_t TransferEntryData(ContainerEntry* entry, Byte* buffer, uint32_t count,
                                         uint32_t* done, uint32_t needed, Transfer transfer) {
    // Set first, so that a refused transfer reports 0 bytes.
    if (done != nullptr)
        *done = 0;
    if (entry == nullptr)
        return ERROR_INVALID_HANDLE;
    // A null buffer is accepted when no bytes are asked for.
    if (buffer == nullptr && count > 0)
        return ERROR_INVALID_PARAMETER;
    ContainerLock lock(entry->container);
    if (LockedContainer(entry->container))
        return LOCKED_RESULT;
    if (!(entry->access & needed))
        return CONTAINER_ERROR_INVALID_ACCESS;
    uint32_t moved = 0;
    uint32_t code = transfer(entry, buffer, count, &moved);
    // Filled in on failure as well, so the caller learns how many bytes were moved before the
    // error.
    if (done != nullptr)
        *done = moved;
    return code;
}

} // namespace

uint32_t CContainerFile::ReadEntry(ContainerEntry* entry, void* buffer, uint32_t count,
                                   uint32_t* got) {
    return TransferEntryData(entry, static_cast<uint8_t*>(buffer), count, got, GENERIC_READ,
                             ContainerAccess::ReadData);
}

uint32_t CContainerFile::WriteEntry(ContainerEntry* entry, const void* buffer, uint32_t count,
                                    uint32_t* written) {
    return TransferEntryData(entry, static_cast<const uint8_t*>(buffer), count, written,
                             GENERIC_WRITE, ContainerAccess::WriteData);
}

uint32_t CContainerFile::SeekEntry(ContainerEntry* entry, int64_t offset, int64_t* newPosition,
                                   int32_t origin) {
    if (entry == nullptr)
        return ERROR_INVALID_HANDLE;
    ContainerLock lock(entry->container);
    if (LockedContainer(entry->container))
        return LOCKED_RESULT;
    int64_t base;
    if (origin == FILE_BEGIN)
        base = 0;
    else if (origin == FILE_CURRENT)
        base = entry->position;
    else if (origin == FILE_END)
        base = ContainerAccess::Logical(entry);
    else
        return ERROR_INVALID_PARAMETER;
    int64_t target;
    // A sum that does not fit 64 bits is refused, and the position stays as it was.
    if (__builtin_add_overflow(base, offset, &target))
        return ERROR_INVALID_PARAMETER;
    // A target before the start becomes 0: from position 10, an offset of -25 gives 0. Going past
    // the end is allowed; reading there gives no bytes, and writing makes the entry grow.
    entry->position = std::max<int64_t>(0, target);
    if (newPosition != nullptr)
        *newPosition = entry->position;
    return 0;
}

uint32_t CContainerFile::GetEntryLength(ContainerEntry* entry, int64_t* length) {
    if (entry == nullptr) {
        if (length != nullptr)
            *length = -1;
        return ERROR_INVALID_HANDLE;
    }
    ContainerLock lock(entry->container);
    // Taken from the record in memory, so it includes data written since the entry was opened,
    // even if it is still in the buffer.
    if (length != nullptr)
        *length = ContainerAccess::Logical(entry);
    return 0;
}
