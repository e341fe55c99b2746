/*
 * Renames listed files by a pattern or sets their times, one callback per file. InitRenameContext
 * stores the rules once; BatchFileDriver then passes each name to RenameFileCallback, which has
 * ExpandRenameName build the new name in the context's buffer before it moves the file.
 * SetFileTimesCallback fits the same driver. The context carries the running number from file to
 * file, so the order of the list decides the numbering. Names are handled as UTF-8, and a capacity
 * of zero or less after an expansion means that the text did not fit.
 */
#include "editing/ui/BatchRename.h"

#include "browser/Catalog.h"
#include "browser/CatalogRecords.h"
#include "core/ErrorCodes.h"
#include "core/ProgressSink.h"
#include "core/StringList.h"
#include "editing/EditingHost.h"
#include "platform/framework/MessageWait.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"

#include <cstring>
#include <memory>

namespace {

// The bytes of the UTF-8 character at text (at most the bytes that are there): a broken
// sequence counts its bytes one by one, so no text is ever skipped or run past.
size_t CharBytes(const char* text) {
    // The lead byte announces the length: 0xE2 0x82 0xAC counts 3. A stray continuation byte, or a
    // lead of 0xF8 and above, counts 1.
    const auto lead = static_cast<unsigned char>(text[0]);
    size_t length = 1;
    if (lead >= 0xF0 && lead < 0xF8) {
        length = 4;
    } else if (lead >= 0xE0) {
        length = lead < 0xF0 ? 3 : 1;
    } else if (lead >= 0xC0) {
        length = 2;
    }
    // The terminating zero is no continuation byte, so a sequence cut short by the end of the text
    // stops the scan there and counts 1.
    for (size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            return 1;
        }
    }
    return length;
}

// The longest start of text (up to length bytes) that ends on a character boundary.
size_t FittingBytes(const char* text, size_t length, size_t room) {
    // With an ASCII letter before a two-byte character and room for 2, the first step takes 1 byte
    // and the second would reach 3, so the answer is 1.
    size_t used = 0;
    while (used < length) {
        const size_t step = CharBytes(text + used);
        if (used + step > room) {
            break;
        }
        used += step;
    }
    return used;
}

// Case changes touch ASCII letters only, as the system's text does.
void ChangeCase(char* text, bool upper) {
    // The bytes of multi-byte characters are all 0x80 or above, so neither range touches them and
    // the UTF-8 stays intact.
    for (; *text != '\0'; ++text) {
        if (upper && *text >= 'a' && *text <= 'z') {
            *text = static_cast<char>(*text - 'a' + 'A');
        } else if (!upper && *text >= 'A' && *text <= 'Z') {
            *text = static_cast<char>(*text - 'A' + 'a');
        }
    }
}

int32_t DecimalDigits(uint32_t value) {
    // Zero has one digit too, hence the start at 1; 120 is divided twice and gives 3.
    int32_t digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

int64_t FileTimeValue(const FILETIME& time) {
    // The high half is widened first, since a 32-bit value cannot be shifted by 32. High 1 and low
    // 5 give 4294967301.
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                                time.dwLowDateTime);
}

} // namespace

void InitRenameContext(RenameContext* context, const char* folder, const char* pattern,
                       const char* find, const char* replace, uint32_t startNumber,
                       uint32_t fileCount, int32_t extensionFlag, int32_t caseChange) {
    // The buffer keeps the folder with its closing slash and newName marks where names begin, so
    // each file rewrites only the tail. An empty folder gets no slash, which would turn the name
    // into a path from the root.
    context->buffer = folder != nullptr ? folder : "";
    if (!context->buffer.empty() && context->buffer.back() != '/') {
        context->buffer += '/';
    }
    context->newName = context->buffer.size();
    context->capacity = RENAME_NAME_CAPACITY;
    const std::string whole = pattern != nullptr ? pattern : "";
    // The last dot splits the pattern: "a.b.#" gives the name pattern "a.b" and the extension
    // pattern "#". Without a dot the extension pattern is empty, and expanding an empty pattern
    // returns the old extension.
    const size_t dot = whole.rfind('.');
    context->namePattern = dot == std::string::npos ? whole : whole.substr(0, dot);
    context->extensionPattern = dot == std::string::npos ? std::string() : whole.substr(dot + 1);
    context->find = find != nullptr ? find : "";
    context->replace = replace != nullptr ? replace : "";
    // The padding width comes from the last number of the run: 5 files starting at 8 end at 12, so
    // two digits are used and the first file gets 08.
    context->counter = startNumber;
    // Unsigned: the last number of a run that starts at 0 with no files wraps to 2^32 - 1.
    context->digits = DecimalDigits(fileCount + startNumber - 1);
    context->extensionFlag = extensionFlag;
    context->caseChange = caseChange < 0 || caseChange > 6 ? 0 : caseChange;
}

// In a pattern "#" stands for the number, "##" for a plain "#", "*" for the rest of the source and
// "?" for its next character; an empty pattern copies the source. *capacity goes in as the buffer
// size and comes out as what is left: with 5, a result of 4 bytes leaves 1 and one of 6 bytes
// leaves -1. The return value counts only the bytes written.
int32_t ExpandRenamePattern(char* out, int32_t* capacity, const char* pattern, const char* source,
                            uint32_t number, int32_t digits) {
    int32_t room = *capacity - 1;
    int32_t written = 0;
    auto emit = [&](const char* bytes, size_t length, bool whole) {
        // Single characters go in whole or not at all, longer text is cut at a character boundary.
        // After the first item that does not fit, room is negative and nothing more is written, so
        // the output is a plain beginning of the full result.
        const size_t fit = room <= 0 ? 0
                           : whole   ? (length <= static_cast<size_t>(room) ? length : 0)
                                     : FittingBytes(bytes, length, static_cast<size_t>(room));
        std::memcpy(out + written, bytes, fit);
        written += static_cast<int32_t>(fit);
        // Also a cut item counts in full, so an overflow shows in the capacity.
        room -= static_cast<int32_t>(length);
    };
    const size_t sourceLength = source != nullptr ? std::strlen(source) : 0;
    if (pattern == nullptr || *pattern == '\0') {
        emit(source != nullptr ? source : "", sourceLength, false);
    } else {
        size_t cursor = 0;
        for (const char* p = pattern; *p != '\0';) {
            // The doubled sign has to be tested first, or it would print the number twice.
            if (p[0] == '#' && p[1] == '#') {
                emit("#", 1, true);
                p += 2;
            } else if (*p == '#') {
                char text[16];
                uint32_t value = number;
                // Ten places hold any 32-bit number. The digits are filled from the right: 7 in 3
                // places gives 007, while 1234 in 3 places would lose its first digit.
                const int32_t places = digits < 1 ? 1 : digits > 10 ? 10 : digits;
                for (int32_t i = places - 1; i >= 0; --i) {
                    text[i] = static_cast<char>('0' + value % 10);
                    value /= 10;
                }
                emit(text, static_cast<size_t>(places), false);
                ++p;
            } else if (*p == '*') {
                if (sourceLength > 0) {
                    // The cursor is moved by "?" and not by "*": "IMG_12" under "?-*" gives
                    // "I-MG_12". Once "?" has used up the source, "*" takes all of it again.
                    const size_t from = cursor >= sourceLength ? 0 : cursor;
                    emit(source + from, sourceLength - from, false);
                }
                ++p;
            } else if (*p == '?') {
                if (sourceLength > 0) {
                    if (cursor >= sourceLength) {
                        cursor = 0;
                    }
                    const size_t step = CharBytes(source + cursor);
                    emit(source + cursor, step, true);
                    cursor += step;
                }
                ++p;
            } else {
                const size_t step = CharBytes(p);
                emit(p, step, true);
                p += step;
            }
        }
    }
    // With a capacity of 0 there is no byte to put the terminator in.
    if (*capacity > 0) {
        out[written] = '\0';
    }
    *capacity = room + 1;
    return written;
}

// Replaces in place from left to right. *capacity has the same meaning as in ExpandRenamePattern,
// except that the text already in the buffer counts against it. An empty search text changes
// nothing.
void ReplaceText(char* text, int32_t* capacity, const char* find, const char* replace) {
    const size_t findLength = find != nullptr ? std::strlen(find) : 0;
    size_t length = std::strlen(text);
    int32_t room = *capacity - 1 - static_cast<int32_t>(length);
    if (findLength > 0) {
        const size_t replaceLength = replace != nullptr ? std::strlen(replace) : 0;
        size_t at = 0;
        while (at + findLength <= length) {
            if (std::memcmp(text + at, find, findLength) != 0) {
                ++at;
                continue;
            }
            // The bytes of the occurrence can be used again. Replacing 3 bytes by 6 with 2 bytes
            // of room makes 5 available, so 5 ASCII bytes go in and room ends at -1, which reports
            // the cut.
            const size_t available = findLength + static_cast<size_t>(room > 0 ? room : 0);
            const size_t insert = replaceLength <= available
                                      ? replaceLength
                                      : FittingBytes(replace, replaceLength, available);
            if (insert < replaceLength && room <= 0) {
                // Nothing of a longer replacement fits: the occurrence stays, and the room
                // counts what was left out, so the caller sees that the text is not the asked one.
                room -= static_cast<int32_t>(replaceLength - findLength);
                at += findLength;
                continue;
            }
            // The tail moves first, together with its terminator (the + 1), because a longer
            // replacement would overwrite its beginning.
            std::memmove(text + at + insert, text + at + findLength, length - at - findLength + 1);
            std::memcpy(text + at, replace, insert);
            length = length - findLength + insert;
            room -= static_cast<int32_t>(insert) - static_cast<int32_t>(findLength);
            if (insert < replaceLength) {
                room -= static_cast<int32_t>(replaceLength - insert);
            }
            // The search goes on behind the inserted text, so replacing "a" by "aa" does not find
            // its own output.
            at += insert;
        }
    }
    *capacity = room + 1;
}

// Leaves the new name behind the folder in context->buffer. The buffer is also filled after most
// failures, so a caller must look at the result before using the name.
uint32_t ExpandRenameName(const char* currentName, RenameContext* context) {
    std::string base = currentName;
    if (base.size() > RENAME_NAME_CAPACITY - 1) {
        return ERROR_FILENAME_EXCED_RANGE;
    }
    std::string extension;
    // Only the last dot counts: "photo.tar.gz" splits into "photo.tar" and "gz".
    if (const size_t dot = base.rfind('.'); dot != std::string::npos) {
        extension = base.substr(dot + 1);
        base.resize(dot);
    }
    // The number is used up even when this file fails later, which leaves a gap rather than giving
    // two files the same number.
    const uint32_t number = context->counter++;

    char name[RENAME_NAME_CAPACITY];
    int32_t room = RENAME_NAME_CAPACITY;
    ExpandRenamePattern(name, &room, context->namePattern.c_str(), base.c_str(), number,
                        context->digits);
    uint32_t result = room <= 0 ? ERROR_FILENAME_EXCED_RANGE : 0;
    if (result == 0) {
        room = RENAME_NAME_CAPACITY;
        ReplaceText(name, &room, context->find.c_str(), context->replace.c_str());
        if (room <= 0) {
            // A cut replacement would give another name than the one asked for.
            result = ERROR_FILENAME_EXCED_RANGE;
        }
    }
    // When the pattern and the replacement leave nothing, the old base name is used. For a name
    // such as ".profile" the base itself is empty and the name stays so.
    if (name[0] == '\0') {
        const size_t fit = FittingBytes(base.c_str(), base.size(), RENAME_NAME_CAPACITY - 1);
        std::memcpy(name, base.c_str(), fit);
        name[fit] = '\0';
    }

    // The dot takes one byte of the old name, so an extension has at most RENAME_NAME_CAPACITY - 2
    // bytes and fits here with its terminator.
    char newExtension[RENAME_NAME_CAPACITY - 1];
    if (context->extensionFlag != 0) {
        int32_t extensionRoom = RENAME_NAME_CAPACITY - 1;
        ExpandRenamePattern(newExtension, &extensionRoom, context->extensionPattern.c_str(),
                            extension.c_str(), number, context->digits);
        if (extensionRoom <= 0) {
            result = ERROR_FILENAME_EXCED_RANGE;
        }
    } else {
        std::memcpy(newExtension, extension.c_str(), extension.size() + 1);
    }

    // 1 and 2 lower and raise the name, 3 and 4 the extension, 5 and 6 both.
    const int32_t change = context->caseChange;
    if (change == 1 || change == 5) {
        ChangeCase(name, false);
    } else if (change == 2 || change == 6) {
        ChangeCase(name, true);
    }
    if (change == 3 || change == 5) {
        ChangeCase(newExtension, false);
    } else if (change == 4 || change == 6) {
        ChangeCase(newExtension, true);
    }

    std::string full = name;
    if (newExtension[0] != '\0') {
        // The + 1 is the dot, and the strict comparison keeps a byte for the terminator. An empty
        // extension adds no dot.
        if (full.size() + 1 + std::strlen(newExtension) < RENAME_NAME_CAPACITY) {
            full += '.';
            full += newExtension;
        } else {
            result = ERROR_FILENAME_EXCED_RANGE;
        }
    }
    // Cutting back to the folder removes the name of the file before.
    context->buffer.resize(context->newName);
    context->buffer += full;
    return result;
}

bool IsSingleNameComponent(const char* name) {
    return name[0] != '\0' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
           std::strchr(name, '/') == nullptr;
}

uint32_t RenameFileCallback(const char* fullPath, const char* name, void* context) {
    auto* rename = static_cast<RenameContext*>(context);
    if (const uint32_t result = ExpandRenameName(name, rename); result != 0) {
        return result;
    }
    const char* newName = rename->NewName();
    // The comparison is by bytes, so a name that differs only in case still goes on to be moved.
    if (std::strcmp(newName, name) == 0) {
        return 0;
    }
    // A pattern or a replacement can make "..", an empty name or a path: such a name would move
    // the file out of its folder or onto another entry, so the file keeps its name.
    if (!IsSingleNameComponent(newName)) {
        return ERROR_INVALID_NAME;
    }
    // Never replaces: a name still taken (a chain of renames, a file not listed) leaves this
    // file as it is, so no file is lost.
    if (!MoveFile(fullPath, rename->NewPath())) {
        // The error is read at once, before another call can replace it.
        return GetLastError();
    }
    if (rename->catalog != nullptr) {
        // The file has its new name whatever the catalogue answers; a stale row does no harm.
        static_cast<void>(RenameCatalogItem(rename->catalog, rename->folderId, name, newName, 1));
    }
    return 0;
}

uint32_t SetFileTimesCallback(const char* fullPath, const char* name, void* context) {
    auto* times = static_cast<FileTimesContext*>(context);
    const DWORD attributes = GetFileAttributes(fullPath);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return GetLastError();
    }
    // A folder in the list is passed over and counts as success.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return 0;
    }
    // Setting times needs no write access here, so a read-only file is never made writable.
    const FILETIME* lastAccess =
        (times->flags & FILETIMES_LAST_ACCESS) != 0 ? &times->lastAccess : nullptr;
    const FILETIME* lastWrite =
        (times->flags & FILETIMES_LAST_WRITE) != 0 ? &times->lastWrite : nullptr;
    if (lastAccess == nullptr && lastWrite == nullptr) {
        return 0;
    }
    if (!SetFileTimesOfPath(fullPath, lastAccess, lastWrite)) {
        return GetLastError();
    }
    if (times->catalog != nullptr && times->folderId != -1) {
        // Only the times that were set get a field flag; the others stay at -1. The row is found
        // by folder and name, so without a folder ID there is nothing to update.
        CatalogFileRecord record{};
        record.fields = FILE_FIELD_DIR;
        record.folderId = times->folderId;
        record.creationTime = record.lastAccessTime = record.lastWriteTime = -1;
        record.type = -1;
        if (lastWrite != nullptr) {
            record.fields |= FILE_FIELD_LASTWRITE_TIME;
            record.lastWriteTime = FileTimeValue(*lastWrite);
        }
        if (lastAccess != nullptr) {
            record.fields |= FILE_FIELD_LASTACCESS_TIME;
            record.lastAccessTime = FileTimeValue(*lastAccess);
        }
        // The file has its times; the row is only a copy of them.
        static_cast<void>(UpdateFileRecord(times->catalog, &record, name));
    }
    return 0;
}

void BatchFileDriver(const char* folder, const StringList* names, BatchFileCallback callback,
                     void* context, HWND /*owner*/) {
    // The empty folder has to be ruled out here, because path.back() below needs at least one
    // character.
    if (folder == nullptr || *folder == '\0' || names == nullptr || names->count == 0) {
        return;
    }
    CWaitCursor wait;
    std::unique_ptr<CProgressSink> progress;
    if (GetEditingHostCalls().newStatusBarProgress != nullptr) {
        progress.reset(GetEditingHostCalls().newStatusBarProgress());
    }
    // Progress is optional: without a sink, or when Begin fails, the files are still handled, but
    // the run cannot be cancelled.
    const bool stepping = progress != nullptr && progress->Begin(names->count) == 0;
    std::string path = folder;
    if (path.back() != '/') {
        path += '/';
    }
    const size_t nameStart = path.size();
    for (int32_t i = 0; i < names->count; ++i) {
        const char* name = names->GetAt(i);
        // One string serves all files, so the path a callback receives is valid only during its
        // call.
        path.resize(nameStart);
        path += name;
        // Each file stands alone: its failure is not shown and the next one follows.
        static_cast<void>(callback(path.c_str(), name, context));
        // Cancelling takes effect between files and undoes nothing already done. Steps count from
        // 1, so the last one equals names->count.
        if (stepping && progress->Step(i + 1) == ERR_CANCELLED) {
            break;
        }
    }
    if (progress != nullptr) {
        progress->End();
    }
}
