/*
 * Opens archives through the client and checks the item tree, the names and the nesting levels it
 * builds. For real formats a shell command packs a sample tree, OpenFile yields a context, and
 * TreeListing flattens its tree into a map that is compared with what 7z or bsdtar lists for the
 * same file. The rules for paths, names and descent run on fake handlers instead, fed from a list
 * of made-up items. Those handlers stay in force from InstallFakeHandlers until
 * RemoveFakeHandlers, so each test that installs them must also remove them before real archives
 * are opened again.
 */
#include "viewers/ArchiveClient.h"

#include "core/FileByteStream.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "tests/viewers/ArchiveTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
namespace archive_client_test {

// One row of the listing test. The name doubles as the suffix of the archive file, and the format
// is given as a number where the test does not rely on detection.
struct FormatCase {
    const char* name;
    const char* make; // shell command run in the sample tree, writing $OUT
    FileType format;  // -1: detected
    bool sevenZip;    // 7z l -slt is the oracle, else bsdtar -tvf
    bool folders;     // the format lists folders of its own
};

// Every readable row, written by the tools that write it; the listing must equal the oracle's.
const FormatCase kFormats[] = {
    {"zip", "zip -qr $OUT .", -1, true, true},
    {"7z", "7z a -bd $OUT . >/dev/null", -1, true, true},
    {"tar", "bsdtar -cf $OUT .", -1, false, true},
    {"tgz", "bsdtar -czf $OUT .", -1, false, true},
    {"tbz2", "bsdtar -cjf $OUT .", -1, false, true},
    {"tar.Z", "bsdtar -cZf $OUT .", -1, false, true},
    {"txz", "bsdtar -cJf $OUT .", 1018, false, true},
    {"tar.lzma", "bsdtar --lzma -cf $OUT .", 1016, false, true},
    {"iso", "genisoimage -quiet -R -o $OUT .", -1, false, true},
    {"udf+iso", "genisoimage -quiet -R -udf -o $OUT .", -1, false, true},
    {"cab", "gcab -c $OUT top.txt photos/a.jpg docs/notes.txt", -1, false, false},
    {"xar", "bsdtar --format xar -cf $OUT .", 1033, false, true},
    {"cpio", "bsdtar --format newc -cf $OUT .", 1042, false, true},
    {"ar", "ar rc $OUT top.txt zero.bin", 1041, false, false},
};

TEST(ArchiveListing, EveryReadableRowListsAsItsOracle) {
    std::string tree = MakeSampleTree();
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.name);
        std::string archive = UniqueTestPath(std::string(".") + c.name);
        std::string make = c.make;
        // Each command must contain $OUT: without it find returns npos and replace throws. Only
        // the first occurrence is filled in.
        make.replace(make.find("$OUT"), 4, ShellQuote(archive));
        // Packing from inside the tree keeps the stored names relative, and the `&&` stops a
        // failed cd from packing some other folder.
        RunShellLineChecked("cd " + ShellQuote(tree) + " && " + make);
        HRESULT result = E_FAIL;
        ContextPtr context = OpenFile(archive, c.format, &result);
        ASSERT_NE(context, nullptr) << std::hex << result;
        // Both sides get the same choice of folders, and TreeListing is told which tool it will be
        // held against, so that the two maps can be compared entry by entry.
        Listing ours = TreeListing(context.get(), c.sevenZip, c.folders);
        Listing oracle =
            c.sevenZip ? SevenZipListing(archive, c.folders) : BsdtarListing(archive, c.folders);
        // Two empty listings would agree with each other, so an oracle that found nothing has to
        // count as a failure.
        EXPECT_FALSE(oracle.empty());
        for (const auto& [name, entry] : oracle) {
            auto found = ours.find(name);
            ASSERT_NE(found, ours.end()) << name;
            EXPECT_EQ(found->second.isDir, entry.isDir) << name;
            // Sizes are compared for files alone; for folders the kind and the time must match.
            if (!entry.isDir) {
                EXPECT_EQ(found->second.size, entry.size) << name;
            }
            EXPECT_EQ(found->second.time, entry.time) << name;
        }
        // The loop finds only what is missing from our listing; equal counts also rule out extra
        // entries.
        EXPECT_EQ(ours.size(), oracle.size());
    }
}

// A compressed single file lists one item named from the archive, with the size and time the
// oracle gives.
TEST(ArchiveListing, SingleStreamsGiveOneNamelessItem) {
    std::string folder = UniqueTestPath("-single");
    // The fixed date gives the formats that store a time a known one, and -k keeps photo.jpg so
    // that each of the four tools packs the same 11 bytes.
    RunShellLineChecked(
        "mkdir -p " + folder + " && cd " + folder +
        " && printf 'photo bytes' > photo.jpg && touch -d '2021-03-04 05:06:07' photo.jpg"
        " && gzip -k photo.jpg && xz -k photo.jpg && bzip2 -k photo.jpg"
        " && xz --format=lzma -k photo.jpg");
    struct Case {
        const char* file;
        FileType format;
    } cases[] = {{"photo.jpg.gz", -1},
                 {"photo.jpg.xz", 1018},
                 {"photo.jpg.bz2", -1},
                 {"photo.jpg.lzma", 1016}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string archive = folder + "/" + c.file;
        ContextPtr context = OpenFile(archive, c.format);
        ASSERT_NE(context, nullptr);
        // The content is no archive itself, so the descent ends at the compressed stream.
        EXPECT_EQ(context->levelCount, 1);
        Listing ours = TreeListing(context.get(), true, true);
        ASSERT_EQ(ours.size(), 1u);
        EXPECT_EQ(ours.begin()->first, "photo.jpg");
        EXPECT_EQ(ours.begin()->second.size, 11);
        Listing oracle = SevenZipListing(archive, false);
        ASSERT_EQ(oracle.size(), 1u);
        // A negative size or an empty time means that the oracle could not tell; bzip2, for one,
        // stores neither. Our own size must be 11 in any case.
        if (oracle.begin()->second.size >= 0) {
            EXPECT_EQ(oracle.begin()->second.size, 11);
        }
        if (!oracle.begin()->second.time.empty()) {
            EXPECT_EQ(ours.begin()->second.time, oracle.begin()->second.time);
        }
    }
}

TEST(ArchiveListing, RarSamplesOpenAndMarkEncryptedItems) {
    std::string data = TestDataDir();
    // Absent samples fail the test instead of skipping it, so a badly set up run cannot pass
    // unnoticed.
    if (data.empty())
        FAIL() << "the shared test data is absent (ORVALIX_TESTDATA_DIR)";
    struct Case {
        const char* file;
        bool encrypted;
    } cases[] = {{"read_format_rar.rar", false},
                 {"read_format_rar5_compressed.rar", false},
                 {"read_format_rar4_encrypted.rar", true},
                 // libarchive 3.6 does not say that RAR 5 data is encrypted; such items fail
                 // when they are extracted.
                 {"read_format_rar5_encrypted.rar", false},
                 {"rar_multivolume_single_file.part1.rar", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string archive = data + "/archives/" + c.file;
        ContextPtr context = OpenFile(archive, 1002);
        ASSERT_NE(context, nullptr);
        Listing ours = TreeListing(context.get(), false, false);
        Listing oracle = BsdtarListing(archive, false);
        // Checked in one direction: what bsdtar lists must be in our listing, with the same size.
        for (const auto& [name, entry] : oracle) {
            // Must stop the test on a missing name, as `ours[name]` below would otherwise insert
            // an empty entry and compare that.
            ASSERT_TRUE(ours.count(name)) << name;
            EXPECT_EQ(ours[name].size, entry.size) << name;
            // Where the archive gives no time bsdtar shows the epoch, the list nothing.
            if (entry.time != "Jan  1  1970") {
                EXPECT_EQ(ours[name].time, entry.time) << name;
            }
        }
        // The flag belongs to the archive as a whole and is compared as a truth value.
        EXPECT_EQ(context->hasEncrypted != 0, c.encrypted);
    }
}

// The rows the library does not read answer "class not available", and so detection's UDF
// row falls back to the ISO 9660 tree.
TEST(ArchiveLibrary, UnreadableRowsAreNotAvailable) {
    // Together with the readable rows below, this list names each row from 0 to 42 exactly once,
    // so a row that gains or loses support has to move from one list to the other.
    const int unreadable[] = {3,  8,  9,  10, 12, 15, 17, 19, 20, 21, 22, 23, 24, 25,
                              26, 27, 28, 29, 30, 31, 32, 34, 35, 36, 37, 38, 39};
    for (int row : unreadable) {
        GUID classId = ArchiveClassId(row);
        void* object = nullptr;
        EXPECT_EQ(CreateObject(&classId, &IID_IInArchive, &object), CLASS_E_CLASSNOTAVAILABLE)
            << row;
        // A refusal must leave the pointer null, so that a caller has nothing to release.
        EXPECT_EQ(object, nullptr);
    }
    const int readable[] = {0, 1, 2, 4, 5, 6, 7, 11, 13, 14, 16, 18, 33, 40, 41, 42};
    for (int row : readable) {
        GUID classId = ArchiveClassId(row);
        void* object = nullptr;
        // Has to stop the test on failure, as the next line calls through the pointer. The object
        // comes with one reference, which that line gives back.
        ASSERT_EQ(CreateObject(&classId, &IID_IInArchive, &object), S_OK) << row;
        static_cast<IInArchive*>(object)->Release();
    }
}

TEST(ArchiveLibrary, DamagedArchivesListWhatCanBeRead) {
    std::string tree = MakeSampleTree();
    std::string archive = UniqueTestPath(".tar");
    RunShellLineChecked("cd " + ShellQuote(tree) + " && bsdtar -cf " + ShellQuote(archive) +
                        " top.txt photos");
    // Cut inside the large PNG's data: the entries before it stay listed.
    RunShellLineChecked("truncate -s 20000 " + ShellQuote(archive));
    ContextPtr context = OpenFile(archive, -1);
    // Damage at the end does not make the opening fail; the context holds whatever was read up to
    // the cut.
    ASSERT_NE(context, nullptr);
    Listing ours = TreeListing(context.get(), false, false);
    EXPECT_TRUE(ours.count("top.txt"));
    EXPECT_TRUE(ours.count("photos/a.jpg"));

    std::string noise = UniqueTestPath(".zip");
    // The first four bytes are the zip signature, so the file looks like a zip archive until its
    // random content is read.
    ASSERT_TRUE(WriteWholeFile(noise, "PK\x03\x04" + RandomBytes(3000, 7)));
    // Starting from S_OK shows that OpenFile itself stores the failure.
    HRESULT result = S_OK;
    EXPECT_EQ(OpenFile(noise, -1, &result), nullptr);
    EXPECT_NE(result, S_OK);
}

// Thousands of entries with a link among them: each keeps its own path, size, time and link
// target, and an item far into the archive streams its own bytes.
TEST(ArchiveListing, ManyEntriesKeepTheirRecords) {
    std::string tree = UniqueTestPath("-many");
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    // Gives each file content that tells it apart, with lengths that vary between neighbours: 300
    // % 7 is 6, so file 300 holds "xxxxxx300". A record mixed up with the next one shows in the
    // size as well as in the bytes.
    auto content = [](int i) {
        return std::string(static_cast<size_t>(i % 7), 'x') + std::to_string(i);
    };
    constexpr int kFiles = 9000;
    for (int i = 0; i < kFiles; ++i) {
        std::string folder = tree + "/d" + std::to_string(i / 100);
        // The first file of each hundred creates the folder for that hundred, so d0 to d89 exist
        // before anything is written into them.
        if (i % 100 == 0) {
            ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        }
        ASSERT_TRUE(WriteWholeFile(folder + "/f" + std::to_string(i) + ".txt", content(i)));
    }
    ASSERT_EQ(symlink("d3/f300.txt", (tree + "/link").c_str()), 0);
    std::string archive = UniqueTestPath(".tar");
    // With -h the link's own time is set and not that of its target, so all entries carry the same
    // date.
    RunShellLineChecked("cd " + ShellQuote(tree) +
                        " && find . -exec touch -h -d '2021-03-04 05:06:07' {} + && bsdtar -cf " +
                        ShellQuote(archive) + " .");
    ContextPtr context = OpenFile(archive, -1);
    ASSERT_NE(context, nullptr);
    Listing ours = TreeListing(context.get(), false, false);
    // The 9000 files and the link count; folders are left out of this listing.
    EXPECT_EQ(ours.size(), kFiles + 1u);
    EXPECT_TRUE(ours == BsdtarListing(archive, false));

    // The handler is used without taking a reference, so the context must stay alive until the end
    // of the test.
    IInArchive* handler = context->Innermost();
    uint32_t count = 0;
    ASSERT_EQ(handler->GetNumberOfItems(&count), S_OK);
    // The last file entry, and the number in its name.
    int32_t late = -1;
    int lateNumber = -1;
    int links = 0;
    for (uint32_t i = 0; i < count; ++i) {
        PROPVARIANT value = {};
        std::string path, target;
        ASSERT_EQ(handler->GetProperty(i, kpidPath, &value), S_OK);
        ASSERT_EQ(PropVariantToAnsi(&path, &value), S_OK);
        // The same variant receives the next property, so the string it holds must be freed first.
        PropVariantClear(&value);
        ASSERT_EQ(handler->GetProperty(i, kpidLinkTarget, &value), S_OK);
        ASSERT_EQ(PropVariantToAnsi(&target, &value), S_OK);
        PropVariantClear(&value);
        links += !target.empty();
        // Packing "." puts "./" before each path. Items that are no links must still answer S_OK,
        // with an empty target.
        EXPECT_EQ(target, path == "./link" ? "d3/f300.txt" : "") << path;
        // Matches the file entries, as the folders are named with d. For "./d89/f8999.txt" the
        // text after "/f" is "8999.txt", and stoi stops at the dot.
        size_t name = path.rfind("/f");
        if (name != std::string::npos && path.size() > 4 &&
            path.compare(path.size() - 4, 4, ".txt") == 0) {
            // Overwritten by each match, so the last file wins. The archive's order is that in
            // which the folders were read, which is why the number is taken from the path and not
            // assumed to be 8999.
            late = static_cast<int32_t>(i);
            lateNumber = std::stoi(path.substr(name + 2));
        }
    }
    EXPECT_EQ(links, 1);
    ASSERT_GE(late, 8192); // past the first blocks of records

    IInArchiveGetStream* getStream = nullptr;
    ASSERT_EQ(
        handler->QueryInterface(IID_IInArchiveGetStream, reinterpret_cast<void**>(&getStream)),
        S_OK);
    ISequentialInStream* stream = nullptr;
    ASSERT_EQ(getStream->GetStream(static_cast<uint32_t>(late), &stream), S_OK);
    // Released before the stream is read, so the stream has to work without this interface being
    // held.
    getStream->Release();
    // The longest content is 6 + 4 = 10 characters, so one read into 64 bytes can hold a whole
    // file.
    char bytes[64] = {};
    uint32_t got = 0;
    EXPECT_EQ(stream->Read(bytes, sizeof bytes, &got), S_OK);
    stream->Release();
    // Builds the string from the count that was read, so surplus bytes fail the test just as
    // missing ones do.
    EXPECT_EQ(std::string(bytes, got), content(lateNumber));
}

TEST(ArchiveTree, PathsFoldersAndOrder) {
    FakeArchiveSpec spec;
    for (const char* path : {"z/b\\c.txt", "a/second.txt", "a/first.txt", "B", "a", "../up.txt",
                             "./x/./y.txt", "C:\\drive.txt", ".."})
        spec.items.push_back(MakeFakeItem(path, std::strcmp(path, "a") == 0));
    for (FakeItem& item : spec.items)
        item.mtime = FILETIME{1, 1};
    InstallFakeHandlers(spec, {});
    std::string file = UniqueTestPath(".fake");
    ASSERT_TRUE(WriteWholeFile(file, "\xEF"));
    ContextPtr context = OpenFile(file, 1014);
    // Removed right after opening, before any ASSERT can leave the test and keep the fakes
    // installed for the next one.
    RemoveFakeHandlers();
    ASSERT_NE(context, nullptr);
    const ArchiveItemNode* root = context->root;
    // Folders sorted without case; files in archive order; a later folder item gives the folder
    // made from paths its index; "." and ".." never become nodes.
    std::vector<std::string> folders;
    for (int32_t i = 0; i < ArchiveFolderCount(root); ++i)
        folders.push_back(ArchiveChildFolder(root, i)->name);
    EXPECT_EQ(folders, (std::vector<std::string>{"a", "x", "z"}));
    std::vector<std::string> files;
    for (int32_t i = 0; i < ArchiveFileCount(root); ++i)
        files.push_back(ArchiveChildFile(root, i)->name);
    // "../up.txt" and "C:\\drive.txt" lose their leading part and land in the root, while ".."
    // alone gives no node at all.
    EXPECT_EQ(files, (std::vector<std::string>{"B", "up.txt", "drive.txt"}));
    const ArchiveItemNode* a = ArchiveChildFolder(root, 0);
    // The item "a" stands fifth in the list, index 4, after two files had already brought the
    // folder into being.
    EXPECT_EQ(a->itemIndex, 4);
    EXPECT_STREQ(ArchiveChildFile(a, 0)->name, "second.txt");
    EXPECT_STREQ(ArchiveChildFile(a, 1)->name, "first.txt");
    const ArchiveItemNode* z = ArchiveChildFolder(root, 2);
    // -1 marks a folder that only paths imply and that has no item of its own.
    EXPECT_EQ(z->itemIndex, -1);
    ASSERT_EQ(ArchiveFolderCount(z), 1);
    // The backslash in "z/b\\c.txt" separates parts just as the slash does, which makes b a folder
    // and c.txt its file.
    const ArchiveItemNode* b = ArchiveChildFolder(z, 0);
    EXPECT_EQ(b->itemIndex, -1);
    EXPECT_STREQ(ArchiveChildFile(b, 0)->name, "c.txt");
}

// Items of one folder in a row share it, also across a skipped item; paths that part at any
// depth, or name a folder with other case, reach the right one.
TEST(ArchiveTree, NeighbouringPathsShareFolders) {
    FakeArchiveSpec spec;
    for (const char* path : {"p/q/1.txt", "p/q/2.txt", "..", "p/r/3.txt", "P/Q/4.txt", "p/q/5.txt",
                             "p", "s.txt", "p/q/r/6.txt", "p/q/7.txt"})
        spec.items.push_back(MakeFakeItem(path, std::strcmp(path, "p") == 0));
    InstallFakeHandlers(spec, {});
    std::string file = UniqueTestPath(".fake");
    ASSERT_TRUE(WriteWholeFile(file, "\xEF"));
    ContextPtr context = OpenFile(file, 1014);
    RemoveFakeHandlers();
    ASSERT_NE(context, nullptr);
    // Joins the names of one kind of child with spaces, so a single comparison covers count, names
    // and order.
    auto names = [](const ArchiveItemNode* node, bool folders) {
        std::string text;
        int32_t count = folders ? ArchiveFolderCount(node) : ArchiveFileCount(node);
        for (int32_t i = 0; i < count; ++i)
            text += std::string(i > 0 ? " " : "") +
                    (folders ? ArchiveChildFolder(node, i) : ArchiveChildFile(node, i))->name;
        return text;
    };
    const ArchiveItemNode* root = context->root;
    EXPECT_EQ(names(root, true), "p");
    EXPECT_EQ(names(root, false), "s.txt");
    const ArchiveItemNode* p = ArchiveChildFolder(root, 0);
    // The item for p comes seventh, after five files have already been placed beneath the folder.
    EXPECT_EQ(p->itemIndex, 6);
    EXPECT_EQ(names(p, true), "q r");
    const ArchiveItemNode* q = ArchiveChildFolder(p, 0);
    // "P/Q/4.txt" joins the folder first spelt "p/q", and 7.txt still finds q after the item
    // before it went one level deeper.
    EXPECT_EQ(names(q, false), "1.txt 2.txt 4.txt 5.txt 7.txt");
    EXPECT_EQ(names(q, true), "r");
    EXPECT_EQ(names(ArchiveChildFolder(q, 0), false), "6.txt");
    // The r below p and the r below q are two folders, each with its own file.
    EXPECT_EQ(names(ArchiveChildFolder(p, 1), false), "3.txt");
}

// A path of more parts than the tree may hold is left out, while one at the limit makes a
// chain of folders that is built and freed without recursion.
TEST(ArchiveTree, DepthIsBounded) {
    // Makes one folder fewer than the limit, so that a file name added to it brings the path to
    // exactly the limit.
    std::string atLimit;
    for (int i = 1; i < ARCHIVE_TREE_MAX_DEPTH; ++i)
        atLimit += "d/";
    FakeArchiveSpec spec;
    spec.items = {MakeFakeItem(atLimit + "deepest.txt"), MakeFakeItem(atLimit + "one/too/deep.txt"),
                  MakeFakeItem("top.txt")};
    InstallFakeHandlers(spec, {});
    std::string file = UniqueTestPath(".fake");
    ASSERT_TRUE(WriteWholeFile(file, "\xEF"));
    ContextPtr context = OpenFile(file, 1014);
    RemoveFakeHandlers();
    ASSERT_NE(context, nullptr);
    const ArchiveItemNode* node = context->root;
    ASSERT_EQ(ArchiveFileCount(node), 1);
    EXPECT_STREQ(ArchiveChildFile(node, 0)->name, "top.txt");
    int depth = 0;
    // Follows the chain while there is a single subfolder. It ends at the innermost d only if the
    // refused path left no "one" folder behind there.
    while (ArchiveFolderCount(node) == 1) {
        node = ArchiveChildFolder(node, 0);
        ++depth;
    }
    EXPECT_EQ(depth, ARCHIVE_TREE_MAX_DEPTH - 1);
    ASSERT_EQ(ArchiveFileCount(node), 1);
    EXPECT_STREQ(ArchiveChildFile(node, 0)->name, "deepest.txt");
}

// Without replace the extension is added only where the name has none: "photo." counts as having
// none, "photo.jpg" keeps its own. With replace only the last one changes, so "a.b.c" becomes
// "a.b.x". The dot in "v1.2/name" belongs to a folder part, so the name still gets ".gz".
TEST(ArchiveNames, ItemNamesFromOtherNames) {
    struct Case {
        const char* folder;
        const char* name;
        const char* extension;
        int replace;
        const char* expected;
    } cases[] = {
        {nullptr, "archive", "tar", 0, "archive.tar"},
        {nullptr, "archive.tar", "tar", 0, "archive.tar"},
        {nullptr, "photo.jpg", "tar", 0, "photo.jpg"},
        {nullptr, "photo.jpg", "tar", 1, "photo.tar"},
        {nullptr, "photo.", "tar", 0, "photo.tar"},
        {nullptr, "plain", "", 0, "plain"},
        {nullptr, nullptr, "tar", 0, ".tar"},
        {"dir/", "a.b.c", "x", 1, "dir/a.b.x"},
        {"dir", "v1.2/name", "gz", 0, "dir/v1.2/name.gz"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_EQ(MakeArchiveItemName(c.folder, c.name, c.extension, c.replace, &out), S_OK);
        // Streaming a null char pointer is undefined, and one case has no name.
        EXPECT_EQ(out, c.expected) << (c.name != nullptr ? c.name : "(none)");
    }
}

// Items without a path take the level's name, or count on as "Content[n]" from 1.
TEST(ArchiveNames, NamelessItems) {
    FakeArchiveSpec spec;
    spec.items = {MakeFakeItem(""), MakeFakeItem(""), MakeFakeItem("named.txt"), MakeFakeItem("")};
    InstallFakeHandlers(spec, {});
    IInArchive* archive = nullptr;
    std::string file = UniqueTestPath(".fake");
    ASSERT_TRUE(WriteWholeFile(file, "\xEF"));
    ContextPtr opened = OpenFile(file, 1014);
    ASSERT_NE(opened, nullptr);
    // Borrowed from the opened context, which must outlive the trees built from it below.
    archive = opened->Innermost();
    struct Case {
        const char* levelName;
        const char* extension;
        std::vector<std::string> names;
    } cases[] = {
        {nullptr, "tar", {"Content[1].tar", "Content[2].tar", "named.txt", "Content[3].tar"}},
        {nullptr, "", {"Content[1]", "Content[2]", "named.txt", "Content[3]"}},
        {"photos", "tar", {"photos.tar", "photos.tar", "named.txt", "photos.tar"}},
    };
    for (const Case& c : cases) {
        ArchiveItemNode* root = nullptr;
        int32_t encrypted = 0;
        // The builder is called directly on one archive, so that just the level's name and
        // extension vary. The count starts again with each call, and named items do not use up a
        // number: the fourth item is "Content[3]".
        ASSERT_EQ(
            BuildArchiveItemTree(&root, &encrypted, archive, c.levelName, c.extension, nullptr),
            S_OK);
        std::vector<std::string> names;
        for (int32_t i = 0; i < ArchiveFileCount(root); ++i)
            names.push_back(ArchiveChildFile(root, i)->name);
        EXPECT_EQ(names, c.names);
        // The finished tree belongs to the caller, and the names were copied out before it goes.
        FreeArchiveItemTree(root);
    }
    RemoveFakeHandlers();
}

// photos.tgz holds a tar whose content has no name: its level is named photos, and a tgz of a
// file that is no archive lists that file under the archive's name with "tar" put on.
TEST(ArchiveDescent, CompressedTarOpensItsTar) {
    std::string tree = MakeSampleTree();
    std::string archive = UniqueTestPath("-photos.tgz");
    RunShellLineChecked("cd " + ShellQuote(tree) + " && bsdtar -czf " + ShellQuote(archive) +
                        " top.txt");
    ContextPtr context = OpenFile(archive, -1);
    ASSERT_NE(context, nullptr);
    // One level for the gzip stream and one for the tar inside it; the listing comes from the
    // inner one.
    EXPECT_EQ(context->levelCount, 2);
    EXPECT_EQ(context->levels[1].row, 13);
    Listing ours = TreeListing(context.get(), false, false);
    EXPECT_EQ(ours.size(), 1u);
    EXPECT_TRUE(ours.count("top.txt"));

    std::string plain = UniqueTestPath("-notes.tgz");
    // Compressing from standard input stores no file name, so the item can only be named after the
    // archive.
    RunShellLineChecked("printf 'just text' | gzip > " + ShellQuote(plain));
    context = OpenFile(plain, -1);
    ASSERT_NE(context, nullptr);
    // An inner content that no handler opens is not an error: the archive opens with its outer
    // level alone.
    EXPECT_EQ(context->levelCount, 1);
    ours = TreeListing(context.get(), false, false);
    ASSERT_EQ(ours.size(), 1u);
    std::string expected = plain.substr(plain.rfind('/') + 1);
    // Cuts off the last extension and puts "tar" in its place, so a file ending in "-notes.tgz" is
    // expected to list "-notes.tar".
    expected = expected.substr(0, expected.rfind('.')) + ".tar";
    EXPECT_EQ(ours.begin()->first, expected);
}

TEST(ArchiveDescent, FortyLevelsStopAtThirtyTwo) {
    FakeArchiveSpec spec;
    spec.items = {MakeFakeItem("next.gz")};
    // The only item is also the main one, and each level opened offers it again, so nothing but
    // the limit ends the descent.
    spec.mainSubfile = 0;
    InstallFakeHandlers(spec, {});
    std::string file = UniqueTestPath(".fake");
    ASSERT_TRUE(WriteWholeFile(file, "\xEF"));
    HRESULT result = E_FAIL;
    ContextPtr context = OpenFile(file, 1014, &result);
    RemoveFakeHandlers();
    ASSERT_NE(context, nullptr);
    // Reaching the limit counts as success, and the levels opened so far are kept.
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(context->levelCount, ARCHIVE_MAX_LEVELS);
    // Starts at 1, since the outermost level is not opened from an item. EXPECT_STREQ accepts null
    // on both sides, which a plain string comparison would not.
    for (int level = 1; level < ARCHIVE_MAX_LEVELS; ++level)
        EXPECT_STREQ(context->levels[level].name, nullptr) << "a path without separator";
}

// The rows whose extensions hold the item's come first; the others follow in table order, an
// unavailable one passed over.
TEST(ArchiveDescent, CandidateOrder) {
    FakeArchiveSpec spec;
    spec.items = {MakeFakeItem("sub/inner.cab", false, "\xE1")};
    spec.mainSubfile = 0;
    InstallFakeHandlers(spec, {7, 2});
    std::string file = UniqueTestPath(".fake");
    ASSERT_TRUE(WriteWholeFile(file, "\xEF"));
    HRESULT result = E_FAIL;
    ContextPtr context = OpenFile(file, 1014, &result);
    std::vector<int> asked = FakeRowsAsked();
    RemoveFakeHandlers();
    ASSERT_NE(context, nullptr);
    ASSERT_GE(context->levelCount, 2);
    EXPECT_EQ(context->levels[1].row, 33);
    // The level's name is the item's path without its folder and its extension.
    EXPECT_STREQ(context->levels[1].name, "inner");
    // Row 14 opens the file itself, as format 1014 asks, and row 7 comes next for the extension
    // cab. Then rows 0 to 33 follow without a second 7, which makes 35 requests; 14 appears again
    // as an ordinary candidate.
    std::vector<int> expected = {14, 7};
    for (int row = 0; row <= 33; ++row) {
        if (row != 7)
            expected.push_back(row);
    }
    // Requests made after row 33 has answered are cut off. A list that is too short stays short
    // and fails the comparison.
    asked.resize(std::min(asked.size(), expected.size()));
    EXPECT_EQ(asked, expected);
}

TEST(ArchiveTempPath, SameArchiveSameFolderEveryRun) {
    SetArchiveTempRoot(TestTempDir().c_str());
    std::string tree = MakeSampleTree();
    std::string archive = UniqueTestPath(".zip");
    RunShellLineChecked("cd " + ShellQuote(tree) + " && zip -qr " + ShellQuote(archive) +
                        " top.txt");
    ContextPtr first = OpenFile(archive, -1);
    ContextPtr second = OpenFile(archive, -1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    std::string path = first->callback->MakeArchiveTempPath();
    EXPECT_EQ(path, second->callback->MakeArchiveTempPath());
    // A search from position 0 that answers 0 is a test for the prefix.
    EXPECT_EQ(path.rfind(TestTempDir() + "/Archives/", 0), 0u) << path;
    // "/Archives/" takes 10 characters, and the name that identifies the archive takes 32.
    EXPECT_EQ(path.size(), TestTempDir().size() + 10 + 32);
    // The root outlives the test, so it is cleared here; an archive opened without one gets an
    // empty path.
    SetArchiveTempRoot("");
    ContextPtr third = OpenFile(archive, -1);
    EXPECT_EQ(third->callback->MakeArchiveTempPath(), "");
}

} // namespace archive_client_test
} // namespace
