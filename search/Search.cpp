/*
 * Finds files that meet a set of criteria, either by walking folder trees on disk or by paging
 * through the rows of the catalogue. Both walks describe a candidate as a SearchEntry and hand it
 * to TestAndAddSearchHit, which runs the tests from cheap to dear and adds what passes to the
 * run's items. Text tests, on catalogue fields and on file contents, end in one streaming matcher
 * that pulls its data through a reader callback. The matcher's buffer and the converted needles
 * live in the criteria, so one criteria object serves one search at a time. SearchMatcher::Prepare
 * has to run first, because it cuts the keyword and pattern texts the tests work with.
 */
#include "search/Search.h"

#include "browser/CatalogLockWait.h"
#include "browser/CatalogRecords.h"
#include "browser/CatalogStatement.h"
#include "browser/FileItems.h"
#include "core/Algorithms.h"
#include "core/AnsiText.h"
#include "core/ByteOrder.h"
#include "core/ErrorCodes.h"
#include "core/FileByteStream.h"
#include "core/FileType.h"
#include "core/StringList.h"
#include "formats/FileTypeDetection.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinSync.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <emmintrin.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <new>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace {

// Which bytes count as letters or digits for whole-word matches: the C library's isalnum in the
// C locale, so a byte above 127 is never a word character.
struct AlnumTable {
    bool value[256];
    AlnumTable() {
        for (int i = 0; i < 256; ++i)
            value[i] = std::isalnum(i) != 0;
    }
};

// Filled on the first call, so the matching loops index an array instead of calling isalnum for
// each unit.
const AlnumTable& Alnum() {
    static const AlnumTable table;
    return table;
}

// A 16-bit unit of 256 or more is turned away before the index is used, which keeps it inside the
// table and makes such a unit a word boundary.
template <typename Unit> bool IsWordUnit(Unit unit) {
    return unit < 256 && Alnum().value[unit];
}

// Adds 32 to ASCII capitals alone: 'A' (65) becomes 'a' (97), while an accented letter stays as it
// is. SearchUnits folds the data and not the needle, so a search that ignores case needs a needle
// already in lower case.
template <typename Unit> Unit FoldUnit(Unit unit) {
    return unit >= 'A' && unit <= 'Z' ? static_cast<Unit>(unit + 32) : unit;
}

// The next position from data on whose unit, folded when fold is set, equals first; end when
// none. Only ASCII capitals fold, so a lower-case letter has one other spelling to look for.
const uint8_t* FindFirstUnit(const uint8_t* data, const uint8_t* end, uint8_t first, bool fold) {
    // The bit trick is limited to letters because it would give false hits elsewhere: 0x10 with
    // bit 5 set is 0x30, the digit '0'. Any other first byte goes to memchr.
    if (fold && first >= 'a' && first <= 'z') {
        // Setting bit 5 maps exactly the two spellings of a letter onto the lower-case one.
        const __m128i caseBit = _mm_set1_epi8(0x20);
        const __m128i wanted = _mm_set1_epi8(static_cast<char>(first));
        // Runs only while a whole block of 16 remains, so the load stays inside the data. The mask
        // has one bit per byte, lowest address first: a mask of 0x48 has three trailing zeros, and
        // the hit is at data + 3.
        for (; end - data >= 16; data += 16) {
            __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
            int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(block, caseBit), wanted));
            if (mask != 0)
                return data + __builtin_ctz(static_cast<unsigned>(mask));
        }
        // At most 15 bytes are left for this loop.
        for (; data < end; ++data) {
            if ((*data | 0x20) == first)
                return data;
        }
        return end;
    }
    // A null from memchr is turned into end, so a miss looks the same from both branches and the
    // caller needs one test.
    const void* found = std::memchr(data, first, static_cast<size_t>(end - data));
    return found != nullptr ? static_cast<const uint8_t*>(found) : end;
}

const uint16_t* FindFirstUnit(const uint16_t* data, const uint16_t* end, uint16_t first,
                              bool fold) {
    for (; data < end; ++data) {
        if ((fold ? FoldUnit(*data) : *data) == first)
            return data;
    }
    return end;
}

// The search buffer of the criteria holds, in this order: the failure table of the needle
// (one entry per needle unit), then the unit before the carried tail, the tail (needle length
// less one units) and one read.
template <typename Unit>
uint32_t SearchUnits(const Unit* needle, size_t length, bool matchCase, bool wholeWords,
                     SearchCriteria* criteria, SearchTextReader reader, void* context,
                     bool* found) {
    *found = false;
    // An empty needle is found in any text, before a single read and whatever the whole-word
    // setting.
    if (length == 0) {
        *found = true;
        return 0;
    }
    // A full read must be at least as long as the needle: the step that keeps the tail goes back
    // length units from the end of the data, and after a shorter first read that would lie before
    // the buffer.
    const size_t readUnits = std::max<size_t>(SEARCH_READ_UNITS, length);
    // Sized in 64 bits from a needle below 2^31 units: no product here can overflow.
    const size_t tableBytes = length * sizeof(uint32_t);
    const size_t needed = tableBytes + (1 + length + readUnits) * sizeof(Unit);
    // The buffer only grows and stays with the criteria, so a search over many files seldom
    // allocates. The old one goes before the new one is asked for, and the capacity is zeroed in
    // between so that a failed malloc leaves a state the next call can start from.
    if (criteria->searchCapacity < needed) {
        criteria->searchBuffer.reset();
        criteria->searchCapacity = 0;
        criteria->searchBuffer.reset(static_cast<BYTE*>(std::malloc(needed)));
        if (criteria->searchBuffer == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
        criteria->searchCapacity = needed;
    }
    // The table of four-byte entries comes first, so the units behind it start at a multiple of
    // four, which suits both unit sizes.
    auto* failure = reinterpret_cast<uint32_t*>(criteria->searchBuffer.get());
    auto* buffer = reinterpret_cast<Unit*>(criteria->searchBuffer.get() + tableBytes);
    // The failure function of the needle (Knuth-Morris-Pratt), so that each unit of the data is
    // looked at a bounded number of times whatever the needle holds.
    failure[0] = 0;
    // Entry i is the length of the longest proper prefix of the needle that also ends at i. For
    // "ababc" the entries are 0, 0, 1, 2, 0.
    for (size_t i = 1, k = 0; i < length; ++i) {
        while (k > 0 && needle[i] != needle[k])
            k = failure[k - 1];
        if (needle[i] == needle[k])
            ++k;
        failure[i] = static_cast<uint32_t>(k);
    }
    const bool fold = !matchCase;
    // A blank before the data makes the start of the data a word boundary.
    buffer[0] = ' ';
    size_t carried = 0;
    // The number of needle units matched so far. It outlives a read, so a hit may begin in one
    // block and end in the next.
    size_t state = 0;
    // A whole-word hit that ended on the last unit of a full read: its next unit decides.
    bool pending = false;
    for (;;) {
        // The first read lands at buffer[1], the later ones at buffer[length], right behind the
        // carried tail.
        Unit* data = buffer + 1 + carried;
        uint32_t got = 0;
        if (uint32_t result = reader(context, data, static_cast<uint32_t>(readUnits), &got);
            result != 0)
            return result;
        // A reader that claims more than it was asked for is taken to be at the end of its text,
        // so nothing beyond the buffer is looked at.
        if (got > readUnits)
            got = 0;
        // After the move at the end of the loop, buffer[carried] is the unit the waiting hit ended
        // on and data[0] is the one that follows it. The hit stands when no unit follows or when a
        // word boundary lies between the two.
        if (pending) {
            if (got == 0 || !IsWordUnit(data[0]) || !IsWordUnit(buffer[carried])) {
                *found = true;
                return 0;
            }
            pending = false;
        }
        // A short read marks the end of the text, so a reader has to fill the whole request while
        // data remains. ReadFileTextProc loops over pread for this reason.
        const bool last = got < readUnits;
        const Unit* end = data + got;
        for (const Unit* at = data; at < end; ++at) {
            // With nothing matched yet, no unit before the next needle[0] can matter, so the fast
            // scan jumps straight to it.
            if (state == 0) {
                at = FindFirstUnit(at, end, needle[0], fold);
                if (at == end)
                    break;
            }
            const Unit unit = fold ? FoldUnit(*at) : *at;
            // On a mismatch the longest prefix that still fits is kept and the data is not read
            // again. With "ababc" and the data "ababa", four units match, the fifth is not 'c',
            // the state falls from 4 to 2, and needle[2] takes the 'a'.
            while (state > 0 && needle[state] != unit)
                state = failure[state - 1];
            if (needle[state] == unit)
                ++state;
            if (state < length)
                continue;
            // Falls back as after a mismatch before the hit is judged; left at length, the state
            // would index past the needle in the next round. It also keeps overlapping hits: for
            // the whole word "a a" in "ba a a" the first hit is turned down because of the 'b',
            // and the second is still found.
            state = failure[length - 1];
            if (!wholeWords) {
                *found = true;
                return 0;
            }
            // The hit may have begun in the carried tail, but start[-1] is then no lower than
            // buffer[0]. A side fails only when the units on both sides of the edge are word
            // units, so a needle that begins with punctuation has its boundary there anyway.
            const Unit* start = at - (length - 1);
            if (IsWordUnit(start[-1]) && IsWordUnit(start[0]))
                continue;
            if (at + 1 < end) {
                if (IsWordUnit(at[0]) && IsWordUnit(at[1]))
                    continue;
                *found = true;
                return 0;
            }
            // The hit ends on the last unit held. At the end of the text, or when that unit is no
            // word unit itself, nothing that follows could undo it.
            if (last || !IsWordUnit(at[0])) {
                *found = true;
                return 0;
            }
            pending = true;
        }
        if (last)
            return 0;
        // Keep the needle length's last units: the tail a hit across the two reads starts in,
        // and the real unit before it, which judges a whole word there.
        const size_t total = 1 + carried + got;
        // For a needle of 4 units the last 4 go to buffer[0] to buffer[3], carried becomes 3 and
        // the next read lands at buffer[4]. The two ranges can overlap when the needle is as long
        // as a read, hence memmove.
        std::memmove(buffer, buffer + total - length, length * sizeof(Unit));
        carried = length - 1;
    }
}

// Reads a text in memory.
struct MemoryText {
    const char* text;
    size_t remaining;
    const CancelToken* cancel;
};

// Moves the source on by what it copied, so the call after the last byte gives 0 and ends the
// search. It copies as many bytes as units were wanted, which agrees only with the 8-bit search
// that CatalogTextHolds runs.
uint32_t ReadCatalogTextProc(void* context, void* buffer, uint32_t wanted, uint32_t* got) {
    auto* source = static_cast<MemoryText*>(context);
    if (source->cancel != nullptr && source->cancel->IsCancelled())
        return ERR_CANCELLED;
    size_t count = std::min<size_t>(wanted, source->remaining);
    std::memcpy(buffer, source->text, count);
    source->text += count;
    source->remaining -= count;
    *got = static_cast<uint32_t>(count);
    return 0;
}

// Reads a file from an offset by units; big-endian UTF-16 units are swapped into host order.
struct FileText {
    int file;
    // Starts behind a byte order mark, if there is one, and moves with each pread, so the
    // descriptor's own file position plays no part.
    int64_t offset;
    uint32_t unitBytes;
    bool swap;
    const CancelToken* cancel;
};

uint32_t ReadFileTextProc(void* context, void* buffer, uint32_t wanted, uint32_t* got) {
    auto* source = static_cast<FileText*>(context);
    *got = 0;
    size_t want = static_cast<size_t>(wanted) * source->unitBytes;
    size_t have = 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (have < want) {
        if (source->cancel != nullptr && source->cancel->IsCancelled())
            return ERR_CANCELLED;
        ssize_t count = ::pread(source->file, bytes + have, want - have, source->offset);
        // A call interrupted by a signal is repeated for the same range; other errors go back as
        // Win32 codes and end this file's search.
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return Win32ErrorFromErrno(errno);
        }
        if (count == 0)
            break; // the end, or a file that shrank meanwhile
        have += static_cast<size_t>(count);
        source->offset += count;
    }
    *got = static_cast<uint32_t>(have / source->unitBytes);
    // The division has dropped an odd byte at the end of a 16-bit text: 7 bytes give 3 units, and
    // only those are swapped.
    if (source->swap)
        SwapBytes16(buffer, buffer, *got);
    return 0;
}

// The entry's name split at its last "." when a character follows it; the base part is copied
// out only when a pattern asks for it, since most names of a walk fail on their extension.
struct SplitName {
    const char* name;
    size_t baseLength;
    const char* extension; // null without one
    bool copied = false;
    char base[MAX_PATH * 4];

    explicit SplitName(const char* entryName) : name(entryName) {
        // The last dot counts: "a.tar.gz" gives "a.tar" and "gz". A dot at the very end is no
        // split, so "name." keeps it in the base, and ".profile" has an empty base with the
        // extension "profile".
        const char* dot = std::strrchr(name, '.');
        extension = nullptr;
        baseLength = std::strlen(name);
        if (dot != nullptr && dot[1] != '\0') {
            extension = dot + 1;
            baseLength = static_cast<size_t>(dot - name);
        }
    }
    // The base as a string of its own; null when it is too long to test.
    const char* Base() {
        // The copy needs a byte for its terminator, so a base of exactly the buffer's size is
        // refused too.
        if (baseLength >= sizeof base)
            return nullptr;
        if (!copied) {
            std::memcpy(base, name, baseLength);
            base[baseLength] = '\0';
            copied = true;
        }
        return base;
    }
};

// An empty pattern vector means no name criterion. Otherwise one pair must fit in both halves, and
// a pattern without an extension fits only names without one: "*" takes "README" but not "a.txt",
// and "*.txt" takes "a.txt" but not "README".
bool NamePasses(const SearchMatcher& matcher, const char* name) {
    if (matcher.patterns.empty())
        return true;
    SplitName split(name);
    for (const SearchMatcher::PatternPair& pair : matcher.patterns) {
        if ((pair.extension == nullptr) != (split.extension == nullptr))
            continue;
        if (pair.extension != nullptr && !MatchWildcard(pair.extension, split.extension))
            continue;
        const char* base = split.Base();
        // The base is the same for each pair, so one too long to test fails the name as a whole.
        if (base == nullptr)
            return false;
        if ((pair.name[0] == '*' && pair.name[1] == '\0') || MatchWildcard(pair.name, base))
            return true;
    }
    return false;
}

// The first operator decides alone: with CRITERION_NONE there, the criterion counts as absent
// whatever its other fields hold.
bool SizeSet(const SizeCriterion& size) {
    return size.firstOperator != CRITERION_NONE;
}

bool DateSet(const DateCriterion& date) {
    return date.firstOperator != CRITERION_NONE;
}

// Whether a test before the catalogue needs more than a folder listing tells (the name, and
// whether an entry is a folder).
bool NeedsStatus(const SearchCriteria& criteria) {
    // Read-only is the one attribute looked for here, because QuickAttributes can tell folders and
    // hidden entries from the listing alone.
    return SizeSet(criteria.size) || DateSet(criteria.created) || DateSet(criteria.accessed) ||
           DateSet(criteria.modified) ||
           ((criteria.attributesRequired | criteria.attributesExcluded) &
            FILE_ATTRIBUTE_READONLY) != 0;
}

// Fills entry->data by a status call and, once that has worked, returns at once for the same
// entry. False means that there is no open folder to ask or that the call failed. Catalogue rows
// come with described already set and so keep the values of their row.
bool Describe(SearchEntry* entry) {
    if (entry->described)
        return true;
    if (entry->dirFd < 0)
        return false;
    if (!DescribeFolderEntry(entry->dirFd, entry->path + entry->nameOffset, &entry->data))
        return false;
    entry->described = true;
    // An entry with the reparse-point attribute does not count as a folder even if it has the
    // folder attribute too, so the walk does not queue it.
    entry->directory = (entry->data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                       (entry->data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    return true;
}

// The attributes the entry's name and kind give without a status call.
DWORD QuickAttributes(const SearchEntry& entry) {
    if (entry.described)
        return entry.data.dwFileAttributes;
    // Only two bits can be known at this point: the folder bit from the listing's type and the
    // hidden bit from a leading dot.
    DWORD attributes = entry.directory ? FILE_ATTRIBUTE_DIRECTORY : 0;
    if (entry.path[entry.nameOffset] == '.')
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes;
}

// Opens a regular file for reading: never through a link, never waiting on a FIFO, and without
// changing its access time where the owner allows that. -1 when it cannot be opened or is not
// a regular file.
int OpenSearchFile(const SearchEntry& entry) {
    const int base = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const bool atDir = entry.dirFd >= 0;
    // FIFOs, sockets and devices are never opened: the walk knows what its entries are, and a
    // catalogue row's file is looked at first (the flags above still hold should it change).
    if (atDir && !entry.regular)
        return -1;
    struct stat status;
    if (!atDir && (::lstat(entry.path, &status) != 0 || !S_ISREG(status.st_mode)))
        return -1;
    const char* name = atDir ? entry.path + entry.nameOffset : entry.path;
    const int dir = atDir ? entry.dirFd : AT_FDCWD;
    // Linux refuses O_NOATIME with EPERM to a caller that neither owns the file nor has the
    // privilege, so that one error leads to a second try without the flag.
    int file = ::openat(dir, name, base | O_NOATIME);
    if (file < 0 && errno == EPERM)
        file = ::openat(dir, name, base);
    if (file < 0)
        return -1;
    // The path may have come to name something else between lstat and openat, so the opened file
    // itself is checked again.
    if (!atDir) {
        if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(file);
            return -1;
        }
    }
    return file;
}

// Closes the file of one entry's tests.
struct FileCloser {
    int file = -1;
    ~FileCloser() {
        if (file >= 0)
            ::close(file);
    }
};

// Whether a catalogue text holds the criterion text.
bool CatalogTextHolds(SearchRun* run, const char* rowText, const char* criterion, int32_t length,
                      bool matchCase) {
    // The row's UTF-8 is converted so that it can be compared byte by byte with the criterion. A
    // failed conversion, a failed search and a cancel all come out as no match; the walks ask
    // about a cancel themselves before their next entry.
    const char* ansi = Utf8ToAnsi(&run->convert, rowText);
    if (ansi == nullptr)
        return false;
    MemoryText source = {ansi, std::strlen(ansi), run->cancel};
    bool found = false;
    uint32_t result = SearchUnits(
        reinterpret_cast<const uint8_t*>(criterion), static_cast<size_t>(length), matchCase,
        run->criteria->wholeWords != FALSE, run->criteria, ReadCatalogTextProc, &source, &found);
    return result == 0 && found;
}

bool KeywordsMatch(SearchRun* run, const char* rowKeywords) {
    int32_t count = 0;
    // One match between any wanted pattern and any piece of the row's list is enough. The list is
    // copied first because strtok_r cuts the string it works on. It skips empty pieces but does
    // not trim, so "sun, sea" gives "sun" and " sea".
    uintptr_t* patterns = run->matcher->keywords.GetItems(&count);
    if (patterns == nullptr || count == 0 || rowKeywords == nullptr)
        return false;
    std::string keywords(rowKeywords);
    char* save = nullptr;
    for (char* piece = strtok_r(keywords.data(), ",;", &save); piece != nullptr;
         piece = strtok_r(nullptr, ",;", &save)) {
        if (run->Cancelled())
            return false;
        for (int32_t i = 0; i < count; ++i) {
            if (MatchWildcard(reinterpret_cast<const char*>(patterns[i]), piece))
                return true;
        }
    }
    return false;
}

// The catalogue fields of the entry against the criteria: 0 with *matches set, or the code of
// ReadFileRecord that ends the search. *fileType receives the row's type.
uint32_t TestCatalogFields(SearchRun* run, const SearchEntry& entry, sqlite3* connection,
                           int64_t folderId, bool* matches, int32_t* fileType) {
    SearchCriteria& criteria = *run->criteria;
    *matches = false;
    CatalogFileRecord record = {};
    // Besides the type, which can spare TestFileKind from opening the file, only fields with a
    // criterion are asked for.
    uint32_t asked = FILE_FIELD_TYPE;
    if (criteria.caption)
        asked |= FILE_FIELD_CAPTION;
    if (criteria.author)
        asked |= FILE_FIELD_AUTHOR;
    if (criteria.subject)
        asked |= FILE_FIELD_SUBJECT;
    if (criteria.notes)
        asked |= FILE_FIELD_NOTES;
    if (criteria.keywords)
        asked |= FILE_FIELD_KEYWORDS;
    if (criteria.rating != -1)
        asked |= FILE_FIELD_RATING;
    record.fields = asked;
    const char* name = AnsiToUtf8(&run->convert, entry.path + entry.nameOffset);
    if (name == nullptr)
        return 0;
    std::string utf8Name(name);
    // The lock covers the read alone, so the text tests below do not hold up other users of the
    // catalogue.
    if (!EnterCatalogLock(*run->cancel))
        return ERR_CANCELLED;
    uint32_t result = ReadFileRecord(&record, connection, folderId, utf8Name.c_str());
    LeaveCriticalSection(&CATALOG_LOCK);
    // Set up before the result is looked at, so fields filled by a read that then failed are freed
    // as well.
    std::unique_ptr<CatalogFileRecord, void (*)(CatalogFileRecord*)> owned(&record,
                                                                           FreeFileRecordFields);
    // Code 2 is Win32's file not found: the entry just does not match, whereas other codes end the
    // search.
    if (result == 2)
        return 0;
    if (result != 0)
        return result;
    if ((record.fields & FILE_FIELD_TYPE) != 0)
        *fileType = record.type;
    // Each field asked for has to have come back, the type included; a row with a gap does not
    // match.
    if ((record.fields & asked) != asked)
        return 0;
    const bool matchCase = criteria.matchCase != FALSE;
    if (criteria.caption && !CatalogTextHolds(run, record.caption, criteria.caption.get(),
                                              criteria.captionLength, matchCase))
        return 0;
    // The author is compared without regard to case even when matchCase is set, so this criterion
    // has to be in lower case either way.
    if (criteria.author &&
        !CatalogTextHolds(run, record.author, criteria.author.get(), criteria.authorLength, false))
        return 0;
    if (criteria.subject && !CatalogTextHolds(run, record.subject, criteria.subject.get(),
                                              criteria.subjectLength, matchCase))
        return 0;
    if (criteria.notes &&
        !CatalogTextHolds(run, record.notes, criteria.notes.get(), criteria.notesLength, matchCase))
        return 0;
    if (criteria.keywords && !KeywordsMatch(run, record.keywords))
        return 0;
    if (criteria.rating != -1 && record.rating != criteria.rating)
        return 0;
    *matches = true;
    return 0;
}

// Whether a folder lies on a file system of the kernel's own (processes, devices, control
// groups, tracing): its entries are no user's files and reading some of them has effects.
class PseudoFileSystems {
public:
    bool Holds(int folder, dev_t device) {
        // The answer is kept per device, so statfs and the scan of the mount table run once for a
        // file system and not once for each folder on it.
        auto known = m_devices.find(device);
        if (known != m_devices.end())
            return known->second;
        bool pseudo = false;
        struct statfs info;
        if (::fstatfs(folder, &info) == 0) {
            switch (static_cast<unsigned long>(info.f_type)) {
            case PROC_SUPER_MAGIC:
            case SYSFS_MAGIC:
            case CGROUP_SUPER_MAGIC:
            case CGROUP2_SUPER_MAGIC:
            case DEBUGFS_MAGIC:
            case TRACEFS_MAGIC:
                pseudo = true;
                break;
            case TMPFS_MAGIC:
                // devtmpfs says it is tmpfs: only the mount table tells them apart.
                pseudo = IsDevTmpFs(device);
                break;
            default:
                break;
            }
        }
        // A failed fstatfs is remembered as false too: the folder is walked, and the device is not
        // asked about again.
        m_devices.emplace(device, pseudo);
        return pseudo;
    }

private:
    // Looks the device up in the mount table. In a line such as "24 1 0:5 / /dev rw shared:2 -
    // devtmpfs udev rw" the third field gives major 0 and minor 5. The type is sought behind " - "
    // because the number of optional fields before it varies, and the blank in "devtmpfs " keeps a
    // longer type name from passing.
    static bool IsDevTmpFs(dev_t device) {
        std::FILE* table = std::fopen("/proc/self/mountinfo", "re");
        if (table == nullptr)
            return false;
        bool found = false;
        char line[4096];
        while (!found && std::fgets(line, sizeof line, table) != nullptr) {
            unsigned int major = 0;
            unsigned int minor = 0;
            if (std::sscanf(line, "%*s %*s %u:%u", &major, &minor) != 2 ||
                makedev(major, minor) != device)
                continue;
            const char* separator = std::strstr(line, " - ");
            found = separator != nullptr && std::strncmp(separator + 3, "devtmpfs ", 9) == 0;
        }
        std::fclose(table);
        return found;
    }

    std::unordered_map<dev_t, bool> m_devices;
};

// Closes the folder on each way out of a round of the walk: the continues, the returns and an
// exception.
struct DirCloser {
    int fd = -1;
    ~DirCloser() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

// Works in place: the patterns kept here point into criteria->namePatterns, so that text must
// outlive the matcher unchanged. It is meant for one pass per criteria, since "*.txt" is cut into
// "*" and "txt" and a second pass would read "txt" as a pattern of its own. False means that a
// keyword could not be stored or memory ran out.
bool SearchMatcher::Prepare(SearchCriteria* criteria) {
    patterns.clear();
    try {
        if (char* text = criteria->keywords.get()) {
            // Split in place: the record's text becomes the pieces.
            char* piece = text;
            // The loop handles the terminator like a separator, so the last piece is stored too;
            // end is taken before the cut, which makes both look alike. Empty and repeated pieces
            // are left out: "sun,,sea;sun" stores "sun" and "sea".
            for (char* at = text;; ++at) {
                const bool end = *at == '\0';
                if (end || *at == ',' || *at == ';') {
                    *at = '\0';
                    if (*piece != '\0' && keywords.Find(nullptr, piece, 0) == nullptr &&
                        keywords.Insert(piece, 0) == nullptr)
                        return false;
                    piece = at + 1;
                    if (end)
                        break;
                }
            }
        }
        if (char* list = criteria->namePatterns.get()) {
            // The list is a row of zero-terminated strings closed by an empty one. The next start
            // is worked out before the pattern is cut at its dot, because strlen would stop at the
            // cut.
            for (char* pattern = list; *pattern != '\0';) {
                char* next = pattern + std::strlen(pattern) + 1;
                // This pattern takes names with and without an extension, which no pair could
                // express. Dropping the whole vector makes NamePasses let each name through.
                if (std::strcmp(pattern, "*.*") == 0) {
                    patterns.clear();
                    break;
                }
                // Cut by the same rule as SplitName uses for names, so that the halves of pattern
                // and name can be compared with each other.
                char* dot = std::strrchr(pattern, '.');
                const char* extension = nullptr;
                if (dot != nullptr && dot[1] != '\0') {
                    *dot = '\0';
                    extension = dot + 1;
                }
                patterns.push_back({pattern, extension});
                pattern = next;
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// A negative needleLength means that the needle is zero-terminated. The return value tells errors
// and cancels apart from a plain miss, which is 0 with *found false. The reader has to deliver
// bytes.
uint32_t SearchText(const char* needle, int32_t needleLength, SearchCriteria* criteria,
                    SearchTextReader reader, void* context, bool* found) {
    *found = false;
    if (needle == nullptr || criteria == nullptr || reader == nullptr)
        return ERROR_INVALID_PARAMETER;
    size_t length = needleLength < 0 ? std::strlen(needle) : static_cast<size_t>(needleLength);
    return SearchUnits(reinterpret_cast<const uint8_t*>(needle), length,
                       criteria->matchCase != FALSE, criteria->wholeWords != FALSE, criteria,
                       reader, context, found);
}

// As SearchText, but needleLength and the counts the reader gets and gives are in 16-bit units,
// not bytes.
uint32_t SearchText16(const WCHAR* needle, int32_t needleLength, SearchCriteria* criteria,
                      SearchTextReader reader, void* context, bool* found) {
    *found = false;
    if (needle == nullptr || criteria == nullptr || reader == nullptr)
        return ERROR_INVALID_PARAMETER;
    size_t length = 0;
    if (needleLength >= 0)
        length = static_cast<size_t>(needleLength);
    else
        while (needle[length] != 0)
            ++length;
    return SearchUnits(reinterpret_cast<const uint16_t*>(needle), length,
                       criteria->matchCase != FALSE, criteria->wholeWords != FALSE, criteria,
                       reader, context, found);
}

// A fileType of -1 means that the catalogue gave none, so the type is detected from the file
// itself. The file is then opened through *file and left open, and SearchFileContents can go on
// with it; closing it is the caller's part.
bool TestFileKind(SearchRun* run, const SearchEntry* entry, int32_t fileType, int* file) {
    if (fileType == -1) {
        if (entry->directory)
            return false;
        if (*file < 0)
            *file = OpenSearchFile(*entry);
        if (*file < 0)
            return false;
        // The stream is closed at the end, so it works on a duplicate and *file stays open. The
        // duplicate shares the file position, which does not matter to the content search because
        // that reads with pread.
        int copy = ::fcntl(*file, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            return false;
        HANDLE handle = AdoptReadDescriptor(copy);
        if (handle == nullptr)
            return false;
        CFileByteStream stream;
        // Until the stream has taken the handle it belongs to this method, which has to close it
        // on failure.
        if (!stream.AttachHandle(entry->path, handle, GENERIC_READ)) {
            CloseHandle(handle);
            return false;
        }
        fileType = DetectFileType(&stream);
        (void)stream.Close(); // read only: nothing to lose
    }
    int32_t kind = 0;
    if (IsAudioFileType(fileType))
        kind = SEARCH_KIND_AUDIO;
    else if (IsImageFileType(fileType))
        kind = SEARCH_KIND_IMAGE;
    else if (fileType == FILETYPE_PDF)
        kind = SEARCH_KIND_PDF;
    else if (IsVideoFileType(fileType))
        kind = SEARCH_KIND_VIDEO;
    // Kind 0 is a type in none of the four groups and matches no criterion.
    return kind != 0 && kind == run->criteria->fileKind;
}

// The first bytes choose the encoding: EF BB BF means UTF-8, FF FE or FE FF means UTF-16, and
// anything else is compared as plain bytes. The content text is converted once per encoding, when
// the first such file turns up, and kept in the criteria for the files after it. Errors and
// cancels come out as false.
bool SearchFileContents(SearchRun* run, const SearchEntry* entry, int* file) {
    if (entry->directory)
        return false;
    if (*file < 0)
        *file = OpenSearchFile(*entry);
    if (*file < 0)
        return false;
    SearchCriteria& criteria = *run->criteria;
    uint8_t head[4] = {};
    // A short or empty file is no failure: headBytes guards the comparisons below, and the plain
    // search finds nothing in an empty file.
    ssize_t headBytes = ::pread(*file, head, sizeof head, 0);
    if (headBytes < 0)
        return false;
    FileText source = {*file, 0, 1, false, run->cancel};
    bool found = false;
    uint32_t result;
    if (headBytes >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
        if (!criteria.utf8Content) {
            // A buffer of this block's own, freed right after strdup, since the kept needle has to
            // outlive the conversion.
            TextConvertBuffer convert = {};
            const char* utf8 = AnsiToUtf8(&convert, criteria.contentText.get());
            criteria.utf8Content.reset(utf8 != nullptr ? strdup(utf8) : nullptr);
            FreeTextConvertBuffer(&convert);
            if (!criteria.utf8Content)
                return false;
            criteria.utf8Length = static_cast<int32_t>(std::strlen(criteria.utf8Content.get()));
        }
        // Starting behind the mark keeps it out of the text, so the first character still counts
        // as the start of a word.
        source.offset = 3;
        result = SearchText(criteria.utf8Content.get(), criteria.utf8Length, &criteria,
                            ReadFileTextProc, &source, &found);
    } else if (headBytes >= 2 &&
               ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF))) {
        if (!criteria.utf16Content) {
            criteria.utf16Content.reset(AnsiToWide(criteria.contentText.get()));
            if (!criteria.utf16Content)
                return false;
            int32_t units = 0;
            while (criteria.utf16Content.get()[units] != 0)
                ++units;
            criteria.utf16Length = units;
        }
        source.offset = 2;
        source.unitBytes = 2;
        // Units are read in host order (little-endian here); big-endian ones are swapped.
        source.swap = head[0] == 0xFE;
        result = SearchText16(criteria.utf16Content.get(), criteria.utf16Length, &criteria,
                              ReadFileTextProc, &source, &found);
    } else {
        result = SearchText(criteria.contentText.get(), criteria.contentLength, &criteria,
                            ReadFileTextProc, &source, &found);
    }
    return result == 0 && found;
}

// Runs the name test first, then status data, then the catalogue, and opens the file last, so most
// of the cost falls on entries that passed the rest. A return of 0 means go on, whether or not the
// entry was a hit; any other code ends the whole search.
uint32_t TestAndAddSearchHit(SearchRun* run, SearchEntry* entry, sqlite3* connection,
                             int64_t folderId) {
    const SearchCriteria& criteria = *run->criteria;
    if (!NamePasses(*run->matcher, entry->path + entry->nameOffset))
        return 0;
    if (NeedsStatus(criteria) && !Describe(entry))
        return 0; // gone since the folder was read
    if (SizeSet(criteria.size)) {
        // The size comes in two 32-bit halves: high 1 and low 0 give 4294967296 bytes.
        uint64_t size =
            (static_cast<uint64_t>(entry->data.nFileSizeHigh) << 32) | entry->data.nFileSizeLow;
        if (!TestSizeCriterion(size, criteria.size))
            return 0;
    }
    // These run without a date criterion as well, when the data may still be that of an earlier
    // entry. An unset criterion therefore has to pass whatever time it is given.
    if (!TestDateCriterion(entry->data.ftCreationTime, criteria.created) ||
        !TestDateCriterion(entry->data.ftLastWriteTime, criteria.modified) ||
        !TestDateCriterion(entry->data.ftLastAccessTime, criteria.accessed))
        return 0;
    const DWORD attributes = QuickAttributes(*entry);
    // One of the required attributes is enough: with hidden and read-only both asked for, a hidden
    // file that is not read-only passes. One excluded attribute is likewise enough to fail.
    if (criteria.attributesRequired != 0 && (criteria.attributesRequired & attributes) == 0)
        return 0;
    if ((criteria.attributesExcluded & attributes) != 0)
        return 0;
    int32_t fileType = -1;
    if (connection != nullptr && criteria.catalogCriteria) {
        bool matches = false;
        if (uint32_t result =
                TestCatalogFields(run, *entry, connection, folderId, &matches, &fileType);
            result != 0 || !matches)
            return result;
    }
    // Shared by the kind and content tests, so the file is opened at most once when both succeed
    // in using it, and closed on each return below.
    FileCloser file;
    if (criteria.fileKind != SEARCH_KIND_ANY && !TestFileKind(run, entry, fileType, &file.file))
        return 0;
    // An empty content text is no criterion. A false result can be a miss or a cancel, so the run
    // is asked which it was.
    if (criteria.contentMode == SEARCH_CONTENT_TEXT && criteria.contentLength >= 1 &&
        criteria.contentText && !SearchFileContents(run, entry, &file.file))
        return run->Cancelled() ? ERR_CANCELLED : 0;
    // An entry that passed on its name and type alone has not been described yet, but the item
    // needs the full data.
    if (!Describe(entry))
        return 0;
    AddItemContext context = {run->controller, run->cancel, run->items, fileType};
    if (!AddFileItem(entry->path, entry->nameOffset, &entry->data, &context))
        return run->Cancelled() ? ERR_CANCELLED : ERROR_NOT_ENOUGH_MEMORY;
    if (entry->directory)
        run->folderHit = true;
    return 0;
}

// Walks breadth first with a queue in place of recursion, so deep trees do not use up the stack.
// One entry and one path string are reused throughout, so entry.path holds only until the next
// name is read. With a connection, only folders the catalogue knows are searched.
uint32_t SearchFolderTree(SearchRun* run, const char* start, sqlite3* connection) {
    if (run == nullptr || start == nullptr || start[0] == '\0')
        return ERROR_INVALID_PARAMETER;
    try {
        struct Queued {
            std::string path;
            int32_t depth;
        };
        std::deque<Queued> queue;
        queue.push_back({start, 0});
        // Device and inode identify a folder whatever path led to it, so one reached twice, for
        // example through a bind mount, is read once.
        std::set<std::pair<dev_t, ino_t>> visited;
        PseudoFileSystems pseudo;
        const bool needsStatus = NeedsStatus(*run->criteria);
        std::string path;
        std::vector<char> entries(64 * 1024);
        SearchEntry entry = {};
        while (!queue.empty()) {
            Queued folder = std::move(queue.front());
            queue.pop_front();
            if (run->Cancelled())
                return ERR_CANCELLED;
            int64_t folderId = -1;
            if (connection != nullptr) {
                const char* utf8 = AnsiToUtf8(&run->convert, folder.path.c_str());
                if (utf8 == nullptr)
                    continue;
                if (!EnterCatalogLock(*run->cancel))
                    return ERR_CANCELLED;
                // A folder skipped on this result is not read at all, so its subfolders are not
                // queued either.
                uint32_t result =
                    FindOrAddFolderPath(&folderId, nullptr, connection, utf8, 0, 0, -1);
                LeaveCriticalSection(&CATALOG_LOCK);
                // Not in the catalogue (3), or a path the catalogue cannot hold (123): none of
                // its files can match a catalogue criterion.
                if (result == 3 || result == 123)
                    continue;
                if (result != 0)
                    return result;
            }
            DirCloser dir;
            // The start folder is the user's choice and may be reached through a link; the
            // walk below it follows none.
            const int noFollow = folder.depth == 0 ? 0 : O_NOFOLLOW;
            dir.fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | noFollow);
            if (dir.fd < 0) {
                // A folder that has vanished or may not be read is passed over, as is one replaced
                // by a file or a link. Other failures, such as running out of descriptors, end the
                // search.
                if (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == EPERM ||
                    errno == ELOOP)
                    continue;
                return Win32ErrorFromErrno(errno);
            }
            struct stat status;
            if (::fstat(dir.fd, &status) != 0)
                continue;
            if (!visited.emplace(status.st_dev, status.st_ino).second ||
                pseudo.Holds(dir.fd, status.st_dev))
                continue;
            const int dirFd = dir.fd;
            path = folder.path;
            // "/home" becomes "/home/" and names start at offset 6; the root already ends in a
            // slash, so names there start at 1.
            if (path.empty() || path.back() != '/')
                path += '/';
            const size_t nameOffset = path.size();
            // The folder is read in large blocks straight from the kernel: one call for many
            // entries, and no status call for an entry that fails the name test.
            ssize_t filled = 0;
            ssize_t next = 0;
            for (;;) {
                if (next >= filled) {
                    filled = ::getdents64(dirFd, entries.data(), entries.size());
                    next = 0;
                    if (filled < 0) {
                        if (errno == EINTR)
                            continue;
                        return Win32ErrorFromErrno(errno);
                    }
                    if (filled == 0)
                        break;
                }
                auto* item = reinterpret_cast<struct dirent64*>(entries.data() + next);
                // Records differ in length, and d_reclen leads to the next one. The step comes
                // before the first continue, or a skipped entry would be read again for ever.
                next += item->d_reclen;
                if (IsDotEntry(item->d_name))
                    continue;
                if (run->Cancelled())
                    return ERR_CANCELLED;
                // Cuts the previous name off and keeps the folder part. The append may move the
                // string's storage, so entry.path is taken anew afterwards.
                path.resize(nameOffset);
                path += item->d_name;
                // The find data is left as the last entry had it: every test that reads it
                // describes the entry first, and clearing it cost more than the rest of a name
                // test.
                entry.described = false;
                entry.path = path.c_str();
                entry.nameOffset = static_cast<int32_t>(nameOffset);
                entry.dirFd = dirFd;
                entry.directory = item->d_type == DT_DIR;
                entry.regular = item->d_type == DT_REG;
                // For a link, a device or a file system that reports DT_UNKNOWN, the listing does
                // not settle what the entry is, so Describe decides and also sets entry.directory.
                if ((item->d_type != DT_DIR && item->d_type != DT_REG) || needsStatus) {
                    if (!Describe(&entry))
                        continue;
                    // An unknown type counts as regular when the status shows no folder, device or
                    // link. A known type such as DT_FIFO stays not regular, and OpenSearchFile
                    // then refuses it.
                    entry.regular =
                        entry.regular || (item->d_type == DT_UNKNOWN &&
                                          (entry.data.dwFileAttributes &
                                           (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE |
                                            FILE_ATTRIBUTE_REPARSE_POINT)) == 0);
                }
                // Queued before the tests, so a folder whose own name fails is still searched. The
                // start has depth 0, and folders at SEARCH_DEPTH_LIMIT are read but queue nothing
                // further.
                if (entry.directory && run->criteria->includeSubfolders &&
                    folder.depth < SEARCH_DEPTH_LIMIT)
                    queue.push_back({path, folder.depth + 1});
                if (uint32_t result = TestAndAddSearchHit(run, &entry, connection, folderId);
                    result != 0)
                    return result;
            }
        }
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return 0;
}

// Tests what the catalogue says about files instead of listing folders. Rows are read under the
// lock in pages of SEARCH_ROWS_PER_LOCK and tested after it is released, since a test may open and
// read files. Without a connection there are no rows, and the result is 0.
uint32_t SearchCatalogFiles(SearchRun* run, sqlite3* connection) {
    if (run == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (connection == nullptr)
        return 0;
    struct Row {
        int64_t rowId;
        int64_t folderId;
        std::string name;
        int64_t times[3];
        int64_t size;
        DWORD attributes;
    };
    struct Folder {
        bool ok;
        std::string path;
    };
    // Splits a 64-bit time into the two halves of a FILETIME; going through uint64_t makes the
    // shift plain for a negative value too.
    auto fileTime = [](int64_t value) {
        FILETIME time;
        time.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(value));
        time.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(value) >> 32);
        return time;
    };
    try {
        std::unordered_map<int64_t, Folder> folders;
        std::vector<Row> rows;
        CatalogPathBuffer folderBuffer = {};
        ScopeGuard freeFolderBuffer([&] { std::free(folderBuffer.text); });
        std::string path;
        // Pages continue from the last ROWID seen and not from a row count, so rows added or
        // removed between two locks do not shift the next page.
        int64_t after = 0;
        for (;;) {
            rows.clear();
            if (!EnterCatalogLock(*run->cancel))
                return ERR_CANCELLED;
            uint32_t result;
            {
                // The statement has a block of its own so that it is destroyed before the lock is
                // released.
                CatalogStatement select;
                result = select.PrepareBound(
                    connection,
                    "SELECT ROWID,dir,name,creation_time,lastaccess_time,lastwrite_time,size,"
                    "attributes FROM qzFileTable WHERE ROWID > ? ORDER BY ROWID LIMIT ?",
                    after, static_cast<int64_t>(SEARCH_ROWS_PER_LOCK));
                int rc = SQLITE_DONE;
                while (result == 0 && (rc = select.Step()) == SQLITE_ROW) {
                    Row row;
                    row.rowId = select.ColumnInt64(0);
                    row.folderId = select.ColumnInt64(1);
                    const char* name = select.ColumnText(2, nullptr);
                    // Copied, because SQLite keeps a column's text only until the next step. A
                    // null name becomes an empty one, which is left out below.
                    row.name = name != nullptr ? name : "";
                    for (int i = 0; i < 3; ++i)
                        row.times[i] = select.ColumnInt64(3 + i);
                    row.size = select.ColumnInt64(6);
                    row.attributes = static_cast<DWORD>(select.ColumnInt64(7));
                    // A folder's path is looked up once for the whole search; a failed lookup is
                    // stored too, with ok false, so it is not repeated for each of its files.
                    if (folders.find(row.folderId) == folders.end()) {
                        Folder folder;
                        folder.ok =
                            GetCatalogItemPath(&folderBuffer, connection, row.folderId, 0, 1) == 0;
                        if (folder.ok)
                            folder.path = folderBuffer.text;
                        folders.emplace(row.folderId, std::move(folder));
                    }
                    rows.push_back(std::move(row));
                }
                if (result == 0 && rc != SQLITE_DONE && rc != SQLITE_ROW)
                    result = CatalogError(rc);
            }
            LeaveCriticalSection(&CATALOG_LOCK);
            if (result != 0)
                return result;
            // A page that is merely short does not end the loop; the empty one after it does.
            if (rows.empty())
                return 0;
            after = rows.back().rowId;
            for (const Row& row : rows) {
                if (run->Cancelled())
                    return ERR_CANCELLED;
                // The folder was stored when this row was read, so the lookup adds nothing to the
                // map.
                const Folder& folder = folders[row.folderId];
                const char* name = Utf8ToAnsi(&run->convert, row.name.c_str());
                // A row whose path cannot be built is left out; the search goes on.
                if (!folder.ok || name == nullptr || name[0] == '\0' ||
                    std::strchr(name, '/') != nullptr || IsDotEntry(name))
                    continue;
                path = folder.path;
                if (path.empty() || path.back() != '/')
                    path += '/';
                const size_t nameOffset = path.size();
                path += name;
                const size_t nameLength = std::strlen(name);
                // The copy into cFileName takes the terminator along, so a name may have at most
                // MAX_PATH - 1 bytes.
                if (nameLength >= MAX_PATH)
                    continue;
                SearchEntry entry = {};
                entry.path = path.c_str();
                entry.nameOffset = static_cast<int32_t>(nameOffset);
                // No folder is open here: -1 makes OpenSearchFile go by the full path, and
                // described keeps Describe from asking the disk, so the row's own values are
                // tested.
                entry.dirFd = -1;
                entry.described = true;
                entry.data.dwFileAttributes = row.attributes;
                entry.data.ftCreationTime = fileTime(row.times[0]);
                entry.data.ftLastAccessTime = fileTime(row.times[1]);
                entry.data.ftLastWriteTime = fileTime(row.times[2]);
                entry.data.nFileSizeHigh =
                    static_cast<DWORD>(static_cast<uint64_t>(row.size) >> 32);
                entry.data.nFileSizeLow = static_cast<DWORD>(row.size);
                std::memcpy(entry.data.cFileName, name, nameLength + 1);
                entry.directory = (row.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
                if (uint32_t code = TestAndAddSearchHit(run, &entry, connection, row.folderId);
                    code != 0)
                    return code;
            }
        }
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

// Gives 0 for equal paths, 1 when b lies below a, 2 when a lies below b, and -1 when they are
// unrelated or one is null. "/a" and "/a/b" give 1, because the first difference is at a slash;
// "/a" and "/ab" give -1.
int ComparePaths(const char* a, const char* b) {
    if (a == nullptr || b == nullptr)
        return -1;
    size_t i = 0;
    while (a[i] != '\0' && a[i] == b[i])
        ++i;
    if (a[i] == '\0' && b[i] == '\0')
        return 0;
    // A path ending in "/" (the root) contains what goes on after it.
    if (a[i] == '\0' && (b[i] == '/' || (i > 0 && a[i - 1] == '/')))
        return 1;
    if (b[i] == '\0' && (a[i] == '/' || (i > 0 && b[i - 1] == '/')))
        return 2;
    return -1;
}

// Splits at "|" and drops repeats. With subfolders included, "/a|/a/b|/c/" leaves "/a" and "/c",
// since "/a/b" is reached from "/a"; without them all three stay. Null means that no absolute path
// was left or that an insert failed; otherwise the list passes to the caller.
char* ParseFolderList(const char* text, BOOL includeSubfolders) {
    if (text == nullptr)
        return nullptr;
    StringList kept;
    kept.Init(1024, 16);
    std::string piece;
    for (const char* at = text;; ++at) {
        if (*at != '\0' && *at != '|') {
            piece += *at;
            continue;
        }
        // Without its trailing slashes "/a/" compares equal to "/a". The size test keeps the root
        // from becoming empty.
        while (piece.size() > 1 && piece.back() == '/')
            piece.pop_back();
        // Relative pieces name nothing certain: the listing thread has no folder of its own.
        if (!piece.empty() && piece[0] == '/') {
            bool drop = false;
            // Goes from the back because Remove moves later entries down, which leaves the indexes
            // still to be visited as they were.
            for (int32_t i = kept.count - 1; i >= 0 && !drop; --i) {
                int relation = ComparePaths(kept.GetAt(i), piece.c_str());
                if (relation == 0 || (includeSubfolders && relation == 1))
                    drop = true;
                else if (includeSubfolders && relation == 2)
                    kept.Remove(i);
            }
            if (!drop && kept.Insert(-1, piece.c_str()) < 0)
                return nullptr;
        }
        piece.clear();
        if (*at == '\0')
            break;
    }
    if (kept.count == 0)
        return nullptr;
    return kept.Detach();
}
