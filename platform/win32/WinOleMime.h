// File lists and registered formats as MIME data, the form in which the desktop's clipboard and
// drag and drop carry them: CF_HDROP is a "text/uri-list" of file URIs, offered also as GNOME's
// "x-special/gnome-copied-files" and KDE's "application/x-kde-cutselection" so that other file
// managers paste a cut as a move; a registered format travels under a MIME type of its name
// ("Preferred DropEffect" included), so that the program reads its own data back exactly.
// A packed DIB (CF_DIB) travels as "image/bmp", a BMP file; the clipboard also offers it as
// "image/png" once made, and takes another program's PNG file.
// Lists that come from other programs are read strictly: an entry that is not a plain absolute
// path of this host is dropped.
#pragma once

#include "platform/win32/WinOle.h"
#include "platform/win32/WinShell.h"

#include <functional>
#include <string>
#include <vector>

constexpr const char* MIME_URI_LIST = "text/uri-list";
constexpr const char* MIME_GNOME_COPIED_FILES = "x-special/gnome-copied-files";
constexpr const char* MIME_KDE_CUT_SELECTION = "application/x-kde-cutselection";
// The MIME type of a registered format: this prefix, the format's name and a closing quote.
constexpr const char* MIME_REGISTERED_FORMAT_PREFIX = "application/x-qt-windows-mime;value=\"";

constexpr const char* MIME_IMAGE_BMP = "image/bmp";
constexpr const char* MIME_IMAGE_PNG = "image/png";

// The longest path an incoming list may name, and the most entries it may hold; longer entries
// and further entries are dropped.
constexpr size_t URI_LIST_PATH_LIMIT = 4095;
constexpr size_t URI_LIST_ENTRY_LIMIT = 1000000;

// The program's own PNG codec for pictures on the clipboard, installed by the application at
// start-up (the platform layer has no image codec). Each converts a whole file or DIB held in
// memory and answers false when it cannot; the encoder, which only reads the DIB's block, also
// gives up, false, once cancelled (when given) says so, which it asks between rows.
struct ClipboardImageCodec {
    bool (*dibToPng)(HGLOBAL packedDib, std::string* png, const std::function<bool()>* cancelled);
    bool (*pngToDib)(const std::string& png, std::string* packedDib);
};
// Not owned; null takes it away, and PNG is then neither offered nor read.
void SetClipboardImageCodec(const ClipboardImageCodec* codec);
bool HasClipboardImageCodec();
// A packed DIB as a PNG file, through the installed codec; any thread.
bool EncodeClipboardPng(HGLOBAL packedDib, std::string* png,
                        const std::function<bool()>* cancelled);

// A data object over a packed DIB in a global block, without copying it: it offers CF_DIB (a
// copy of the block for each GetData) and is exported as "image/bmp". The object owns the block
// from here and frees it as it goes; E_INVALIDARG, the block still the caller's, when the block
// is not a packed DIB that a BMP file can hold.
HRESULT CreateDibDataObject(HGLOBAL dib, IDataObject** data);
// The block of such an object, still the object's (valid while a reference is held); null for
// any other object.
HGLOBAL DibBlockOf(IDataObject* data);
// The block handed back to the caller, who owns it again, for a publication that failed while
// nobody else holds the object; null for any other object.
HGLOBAL TakeBackDibBlock(IDataObject* data);
// The 14-byte file header that makes a packed DIB a BMP file; false as BmpFileFromPackedDib.
bool BmpFileHeaderOfPackedDib(const char* dib, size_t length, std::string* header);

// The BMP file of a packed DIB: the 14-byte file header in front of it, its pixel offset past
// the header, the masks and the colour table. False when the DIB's header is not a known size
// or its table does not fit the block.
bool BmpFileFromPackedDib(const char* dib, size_t length, std::string* file);
// The packed DIB of a BMP file from outside: "BM", a known header size, and a colour table that
// lies between the headers and the pixel offset, which lies inside the file (64-bit sums); a
// gap before the pixels is left out. The DIB's own sizes are DibToImage's to check.
bool PackedDibFromBmpFile(const char* bytes, size_t length, std::string* dib);

struct MimeEntry {
    std::string type;
    std::string bytes;
};
typedef std::vector<MimeEntry> MimeData;

// The MIME type of a clipboard format: the URI list for CF_HDROP, the prefixed name of a
// registered format; empty for other formats.
std::string MimeTypeOfFormat(CLIPFORMAT format);

// "file://" and the path with every byte outside the unreserved characters and '/'
// percent-encoded.
std::string FileUriFromPath(const char* path);

// The URI list of a list of NUL-terminated paths ended by an empty one: one URI per line, each
// line ended by CR LF.
std::string BuildUriList(const char* paths);

// Reads a URI list into NUL-terminated paths followed by one more NUL (an empty list is a single
// NUL). Lines may end in CR LF or LF alone; empty lines and comments ('#') are skipped. An entry
// is kept only when it is a "file://" URI of this host (no host, "localhost" or the host's own
// name) with an absolute path, well-formed percent escapes, no encoded NUL or '/', no control
// character, no "." or ".." component, no query or fragment, at most URI_LIST_PATH_LIMIT bytes;
// a trailing '/' is dropped. Returns the number of entries kept.
size_t ParseUriList(const char* bytes, size_t length, std::string& paths);

// The system code page's path list of a DROPFILES block of blockBytes bytes: inside the block
// for an ANSI list, else a new heap (malloc) block that *allocated says the caller frees. Null
// when the list does not lie wholly inside the block with its closing NULs, or without memory.
char* GetDropFilesList(const DROPFILES* block, SIZE_T blockBytes, BOOL* allocated);

// A movable block holding a DROPFILES header and the paths (NUL-terminated, then one more NUL);
// null without memory.
HGLOBAL CreateDropFilesBlock(const char* paths, size_t bytes);
// The same block from separate paths (none null), sized first and written once: a list of
// 100,000 paths is megabytes, made once rather than grown.
HGLOBAL CreateDropFilesBlock(const std::vector<const char*>& paths);

// The MIME entries of a data object: for CF_HDROP the URI list, GNOME's list ("copy" or "cut"
// by its "Preferred DropEffect") and, for a cut, KDE's mark; every registered format that it
// holds as global memory under its MIME type. E_INVALIDARG without an object or an output.
// Any thread may make them while the object is not changed meanwhile; cancelled (when given) is
// asked every few thousand paths of the list, and once it says so the entries are left empty
// with E_ABORT.
[[nodiscard]] HRESULT ExportDataObjectAsMime(IDataObject* data, MimeData* mime,
                                             const std::function<bool()>* cancelled = nullptr);

// A data object over MIME entries with one reference, as another program's clipboard or drag
// offers them: CF_HDROP as a DROPFILES block from the URI list (from GNOME's list when the URI
// list is missing or names nothing usable); "Preferred DropEffect" from its own type, else
// DROPEFFECT_MOVE for GNOME's "cut" or KDE's mark "1" and DROPEFFECT_COPY for GNOME's "copy";
// CF_DIB from "image/bmp" (a file whose header does not fit gives none), else from "image/png"
// through the codec; every other registered format from its MIME type. GetData hands out a new
// block each time, which the receiver frees.
[[nodiscard]] HRESULT CreateMimeDataObject(const MimeData& mime, IDataObject** data);
