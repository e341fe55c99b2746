/*
 * Opens a compiled help file and reads its tables, names and contents list into one object. Open
 * and OpenOnStream both go through OpenStorage, which opens the root storage, lets ReadTables load
 * the internal files, asks GetContentsFileName which file holds the contents, and has ParseSitemap
 * pass that file's tags to OnSitemap, which fills the list. The tables come first because the
 * contents file's name may be known only through them. String entries point into block-wise copies
 * that the object owns, so a table and its copy are freed together. ComputeContentsTree derives
 * parents from the entries' depths, and ShowTopic combines the kept path with a reference.
 */
#include "viewers/ChmFile.h"

#include "core/AnsiText.h"
#include "core/ByteOrder.h"
#include "core/CheckedAlloc.h"
#include "core/CheckedMath.h"
#include "core/ScopeGuard.h"
#include "platform/win32/WinText.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The block size of #STRINGS, #URLSTR and #URLTBL: their readers start afresh at each multiple of
// it, so no record is read across one. BlockTerminatedCopy and the pointers computed from its
// layout depend on the same value.
constexpr int64_t kBlock = 4096;

const WCHAR kSystemName[] = u"#SYSTEM";
const WCHAR kStringsName[] = u"#STRINGS";
const WCHAR kTopicsName[] = u"#TOPICS";
const WCHAR kWindowsName[] = u"#WINDOWS";
const WCHAR kUrlStrName[] = u"#URLSTR";
const WCHAR kUrlTblName[] = u"#URLTBL";

// text[0, length) up to its first NUL, in the system code page, as a new UTF-16 text; bytes
// that are not valid there become U+FFFD. Null without memory.
WCHAR* WideOfBytes(const uint8_t* text, int64_t length) {
    // The count stops at the first NUL, so padding after a text is not converted. Without a NUL
    // the whole length is taken.
    const auto* nul =
        static_cast<const uint8_t*>(std::memchr(text, 0, static_cast<size_t>(length)));
    const int count = static_cast<int>(nul != nullptr ? nul - text : length);
    const char* source = reinterpret_cast<const char*>(text);
    // The first call only measures and the second converts. An empty text skips both, since
    // MultiByteToWideChar treats a length of 0 as an error, and comes back as a lone terminator
    // rather than as null.
    const int units = count > 0 ? MultiByteToWideChar(CP_ACP, 0, source, count, nullptr, 0) : 0;
    auto* wide = static_cast<WCHAR*>(CheckedAllocate(int64_t{units} + 1, sizeof(WCHAR)));
    if (wide == nullptr)
        return nullptr;
    if (units > 0)
        MultiByteToWideChar(CP_ACP, 0, source, count, wide, units);
    wide[units] = 0;
    return wide;
}

// Copies text[0, length) up to its first NUL into a new block that the caller frees with
// std::free. The source needs no terminator, and a length of 0 gives an empty text; null means no
// memory.
char* CopyOfBytes(const uint8_t* text, int64_t length) {
    const auto* nul =
        static_cast<const uint8_t*>(std::memchr(text, 0, static_cast<size_t>(length)));
    const int64_t count = nul != nullptr ? nul - text : length;
    auto* copy = static_cast<char*>(CheckedAllocate(count + 1, 1));
    if (copy == nullptr)
        return nullptr;
    std::memcpy(copy, text, static_cast<size_t>(count));
    copy[count] = '\0';
    return copy;
}

char* CopyOfText(const char* text) {
    return CopyOfBytes(reinterpret_cast<const uint8_t*>(text),
                       static_cast<int64_t>(std::strlen(text)));
}

// A copy of data laid out block by block, each block followed by a NUL, so that every text of a
// block table ends in one. The byte of file offset o lies at o + o / 4096.
uint8_t* BlockTerminatedCopy(const uint8_t* data, int64_t size) {
    // Rounds up, so a short last block gets its NUL as well. For size 5000 there are 2 blocks:
    // bytes 0 to 4095 stay in place with a NUL at 4096, the other 904 start at 4097 with a NUL at
    // 5001, and the final NUL lies at 5002, the last of the 5003 bytes allocated.
    const int64_t blocks = (size + kBlock - 1) / kBlock;
    auto* copy = static_cast<uint8_t*>(CheckedAllocate(size + blocks + 1, 1));
    if (copy == nullptr)
        return nullptr;
    for (int64_t block = 0; block < blocks; ++block) {
        const int64_t start = block * kBlock;
        const int64_t length = std::min(kBlock, size - start);
        std::memcpy(copy + start + block, data + start, static_cast<size_t>(length));
        copy[start + block + length] = '\0';
    }
    copy[size + blocks] = '\0';
    return copy;
}

// The entries own their three texts, so these are freed before the array that holds the pointers.
// A null list skips the loop.
void FreeContentsEntries(RecordArray* contents) {
    for (int32_t i = 0; contents != nullptr && i < contents->count; ++i) {
        auto* entry = static_cast<ChmTocEntry*>(RecordArrayAt(contents, i));
        std::free(entry->name);
        std::free(entry->local);
        std::free(entry->merge);
    }
    FreeArray(contents);
}

// The bytes of an internal file that builds a table, refused above the tables' limit.
[[nodiscard]] HRESULT ReadTableFile(CChmStorage* storage, const WCHAR* name, uint8_t** data,
                                    int64_t* size) {
    *data = nullptr;
    // The first call has no buffer and only asks for the size, so a file above the limit is
    // refused before anything is allocated or read for it.
    HRESULT result = ReadChmInternalFile(storage, name, nullptr, size);
    if (FAILED(result))
        return result;
    if (*size > CHM_MAX_TABLE_FILE)
        return STG_E_DOCFILECORRUPT;
    return ReadChmInternalFile(storage, name, data, size);
}

} // namespace

// Opens the named stream, takes its size from Stat and reads it into a new block that the caller
// frees with std::free. With a null buffer only the size is answered. An empty file is S_OK with a
// null block and size 0, so callers must accept null data after success.
HRESULT ReadChmInternalFile(CChmStorage* storage, const WCHAR* name, uint8_t** buffer,
                            int64_t* size) {
    if (buffer != nullptr)
        *buffer = nullptr;
    if (storage == nullptr || name == nullptr || size == nullptr)
        return STG_E_INVALIDPARAMETER;
    *size = 0;
    CChmStream* stream = nullptr;
    HRESULT result =
        storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, 0, &stream);
    if (FAILED(result))
        return result;
    // The stream is released on every return from here on, including the early ones for a size
    // query, an empty file and a failed read.
    ScopeGuard release([&] { stream->Release(); });
    ChmStat stat;
    result = stream->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(result))
        return result;
    if (buffer == nullptr) {
        *size = static_cast<int64_t>(std::min<uint64_t>(stat.size, INT64_MAX));
        return S_OK;
    }
    // The size comes from the file itself, so it is held against the limit before it is used for
    // an allocation.
    if (stat.size > static_cast<uint64_t>(CHM_MAX_INTERNAL_FILE))
        return STG_E_INSUFFICIENTMEMORY;
    if (stat.size == 0)
        return S_OK;
    auto* data = static_cast<uint8_t*>(CheckedAllocate(static_cast<int64_t>(stat.size), 1));
    if (data == nullptr)
        return STG_E_INSUFFICIENTMEMORY;
    ULONG read = 0;
    result = stream->Read(data, static_cast<ULONG>(stat.size), &read);
    if (FAILED(result)) {
        std::free(data);
        return result;
    }
    // What a table is built from is what was really read, whatever the entry said.
    *buffer = data;
    *size = read;
    return S_OK;
}

namespace {

inline bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Reads the attribute wanted at `at` within a tag that ends at end: white space, a name up to
// "=" or white space (any case), and the text between the next two double quotes. False when
// the name is another or the value is missing; `at` then stands after what was read.
bool ReadAttribute(const char*& at, const char* end, const char* wanted, std::string* value) {
    while (at < end && IsSpace(*at))
        ++at;
    const char* nameStart = at;
    while (at < end && *at != '=' && !IsSpace(*at))
        ++at;
    const size_t nameLength = static_cast<size_t>(at - nameStart);
    const size_t wantedLength = std::strlen(wanted);
    bool same = nameLength == wantedLength;
    // Only the file's letter is lowered, so the name wanted has to be given in lower case.
    for (size_t i = 0; same && i < nameLength; ++i)
        same = AnsiToLower(nameStart[i]) == wanted[i];
    if (!same)
        return false;
    // The search starts right after the name, so blanks around the "=" do no harm: name = "Intro"
    // gives Intro. The value is taken as it stands between the quotes, without decoding any
    // character entities.
    const char* open =
        static_cast<const char*>(std::memchr(at, '"', static_cast<size_t>(end - at)));
    // Moving to the end of the tag makes a further attempt on the same tag fail too, since no name
    // is left to read.
    if (open == nullptr) {
        at = end;
        return false;
    }
    const char* close =
        static_cast<const char*>(std::memchr(open + 1, '"', static_cast<size_t>(end - open - 1)));
    if (close == nullptr) {
        at = end;
        return false;
    }
    value->assign(open + 1, static_cast<size_t>(close - open - 1));
    at = close + 1;
    return true;
}

// Appends the tag name at `at` in lower case; only the first letters of a long one are kept,
// which are all that any name compared here has.
void ReadTagName(const char*& at, const char* end, std::string* name) {
    while (at < end && !IsSpace(*at) && *at != '>') {
        if (name->size() < 16)
            *name += AnsiToLower(*at);
        ++at;
    }
}

bool EqualNoCase(const std::string& text, const char* other) {
    return CompareAnsiNoCase(text.c_str(), other) == 0;
}

// Where a tag's attributes end: its first ">" outside double quotes, or the end of the text.
// The parse goes on from there, so every byte is looked at a bounded number of times.
const char* TagEnd(const char* at, const char* end) {
    // Each double quote flips the state, so the ">" in value="a > b" does not end the tag. A quote
    // that is never closed makes the rest of the text part of the tag, and the parse then ends
    // with it.
    bool quoted = false;
    for (; at < end; ++at) {
        if (*at == '"')
            quoted = !quoted;
        else if (*at == '>' && !quoted)
            return at;
    }
    return end;
}

} // namespace

// Scans for "<", reads the tag name and acts on a few names only; other tags and the text between
// tags are passed over. For <ul><li><object type="text/sitemap"><param name="Name" value="Intro">
// the callback gets an item at depth 0, then the parameter "name" with "Intro" at depth 0. The
// callback's first nonzero result ends the parse and is returned, success codes such as S_FALSE
// included.
HRESULT ParseSitemap(const char* text, int64_t size, ChmSitemapCallback callback, void* user) {
    if (text == nullptr || size <= 0 || callback == nullptr)
        return S_OK;
    // The strings below can throw when memory runs out; here that becomes STG_E_INSUFFICIENTMEMORY
    // instead of leaving the function as an exception.
    return static_cast<HRESULT>(
        CatchNoMemory(static_cast<uint32_t>(STG_E_INSUFFICIENTMEMORY), [&]() -> uint32_t {
            const char* at = text;
            const char* end = text + size;
            // Starts at -1 so that items of the outermost list have depth 0; an item outside any
            // list is reported with -1. The limits at both ends keep a long run of list tags from
            // overflowing the counter.
            int32_t depth = -1;
            int32_t inObject = 0;
            int32_t properties = 0;
            std::string name, first, second;
            while (at < end) {
                const char* open =
                    static_cast<const char*>(std::memchr(at, '<', static_cast<size_t>(end - at)));
                if (open == nullptr)
                    break;
                // Stepping past the "<" guarantees progress, even when no tag name follows it.
                at = open + 1;
                while (at < end && IsSpace(*at))
                    ++at;
                name.clear();
                ReadTagName(at, end, &name);
                // "</ ul>": the slash and the name after the blank are one name.
                if (name == "/" && at < end && IsSpace(*at)) {
                    while (at < end && IsSpace(*at))
                        ++at;
                    ReadTagName(at, end, &name);
                }
                if (name == "ul") {
                    if (depth < INT32_MAX)
                        ++depth;
                } else if (name == "/ul") {
                    if (depth > INT32_MIN)
                        --depth;
                } else if (name == "li") {
                    // An item is reported at its own tag, before its parameters are seen, so the
                    // receiver has to attach the parameters that follow to the item it got last.
                    if (HRESULT result =
                            callback(properties, SITEMAP_ITEM, depth, nullptr, nullptr, user))
                        return static_cast<uint32_t>(result);
                } else if (name == "object") {
                    const char* tagEnd = TagEnd(at, end);
                    // An object of another type leaves both flags as they are, so outside a
                    // sitemap object its parameters are not reported.
                    if (ReadAttribute(at, tagEnd, "type", &first)) {
                        if (EqualNoCase(first, "text/sitemap")) {
                            inObject = 1;
                        } else if (EqualNoCase(first, "text/site properties")) {
                            inObject = 1;
                            properties = 1;
                        }
                    }
                    // The parse goes on from the tag's end however far the attributes were read,
                    // so a "<" inside a quoted value is not mistaken for a new tag.
                    at = tagEnd;
                } else if (name == "/object") {
                    inObject = 0;
                    properties = 0;
                } else if (name == "param" && inObject) {
                    const char* tagEnd = TagEnd(at, end);
                    // The two attributes are read in this order, name before value, and both must
                    // be present; any other arrangement drops the parameter without an error.
                    if (ReadAttribute(at, tagEnd, "name", &first) &&
                        ReadAttribute(at, tagEnd, "value", &second)) {
                        // The names are lowered here so that the callback can compare them
                        // exactly; the values keep their case.
                        for (char& c : first)
                            c = AnsiToLower(c);
                        if (HRESULT result = callback(properties, SITEMAP_PARAMETER, depth,
                                                      first.c_str(), second.c_str(), user))
                            return static_cast<uint32_t>(result);
                    }
                    at = tagEnd;
                }
            }
            return 0;
        }));
}

// With the path "/docs/a.chm", the reference "x.htm" becomes "mk:@MSITStore:/docs/a.chm::/x.htm",
// and "ms-its:b.chm::/x.htm" becomes "mk:@MSITStore:/docs/b.chm::/x.htm". False, with an empty
// address, for a null reference, a null or empty path, or another file's name that is refused.
bool BuildChmTopicAddress(const char* path, const char* reference, std::string* address) {
    address->clear();
    if (reference == nullptr || path == nullptr || path[0] == '\0')
        return false;
    // At most one prefix is removed, in any case of its letters, because the address built below
    // gets its own.
    static const char* const kPrefixes[] = {"mk:@MSITStore:", "its:", "ms-its:"};
    for (const char* prefix : kPrefixes) {
        const size_t length = std::strlen(prefix);
        bool same = std::strlen(reference) >= length;
        for (size_t i = 0; same && i < length; ++i)
            same = AnsiToLower(reference[i]) == AnsiToLower(prefix[i]);
        if (same) {
            reference += length;
            break;
        }
    }
    const std::string topic = reference;
    const std::string file = path;
    const size_t separator = file.find_last_of('/');
    const size_t joint = topic.find("::");
    if (joint != std::string::npos && separator != std::string::npos) {
        // Another compiled-help file's topic: the file is looked for beside this one, by its bare
        // name only, so that a reference cannot lead out of the folder.
        const std::string other = topic.substr(0, joint);
        if (other.empty() || other == "." || other == ".." ||
            other.find_first_of("/\\") != std::string::npos)
            return false;
        *address = "mk:@MSITStore:" + file.substr(0, separator) + "/" + topic;
        return true;
    }
    *address = "mk:@MSITStore:" + file + "::" + (topic.rfind("/", 0) == 0 ? "" : "/") + topic;
    return true;
}

// Turns the flat list into parent links by comparing each entry's depth with the next one's.
// Depths 0, 1, 2, 1, 0 give the parents -1, 0, 1, 0, -1, where -1 is the top level. False means
// that memory ran out, and the links are then not to be used.
bool ComputeContentsTree(const RecordArray* contents, std::vector<ChmTreeLink>* links) {
    return CatchNoMemory(0, [&]() -> uint32_t {
               links->clear();
               const int32_t count = contents != nullptr ? contents->count : 0;
               links->reserve(static_cast<size_t>(count));
               std::vector<int32_t> stack;
               int32_t skipped =
                   0; // levels deeper than the limit, entered without a parent of their own
               int32_t parent = -1;
               for (int32_t i = 0; i < count; ++i) {
                   links->push_back(ChmTreeLink{parent, false});
                   if (i + 1 == count)
                       break;
                   // Depths can lie anywhere in the 32-bit range, so they are widened to keep the
                   // difference taken below from overflowing.
                   const int64_t depth =
                       static_cast<const ChmTocEntry*>(RecordArrayAt(contents, i))->depth;
                   const int64_t next =
                       static_cast<const ChmTocEntry*>(RecordArrayAt(contents, i + 1))->depth;
                   // However many levels the depth rises by, one parent is entered: the entry just
                   // handled, with the parent before it saved on the stack.
                   if (next > depth) {
                       if (static_cast<int32_t>(stack.size()) < CHM_MAX_TREE_DEPTH) {
                           stack.push_back(parent);
                           parent = i;
                       } else {
                           // Past the limit the parent stays the same, so deeper entries become
                           // its children. The count lets the way back use up these levels first,
                           // before real parents are taken from the stack.
                           ++skipped;
                       }
                   } else if (next < depth) {
                       for (int64_t level = depth - next; level > 0; --level) {
                           if (skipped > 0) {
                               --skipped;
                               continue;
                           }
                           // More levels may be left than were entered. Stopping at the empty
                           // stack puts the next entry at the top and bounds the loop, whatever
                           // the difference in depth.
                           if (stack.empty()) {
                               parent = -1;
                               break;
                           }
                           parent = stack.back();
                           stack.pop_back();
                       }
                   }
               }
               for (int32_t i = 0; i < count; ++i)
                   if ((*links)[i].parent >= 0)
                       (*links)[(*links)[i].parent].hasChildren = true;
               return 1;
           }) != 0;
}

CChmFile::CChmFile() = default;

CChmFile::~CChmFile() {
    std::free(m_path);
    std::free(m_defaultTopic);
    std::free(m_contentsFileName);
    std::free(m_title);
    std::free(m_compiledFileName);
    FreeStrings();
    FreeUrlStrings();
    FreeArray(m_urlTable);
    std::free(m_topicsData);
    std::free(m_windowsData);
    FreeContentsEntries(m_contents);
    // The root is released before the storage system that opened it is deleted.
    if (m_root != nullptr)
        m_root->Release();
    delete m_storageSystem;
}

// The entries' texts point into m_stringsData, so the two go together, and both are set to null
// because ReadStrings calls this before it fills them anew.
void CChmFile::FreeStrings() {
    FreeArray(m_strings);
    m_strings = nullptr;
    std::free(m_stringsData);
    m_stringsData = nullptr;
}

void CChmFile::FreeUrlStrings() {
    FreeArray(m_urlStrings);
    m_urlStrings = nullptr;
    std::free(m_urlStringsData);
    m_urlStringsData = nullptr;
}

// After a 4-byte version come records of a 16-bit code, a 16-bit length and that many bytes, all
// little-endian. A title of 5 bytes at offset 4 (code 3) has its text at 8 and the next record at
// 13. A record that claims more than is left ends the reading, and what was read before it stays.
HRESULT CChmFile::ReadSystem(const uint8_t* data, int64_t size) {
    if (data == nullptr || size < 4)
        return S_OK;
    m_systemVersion = LoadLe32(data);
    int64_t at = 4;
    while (size - at >= 4) {
        const uint16_t code = LoadLe16(data + at);
        const int64_t length = LoadLe16(data + at + 2);
        if (length > size - at - 4)
            break;
        const uint8_t* record = data + at + 4;
        // These three codes hold texts that are kept as UTF-16 and differ only in the member they
        // fill. If a code comes twice the later one wins, and the old text is freed only once the
        // new one exists.
        WCHAR** wide = code == 0   ? &m_contentsFileName
                       : code == 3 ? &m_title
                       : code == 6 ? &m_compiledFileName
                                   : nullptr;
        // An empty contents name is not stored, so that GetContentsFileName still looks for the
        // name in the other tables instead of returning an empty one.
        if (wide != nullptr && !(code == 0 && (length == 0 || record[0] == 0))) {
            WCHAR* text = WideOfBytes(record, length);
            if (text == nullptr)
                return STG_E_INSUFFICIENTMEMORY;
            std::free(*wide);
            *wide = text;
        } else if (code == 2 && wide == nullptr) {
            char* text = CopyOfBytes(record, length);
            if (text == nullptr)
                return STG_E_INSUFFICIENTMEMORY;
            std::free(m_defaultTopic);
            m_defaultTopic = text;
        } else if ((code == 7 || code == 11) && m_systemVersion > 2 && length >= 4) {
            (code == 7 ? m_record7 : m_record11) = LoadLe32(record);
        }
        at += 4 + length;
    }
    return S_OK;
}

// Makes one entry for each NUL-terminated text, empty ones included, in ascending order of file
// offset, which FindString's binary search needs. The texts point into the object's own copy, so
// the caller may free data afterwards.
HRESULT CChmFile::ReadStrings(const uint8_t* data, int64_t size) {
    FreeStrings();
    if (data == nullptr || size <= 0)
        return S_OK;
    m_strings = CreateRecordArray(sizeof(ChmStringEntry), 256);
    m_stringsData = BlockTerminatedCopy(data, size);
    if (m_strings == nullptr || m_stringsData == nullptr)
        return STG_E_INSUFFICIENTMEMORY;
    for (int64_t block = 0; block * kBlock < size; ++block) {
        const int64_t blockEnd = std::min(size, (block + 1) * kBlock);
        int64_t at = block * kBlock;
        while (at < blockEnd) {
            const auto* nul = static_cast<const uint8_t*>(
                std::memchr(data + at, 0, static_cast<size_t>(blockEnd - at)));
            const int64_t textEnd = nul != nullptr ? nul - data : blockEnd;
            // The offset is the one in the file, while the text pointer adds the block number for
            // the NULs inserted before it: offset 4100 lies in block 1, at 4101 of the copy. The
            // cut mark means that no NUL was found before the end of the block.
            const ChmStringEntry entry{static_cast<uint32_t>(at), nul == nullptr ? 1 : 0,
                                       reinterpret_cast<const char*>(m_stringsData + at + block)};
            if (RecordArrayInsert(m_strings, m_strings->count, &entry) < 0)
                return STG_E_INSUFFICIENTMEMORY;
            at = textEnd + 1;
        }
    }
    return S_OK;
}

// Reads records of two 32-bit values followed by a NUL-terminated name. The record at offset 1 has
// its values in bytes 1 to 8 and its name from 9; with the name "a.htm" the NUL is at 14 and the
// next record at 15. Offsets ascend, as the binary search in GetContentsFileName requires.
HRESULT CChmFile::ReadUrlStrings(const uint8_t* data, int64_t size) {
    FreeUrlStrings();
    if (data == nullptr || size <= 1)
        return S_OK;
    m_urlStrings = CreateRecordArray(sizeof(ChmUrlStrEntry), 256);
    m_urlStringsData = BlockTerminatedCopy(data, size);
    if (m_urlStrings == nullptr || m_urlStringsData == nullptr)
        return STG_E_INSUFFICIENTMEMORY;
    // The file's first byte is no record; offsets count it.
    for (int64_t block = 0; block * kBlock < size; ++block) {
        const int64_t blockEnd = std::min(size, (block + 1) * kBlock);
        int64_t at = block == 0 ? 1 : block * kBlock;
        // More than 8 bytes must be left, so that both values and at least one byte of the name
        // lie within the block.
        while (blockEnd - at > 8) {
            const int64_t nameStart = at + 8;
            const auto* nul = static_cast<const uint8_t*>(
                std::memchr(data + nameStart, 0, static_cast<size_t>(blockEnd - nameStart)));
            const int64_t nameEnd = nul != nullptr ? nul - data : blockEnd;
            if (nameEnd == nameStart)
                break; // an empty name ends the block
            const ChmUrlStrEntry entry{
                reinterpret_cast<const char*>(m_urlStringsData + nameStart + block),
                static_cast<uint32_t>(at), LoadLe32(data + at), LoadLe32(data + at + 4)};
            if (RecordArrayInsert(m_urlStrings, m_urlStrings->count, &entry) < 0)
                return STG_E_INSUFFICIENTMEMORY;
            at = nameEnd + 1;
        }
    }
    return S_OK;
}

HRESULT CChmFile::ReadUrlTable(const uint8_t* data, int64_t size) {
    FreeArray(m_urlTable);
    m_urlTable = nullptr;
    if (data == nullptr || size <= 0)
        return S_OK;
    m_urlTable = CreateRecordArray(sizeof(ChmUrlTblEntry), 256);
    if (m_urlTable == nullptr)
        return STG_E_INSUFFICIENTMEMORY;
    for (int64_t block = 0; block * kBlock < size; ++block) {
        const int64_t blockEnd = std::min(size, (block + 1) * kBlock);
        // Records of 12 bytes do not fill a block evenly: 341 of them take 4092 bytes, and the
        // last 4 are passed over before the next block starts.
        for (int64_t at = block * kBlock; blockEnd - at >= 12; at += 12) {
            const ChmUrlTblEntry entry{
                static_cast<uint32_t>(at),
                {LoadLe32(data + at), LoadLe32(data + at + 4), LoadLe32(data + at + 8)}};
            if (RecordArrayInsert(m_urlTable, m_urlTable->count, &entry) < 0)
                return STG_E_INSUFFICIENTMEMORY;
        }
    }
    return S_OK;
}

// Takes over the block, which the destructor frees, and counts only whole records of 16 bytes: 100
// bytes give 6. Null data drops the old table and sets the count to 0.
HRESULT CChmFile::KeepTopics(uint8_t* data, int64_t size) {
    std::free(m_topicsData);
    m_topicsData = data;
    m_topicsCount = data != nullptr && size > 0 ? size / 16 : 0;
    return S_OK;
}

// Takes over the block as KeepTopics does. The size is kept in bytes, because GetContentsFileName
// checks the definitions against it.
HRESULT CChmFile::KeepWindows(uint8_t* data, int64_t size) {
    std::free(m_windowsData);
    m_windowsData = data;
    m_windowsSize = data != nullptr && size > 0 ? size : 0;
    return S_OK;
}

// A binary search over the ascending offsets that ReadStrings stored. Only the exact start of a
// text matches, not an offset inside one, and the index is set only on a hit.
const ChmStringEntry* CChmFile::FindString(uint32_t offset, int32_t* index) const {
    if (m_strings == nullptr)
        return nullptr;
    int32_t low = 0, high = m_strings->count - 1;
    while (low <= high) {
        const int32_t middle = low + (high - low) / 2;
        const auto* entry = static_cast<const ChmStringEntry*>(RecordArrayAt(m_strings, middle));
        if (entry->offset == offset) {
            *index = middle;
            return entry;
        }
        if (entry->offset < offset)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return nullptr;
}

// Tries three sources in turn: the name from #SYSTEM, the #URLTBL record whose first value is
// m_record11, and the first window definition. The result is kept in m_contentsFileName, so the
// search is not repeated once it succeeds; the object owns it. Null when no source has a name or
// memory runs out.
const WCHAR* CChmFile::GetContentsFileName() {
    if (m_contentsFileName != nullptr)
        return m_contentsFileName;
    std::string name;
    const bool found =
        CatchNoMemory(0, [&]() -> uint32_t {
            if (m_record11 != 0 && m_urlTable != nullptr && m_urlStrings != nullptr) {
                for (int32_t i = 0; i < m_urlTable->count; ++i) {
                    const auto* url =
                        static_cast<const ChmUrlTblEntry*>(RecordArrayAt(m_urlTable, i));
                    // The matching record's third value is the offset of its #URLSTR record. Only
                    // the first match is followed; if its offset is not found there, the window
                    // definitions are tried next.
                    if (url->values[0] != m_record11)
                        continue;
                    int32_t low = 0, high = m_urlStrings->count - 1;
                    while (low <= high) {
                        const int32_t middle = low + (high - low) / 2;
                        const auto* entry =
                            static_cast<const ChmUrlStrEntry*>(RecordArrayAt(m_urlStrings, middle));
                        if (entry->offset == url->values[2]) {
                            name = entry->localName;
                            return 1;
                        }
                        if (entry->offset < url->values[2])
                            low = middle + 1;
                        else
                            high = middle - 1;
                    }
                    break;
                }
            }
            // The window definitions: a count and a size, then the definitions, all of which must
            // lie in the data; the first one's byte 96 holds the #STRINGS offset of the name.
            if (m_windowsSize > 8) {
                const int64_t count = LoadLe32(m_windowsData);
                const int64_t definition = LoadLe32(m_windowsData + 4);
                int64_t needed;
                // Both factors are 32-bit values from the file, and their product can exceed 63
                // bits, hence the checked multiplication. A definition of at least 128 bytes
                // ensures that the 4 bytes read at 96 lie within the data.
                if (count != 0 && definition >= 128 && CheckedMul(count, definition, needed) &&
                    needed <= m_windowsSize - 8) {
                    int32_t index;
                    const ChmStringEntry* entry =
                        FindString(LoadLe32(m_windowsData + 8 + 96), &index);
                    if (entry != nullptr) {
                        name = entry->text;
                        // A name that runs over the end of its block goes on in the next entry.
                        while (entry->cut && index + 1 < m_strings->count) {
                            entry = static_cast<const ChmStringEntry*>(
                                RecordArrayAt(m_strings, ++index));
                            name += entry->text;
                        }
                        return 1;
                    }
                }
            }
            return 0;
        }) != 0;
    if (!found || name.empty())
        return nullptr;
    m_contentsFileName = WideOfBytes(reinterpret_cast<const uint8_t*>(name.data()),
                                     static_cast<int64_t>(name.size()));
    return m_contentsFileName;
}

// The sitemap callback behind ReadContents: an item appends an entry, and a parameter fills the
// entry appended last. Parameters before the first item, those of a site properties object and
// those with other names are ignored.
HRESULT CChmFile::OnSitemap(int32_t properties, int32_t kind, int32_t depth, const char* name,
                            const char* value, void* user) {
    auto* file = static_cast<CChmFile*>(user);
    RecordArray* contents = file->m_contents;
    if (properties)
        return S_OK;
    if (kind == SITEMAP_ITEM) {
        if (contents->count >= CHM_MAX_CONTENTS_ENTRIES)
            return S_FALSE; // a bounded list: the sitemap is read this far
        const ChmTocEntry entry{file, depth, 0, nullptr, nullptr, nullptr};
        return RecordArrayInsert(contents, contents->count, &entry) < 0 ? STG_E_INSUFFICIENTMEMORY
                                                                        : S_OK;
    }
    if (name == nullptr || value == nullptr || contents->count == 0)
        return S_OK;
    auto* entry = static_cast<ChmTocEntry*>(RecordArrayAt(contents, contents->count - 1));
    if (std::strcmp(name, "imagenumber") == 0) {
        // The file counts images from 1 and the entry from 0, so "5" is stored as 4. A value that
        // is no number reads as 0 and gives -1.
        entry->imageIndex = std::atoi(value) - 1;
        return S_OK;
    }
    char** text = std::strcmp(name, "name") == 0    ? &entry->name
                  : std::strcmp(name, "local") == 0 ? &entry->local
                  : std::strcmp(name, "merge") == 0 ? &entry->merge
                                                    : nullptr;
    if (text == nullptr)
        return S_OK;
    char* copy = CopyOfText(value);
    if (copy == nullptr)
        return STG_E_INSUFFICIENTMEMORY;
    // When a parameter is repeated within an item the last value stays; the copy is made first, so
    // a failure leaves the earlier one in place.
    std::free(*text);
    *text = copy;
    return S_OK;
}

// S_FALSE from OnSitemap, for a full list, comes back from here and from OpenStorage too. It
// passes SUCCEEDED but is not S_OK, so callers should not compare with S_OK.
HRESULT CChmFile::ReadContents(const char* text, int64_t size) {
    if (m_contents == nullptr) {
        m_contents = CreateRecordArray(sizeof(ChmTocEntry), 256);
        if (m_contents == nullptr)
            return STG_E_INSUFFICIENTMEMORY;
    }
    return ParseSitemap(text, size, OnSitemap, this);
}

// Loads the six tables from m_root, which must be open. A file that cannot be read is skipped,
// while running out of memory ends the whole load.
HRESULT CChmFile::ReadTables() {
    struct Table {
        const WCHAR* name;
        int kind;
    };
    const Table tables[] = {{kSystemName, 0},  {kStringsName, 1}, {kTopicsName, 2},
                            {kWindowsName, 3}, {kUrlStrName, 4},  {kUrlTblName, 5}};
    for (const Table& table : tables) {
        uint8_t* data;
        int64_t size;
        const HRESULT read = ReadTableFile(m_root, table.name, &data, &size);
        if (read == STG_E_INSUFFICIENTMEMORY)
            return read;
        if (FAILED(read))
            continue; // a missing or unreadable file leaves its fields as they are
        HRESULT result = S_OK;
        switch (table.kind) {
        case 0:
            result = ReadSystem(data, size);
            break;
        case 1:
            result = ReadStrings(data, size);
            break;
        case 2:
            result = KeepTopics(data, size);
            // The object owns the block now; clearing the pointer keeps the common free below from
            // releasing it. The windows case does the same, and the other readers keep no pointer
            // into data.
            data = nullptr;
            break;
        case 3:
            result = KeepWindows(data, size);
            data = nullptr;
            break;
        case 4:
            result = ReadUrlStrings(data, size);
            break;
        default:
            result = ReadUrlTable(data, size);
            break;
        }
        std::free(data);
        if (FAILED(result))
            return result;
    }
    return S_OK;
}

HRESULT CChmFile::OpenStorage(const char* path, CByteStream* stream) {
    if (path == nullptr)
        return STG_E_INVALIDPARAMETER;
    // The new path is copied before the old one is freed, so running out of memory here leaves the
    // object as it was.
    char* copy = CopyOfText(path);
    if (copy == nullptr)
        return STG_E_INSUFFICIENTMEMORY;
    std::free(m_path);
    m_path = copy;
    if (m_storageSystem == nullptr) {
        m_storageSystem = new (std::nothrow) CChmStorageSystem;
        if (m_storageSystem == nullptr)
            return REGDB_E_CLASSNOTREG;
    }
    if (m_root != nullptr) {
        m_root->Release();
        m_root = nullptr;
    }
    // With a stream the path is not opened; it is only kept, as the base for the addresses that
    // ShowTopic builds.
    if (stream != nullptr) {
        const HRESULT result = m_storageSystem->StgOpenStorageOnStream(stream, &m_root);
        if (FAILED(result))
            return result;
    } else {
        WCHAR* wide = AnsiToWide(path);
        if (wide == nullptr)
            return S_OK; // a path without a UTF-16 form: nothing is opened
        const HRESULT result = m_storageSystem->StgOpenStorage(
            wide, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &m_root);
        std::free(wide);
        if (FAILED(result))
            return result;
    }
    if (HRESULT result = ReadTables())
        return result;
    if (m_contents != nullptr && m_contents->count > 0)
        return S_OK;
    const WCHAR* name = GetContentsFileName();
    if (name == nullptr)
        return S_OK;
    uint8_t* text;
    int64_t size;
    // An empty contents file succeeds with null text, which ParseSitemap accepts as nothing to
    // parse.
    if (FAILED(ReadChmInternalFile(m_root, name, &text, &size)))
        return S_OK; // no contents file: an empty list
    const HRESULT result = ReadContents(reinterpret_cast<const char*>(text), size);
    std::free(text);
    return result;
}

HRESULT CChmFile::Open(const char* path) {
    return OpenStorage(path, nullptr);
}

HRESULT CChmFile::OpenOnStream(CByteStream* stream, const char* path) {
    if (stream == nullptr)
        return STG_E_INVALIDPARAMETER;
    return OpenStorage(path, stream);
}

// Nothing is shown, and nothing reported, when no address can be built: for a null reference,
// before a path has been set, for a refused name, or without memory.
void CChmFile::ShowTopic(const char* reference, CChmTopicView* view) const {
    if (view == nullptr)
        return;
    std::string address;
    const bool built = CatchNoMemory(0, [&]() -> uint32_t {
                           return BuildChmTopicAddress(m_path, reference, &address) ? 1 : 0;
                       }) != 0;
    if (built)
        view->Navigate(address.c_str(), 0, nullptr, nullptr, nullptr, 0);
}
