/*
 * Tests a container file that holds named entries in fixed-size blocks, both through
 * CContainerFile's calls and through CContainerStream. The tests create a container, write
 * entries, release it, and then often read the raw file to check or patch single fields before
 * opening it again. The helpers encode the layout these patches need: a 2048-byte header, a table
 * of 4 bytes per block, then the blocks, with directory records of 1024 bytes. Header, table and
 * records each carry a CRC, so a deliberate change must be followed by recomputing the ones that
 * cover it.
 */
#include "core/ContainerFile.h"
#include "core/ContainerStream.h"
#include "platform/win32/Win32.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

namespace {
namespace container_file_test {

uint32_t Crc(const std::string& bytes, size_t at, size_t length) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + at), static_cast<uInt>(length)));
}

// The CRC of `length` bytes at `at` with the 4-byte field at `field` counted as 0.
uint32_t CrcWithFieldZero(std::string bytes, size_t at, size_t length, size_t field) {
    // The bytes came in by value, so zeroing the field changes only this copy and the caller's
    // data stays as it was.
    PatchLe32(bytes, field, 0);
    return Crc(bytes, at, length);
}

// Recomputes the header's CRC at offset 168. It must be the last header change, because it covers
// the whole 2048 bytes, including the table's CRC at 192.
void ResealHeader(std::string& file) {
    PatchLe32(file, 168, CrcWithFieldZero(file, 0, 2048, 168));
}

// Offset of the directory record named `name` (UTF-16) in the container's bytes.
size_t RecordOffset(const std::string& file, const std::string& name) {
    // Each character becomes two bytes, low byte first, which works for the plain ASCII names used
    // here. The closing pair of zeros keeps a name from matching a longer one that starts with it.
    std::string utf16;
    for (char c : name)
        utf16 += std::string{c, '\0'};
    utf16 += std::string(2, '\0');
    // The search skips the header and the block table, whose length follows from the block count
    // at 184. With 16 blocks it starts at 2048 + 64 = 2112.
    size_t at = file.find(utf16, 2048 + 4 * Le32At(file, 184));
    EXPECT_NE(at, std::string::npos) << name;
    // The name lies 88 bytes into its record, so stepping back gives the record's start.
    return at - 88;
}

// Releases the container at the end of the scope. Locals are destroyed in reverse order, so a
// stream declared after its Container is gone before the container is.
struct Container {
    CContainerFile* file = nullptr;
    ~Container() { (void)CContainerFile::Release(&file); } // what the test checked is done
};

// Returns the path of a container that is already released, as the box ends with this function.
// Tests open it again with the access they need.
std::string NewContainer(uint32_t blockSize, uint32_t blocks) {
    std::string path = UniqueTestPath(".box");
    Container box;
    EXPECT_EQ(CContainerFile::CreatePath(&box.file, path.c_str(), blockSize, blocks), 0u);
    return path;
}

void WriteEntryText(CContainerFile* box, const char* name, const std::string& data) {
    CContainerStream stream(box);
    ASSERT_EQ(stream.Open(name, GENERIC_WRITE), 1) << stream.error;
    ASSERT_EQ(stream.Write(data.data(), static_cast<uint32_t>(data.size())), 1);
    // Data may wait in the stream's buffer until now, so a failed write can first show up here.
    // Note that ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(stream.Close(), 1) << stream.error;
}

std::string ReadEntryText(CContainerFile* box, const char* name, uint32_t* error = nullptr) {
    CContainerStream stream(box);
    if (!stream.Open(name, GENERIC_READ)) {
        if (error != nullptr)
            *error = stream.error;
        // An entry that cannot be opened and an empty one both give an empty string. A caller that
        // must tell them apart passes error, which is written only on failure.
        return "";
    }
    std::string data(static_cast<size_t>(stream.GetLength64()), '\0');
    EXPECT_EQ(stream.Read(data.data(), static_cast<uint32_t>(data.size())), data.size());
    return data;
}

TEST(ContainerFile, EntriesSurviveReopeningAndTheHeaderCrcVerifies) {
    std::string path = NewContainer(512, 400);
    const std::string big = RandomBytes(70000, 1), small = "hello";
    {
        Container box;
        // The last argument asks for write access: 1 here, and 0 below for a read-only container.
        ASSERT_EQ(CContainerFile::OpenPath(&box.file, path.c_str(), 1), 0u);
        WriteEntryText(box.file, "big.bin", big);
        WriteEntryText(box.file, "small.txt", small);
    }
    // The file is read after the inner scope has released the container, so header, table and
    // records are in their final state.
    std::string file;
    ASSERT_TRUE(ReadWholeFile(path, file));
    EXPECT_EQ(Le32At(file, 168), CrcWithFieldZero(file, 0, 2048, 168));
    // The count at 184 sizes the table, and the field at 188 holds the free blocks. A record of
    // 1024 bytes fills two blocks of 512, so two records take four and 258 blocks stay free.
    const uint32_t blocks = Le32At(file, 184);
    EXPECT_EQ(Le32At(file, 192), Crc(file, 2048, 4 * blocks));
    // 70000 bytes take 137 blocks of 512 and "hello" one; the root's two records take four.
    EXPECT_EQ(Le32At(file, 188), 400u - 137u - 1u - 4u);

    Container box;
    ASSERT_EQ(CContainerFile::OpenPath(&box.file, path.c_str(), 0), 0u);
    // Found under a name in other case. Comparing inside EXPECT_TRUE keeps 70000 bytes out of the
    // failure message.
    EXPECT_TRUE(ReadEntryText(box.file, "BIG.BIN") == big);
    EXPECT_EQ(ReadEntryText(box.file, "small.txt"), small);
    // A read-only container refuses writing.
    ContainerEntry* entry = nullptr;
    EXPECT_EQ(CContainerFile::OpenEntry(&entry, box.file, "new", GENERIC_WRITE,
                                        FILE_ATTRIBUTE_NORMAL, OPEN_ALWAYS),
              12u);
}

TEST(ContainerFile, StreamSeeksReadsAndClones) {
    std::string path = NewContainer(1024, 64);
    Container box;
    ASSERT_EQ(CContainerFile::OpenPath(&box.file, path.c_str(), 1), 0u);
    const std::string data = RandomBytes(20000, 2);
    WriteEntryText(box.file, "data", data);
    CContainerStream stream(box.file);
    ASSERT_EQ(stream.Open("data", GENERIC_READ), 1);
    EXPECT_EQ(stream.kind, STREAM_CONTAINER);
    EXPECT_EQ(stream.GetLength64(), 20000);
    char bytes[16];
    // The origin is 0 for the start, 1 for the current position and 2 for the end.
    struct Step {
        int64_t offset;
        int32_t origin;
        int64_t at;
    };
    // Each step reads 16 bytes, which counts for the relative seeks: after 100 the position is
    // 116, so +50 gives 166; after that read it is 182, so -30 gives 152. From the end, 20000 - 16
    // is 19984. The last step would land before the start and stops at 0.
    const Step kSteps[] = {{100, 0, 100},   {50, 1, 166},   {-30, 1, 152}, {-16, 2, 19984},
                           {9000, 0, 9000}, {-9000, 1, 16}, {-100, 0, 0}};
    for (const Step& s : kSteps) {
        ASSERT_EQ(stream.Seek(s.offset, s.origin), 1);
        EXPECT_EQ(stream.Tell(), s.at) << s.offset;
        ASSERT_EQ(stream.Read(bytes, 16), 16u);
        EXPECT_EQ(std::string(bytes, 16), data.substr(static_cast<size_t>(s.at), 16));
    }
    ASSERT_EQ(stream.Seek(-4, 2), 1);
    // Only 4 bytes are left, so the read returns those and reports the end of data.
    EXPECT_EQ(stream.Read(bytes, 16), 4u);
    EXPECT_EQ(stream.error, 38u);

    // The clone shares the container but not the open entry, so it starts closed and needs its own
    // Open. The caller owns it.
    std::unique_ptr<CByteStream> clone(stream.Clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->IsOpen(), 0);
    ASSERT_EQ(clone->Open("data", GENERIC_READ), 0); // the same entry is open already
    EXPECT_EQ(clone->error, 5u);
    EXPECT_EQ(stream.Close(), 1);
    ASSERT_EQ(clone->Open("data", GENERIC_READ), 1);
    EXPECT_EQ(clone->ReadByte(), static_cast<uint8_t>(data[0]));
    // Asking for reading and writing together is refused with 87, even though the container itself
    // is writable.
    EXPECT_EQ(clone->Open("other", GENERIC_READ | GENERIC_WRITE), 0);
    EXPECT_EQ(clone->error, 87u);
}

TEST(ContainerFile, OpenEntryRules) {
    std::string path = NewContainer(512, 64);
    Container box;
    ASSERT_EQ(CContainerFile::OpenPath(&box.file, path.c_str(), 1), 0u);
    WriteEntryText(box.file, "exists", "x");
    struct Case {
        const char* name;
        const char* path;
        uint32_t access;
        uint32_t attributes;
        uint32_t mode;
        uint32_t result;
    };
    // Declared as a variable because the table below keeps only its c_str pointer, which must stay
    // valid while the cases run.
    const std::string longName(260, 'n');
    const Case kCases[] = {
        {"missing, open existing", "missing", GENERIC_READ, 0, OPEN_EXISTING, 2},
        {"missing, truncate", "missing", GENERIC_WRITE, 0, TRUNCATE_EXISTING, 2},
        {"exists, create new", "exists", GENERIC_WRITE, 0, CREATE_NEW, 183},
        {"create without write access", "x", GENERIC_READ, 0, CREATE_ALWAYS, 87},
        {"folder attribute", "x", GENERIC_WRITE, FILE_ATTRIBUTE_DIRECTORY, OPEN_ALWAYS, 87},
        {"empty final name", "folder\\", GENERIC_WRITE, 0, OPEN_ALWAYS, 123},
        {"path of 260 characters", longName.c_str(), GENERIC_WRITE, 0, OPEN_ALWAYS, 206},
        {"missing folder", "nowhere/x", GENERIC_WRITE, 0, OPEN_ALWAYS, 3},
        {"file as a folder", "exists/x", GENERIC_WRITE, 0, OPEN_ALWAYS, 80},
    };
    for (const Case& c : kCases) {
        ContainerEntry* entry = nullptr;
        EXPECT_EQ(
            CContainerFile::OpenEntry(&entry, box.file, c.path, c.access, c.attributes, c.mode),
            c.result)
            << c.name;
        // A failed open leaves the caller's pointer null, so there is nothing to close.
        EXPECT_EQ(entry, nullptr);
    }

    // One path open once (ignoring case), and at most eight entries.
    ContainerEntry* entries[9] = {};
    ASSERT_EQ(
        CContainerFile::OpenEntry(&entries[0], box.file, "Exists", GENERIC_READ, 0, OPEN_EXISTING),
        0u);
    ContainerEntry* again = nullptr;
    EXPECT_EQ(CContainerFile::OpenEntry(&again, box.file, "EXISTS", GENERIC_READ, 0, OPEN_EXISTING),
              5u);
    // Together with the entry opened above, these seven make eight, which is the limit. The ninth
    // is refused with 4.
    for (int i = 1; i < 8; i++) {
        std::string name = "e" + std::to_string(i);
        ASSERT_EQ(CContainerFile::OpenEntry(&entries[i], box.file, name.c_str(), GENERIC_WRITE, 0,
                                            CREATE_NEW),
                  0u);
    }
    EXPECT_EQ(
        CContainerFile::OpenEntry(&entries[8], box.file, "ninth", GENERIC_WRITE, 0, CREATE_NEW),
        4u);
    int64_t length = 0;
    // The length is set to -1 even though the call fails. It starts at 0 here to show that it was
    // written.
    EXPECT_EQ(CContainerFile::GetEntryLength(nullptr, &length), 6u);
    EXPECT_EQ(length, -1);
    // Origins run from 0 to 2, so 3 is rejected.
    EXPECT_EQ(CContainerFile::SeekEntry(entries[0], 0, nullptr, 3), 87u);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(CContainerFile::CloseEntry(entries[i]), 0u);
}

TEST(ContainerFile, FoldersAreSearchedIgnoringCase) {
    std::string path = NewContainer(512, 64);
    {
        Container box;
        ASSERT_EQ(CContainerFile::OpenPath(&box.file, path.c_str(), 1), 0u);
        // Written without data, so the entry has no contents that could be taken for directory
        // records once it is a folder.
        WriteEntryText(box.file, "Docs", "");
    }
    // No operation makes folders: turn the entry's record into one.
    std::string file;
    ASSERT_TRUE(ReadWholeFile(path, file));
    size_t record = RecordOffset(file, "Docs");
    PatchLe32(file, record, FILE_ATTRIBUTE_DIRECTORY);
    // The record's attributes are at offset 0 and its CRC at 4. The CRC covers the full 1024
    // bytes, so it is computed after the attributes have changed.
    PatchLe32(file, record + 4, CrcWithFieldZero(file, record, 1024, record + 4));
    ASSERT_TRUE(WriteWholeFile(path, file));

    Container box;
    ASSERT_EQ(CContainerFile::OpenPath(&box.file, path.c_str(), 1), 0u);
    WriteEntryText(box.file, "docs/Note.txt", "inside");
    WriteEntryText(box.file, "DOCS\\second", "also");
    EXPECT_EQ(ReadEntryText(box.file, "Docs\\note.TXT"), "inside");
    EXPECT_EQ(ReadEntryText(box.file, "docs/second"), "also");
    uint32_t error = 0;
    // The entry lives in the folder, so looking for its bare name in the root finds nothing.
    EXPECT_EQ(ReadEntryText(box.file, "note.txt", &error), "");
    EXPECT_EQ(error, 2u);
    ContainerEntry* entry = nullptr;
    // A folder cannot be opened as an entry, and the answer is 183 even for OPEN_EXISTING.
    EXPECT_EQ(CContainerFile::OpenEntry(&entry, box.file, "docs", GENERIC_READ, 0, OPEN_EXISTING),
              183u);
}

TEST(ContainerFile, DamageIsReported) {
    std::string path = NewContainer(512, 16);
    {
        Container box;
        ASSERT_EQ(CContainerFile::OpenPath(&box.file, path.c_str(), 1), 0u);
        WriteEntryText(box.file, "first", "1");
        WriteEntryText(box.file, "second", "2");
    }
    std::string good;
    ASSERT_TRUE(ReadWholeFile(path, good));

    // A record whose CRC does not match stops the lookup.
    std::string file = good;
    // Flips one bit in the first record without updating its CRC. The lookup of "second" passes
    // this record on its way and fails, although its own record is intact.
    file[RecordOffset(file, "first") + 40] ^= 1;
    ASSERT_TRUE(WriteWholeFile(path, file));
    {
        Container box;
        ASSERT_EQ(CContainerFile::OpenPath(&box.file, path.c_str(), 0), 0u);
        uint32_t error = 0;
        ReadEntryText(box.file, "second", &error);
        EXPECT_EQ(error, 1392u);
    }
    // A header or table that does not match its CRC is refused.
    file = good;
    // Offset 300 lies in the header, and 2048 below is the first byte of the table, so the two
    // changes trip different CRCs.
    file[300] ^= 1;
    ASSERT_TRUE(WriteWholeFile(path, file));
    Container box;
    EXPECT_EQ(CContainerFile::OpenPath(&box.file, path.c_str(), 0), 1392u);
    file = good;
    file[2048] ^= 1;
    ASSERT_TRUE(WriteWholeFile(path, file));
    EXPECT_EQ(CContainerFile::OpenPath(&box.file, path.c_str(), 0), 1392u);

    // Header flag 2: every entry read, write and seek fails with -1.
    file = good;
    PatchLe32(file, 200, 2);
    // The flag is part of the header, so without a new CRC the open would fail with 1392 and the
    // flag would not be tested.
    ResealHeader(file);
    ASSERT_TRUE(WriteWholeFile(path, file));
    ASSERT_EQ(CContainerFile::OpenPath(&box.file, path.c_str(), 1), 0u);
    ContainerEntry* entry = nullptr;
    // The flag does not stop the container or the entry from being opened. It shows up at the
    // first read, write or seek.
    ASSERT_EQ(CContainerFile::OpenEntry(&entry, box.file, "first", GENERIC_WRITE, 0, OPEN_EXISTING),
              0u);
    char byte;
    uint32_t count;
    EXPECT_EQ(CContainerFile::ReadEntry(entry, &byte, 1, &count), 0xFFFFFFFFu);
    EXPECT_EQ(CContainerFile::WriteEntry(entry, &byte, 1, &count), 0xFFFFFFFFu);
    EXPECT_EQ(CContainerFile::SeekEntry(entry, 0, nullptr, 0), 0xFFFFFFFFu);
}

TEST(ContainerFile, FullContainerAndEmptiedEntriesGiveBlocksBack) {
    std::string path = NewContainer(512, 8);
    Container box;
    ASSERT_EQ(CContainerFile::OpenPath(&box.file, path.c_str(), 1), 0u);
    ContainerEntry* entry = nullptr;
    ASSERT_EQ(CContainerFile::OpenEntry(&entry, box.file, "fill", GENERIC_WRITE, 0, CREATE_NEW),
              0u);
    // The root's record takes two blocks; six remain.
    const std::string data = RandomBytes(8 * 512, 3);
    uint32_t written = 0;
    // Asks for 4096 bytes where 3072 fit. The call fails with 112 but keeps what it could store,
    // and both the written count and the entry's length report that part.
    EXPECT_EQ(CContainerFile::WriteEntry(entry, data.data(), 8 * 512, &written), 112u);
    EXPECT_EQ(written, 6u * 512u);
    int64_t length = 0;
    ASSERT_EQ(CContainerFile::GetEntryLength(entry, &length), 0u);
    EXPECT_EQ(length, 6 * 512);
    // The entry must be closed before it is written again, since a path can be open only once.
    ASSERT_EQ(CContainerFile::CloseEntry(entry), 0u);
    // Emptying it (CREATE_ALWAYS) releases the chain, so the space can be written again.
    WriteEntryText(box.file, "fill", data.substr(0, 6 * 512));
    // The new data needs the same six blocks the first write used up, so it fits only if they were
    // given back.
    EXPECT_TRUE(ReadEntryText(box.file, "fill") == data.substr(0, 6 * 512));
}

// A stream opened again first writes out the entry it held: bytes that cannot reach the
// container fail the new open, which must not pass for a clean switch to the next entry.
TEST(ContainerFile, ReopenedStreamReportsTheEntryItCouldNotWrite) {
    std::string path = NewContainer(512, 8);
    Container box;
    ASSERT_EQ(CContainerFile::OpenPath(&box.file, path.c_str(), 1), 0u);
    // The root's record takes two blocks and "keep" one; five remain.
    WriteEntryText(box.file, "keep", "kept");
    CContainerStream stream(box.file);
    ASSERT_EQ(stream.Open("fill", GENERIC_WRITE), 1);
    // Six blocks' worth wait in the stream's buffer.
    const std::string data = RandomBytes(6 * 512, 5);
    // Succeeds because the bytes are only buffered so far. That they do not fit comes to light
    // when the next Open writes them out.
    ASSERT_EQ(stream.Write(data.data(), static_cast<uint32_t>(data.size())), 1);
    EXPECT_EQ(stream.Open("keep", GENERIC_READ), 0);
    EXPECT_EQ(stream.error, 112u);
    // The stream ends up closed: it no longer holds "fill" and has not switched to "keep".
    EXPECT_EQ(stream.IsOpen(), 0);
}

TEST(ContainerFile, ChainThatLoopsEndsTheRead) {
    std::string path = NewContainer(512, 16);
    {
        Container box;
        ASSERT_EQ(CContainerFile::OpenPath(&box.file, path.c_str(), 1), 0u);
        WriteEntryText(box.file, "loop", RandomBytes(600, 4));
    }
    // The entry's second block points back to its first, and its length says a terabyte.
    std::string file;
    ASSERT_TRUE(ReadWholeFile(path, file));
    size_t record = RecordOffset(file, "loop");
    // 600 bytes need two blocks. The record gives the first block's number at offset 56, and the
    // table's slot for a block gives the number of the next one.
    const uint32_t first = Le32At(file, record + 56);
    const uint32_t second = Le32At(file, 2048 + 4 * first);
    // The number is used as an offset into the table just below, so it must be one of the 16
    // blocks and not an end mark.
    ASSERT_LT(second, 16u);
    PatchLe32(file, 2048 + 4 * second, first);
    // This is the upper half of the 64-bit length, so 0x100 stands for 0x100 * 2^32 = 2^40.
    PatchLe32(file, record + 44, 0x100); // logical length 2^40
    PatchLe32(file, record + 4, CrcWithFieldZero(file, record, 1024, record + 4));
    // The CRCs are redone from the inside out: the table's is stored in the header, so the header
    // is sealed after it.
    PatchLe32(file, 192, Crc(file, 2048, 4 * 16));
    ResealHeader(file);
    ASSERT_TRUE(WriteWholeFile(path, file));

    Container box;
    ASSERT_EQ(CContainerFile::OpenPath(&box.file, path.c_str(), 0), 0u);
    CContainerStream stream(box.file);
    ASSERT_EQ(stream.Open("loop", GENERIC_READ), 1);
    std::string data(1 << 16, '\0');
    uint32_t total = 0, got;
    // Goes on while reads come back full. A read of 65536 bytes is larger than the whole 8192-byte
    // block area, so a reader that does not follow the loop endlessly comes back short and ends
    // this.
    while ((got = stream.Read(data.data(), static_cast<uint32_t>(data.size()))) == data.size())
        total += got;
    // The last, short read was not added in the loop, so it is counted here. The sum may not
    // exceed what 16 blocks can hold, whatever length the record claims.
    EXPECT_LE(total + got, 16u * 512u);
    EXPECT_EQ(stream.error, 38u);
}

} // namespace container_file_test
} // namespace
