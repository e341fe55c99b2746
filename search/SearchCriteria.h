// What a search looks for: the record the search pane fills and hands to a search controller,
// which owns it (and every text in it) from then on. Texts are ANSI (UTF-8 here); a list is
// NUL-separated text with one more NUL at its end.
#pragma once

#include "core/ScopeGuard.h"
#include "platform/win32/WinTypes.h"
#include "search/SearchCriteriaText.h"

#include <cstdint>
#include <memory>

// A malloc'd text owned by the record.
using CriteriaText = std::unique_ptr<char, FreeDeleter>;

// Content modes.
constexpr int32_t SEARCH_CONTENT_TEXT = 0; // look for the content text
constexpr int32_t SEARCH_CONTENT_NONE = 1; // no content test

// File kinds.
constexpr int32_t SEARCH_KIND_ANY = 0;
constexpr int32_t SEARCH_KIND_AUDIO = 1;
constexpr int32_t SEARCH_KIND_IMAGE = 2;
constexpr int32_t SEARCH_KIND_PDF = 3;
constexpr int32_t SEARCH_KIND_VIDEO = 4;
constexpr int32_t SEARCH_KIND_NONE = 5; // a kind that no file has

struct SearchCriteria {
    SearchCriteria() = default;
    SearchCriteria(SearchCriteria&&) = default;
    SearchCriteria& operator=(SearchCriteria&&) = default;
    SearchCriteria(const SearchCriteria&) = delete;
    SearchCriteria& operator=(const SearchCriteria&) = delete;

    // The folders to walk (ParseFolderList); none: search the catalogue.
    CriteriaText folders;
    BOOL includeSubfolders = FALSE;
    // File-name patterns; "*.*" among them means every name. Split in place by Attach.
    CriteriaText namePatterns;
    // Already lower-cased (ASCII letters) unless matchCase; below 1 byte: no content test.
    CriteriaText contentText;
    int32_t contentLength = 0;
    int32_t contentMode = SEARCH_CONTENT_TEXT;
    // A text hit must not be glued to letters or digits on either side.
    BOOL wholeWords = FALSE;
    BOOL matchCase = FALSE;
    // Not 0: the file must have at least one of these attributes (FILE_ATTRIBUTE_...).
    DWORD attributesRequired = 0;
    DWORD attributesExcluded = 0;
    DateCriterion created = {};
    DateCriterion accessed = {};
    DateCriterion modified = {};
    // Values already in bytes.
    SizeCriterion size = {};
    // Some catalogue text is set or the rating is not -1.
    BOOL catalogCriteria = FALSE;
    // Lower-cased unless matchCase (the author is always compared ignoring case).
    CriteriaText author;
    int32_t authorLength = 0;
    CriteriaText caption;
    int32_t captionLength = 0;
    CriteriaText notes;
    int32_t notesLength = 0;
    CriteriaText subject;
    int32_t subjectLength = 0;
    // Keyword patterns separated by "," or ";" (never lowered). Split in place by Attach.
    CriteriaText keywords;
    // -1 none, else 0-5.
    int32_t rating = -1;
    int32_t fileKind = SEARCH_KIND_ANY;

    // Made by the search itself, once per search: the content text in UTF-8 and UTF-16, and the
    // scratch buffer of the text search (kept between files, freed when the listing ends).
    CriteriaText utf8Content;
    int32_t utf8Length = 0;
    std::unique_ptr<WCHAR, FreeDeleter> utf16Content;
    int32_t utf16Length = 0;
    std::unique_ptr<BYTE, FreeDeleter> searchBuffer;
    size_t searchCapacity = 0;
};
