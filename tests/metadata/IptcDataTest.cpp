/*
 * Checks how an IPTC block is parsed into an index of datasets, written back as bytes, decoded as
 * text and judged to hold data or not. Dataset makes the input bytes, Parsed runs them through
 * ParseIptcBlock and owns the index, and its Items and Build turn that index into strings or bytes
 * to compare. The index has one list per record at the record number minus one, so lists[1] is
 * record 2. A malformed block is no error: the parser returns 0 and keeps what came before the bad
 * bytes.
 */
#include "metadata/IptcData.h"

#include "core/Arrays.h"
#include "tests/metadata/MetadataTestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {
namespace iptc_data_test {

// The short form of a dataset: a 5-byte header (marker, record, dataset, 16-bit size with the high
// byte first), then the data.
std::string Dataset(int record, int dataset, const std::string& data) {
    return std::string{'\x1C', char(record), char(dataset)} + U16(uint32_t(data.size())) + data;
}

// The record points into block instead of holding its own copy, so block is a member and lives as
// long as the index. The parse result is stored, not checked, so that each test can judge it.
struct Parsed {
    explicit Parsed(const std::string& bytes) {
        block = bytes;
        record.iptc = reinterpret_cast<uint8_t*>(block.data());
        record.iptcLength = uint32_t(block.size());
        record.partsPresent = META_IPTC;
        result = ParseIptcBlock(&index, &record);
    }
    ~Parsed() { FreeIptcData(&index); }
    // "dataset=text" for each item of a record, in list order.
    std::vector<std::string> Items(int recordNumber) const {
        std::vector<std::string> items;
        RecordArray* list = index.lists[recordNumber - 1];
        // A record without datasets has a null list, which gives an empty result here.
        for (int32_t i = 0; list != nullptr && i < list->count; ++i) {
            auto* item = static_cast<IptcDataset*>(RecordArrayAt(list, i));
            items.push_back(std::to_string(item->dataset) + "=" +
                            std::string(reinterpret_cast<const char*>(item->data), item->size));
        }
        return items;
    }
    std::string Build() const {
        uint8_t* out;
        uint32_t length;
        EXPECT_EQ(BuildIptcBlock(&out, &length, &index), 0u);
        // BuildIptcBlock hands over a malloc'd buffer, so the bytes are copied out before it is
        // freed.
        std::string bytes(reinterpret_cast<char*>(out), length);
        std::free(out);
        return bytes;
    }

    std::string block;
    MetadataRecord record = {};
    IptcData index;
    uint32_t result;
};

TEST(ParseIptcBlock, KeepsTheLastOfASingleDatasetAndEveryRepeatedOne) {
    // Dataset 5 may occur once, so "second" replaces "first" and still stands ahead of the
    // keywords. 25 and 250 may repeat and keep block order. The record version, the two-byte
    // urgency and the empty 200 are not listed. The dataset of record 0, which has no list, does
    // not stop the parser from reaching record 3.
    Parsed parsed(Dataset(2, 0, std::string("\x00\x04", 2)) + Dataset(2, 5, "first") +
                  Dataset(2, 25, "harbour") + Dataset(2, 10, "12") + Dataset(2, 5, "second") +
                  Dataset(2, 25, "dusk") + Dataset(2, 200, "") + Dataset(2, 250, "a") +
                  Dataset(2, 250, "b") + Dataset(0, 1, "zero") + Dataset(3, 7, "other"));
    EXPECT_EQ(parsed.result, 0u);
    EXPECT_EQ(parsed.Items(2),
              (std::vector<std::string>{"5=second", "25=harbour", "25=dusk", "250=a", "250=b"}));
    EXPECT_EQ(parsed.Items(3), (std::vector<std::string>{"7=other"}));
    EXPECT_TRUE(parsed.index.seen[1][25]);
    EXPECT_FALSE(parsed.index.seen[1][0]);
    EXPECT_FALSE(parsed.index.seen[1][10]); // urgency of 2 bytes: outside its size
}

TEST(ParseIptcBlock, StopsAtAnythingThatDoesNotFitTheBlock) {
    const std::string good = Dataset(2, 120, "kept");
    struct Case {
        const char* name;
        std::string tail;
    };
    // Bit 15 of the size field marks the extended form, whose low 15 bits count the size bytes
    // that follow. 0x8010 asks for 16 where 2 are left, and 0xFFFF for 32767 where 40 are left.
    // Eight bytes of 0x7FFFFFFFFFFFFFFF are all present, but adding that size to an offset would
    // overflow.
    for (const Case& c : {
             Case{"another marker", "\x1D\x02\x05\x00\x01x"},
             Case{"data past the end", std::string("\x1C\x02\x05\x00\x09", 5) + "short"},
             Case{"extended size bytes past the end",
                  std::string("\x1C\x02\x05\x80\x10", 5) + "ab"},
             Case{"extended size past the end",
                  std::string("\x1C\x02\x05\x80\x08\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 13)},
             Case{"a huge count of size bytes",
                  std::string("\x1C\x02\x05\xFF\xFF", 5) + std::string(40, '\x01')},
         }) {
        SCOPED_TRACE(c.name);
        Parsed parsed(good + c.tail);
        EXPECT_EQ(parsed.result, 0u);
        EXPECT_EQ(parsed.Items(2), (std::vector<std::string>{"120=kept"}));
    }
    // With a wrong first byte nothing is parsed, so the list of record 2 is never created.
    Parsed empty("x" + good);
    EXPECT_EQ(empty.index.lists[1], nullptr);
}

TEST(BuildIptcBlock, WritesRecordsInOrderWithExtendedSizesForLongData) {
    const std::string wellFormed = Dataset(1, 90, "\x1B%G") + Dataset(2, 5, "name") +
                                   Dataset(2, 25, "one") + Dataset(2, 25, "two");
    Parsed parsed(wellFormed);
    EXPECT_EQ(parsed.Build(), wellFormed);
    EXPECT_EQ(parsed.index.utf8, 1u);

    // A caption an editor stores at 40000 bytes gets the 9-byte header.
    const std::string caption(40000, 'c');
    // The item only points at the caption's bytes, so caption has to live until Build has copied
    // them.
    IptcDataset item = {120, uint32_t(caption.size()),
                        reinterpret_cast<const uint8_t*>(caption.data())};
    ASSERT_GE(RecordArrayInsert(parsed.index.lists[1], 0, &item), 0);
    std::string built = parsed.Build();
    // The record 1 dataset takes 5 + 3 = 8 bytes, so the caption inserted at the front of record 2
    // starts at offset 8. Its size 40000 is 0x9C40, too large for 15 bits, and is written as
    // 0x8004 and four size bytes.
    EXPECT_EQ(built.substr(8, 9), std::string("\x1C\x02\x78\x80\x04\x00\x00\x9C\x40", 9));
    EXPECT_EQ(built.size(), wellFormed.size() + 9 + caption.size());
}

TEST(BuildIptcBlock, DeclaresUtf8ForTextBeyondAscii) {
    struct Case {
        const char* name;
        std::string block;
        std::string expected;
    };
    const std::string utf8 = Dataset(2, 25, "caf\xC3\xA9");
    const std::string latin1 = Dataset(2, 25, "caf\xE9");
    const std::string ascii = Dataset(2, 25, "cafe");
    // The declaration is dataset 1:90 holding ESC % G. It is added behind the existing 1:20 only
    // when the text has bytes beyond ASCII and is valid UTF-8; a lone 0xE9 is not.
    for (const Case& c : {
             Case{"UTF-8 text", Dataset(1, 20, "1") + utf8,
                  Dataset(1, 20, "1") + Dataset(1, 90, "\x1B%G") + utf8},
             Case{"ASCII only", ascii, ascii},
             Case{"Latin-1 text is not declared UTF-8", latin1, latin1},
         }) {
        SCOPED_TRACE(c.name);
        Parsed parsed(c.block);
        EXPECT_EQ(parsed.Build(), c.expected);
    }
    // Reading: without a declaration, valid UTF-8 stays and other bytes are Latin-1.
    Parsed undeclared(latin1);
    auto* keyword = static_cast<IptcDataset*>(RecordArrayAt(undeclared.index.lists[1], 0));
    EXPECT_EQ(DecodeIptcText(&undeclared.index, keyword->data, keyword->size), "caf\xC3\xA9");
    EXPECT_EQ(DecodeIptcText(&undeclared.index, reinterpret_cast<const uint8_t*>("caf\xC3\xA9"), 5),
              "caf\xC3\xA9");
}

// The block the properties pane builds for a file without IPTC holds the record version alone:
// that is no data to write, while any other dataset, or bytes that are no datasets, are.
TEST(IptcBlockHoldsData, OnlyTheRecordVersionIsNoData) {
    // These are 7 bytes, header and version. Cutting them to 4 ends inside the size field, which
    // counts as bytes that are no dataset and therefore as data.
    const std::string version = Dataset(2, 0, std::string("\x00\x04", 2));
    struct Case {
        const char* name;
        std::string block;
        bool data;
    };
    for (const Case& c : {
             Case{"empty", "", false},
             Case{"the version alone", version, false},
             Case{"the version twice", version + version, false},
             Case{"the version and a keyword", version + Dataset(2, 25, "sea"), true},
             Case{"a dataset of another record", Dataset(1, 90, "\x1B%G"), true},
             Case{"bytes that are no dataset", "not IPTC", true},
             Case{"the version cut short", version.substr(0, 4), true},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IptcBlockHoldsData(reinterpret_cast<const uint8_t*>(c.block.data()),
                                     static_cast<uint32_t>(c.block.size())),
                  c.data);
    }
}

} // namespace iptc_data_test
} // namespace
