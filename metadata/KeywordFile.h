// The user's own keyword list, kept for the catalogue's keyword field in "orvalix.kwf" in the
// per-user data folder: a 20-byte signature, the byte length N of the text (u32, little-endian)
// and N bytes of UTF-16LE keywords joined by ';'.
#pragma once

#include "core/SortedStringSet.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr const char* KEYWORD_FILE_NAME = "orvalix.kwf";
constexpr char KEYWORD_FILE_SIGNATURE[] = "orvalix keyword file"; // 20 bytes, no terminator
constexpr size_t KEYWORD_FILE_HEADER_BYTES = 24;

// Splits text at ';' and ',' and inserts every piece that is not empty and not yet in the set
// (compared without regard to case); pieces are taken as typed, spaces included. The stored
// copies of the pieces inserted are appended to inserted when given, in text order.
void InsertKeywords(CSortedStringSet* set, const char* text, std::vector<char*>* inserted);

// The set's keywords in its order (alphabetical without regard to case), joined by separator.
std::string JoinKeywords(const CSortedStringSet& set, char separator);

// The keywords text (UTF-8) of a keyword file's bytes; false for anything but a well-formed
// file: short, a wrong signature, N odd or not the rest of the file, or text that is not UTF-16.
[[nodiscard]] bool ParseKeywordFile(const uint8_t* data, size_t size, std::string* text);

// The bytes of a keyword file holding the set; none when a keyword does not convert.
std::vector<uint8_t> BuildKeywordFile(const CSortedStringSet& set);

// Reads the keywords text of the file at path (a regular file, at most 16 MiB, opened without
// waiting); false when it is missing, unreadable or not a keyword file.
[[nodiscard]] bool ReadKeywordFile(const char* path, std::string* text);

// Writes the set to path through a temporary file beside it, renamed over the old file only
// when complete; nothing is left after a failure. 0 or a system error code.
[[nodiscard]] uint32_t WriteKeywordFile(const char* path, const CSortedStringSet& set);
