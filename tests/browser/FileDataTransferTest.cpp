// File lists between programs: the data object and its formats, the drop source's rules, the
// clipboard, and the MIME forms of file lists with the strict reading of other programs' lists.
#include "browser/DropObjects.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinOle.h"
#include "platform/win32/WinOleMime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
namespace file_data_transfer_test {

// The block gets exactly the given bytes, with no NUL added, so BytesOf returns the same string. A
// movable block has no fixed address, which is why the copy needs the lock. The caller owns the
// handle until it passes it on.
HGLOBAL BlockOf(const std::string& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    return block;
}

// The length comes from GlobalSize and not from a terminator, so the zero bytes inside path lists
// and effect values survive. Comparing whole strings works only while GlobalSize reports the size
// that was asked for, without rounding up. The block still belongs to the caller.
std::string BytesOf(HGLOBAL block) {
    auto* data = static_cast<const char*>(GlobalLock(block));
    std::string bytes(data, GlobalSize(block));
    GlobalUnlock(block);
    return bytes;
}

// The bytes an object gives for a format as global memory, or "(none)".
std::string GetBytes(IDataObject* data, CLIPFORMAT format) {
    // Only global memory is asked for, so a format held in another storage also reads as "(none)".
    // The index -1 asks for the whole content.
    FORMATETC wanted = {format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium = {};
    if (data->GetData(&wanted, &medium) != S_OK)
        return "(none)";
    // The bytes are copied out before the release, because the medium's handle may not be used
    // after it.
    std::string bytes = BytesOf(medium.hGlobal);
    ReleaseStgMedium(&medium);
    return bytes;
}

// Builds the double-NUL list that CF_HDROP carries. Taking size() + 1 bytes from c_str() brings
// each path's own NUL along, and the last push_back closes the list: "/a" and "/b" become "/a",
// NUL, "/b", NUL, NUL. No paths at all give a single NUL.
std::string PathList(const std::vector<std::string>& paths) {
    std::string list;
    for (const std::string& path : paths)
        list.append(path.c_str(), path.size() + 1);
    list.push_back('\0');
    return list;
}

// The paths of an object's CF_HDROP block, one per line.
std::string DropPaths(IDataObject* data) {
    std::string block = GetBytes(data, CF_HDROP);
    if (block == "(none)")
        return block;
    BOOL allocated = FALSE;
    const char* list = GetDropFilesList(reinterpret_cast<const DROPFILES*>(block.data()),
                                        block.size(), &allocated);
    std::string lines;
    // Each step skips a path and its NUL, and the empty string after the last path ends the walk.
    // A null list gives an empty result, which stays distinct from the "(none)" of an object
    // without the format.
    for (const char* path = list; path != nullptr && *path != '\0'; path += std::strlen(path) + 1)
        lines += std::string(path) + "\n";
    return lines;
}

// The value as it lies in memory, which is how the format stores it: on a little-endian machine
// DROPEFFECT_MOVE, 2, gives 02 00 00 00. The explicit length keeps the zero bytes.
std::string EffectBytes(DWORD effect) {
    return std::string(reinterpret_cast<const char*>(&effect), sizeof effect);
}

// Returns the first entry whose type matches exactly, or null. The pointer leads into the given
// list and is good only while that list lives unchanged.
const MimeEntry* Find(const MimeData& mime, const std::string& type) {
    for (const MimeEntry& entry : mime)
        if (entry.type == type)
            return &entry;
    return nullptr;
}

// Registering a name again gives the same number within a session, so the tests call this wherever
// they need the format instead of storing it.
UINT PreferredDropEffect() {
    return RegisterClipboardFormat("Preferred DropEffect");
}

// The zeroed buffer and the length one short of it guarantee a closing NUL even if the name is cut
// off.
std::string HostName() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// Runs every line through ParseUriList alone, then all of them as one list, so that a bad entry is
// shown to cost only itself. The last part checks BuildUriList against the same reader.
TEST(UriListTest, OtherProgramsListsAreReadStrictly) {
    struct Case {
        std::string line;
        std::string path; // empty: the entry is dropped
    };
    // The host may be empty, "localhost" or this machine's name. Escapes are decoded before the
    // path is judged, so %2E%2E falls with the plain dots, and %2F, %00 and %0A fall because they
    // would put a separator or control byte inside a name. The limit counts the leading slash:
    // URI_LIST_PATH_LIMIT letters make a path one byte too long, one letter fewer fits exactly.
    const Case cases[] = {
        {"file:///home/ann/b.jpg", "/home/ann/b.jpg"},
        {"file://localhost/srv/x", "/srv/x"},
        {"file://" + HostName() + "/srv/y", "/srv/y"},
        {"FILE:///caps", "/caps"},
        {"file:///with%20space/100%25", "/with space/100%"},
        {"file:///bytes%FF%fe", "/bytes\xff\xfe"},
        {"file:///folder/", "/folder"},
        {"file:///", "/"},
        {"file:///a/../etc/passwd", ""},
        {"file:///a/./b", ""},
        {"file:///a/%2E%2E/b", ""},
        {"file:///a%2Fb", ""},
        {"file:///a%00b", ""},
        {"file:///a%0Ab", ""},
        {"file:///a\tb", ""},
        {"file:///a\x7f", ""},
        {"file://otherhost/x", ""},
        {"http://example.com/x", ""},
        {"file:relative", ""},
        {"file:/single-slash", ""},
        {"file:///a?query", ""},
        {"file:///a#fragment", ""},
        {"file:///%zz", ""},
        {"file:///%4", ""},
        {"file:///" + std::string(URI_LIST_PATH_LIMIT, 'x'), ""},
        {"file:///" + std::string(URI_LIST_PATH_LIMIT - 1, 'x'),
         "/" + std::string(URI_LIST_PATH_LIMIT - 1, 'x')},
    };
    // The comment and the blank line in front must add neither a path nor to the count.
    std::string all = "# a comment\r\n\r\n";
    std::string expected;
    size_t kept = 0;
    for (const Case& c : cases) {
        std::string paths;
        size_t count = ParseUriList(c.line.data(), c.line.size(), paths);
        // A dropped entry leaves just the NUL that closes the list. A kept one is followed by two,
        // its own and the list's.
        EXPECT_EQ(paths, c.path.empty() ? std::string(1, '\0') : c.path + '\0' + '\0')
            << c.line.substr(0, 60);
        EXPECT_EQ(count, c.path.empty() ? 0u : 1u);
        // The ending follows the number of entries kept so far, so the joined list mixes both
        // kinds: the first line ends in CRLF, the second in a bare LF.
        all += c.line + (kept % 2 ? "\n" : "\r\n");
        if (!c.path.empty()) {
            expected += c.path + '\0';
            ++kept;
        }
    }
    std::string paths;
    EXPECT_EQ(ParseUriList(all.data(), all.size(), paths), kept);
    EXPECT_EQ(paths, expected + '\0') << "good entries survive among bad ones";
    // Empty input may come with a null pointer. The output is still overwritten with an empty
    // list, so the paths of the call before do not linger.
    EXPECT_EQ(ParseUriList(nullptr, 0, paths), 0u);
    EXPECT_EQ(paths, std::string(1, '\0'));

    // What the program writes reads back the same.
    std::string ours = PathList({"/a b/c#d?e", "/100%/x\xff", "/plain"});
    // No length is passed, so the list's double NUL has to mark its end. '#' and '?' must be
    // escaped here, since the reader drops entries that contain them raw.
    std::string list = BuildUriList(ours.c_str());
    EXPECT_EQ(list, "file:///a%20b/c%23d%3Fe\r\nfile:///100%25/x%FF\r\nfile:///plain\r\n");
    EXPECT_EQ(ParseUriList(list.data(), list.size(), paths), 3u);
    EXPECT_EQ(paths, ours);
}

// Takes a file list through ExportDataObjectAsMime and back through CreateMimeDataObject, once as
// a move and once as a copy. In between it checks the exact text that other file managers would
// read.
TEST(MimeDataTest, FileListsTravelInTheFormsOfOtherFileManagers) {
    UINT organizer = RegisterClipboardFormat("CF_ORVALIX_OrganizerTreeItem");
    EXPECT_EQ(RegisterClipboardFormat("cf_orvalix_organizertreeitem"), organizer)
        << "names are the same whatever their case";
    struct Case {
        DWORD effect;
        const char* gnome;
        bool kde;
    };
    for (const Case& c :
         {Case{DROPEFFECT_MOVE, "cut", true}, Case{DROPEFFECT_COPY, "copy", false}}) {
        SCOPED_TRACE(c.gnome);
        auto* data = new CFileDataObject;
        std::string paths = PathList({"/photos/one.jpg", "/photos/two words.jpg"});
        // The size passed includes both closing NULs, because paths.size() counts the terminators
        // that PathList appended.
        ASSERT_EQ(SetDataHGlobal(data, CF_HDROP, CreateDropFilesBlock(paths.data(), paths.size())),
                  S_OK);
        ASSERT_EQ(SetDataHGlobal(data, static_cast<CLIPFORMAT>(PreferredDropEffect()),
                                 BlockOf(EffectBytes(c.effect))),
                  S_OK);
        ASSERT_EQ(SetDataHGlobal(data, static_cast<CLIPFORMAT>(organizer), BlockOf("12345678")),
                  S_OK);
        MimeData mime;
        ASSERT_EQ(ExportDataObjectAsMime(data, &mime), S_OK);
        // The object goes before the entries are looked at, so the MIME data must hold copies of
        // its own and no pointers into the object.
        data->Release();
        ASSERT_NE(Find(mime, MIME_URI_LIST), nullptr);
        EXPECT_EQ(Find(mime, MIME_URI_LIST)->bytes,
                  "file:///photos/one.jpg\r\nfile:///photos/two%20words.jpg\r\n");
        ASSERT_NE(Find(mime, MIME_GNOME_COPIED_FILES), nullptr);
        // This form starts with the verb and puts a bare LF between the lines, with none after the
        // last. The URI list above ends every line, the last included, with CRLF.
        EXPECT_EQ(Find(mime, MIME_GNOME_COPIED_FILES)->bytes,
                  std::string(c.gnome) +
                      "\nfile:///photos/one.jpg\nfile:///photos/two%20words.jpg");
        // The KDE entry marks only a cut. For a copy it is left out altogether.
        EXPECT_EQ(Find(mime, MIME_KDE_CUT_SELECTION) != nullptr, c.kde);
        // A registered format travels under a type that carries its name in quotes, with the bytes
        // unchanged. This is how the program's own formats survive the way out and back.
        const MimeEntry* own =
            Find(mime, "application/x-qt-windows-mime;value=\"Preferred DropEffect\"");
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->bytes, EffectBytes(c.effect));
        ASSERT_NE(Find(mime, MimeTypeOfFormat(static_cast<CLIPFORMAT>(organizer))), nullptr);

        // Read back, the program finds its own data again.
        IDataObject* back = nullptr;
        ASSERT_EQ(CreateMimeDataObject(mime, &back), S_OK);
        EXPECT_EQ(DropPaths(back), "/photos/one.jpg\n/photos/two words.jpg\n");
        EXPECT_EQ(GetBytes(back, static_cast<CLIPFORMAT>(PreferredDropEffect())),
                  EffectBytes(c.effect));
        EXPECT_EQ(GetBytes(back, static_cast<CLIPFORMAT>(organizer)), "12345678");
        back->Release();
    }
}

// Checks how the preferred effect is chosen when a list arrives with marks from several programs.
// The program's own effect wins over GNOME's verb, as the case with "cut" beside DROPEFFECT_COPY
// shows. KDE's mark means a move, and without any mark no effect is made up.
TEST(MimeDataTest, OtherProgramsCutAndCopyMarksAreUnderstood) {
    struct Case {
        const char* name;
        MimeData mime;
        std::string paths;
        std::string effect; // the bytes of "Preferred DropEffect", or "(none)"
    };
    std::string own = "application/x-qt-windows-mime;value=\"Preferred DropEffect\"";
    // GNOME's entry alone is enough to supply the paths. In the plain list the entry on another
    // host is dropped while its neighbour stays. A path given as plain text is never taken for a
    // file.
    const Case cases[] = {
        {"GNOME's cut alone",
         {{MIME_GNOME_COPIED_FILES, "cut\nfile:///a.txt\nfile:///b%20c.txt"}},
         "/a.txt\n/b c.txt\n",
         EffectBytes(DROPEFFECT_MOVE)},
        {"GNOME's copy with a URI list",
         {{MIME_URI_LIST, "file:///x.txt\r\n"}, {MIME_GNOME_COPIED_FILES, "copy\nfile:///x.txt"}},
         "/x.txt\n",
         EffectBytes(DROPEFFECT_COPY)},
        {"KDE's cut mark",
         {{MIME_URI_LIST, "file:///k.txt\n"}, {MIME_KDE_CUT_SELECTION, "1"}},
         "/k.txt\n",
         EffectBytes(DROPEFFECT_MOVE)},
        {"the program's own effect first",
         {{MIME_URI_LIST, "file:///o.txt\n"},
          {MIME_GNOME_COPIED_FILES, "cut\nfile:///o.txt"},
          {own, EffectBytes(DROPEFFECT_COPY)}},
         "/o.txt\n",
         EffectBytes(DROPEFFECT_COPY)},
        {"a plain URI list",
         {{MIME_URI_LIST, "file:///p.txt\nfile://elsewhere/q.txt\n"}},
         "/p.txt\n",
         "(none)"},
        {"nothing usable",
         {{MIME_URI_LIST, "file:///../etc\nhttp://x/y\n"}, {"text/plain", "/etc/passwd"}},
         "(none)",
         "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IDataObject* data = nullptr;
        // Creation succeeds even when nothing in the input is usable. The caller learns that from
        // the missing formats, not from the result.
        ASSERT_EQ(CreateMimeDataObject(c.mime, &data), S_OK);
        EXPECT_EQ(DropPaths(data), c.paths);
        EXPECT_EQ(GetBytes(data, static_cast<CLIPFORMAT>(PreferredDropEffect())), c.effect);
        data->Release();
    }
}

// Follows one object through the clipboard: set, read back as the same pointer, flushed, released,
// and read again from what the flush kept. The clipboard outlives the test, so the order of these
// steps matters and the test empties it at the end.
TEST(ClipboardTest, FlushingKeepsTheDataWhenItsObjectGoes) {
    auto* data = new CFileDataObject;
    std::string paths = PathList({"/kept/one.jpg"});
    ASSERT_EQ(SetDataHGlobal(data, CF_HDROP, CreateDropFilesBlock(paths.data(), paths.size())),
              S_OK);
    ASSERT_EQ(OleSetClipboard(data), S_OK);
    EXPECT_EQ(OleIsCurrentClipboard(data), S_OK);
    IDataObject* current = nullptr;
    ASSERT_EQ(OleGetClipboard(&current), S_OK);
    EXPECT_EQ(current, data);
    // OleGetClipboard handed out a reference of its own. If it stayed, the object would live past
    // the release below and the check after the flush would prove nothing.
    current->Release();
    ASSERT_EQ(OleFlushClipboard(), S_OK);
    // After the flush the clipboard offers the contents but no longer this object, though the
    // object is still alive at this point.
    EXPECT_EQ(OleIsCurrentClipboard(data), S_FALSE);
    data->Release();
    ASSERT_EQ(OleGetClipboard(&current), S_OK);
    EXPECT_EQ(DropPaths(current), "/kept/one.jpg\n");
    current->Release();
    // A null object empties the clipboard, and asking an empty clipboard for its object fails.
    ASSERT_EQ(OleSetClipboard(nullptr), S_OK);
    EXPECT_EQ(OleGetClipboard(&current), CLIPBRD_E_CANT_OPEN);
}

// Fills every slot of the object, then checks what replacing, refusing, matching and listing do to
// a full one.
TEST(DataObjectTest, EightFormatsReplacedInPlace) {
    auto* data = new CFileDataObject;
    IEnumFORMATETC* formats = nullptr;
    EXPECT_EQ(data->EnumFormatEtc(DATADIR_GET, &formats), E_INVALIDARG) << "empty";
    for (int i = 0; i < FILE_DATA_OBJECT_FORMATS; ++i)
        ASSERT_EQ(
            SetDataHGlobal(data, static_cast<CLIPFORMAT>(0xC100 + i), BlockOf(std::to_string(i))),
            S_OK);
    // The object is full, so a new format is refused. Replacing one already present, as below,
    // still works because it needs no new slot.
    EXPECT_EQ(SetDataHGlobal(data, 0xC1FF, BlockOf("ninth")), E_OUTOFMEMORY);

    // Setting a format again replaces its data and frees the old block.
    FORMATETC format = {0xC103, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM old = {};
    ASSERT_EQ(data->GetData(&format, &old), S_OK);
    // Only the handle's value is kept, to find out later whether the block was freed. Releasing
    // the medium does not free it, as the object still owns it.
    HGLOBAL oldBlock = old.hGlobal;
    ReleaseStgMedium(&old);
    ASSERT_EQ(SetDataHGlobal(data, 0xC103, BlockOf("three again")), S_OK);
    EXPECT_EQ(GetBytes(data, 0xC103), "three again");
    // A freed handle has size 0. GetLastError has to be read directly afterwards, before another
    // call can change it.
    EXPECT_EQ(GlobalSize(oldBlock), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // Without the right to free it, or without data, a medium changes nothing.
    STGMEDIUM medium = {};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = BlockOf("kept by the caller");
    // FALSE means that the caller keeps the medium. The object refuses it, so the block is still
    // the test's to free.
    EXPECT_EQ(data->SetData(&format, &medium, FALSE), E_INVALIDARG);
    GlobalFree(medium.hGlobal);
    medium.hGlobal = nullptr;
    // A null handle with TRUE is accepted but stores nothing, and the earlier bytes stay.
    EXPECT_EQ(data->SetData(&format, &medium, TRUE), S_OK);
    EXPECT_EQ(GetBytes(data, 0xC103), "three again");

    // Matching wants the format, the aspect and a shared storage.
    EXPECT_EQ(data->QueryGetData(&format), S_OK);
    FORMATETC otherAspect = format;
    otherAspect.dwAspect = 4;
    EXPECT_EQ(data->QueryGetData(&otherAspect), S_FALSE);
    FORMATETC otherStorage = format;
    otherStorage.tymed = TYMED_ISTREAM;
    EXPECT_EQ(data->QueryGetData(&otherStorage), S_FALSE);
    STGMEDIUM none = {};
    EXPECT_EQ(data->GetData(&otherStorage, &none), E_INVALIDARG);

    ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
    // One place more than there are formats, so that Next runs out: it returns S_FALSE and still
    // reports the eight it copied.
    FORMATETC listed[FILE_DATA_OBJECT_FORMATS + 1];
    ULONG fetched = 0;
    EXPECT_EQ(formats->Next(FILE_DATA_OBJECT_FORMATS + 1, listed, &fetched), S_FALSE);
    ASSERT_EQ(fetched, static_cast<ULONG>(FILE_DATA_OBJECT_FORMATS));
    // The formats come in the order they were first set. 0xC103 is still at index 3, so its
    // replacement neither moved it to the end nor added a second entry.
    for (int i = 0; i < FILE_DATA_OBJECT_FORMATS; ++i)
        EXPECT_EQ(listed[i].cfFormat, 0xC100 + i);
    formats->Release();
    data->Release();
}

TEST(DataObjectTest, HandedOutDataStaysValidWhileTheObjectLives) {
    auto* data = new CFileDataObject;
    ASSERT_EQ(SetDataHGlobal(data, CF_HDROP, BlockOf("list")), S_OK);
    FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium = {};
    ASSERT_EQ(data->GetData(&format, &medium), S_OK);
    HGLOBAL block = medium.hGlobal;
    // With this pointer set, ReleaseStgMedium releases the object instead of freeing the block.
    // The block therefore stays good for as long as the object lives.
    EXPECT_EQ(medium.pUnkForRelease, static_cast<IUnknown*>(data));
    // The receiver releases the medium: the object is released, the block stays.
    ReleaseStgMedium(&medium);
    EXPECT_EQ(BytesOf(block), "list");
    // AddRef returns the new count: the test's own reference plus this one make 2. A reference
    // left behind by the medium would make it 3.
    EXPECT_EQ(data->AddRef(), 2u) << "the medium's reference went with it";
    data->Release();

    // A stream is handed out as a copy of its own, rewound.
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ULONG written = 0;
    ASSERT_EQ(stream->Write("stream bytes", 12, &written), S_OK);
    FORMATETC streamFormat = {0xC200, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM};
    STGMEDIUM stored = {};
    stored.tymed = TYMED_ISTREAM;
    stored.pstm = stream;
    // TRUE hands the stream to the object, so the test does not release it. Its position is after
    // the 12 bytes written, so a copy that was not rewound would read nothing.
    ASSERT_EQ(data->SetData(&streamFormat, &stored, TRUE), S_OK);
    STGMEDIUM copy = {};
    ASSERT_EQ(data->GetData(&streamFormat, &copy), S_OK);
    ASSERT_EQ(copy.tymed, TYMED_ISTREAM);
    EXPECT_NE(copy.pstm, stream);
    char read[32] = {};
    ULONG got = 0;
    // 32 bytes are asked for and 12 are there, which a stream reports as S_FALSE with the count in
    // got.
    EXPECT_EQ(copy.pstm->Read(read, sizeof read, &got), S_FALSE);
    EXPECT_EQ(std::string(read, got), "stream bytes");
    ReleaseStgMedium(&copy);
    data->Release();
}

// Checks the arguments CreateFormatEtcEnumerator refuses, then how Next, Skip, Clone and Reset
// move the position.
TEST(DataObjectTest, FormatEnumeratorsStepThroughACopy) {
    IEnumFORMATETC* formats = nullptr;
    FORMATETC entries[3] = {{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
                            {0xC001, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
                            {0xC002, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM}};
    EXPECT_EQ(CreateFormatEtcEnumerator(&formats, nullptr, 1), E_INVALIDARG);
    EXPECT_EQ(CreateFormatEtcEnumerator(&formats, entries, 0), E_INVALIDARG);
    // Nine entries are one more than an enumerator takes.
    FORMATETC nine[9] = {};
    EXPECT_EQ(CreateFormatEtcEnumerator(&formats, nine, 9), E_OUTOFMEMORY);
    ASSERT_EQ(CreateFormatEtcEnumerator(&formats, entries, 3), S_OK);
    entries[0].cfFormat = 1; // the enumerator holds its own copy

    FORMATETC out[4] = {};
    ULONG fetched = 0;
    EXPECT_EQ(formats->Next(1, out, &fetched), S_OK);
    EXPECT_EQ(out[0].cfFormat, CF_HDROP);
    IEnumFORMATETC* clone = nullptr;
    ASSERT_EQ(formats->Clone(&clone), S_OK);
    // Skipping past the end gives S_FALSE and leaves the position at the end, so the next fetch
    // returns nothing.
    EXPECT_EQ(formats->Skip(5), S_FALSE);
    EXPECT_EQ(formats->Next(1, out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    // The clone was made after one entry had been read. Of the four asked for it returns the two
    // that remain, and the last of them lands in out[1].
    EXPECT_EQ(clone->Next(4, out, &fetched), S_FALSE) << "the clone kept the position";
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(out[1].cfFormat, 0xC002);
    EXPECT_EQ(formats->Reset(), S_OK);
    EXPECT_EQ(formats->Next(3, out, &fetched), S_OK);
    void* unknown = nullptr;
    EXPECT_EQ(formats->QueryInterface(IID_IDropSource, &unknown), E_NOINTERFACE);
    clone->Release();
    formats->Release();
}

// The first call tells the source which buttons the drag began with, and later calls are judged
// against them. Once none of those is down the data is dropped. While one is still held, any
// change in the set of buttons cancels, as does escape.
TEST(DropSourceTest, TheButtonsOfTheStartDecide) {
    constexpr DWORD L = 0x1, R = 0x2, M = 0x10, CTRL = 0x8, SHIFT = 0x4;
    struct Step {
        BOOL escape;
        DWORD keys;
        HRESULT result;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // With left and right held at the start, letting go of right alone leaves left down, so the
    // drag is cancelled and not dropped. Going from left to right alone counts as a drop, because
    // the starting button is up.
    const Case cases[] = {
        {"released: dropped", {{FALSE, L, S_OK}, {FALSE, L, S_OK}, {FALSE, 0, DRAGDROP_S_DROP}}},
        {"modifiers change nothing",
         {{FALSE, L, S_OK}, {FALSE, L | CTRL | SHIFT, S_OK}, {FALSE, CTRL, DRAGDROP_S_DROP}}},
        {"a second button cancels", {{FALSE, L, S_OK}, {FALSE, L | R, DRAGDROP_S_CANCEL}}},
        {"the middle button too", {{FALSE, R, S_OK}, {FALSE, R | M, DRAGDROP_S_CANCEL}}},
        {"escape cancels", {{FALSE, L, S_OK}, {TRUE, L, DRAGDROP_S_CANCEL}}},
        {"another button after the first was released drops",
         {{FALSE, L, S_OK}, {FALSE, R, DRAGDROP_S_DROP}}},
        {"two buttons from the start", {{FALSE, L | R, S_OK}, {FALSE, L, DRAGDROP_S_CANCEL}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* data = new CFileDataObject;
        // Each case needs a new source, because a source remembers the buttons of its first call.
        auto* source = new CFileDropSource(data);
        data->Release(); // the source holds it now
        for (const Step& step : c.steps)
            EXPECT_EQ(source->QueryContinueDrag(step.escape, step.keys), step.result);
        // The source draws no cursor of its own and leaves the choice to the system.
        EXPECT_EQ(source->GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
        source->Release();
    }
}

} // namespace file_data_transfer_test
} // namespace
