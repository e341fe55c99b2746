/*
 * Checks how compiled-help files are read, comparing the results with other tools and with bytes
 * built by hand. MakeChm writes a small help project and has chmcmd compile it. The storage and
 * opening tests then read that file from disk or from memory, whole, altered or cut short. The
 * remaining tests skip the compiler: they feed short byte strings to the readers of CChmFile, to
 * ParseSitemap and to the address and tree functions, so that each table layout and edge case is
 * spelled out in place. Where a name is found through several tables, those tables are loaded
 * before GetContentsFileName is asked.
 */
#include "viewers/ChmFile.h"
#include "core/AnsiText.h"
#include "core/MemoryByteStream.h"
#include "platform/win32/Win32.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {
namespace chm_file_test {

// A null text gives "(none)" and a failed conversion gives "(bad)", so either one shows up in a
// failed comparison as itself and no null pointer reaches std::string. The converted text is
// released with free once it has been copied.
std::string Narrow(const WCHAR* text) {
    if (text == nullptr)
        return "(none)";
    char* ansi = WideToAnsi(text);
    std::string result = ansi != nullptr ? ansi : "(bad)";
    std::free(ansi);
    return result;
}

// Three items for the contents tests: Intro at the top, Second in a list nested below it, and Big
// at the top again. Only Second has an ImageNumber, so the others show the default. The site
// properties object stands outside the lists and must not become an entry. OpensAChmcmdFile
// expects exactly these names, depths and image numbers, so change both together.
const char kToc[] =
    "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML//EN\">\n<HTML><BODY>\n"
    "<OBJECT type=\"text/site properties\"><param name=\"ImageType\" value=\"Folder\"></OBJECT>\n"
    "<UL>\n<LI> <OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"Intro\">"
    "<param name=\"Local\" value=\"a.htm\"></OBJECT>\n"
    "<UL>\n<LI> <OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"Second\">"
    "<param name=\"Local\" value=\"b.htm\"><param name=\"ImageNumber\" value=\"11\"></OBJECT>\n"
    "</UL>\n<LI> <OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"Big\">"
    "<param name=\"Local\" value=\"big.htm\"></OBJECT>\n</UL>\n</BODY></HTML>\n";

// A compiled-help file written by chmcmd, with a page large enough that its LZX data spans
// several reset intervals; the folder's files are the sources.
std::string MakeChm(std::string* folder) {
    *folder = UniqueTestPath("-chm");
    // create_directories answers false for a folder that already exists, so this also checks that
    // the path is a new one.
    EXPECT_TRUE(std::filesystem::create_directories(*folder));
    std::string big = "<html><head><title>Big</title></head><body>";
    const std::string random = RandomBytes(300000, 7);
    // Each random byte picks one of the 26 characters of the literal, so the body is exactly
    // 300000 characters long. The cast to an unsigned type matters: where char is signed, a byte
    // such as 0xFF would be -1, and the remainder would be a negative index.
    for (size_t i = 0; i < random.size(); ++i)
        big += "abcdefghij klmnopqrst <p>\n"[static_cast<uint8_t>(random[i]) % 26];
    big += "</body></html>";
    EXPECT_TRUE(WriteWholeFile(*folder + "/big.htm", big));
    EXPECT_TRUE(WriteWholeFile(*folder + "/a.htm",
                               "<html><head><title>Intro</title></head><body>Hello</body></html>"));
    EXPECT_TRUE(WriteWholeFile(*folder + "/b.htm",
                               "<html><head><title>Second</title></head><body>Two</body></html>"));
    EXPECT_TRUE(WriteWholeFile(*folder + "/toc.hhc", kToc));
    // The contents file is named both in the options and in the window definition. "Compiled file"
    // sets the output name that the returned path relies on.
    EXPECT_TRUE(WriteWholeFile(
        *folder + "/p.hhp", "[OPTIONS]\nCompatibility=1.1 or later\nCompiled file=p.chm\n"
                            "Contents file=toc.hhc\nDefault topic=a.htm\n"
                            "Display compile progress=No\nLanguage=0x409 English (United States)\n"
                            "Title=Test Help\n\n[WINDOWS]\n"
                            "main=\"Test Help\",\"toc.hhc\",,\"a.htm\",\"a.htm\",,,,,0x2520,,"
                            "0x3006,,,,,,,,0\n\n[FILES]\na.htm\nb.htm\nbig.htm\n"));
    // chmcmd finds the project's files from the folder it runs in.
    RunShellLineChecked("cd " + ShellQuote(*folder) + " && chmcmd p.hhp");
    return *folder + "/p.chm";
}

TEST(CChmStorage, InternalFilesEqualThoseOfExtractChmLib) {
    std::string folder;
    const std::string chm = MakeChm(&folder);
    const std::string out = folder + "/out";
    RunToolChecked({"extract_chmLib", chm, out});
    // The EXPECT checks inside MakeChm record a failure but do not stop anything, so the test ends
    // here rather than going on with a file or folder that was not made.
    ASSERT_FALSE(HasFailure());
    std::vector<std::string> names; // "/a.htm"
    // A path such as out/a.htm becomes "/a.htm". In that form it serves twice below: appended to
    // the output folder it finds the extracted copy, and by itself it is the name inside the help
    // file.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out))
        if (entry.is_regular_file())
            names.push_back("/" + entry.path().lexically_relative(out).generic_string());
    // Directory iteration has no fixed order, and sorting makes the files come up in the same
    // order on each run.
    std::sort(names.begin(), names.end());

    CChmStorageSystem system;
    CChmStorage* storage = nullptr;
    WCHAR* path = AnsiToWide(chm.c_str());
    ASSERT_EQ(system.StgOpenStorage(path, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                    &storage),
              S_OK);
    std::free(path);
    int compared = 0;
    for (const std::string& name : names) {
        std::string expected;
        ASSERT_TRUE(ReadWholeFile(out + name, expected));
        WCHAR* wide = AnsiToWide(name.c_str());
        uint8_t* data = nullptr;
        int64_t size = -1;
        ASSERT_EQ(ReadChmInternalFile(storage, wide, &data, &size), S_OK) << name;
        std::free(wide);
        // The size comes from the reader, so a result that is too short or too long fails as well
        // as one with wrong bytes. Comparing inside EXPECT_TRUE reports only the name, where
        // EXPECT_EQ would print both contents, over 300000 bytes for the big page.
        EXPECT_TRUE(std::string(reinterpret_cast<char*>(data), static_cast<size_t>(size)) ==
                    expected)
            << name;
        std::free(data);
        ++compared;
    }
    // The loop would also pass with nothing to compare. The project has three pages and one
    // contents file, so reaching eight means that internal files of the container were compared
    // too.
    EXPECT_GE(compared, 8);
    // Names are found without the leading slash and in any case, as the storage object does.
    int64_t size;
    // With a null data pointer the call still answers and gives the size alone, so there is no
    // buffer to free.
    EXPECT_EQ(ReadChmInternalFile(storage, u"BIG.HTM", nullptr, &size), S_OK);
    EXPECT_GT(size, 300000);
    // The answer for a name that is not there is the same storage error that a missing help file
    // gives in OpensAChmcmdFile.
    EXPECT_EQ(ReadChmInternalFile(storage, u"missing.htm", nullptr, &size), STG_E_FILENOTFOUND);
    storage->Release();
}

TEST(CChmFile, OpensAChmcmdFile) {
    std::string folder;
    const std::string chm = MakeChm(&folder);
    // The same expectations run for both ways in, first by path and then over bytes in memory, so
    // the two cannot come to differ unnoticed.
    for (bool onStream : {false, true}) {
        CChmFile file;
        std::string bytes;
        CMemoryByteStream stream;
        if (onStream) {
            ASSERT_TRUE(ReadWholeFile(chm, bytes));
            stream.Attach(bytes.data(), static_cast<int64_t>(bytes.size()), GENERIC_READ, 0);
            ASSERT_EQ(file.OpenOnStream(&stream, chm.c_str()), S_OK);
        } else {
            ASSERT_EQ(file.Open(chm.c_str()), S_OK);
        }
        EXPECT_EQ(Narrow(file.Title()), "Test Help");
        EXPECT_STREQ(file.DefaultTopic(), "a.htm");
        EXPECT_EQ(Narrow(file.GetContentsFileName()), "toc.hhc");
        const RecordArray* contents = file.Contents();
        ASSERT_NE(contents, nullptr);
        // One entry for each list item of kToc; the site properties object adds none.
        ASSERT_EQ(contents->count, 3);
        const auto* intro = static_cast<const ChmTocEntry*>(RecordArrayAt(contents, 0));
        const auto* second = static_cast<const ChmTocEntry*>(RecordArrayAt(contents, 1));
        const auto* big = static_cast<const ChmTocEntry*>(RecordArrayAt(contents, 2));
        // Entries point back to the file that read them.
        EXPECT_EQ(intro->owner, &file);
        EXPECT_EQ(intro->depth, 0);
        EXPECT_STREQ(intro->name, "Intro");
        EXPECT_STREQ(intro->local, "a.htm");
        // Intro has no ImageNumber, and the index is then 0.
        EXPECT_EQ(intro->imageIndex, 0);
        EXPECT_EQ(second->depth, 1);
        // ImageNumber counts from 1 and imageIndex from 0, so the 11 in kToc becomes 10.
        EXPECT_EQ(second->imageIndex, 10);
        EXPECT_STREQ(big->local, "big.htm");
        EXPECT_EQ(big->merge, nullptr);
    }
    CChmFile missing;
    // Three ways to fail, each with its own error: no such file, no path at all, and an existing
    // file that is an HTML page without the container's header.
    EXPECT_EQ(missing.Open((folder + "/none.chm").c_str()), STG_E_FILENOTFOUND);
    CChmFile none;
    EXPECT_EQ(none.Open(nullptr), STG_E_INVALIDPARAMETER);
    CChmFile notChm;
    EXPECT_EQ(notChm.Open((folder + "/a.htm").c_str()), STG_E_INVALIDHEADER);
}

TEST(CChmFile, DamagedFilesGiveErrorsNotCrashes) {
    std::string folder;
    const std::string chm = MakeChm(&folder);
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(chm, bytes));
    // The LZX section said to be 100 bytes long (its reset table's uncompressed length, after
    // the table's version, count, entry size 8 and table offset 0x28): the entries that lie past
    // that are refused before anything is decompressed.
    std::string lying = bytes;
    // The two values are searched for as little-endian 32-bit numbers. The explicit length of 8 is
    // needed because the literal holds zero bytes, and a string built without it would end after
    // the first byte.
    const size_t table = lying.find(std::string("\x08\0\0\0\x28\0\0\0", 8));
    ASSERT_NE(table, std::string::npos);
    // The length field is 8 bytes wide and follows the 8 bytes just found. 0x64 is the 100
    // mentioned above, written low byte first, and the replacement has the same size, so nothing
    // behind it moves.
    lying.replace(table + 8, 8, std::string("\x64\0\0\0\0\0\0\0", 8));
    CMemoryByteStream stream;
    stream.Attach(lying.data(), static_cast<int64_t>(lying.size()), GENERIC_READ, 0);
    CChmFile file;
    // Opening still succeeds with the false length; the damage shows only when a page from the
    // compressed section is read.
    ASSERT_EQ(file.OpenOnStream(&stream, "lying.chm"), S_OK);
    int64_t size;
    uint8_t* data = nullptr;
    // big.htm is over 300000 bytes long, so it cannot lie within a section of 100 bytes.
    EXPECT_EQ(ReadChmInternalFile(file.Storage(), u"big.htm", &data, &size), STG_E_DOCFILECORRUPT);
    // A failed read leaves the caller's pointer null, so there is nothing to free after an error.
    EXPECT_EQ(data, nullptr);

    // Cut anywhere: an error or a partial reading, never a crash or a hang.
    for (size_t length : {size_t{0}, size_t{16}, size_t{0x60}, size_t{0x100}, bytes.size() / 3,
                          bytes.size() / 2, bytes.size() - 100}) {
        std::string cut = bytes.substr(0, length);
        CMemoryByteStream shortStream;
        shortStream.Attach(cut.data(), static_cast<int64_t>(cut.size()), GENERIC_READ, 0);
        CChmFile shortFile;
        const HRESULT result = shortFile.OpenOnStream(&shortStream, "cut.chm");
        // Only the lengths 0, 16 and 0x60 must fail. From 0x100 on either result is accepted, and
        // the test is that the call returns at all.
        if (length < 0x100) {
            EXPECT_TRUE(FAILED(result)) << length;
        }
    }
}

TEST(CChmFile, SystemRecordsAndTheContentsName) {
    // Builds one record: a 16-bit code, a 16-bit length and the data, both numbers low byte first.
    // record(2, "ok") gives 02 00 02 00 and then the two letters. The length field limits the data
    // to 65535 bytes.
    auto record = [](uint16_t code, const std::string& data) {
        std::string bytes;
        bytes += static_cast<char>(code & 0xFF);
        bytes += static_cast<char>(code >> 8);
        bytes += static_cast<char>(data.size() & 0xFF);
        bytes += static_cast<char>(data.size() >> 8);
        return bytes + data;
    };
    // Four bytes, low byte first: u32(196) gives C4 00 00 00.
    auto u32 = [](uint32_t value) {
        return std::string{static_cast<char>(value), static_cast<char>(value >> 8),
                           static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
    };
    // ReadSystem is called directly with the version number and the records after it, so no help
    // file is needed.
    auto load = [](CChmFile& file, const std::string& system) {
        return file.ReadSystem(reinterpret_cast<const uint8_t*>(system.data()),
                               static_cast<int64_t>(system.size()));
    };
    // Version 2 ignores records 7 and 11; version 3 reads them; a record running past the end
    // ends the records.
    for (uint32_t version : {2u, 3u}) {
        CChmFile file;
        // The title record holds five bytes: T, the two UTF-8 bytes of an accented e, a zero and
        // an x. The text ends at the zero, so the x must not show up in the title. Record 0 is
        // present but empty.
        ASSERT_EQ(load(file, u32(version) + record(7, u32(0x77)) + record(11, u32(0x1111)) +
                                 record(3, std::string("T\xC3\xA9\0x", 5)) +
                                 record(2, "start.htm") + record(0, "")),
                  S_OK);
        // A version 2 file keeps both values at 0 even though the records are there.
        EXPECT_EQ(file.Record7(), version > 2 ? 0x77u : 0u);
        EXPECT_EQ(file.Record11(), version > 2 ? 0x1111u : 0u);
        EXPECT_EQ(Narrow(file.Title()), "T\xC3\xA9");
        EXPECT_STREQ(file.DefaultTopic(), "start.htm");
    }
    CChmFile cut;
    // The last record has code 3 and claims 0xFF, or 255, bytes, while only the 9 of "shortdata"
    // follow. Reading still succeeds: the topic read before it stays, and the title is not set
    // from the partial data.
    ASSERT_EQ(load(cut, u32(3) + record(2, "ok") + std::string("\x03\x00\xFF\x00shortdata", 13)),
              S_OK);
    EXPECT_STREQ(cut.DefaultTopic(), "ok");
    EXPECT_EQ(cut.Title(), nullptr);

    // Without record 0 and with record 11 at 0 the name comes from the first window definition,
    // whose byte 96 holds a #STRINGS offset.
    std::string strings = std::string("\0main\0", 6) + "toc.hhc" + std::string("\0", 1);
    // A count of 1, an entry size of 196 and one entry of zeros. The entry begins after those 8
    // bytes, so its field at byte 96 lies at 8 + 96 = 104. The 6 written there is the offset of
    // "toc.hhc" in the strings: one zero, the four letters of "main" and another zero come before
    // it.
    std::string windows = u32(1) + u32(196) + std::string(196, '\0');
    windows.replace(8 + 96, 4, u32(6));
    CChmFile byWindows;
    ASSERT_EQ(load(byWindows, u32(3) + record(2, "a.htm")), S_OK);
    ASSERT_EQ(byWindows.ReadStrings(reinterpret_cast<const uint8_t*>(strings.data()),
                                    static_cast<int64_t>(strings.size())),
              S_OK);
    // The block comes from malloc and is handed over to the file; the test does not free it after
    // KeepWindows. A pointer into the string's own memory would not do here.
    auto* kept = static_cast<uint8_t*>(std::malloc(windows.size()));
    std::memcpy(kept, windows.data(), windows.size());
    // What the file keeps of the windows is what these tests check, not the answer.
    (void)byWindows.KeepWindows(kept, static_cast<int64_t>(windows.size()));
    EXPECT_EQ(Narrow(byWindows.GetContentsFileName()), "toc.hhc");

    // Window definitions that claim more than the data holds are not looked into.
    for (const std::string& lie :
         {u32(2) + u32(196), u32(1) + u32(100), u32(0x40000000) + u32(0x40000000)}) {
        CChmFile lying;
        ASSERT_EQ(lying.ReadStrings(reinterpret_cast<const uint8_t*>(strings.data()),
                                    static_cast<int64_t>(strings.size())),
                  S_OK);
        std::string bad = windows;
        // Only the count and the entry size change; the valid offset at byte 104 stays. A reader
        // that ignored the sizes would therefore find "toc.hhc" and fail the test.
        bad.replace(0, 8, lie);
        auto* block = static_cast<uint8_t*>(std::malloc(bad.size()));
        std::memcpy(block, bad.data(), bad.size());
        (void)lying.KeepWindows(block, static_cast<int64_t>(bad.size()));
        EXPECT_EQ(lying.GetContentsFileName(), nullptr);
    }

    // A name cut by the end of its 4096-byte block goes on in the next block's first text.
    std::string blocks(4096 - 4, 'x');
    blocks += "toc.hhc";
    blocks += std::string("\0", 1);
    CChmFile joined;
    ASSERT_EQ(joined.ReadStrings(reinterpret_cast<const uint8_t*>(blocks.data()),
                                 static_cast<int64_t>(blocks.size())),
              S_OK);
    // The two pieces are kept as separate entries, the first one marked as cut. They are joined
    // only when the name is asked for.
    ASSERT_EQ(joined.Strings()->count, 2);
    EXPECT_EQ(static_cast<const ChmStringEntry*>(RecordArrayAt(joined.Strings(), 0))->cut, 1);
    EXPECT_STREQ(static_cast<const ChmStringEntry*>(RecordArrayAt(joined.Strings(), 1))->text,
                 "hhc");
    std::string cutWindows = windows;
    // Offset 0 is the start of the long text, so the name is the first entry and what follows it
    // in the next block.
    cutWindows.replace(8 + 96, 4, u32(0));
    auto* block = static_cast<uint8_t*>(std::malloc(cutWindows.size()));
    std::memcpy(block, cutWindows.data(), cutWindows.size());
    (void)joined.KeepWindows(block, static_cast<int64_t>(cutWindows.size()));
    // The joined name has 4092 + 7 = 4099 characters. Taking it from 4088 leaves the last four x
    // and the whole file name, which shows that nothing was lost or doubled at the block boundary.
    EXPECT_EQ(Narrow(joined.GetContentsFileName()).substr(4092 - 4), "xxxxtoc.hhc");

    // Record 11 leads through the URL table to the URL string record at the table entry's third
    // value.
    std::string urlstr = std::string("\0", 1) + u32(5) + u32(6) + "first.hhc" +
                         std::string("\0", 1) + u32(7) + u32(8) + "contents.hhc" +
                         std::string("\0", 1);
    // Two entries of three values each. Record 11 is 0x2222 and matches the first value of the
    // second entry, whose third value is 19. The first string record starts at 1 and takes 4 + 4 +
    // 9 + 1 = 18 bytes, so 19 is where the second one starts. Taking the wrong entry would give
    // "first.hhc".
    std::string urltbl = u32(0x10) + u32(0) + u32(1) + u32(0x2222) + u32(0) + u32(19);
    CChmFile byUrl;
    ASSERT_EQ(load(byUrl, u32(3) + record(11, u32(0x2222))), S_OK);
    ASSERT_EQ(byUrl.ReadUrlStrings(reinterpret_cast<const uint8_t*>(urlstr.data()),
                                   static_cast<int64_t>(urlstr.size())),
              S_OK);
    ASSERT_EQ(byUrl.ReadUrlTable(reinterpret_cast<const uint8_t*>(urltbl.data()),
                                 static_cast<int64_t>(urltbl.size())),
              S_OK);
    ASSERT_EQ(byUrl.UrlStrings()->count, 2);
    EXPECT_EQ(static_cast<const ChmUrlStrEntry*>(RecordArrayAt(byUrl.UrlStrings(), 1))->offset,
              19u);
    EXPECT_EQ(byUrl.UrlTable()->count, 2);
    EXPECT_EQ(Narrow(byUrl.GetContentsFileName()), "contents.hhc");
}

// One call of the ParseSitemap callback, kept for comparison. In the cases below kind 0 is a list
// item and kind 1 a parameter, and properties is 1 for a parameter inside a site properties
// object. The defaulted comparison lets whole vectors be compared.
struct SitemapEvent {
    int32_t properties, kind, depth;
    std::string name, value;
    bool operator==(const SitemapEvent&) const = default;
};

// The user pointer must be the vector of events. Null names and values are stored as empty
// strings, because std::string cannot be made from null; the cases therefore cannot tell the two
// apart. Returning S_OK keeps the parse going.
HRESULT Collect(int32_t properties, int32_t kind, int32_t depth, const char* name,
                const char* value, void* user) {
    static_cast<std::vector<SitemapEvent>*>(user)->push_back(
        {properties, kind, depth, name ? name : "", value ? value : ""});
    return S_OK;
}

TEST(ParseSitemap, Cases) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<SitemapEvent> events;
    };
    // Depth starts at -1 and each list tag moves it by one, with no lower limit. In the closing
    // tags case two opened lists give 1, and the three closing tags lead to 0, -1 and -2.
    // Parameter names are reported in lower case and values as written. Parameters outside an
    // object, in an object of another type, without quotes, or cut off by the end of the text give
    // no event.
    const Case cases[] = {
        {"one item",
         "<ul><li><object type=\"text/sitemap\"><param name=\"Name\" value=\"Intro\">"
         "<param name=\"Local\" value=\"intro.htm\"></object></ul>",
         {{0, 0, 0, "", ""}, {0, 1, 0, "name", "Intro"}, {0, 1, 0, "local", "intro.htm"}}},
        {"value before name is ignored",
         "<UL><LI><OBJECT type=\"text/sitemap\"><param value=\"x\" name=\"Name\"></OBJECT></UL>",
         {{0, 0, 0, "", ""}}},
        {"site properties",
         "<object type=\"text/site properties\"><param name=\"Font\" value=\"Arial\"></object>"
         "<param name=\"Outside\" value=\"1\">",
         {{1, 1, -1, "font", "Arial"}}},
        {"closing tags with a blank, depth",
         "< ul><ul><li></ ul><li></UL><li></ul><li>",
         {{0, 0, 1, "", ""}, {0, 0, 0, "", ""}, {0, 0, -1, "", ""}, {0, 0, -2, "", ""}}},
        {"unquoted and cut values",
         "<ul><li><object type=\"text/sitemap\"><param name=Name value=x><param name=\"Local\" "
         "value=\"a.htm",
         {{0, 0, 0, "", ""}}},
        {"other type",
         "<li><object type=\"text/other\"><param name=\"Name\" value=\"x\">",
         {{0, 0, -1, "", ""}}},
        {"a quoted > inside a value",
         "<object type=\"text/sitemap\"><param name=\"Name\" value=\"a>b\"><li>",
         {{0, 1, -1, "name", "a>b"}, {0, 0, -1, "", ""}}},
    };
    for (const Case& c : cases) {
        std::vector<SitemapEvent> events;
        EXPECT_EQ(
            ParseSitemap(c.text.data(), static_cast<int64_t>(c.text.size()), Collect, &events),
            S_OK)
            << c.name;
        EXPECT_EQ(events, c.events) << c.name;
    }
    // The first non-zero answer ends the parse and is its result.
    std::vector<SitemapEvent> events;
    // Counts its calls through the user pointer and fails on the second. It captures nothing, so
    // it can be passed as a plain function pointer.
    auto stop = [](int32_t, int32_t, int32_t, const char*, const char*, void* user) -> HRESULT {
        return ++*static_cast<int*>(user) == 2 ? E_ABORT : S_OK;
    };
    int calls = 0;
    // The text is three tags of four characters, hence the length of 12. The count of 2 shows that
    // the third item was not reported after the abort.
    EXPECT_EQ(ParseSitemap("<li><li><li>", 12, stop, &calls), E_ABORT);
    EXPECT_EQ(calls, 2);
}

TEST(CChmFile, ContentsFromASitemap) {
    CChmFile file;
    const std::string text =
        "<ul><li><object type=\"text/sitemap\"><param name=\"Name\" value=\"A\">"
        "<param name=\"Name\" value=\"A2\"><param name=\"ImageNumber\" value=\"3\">"
        "<param name=\"Merge\" value=\"m.chm::/t.hhc\"><param name=\"Other\" value=\"o\"></object>"
        "<object type=\"text/site properties\"><param name=\"Name\" value=\"P\"></object><li></ul>";
    ASSERT_EQ(file.ReadContents(text.data(), static_cast<int64_t>(text.size())), S_OK);
    // Two list items give two entries; the site properties object between them adds none.
    ASSERT_EQ(file.Contents()->count, 2);
    const auto* first = static_cast<const ChmTocEntry*>(RecordArrayAt(file.Contents(), 0));
    // Of two Name parameters in one item the later one wins. The name "P" from the site properties
    // object does not replace it, although that object follows in the same item.
    EXPECT_STREQ(first->name, "A2");
    EXPECT_EQ(first->imageIndex, 2);
    EXPECT_STREQ(first->merge, "m.chm::/t.hhc");
    const auto* second = static_cast<const ChmTocEntry*>(RecordArrayAt(file.Contents(), 1));
    // An item without an object still makes an entry, with a null name, so users of the contents
    // must expect that.
    EXPECT_EQ(second->name, nullptr);
}

TEST(BuildChmTopicAddress, Cases) {
    struct Case {
        const char* reference;
        bool built;
        const char* address;
    };
    // A known prefix is dropped in any letter case and the full one is put in front again, with a
    // slash added before the topic if it has none. "other.chm" takes the folder of the open file
    // and so becomes /help/other.chm. A path or an empty name before "::" is refused.
    const Case cases[] = {
        {"intro.htm", true, "mk:@MSITStore:/help/main.chm::/intro.htm"},
        {"/sub/intro.htm#a", true, "mk:@MSITStore:/help/main.chm::/sub/intro.htm#a"},
        {"other.chm::/topic.htm", true, "mk:@MSITStore:/help/other.chm::/topic.htm"},
        {"ms-its:other.chm::/t.htm", true, "mk:@MSITStore:/help/other.chm::/t.htm"},
        {"MK:@MSITStore:x.htm", true, "mk:@MSITStore:/help/main.chm::/x.htm"},
        {"its:/x.htm", true, "mk:@MSITStore:/help/main.chm::/x.htm"},
        // Another file only by its bare name, beside this one.
        {"../secret.chm::/t.htm", false, ""},
        {"/etc/x.chm::/t.htm", false, ""},
        {"dir\\x.chm::/t.htm", false, ""},
        {"::/t.htm", false, ""},
    };
    for (const Case& c : cases) {
        std::string address;
        EXPECT_EQ(BuildChmTopicAddress("/help/main.chm", c.reference, &address), c.built)
            << c.reference;
        // The address starts empty, and a refusal must leave it that way.
        EXPECT_EQ(address, c.address) << c.reference;
    }
    std::string address;
    // A null reference or a null file path is answered with false.
    EXPECT_FALSE(BuildChmTopicAddress("/help/main.chm", nullptr, &address));
    EXPECT_FALSE(BuildChmTopicAddress(nullptr, "a.htm", &address));
}

TEST(ComputeContentsTree, DepthsToParents) {
    struct Case {
        const char* name;
        std::vector<int32_t> depths;
        std::vector<int32_t> parents;
        std::vector<bool> children;
    };
    // The parent is the index of the nearest earlier entry with a smaller depth, or -1 at the top.
    // With depths 0 1 2 1 0 the fourth entry climbs past the third and the second to entry 0. Only
    // the order of depths counts: a jump from 0 to 3 makes a direct child, and a list may start at
    // -1.
    const Case cases[] = {
        {"0 1 1 0", {0, 1, 1, 0}, {-1, 0, 0, -1}, {true, false, false, false}},
        {"a jump down and back", {0, 3, 0}, {-1, 0, -1}, {true, false, false}},
        {"climbing one level",
         {0, 1, 2, 1, 0},
         {-1, 0, 1, 0, -1},
         {true, true, false, false, false}},
        {"starting shallow", {-1, 0, -1}, {-1, 0, -1}, {true, false, false}},
        {"empty", {}, {}, {}},
    };
    for (const Case& c : cases) {
        RecordArray* contents = CreateRecordArray(sizeof(ChmTocEntry), 16);
        for (int32_t depth : c.depths) {
            // Only the depth matters to the tree, so the pointers stay null. Inserting at the
            // current count appends the entry.
            const ChmTocEntry entry{nullptr, depth, 0, nullptr, nullptr, nullptr};
            RecordArrayInsert(contents, contents->count, &entry);
        }
        std::vector<ChmTreeLink> links;
        ASSERT_TRUE(ComputeContentsTree(contents, &links));
        std::vector<int32_t> parents;
        std::vector<bool> children;
        for (const ChmTreeLink& link : links) {
            parents.push_back(link.parent);
            children.push_back(link.hasChildren);
        }
        EXPECT_EQ(parents, c.parents) << c.name;
        EXPECT_EQ(children, c.children) << c.name;
        FreeArray(contents);
    }
    // A chain deeper than the limit stops growing at it, and climbs back correctly.
    RecordArray* contents = CreateRecordArray(sizeof(ChmTocEntry), 16);
    // Without a limit the last of these 200 entries would have 199 ancestors.
    for (int32_t depth = 0; depth < 200; ++depth) {
        const ChmTocEntry entry{nullptr, depth, 0, nullptr, nullptr, nullptr};
        RecordArrayInsert(contents, contents->count, &entry);
    }
    // One more entry back at depth 0, to show that climbing out of the cut-off chain ends at the
    // top and not at some entry inside it.
    const ChmTocEntry last{nullptr, 0, 0, nullptr, nullptr, nullptr};
    RecordArrayInsert(contents, contents->count, &last);
    std::vector<ChmTreeLink> links;
    ASSERT_TRUE(ComputeContentsTree(contents, &links));
    int32_t deepest = 0;
    for (size_t i = 0; i < links.size(); ++i) {
        int32_t level = 0;
        // Counts the ancestors by following the parents up to -1: an entry at the top has level 0
        // and its child level 1.
        for (int32_t at = links[i].parent; at >= 0; at = links[at].parent)
            ++level;
        deepest = std::max(deepest, level);
    }
    EXPECT_EQ(deepest, CHM_MAX_TREE_DEPTH);
    EXPECT_EQ(links.back().parent, -1);
    FreeArray(contents);
}

} // namespace chm_file_test
} // namespace
