/*
 * Converts between a keyword set, separated text and the bytes of a keyword file. Saving runs from
 * the set through JoinKeywords and BuildKeywordFile to WriteKeywordFile. Loading runs through
 * ReadKeywordFile and ParseKeywordFile and ends at text, which InsertKeywords can split into a
 * set.
 */
#include "metadata/KeywordFile.h"

#include "core/AnsiText.h"
#include "core/SmallFile.h"
#include "platform/win32/WinError.h"

#include <cstdlib>
#include <cstring>

void InsertKeywords(CSortedStringSet* set, const char* text, std::vector<char*>* inserted) {
    if (set == nullptr || text == nullptr)
        return;
    std::string piece;
    // The terminating NUL is handled like a separator, so the last piece is inserted too. "a;;b,A"
    // inserts a and b: the empty piece is skipped and A is found as a.
    for (const char* p = text;; ++p) {
        if (*p != 0 && *p != ';' && *p != ',') {
            piece.push_back(*p);
            continue;
        }
        if (!piece.empty() && set->Find(nullptr, piece.c_str(), 0) == nullptr) {
            char* stored = set->Insert(piece.c_str(), 0);
            if (stored != nullptr && inserted != nullptr)
                inserted->push_back(stored);
        }
        piece.clear();
        if (*p == 0)
            break;
    }
}

std::string JoinKeywords(const CSortedStringSet& set, char separator) {
    int32_t count = 0;
    const uintptr_t* items = set.GetItems(&count);
    std::string text;
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0)
            text.push_back(separator);
        text += reinterpret_cast<const char*>(items[i]);
    }
    return text;
}

bool ParseKeywordFile(const uint8_t* data, size_t size, std::string* text) {
    // At least one byte must follow the header, so a length of 0 is refused as well.
    if (data == nullptr || size <= KEYWORD_FILE_HEADER_BYTES ||
        std::memcmp(data, KEYWORD_FILE_SIGNATURE, 20) != 0)
        return false;
    const uint32_t length = static_cast<uint32_t>(data[20]) | static_cast<uint32_t>(data[21]) << 8 |
                            static_cast<uint32_t>(data[22]) << 16 |
                            static_cast<uint32_t>(data[23]) << 24;
    // For "a;b" the length is 6 and the file 30 bytes. The exact match also keeps the reads below
    // within data.
    if (length != size - KEYWORD_FILE_HEADER_BYTES || length % 2 != 0)
        return false;
    std::u16string wide(length / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<char16_t>(data[24 + 2 * i] | data[25 + 2 * i] << 8);
    char* ansi = WideToAnsi(wide.c_str());
    if (ansi == nullptr)
        return false;
    *text = ansi;
    std::free(ansi);
    return true;
}

std::vector<uint8_t> BuildKeywordFile(const CSortedStringSet& set) {
    std::vector<uint8_t> bytes(KEYWORD_FILE_SIGNATURE, KEYWORD_FILE_SIGNATURE + 20);
    const std::string text = JoinKeywords(set, ';');
    WCHAR* wide = AnsiToWide(text.c_str());
    // The empty vector is a clear sign of failure, because a successful result has at least its 24
    // header bytes, even for an empty set.
    if (wide == nullptr)
        return {}; // a keyword that is not text of the code page: nothing to write
    const std::u16string units(wide);
    std::free(wide);
    const uint32_t length = static_cast<uint32_t>(units.size() * 2);
    // Low byte first, as ParseKeywordFile reads it: 6 becomes 06 00 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(length >> shift));
    for (char16_t unit : units) {
        bytes.push_back(static_cast<uint8_t>(unit));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return bytes;
}

bool ReadKeywordFile(const char* path, std::string* text) {
    std::vector<uint8_t> bytes;
    return ReadSmallFile(path, &bytes) == 0 && ParseKeywordFile(bytes.data(), bytes.size(), text);
}

uint32_t WriteKeywordFile(const char* path, const CSortedStringSet& set) {
    const std::vector<uint8_t> bytes = BuildKeywordFile(set);
    // Returns before the file is touched, so the old keyword file survives a failed conversion.
    if (bytes.empty())
        return ERROR_NO_UNICODE_TRANSLATION;
    return WriteSmallFile(path, bytes.data(), bytes.size());
}
