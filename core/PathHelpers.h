// File names and star-dot-extension pattern lists: the extension of a name, the first item of a
// ";"-separated list, lookups and wildcard matches of extensions in pattern lists, parsing a
// typed pattern text, the forbidden-character test, joining a folder and a name and replacing
// an extension. Paths use "/" as their separator.
#pragma once

#include <cstdint>
#include <string>

struct StringList;
struct SYSTEMTIME;

// The characters that file names may not contain, in the order the callers rely on: the first
// seven are also refused in patterns, where "*" and "?" stay allowed.
constexpr const char FORBIDDEN_NAME_CHARACTERS[] = "<>:\"/\\|*?";
constexpr int32_t FORBIDDEN_NAME_CHARACTER_COUNT = 9;
constexpr int32_t FORBIDDEN_PATTERN_CHARACTER_COUNT = 7;

// The text after the last period of the name's last component, or the terminating NUL when
// that component has no period: a period in a folder name never counts, so "a.b/file" has no
// extension. Null for null.
const char* GetFileExtension(const char* name);

// Copies text up to its first ";" (or its end), at most size - 1 characters, always ending the
// buffer with a NUL. 1 when the item fit, 0 when it was cut; with size 0 (or a null buffer)
// nothing is written and the result is 0. A null text gives an empty buffer and 0.
[[nodiscard]] int CopyFirstListItem(char* buffer, int32_t size, const char* text);

// The 0-based index of the entry of a ";"-separated list of star-dot patterns whose extension
// (the entry without its first two characters) equals extension with ASCII case ignored; -1 for
// no match, a null argument or an empty extension.
int32_t FindInExtensionList(const char* listText, const char* extension);

// The index of the first pattern of the list whose part after its first two characters matches
// extension as a wildcard pattern ("*" and "?", case ignored); -1 for a null argument or no
// match.
int32_t MatchPatternList(const StringList* list, const char* extension);

// Appends the star-dot patterns of a ";"-separated text to list (which must not be null):
// entries of 3 to 259 characters beginning "*."; a "*.*" entry empties the list, is kept alone
// and ends the parse; entries with one of the first seven forbidden characters after "*." and
// entries already present (case ignored) are dropped. 1 when the list then holds a pattern,
// else 0 (also for a null text or without memory).
[[nodiscard]] int ParsePatternList(StringList* list, const char* text);

// 0 for a null text; 1 when characters is null or count <= 0; otherwise 1 when no byte of text
// equals one of the first count characters (a NUL among them ends the set), else 0.
[[nodiscard]] int HasNoForbiddenChars(const char* characters, int32_t count, const char* text);

// A new heap (malloc) string: folder, a "/" unless folder ends in one, and name. The folder
// must be an absolute path (the file system root stands where a drive would); null for a null
// or relative folder, a null or empty name, a name holding "/" or being "." or "..", or
// without memory. The caller frees it.
char* JoinDrivePath(const char* folder, const char* name);

// Joins folder (one trailing '/' dropped), '/', fileName and, when extension is given and not
// empty, '.' and the extension, into path. With dropExtension the name loses its own extension
// (from its last '.'); with keepExtension clear a name that has its own extension keeps it in
// place of the given one. 0, or ERROR_NOT_ENOUGH_MEMORY when memory runs out (path is then empty).
[[nodiscard]] int BuildTargetPath(std::string& path, const char* folder, const char* fileName,
                                  int dropExtension, const char* extension, int keepExtension);

// A name in folder for a new file of a scan or a capture: prefix, the time as
// yyyymmddhhmmss and a two-digit number from 01 to 99, then "." and extension; the first
// number whose path names no file. The folder is made first with its missing parents (its
// error is returned). 0, ERROR_FILE_EXISTS (the file exists) when all 99 names of that second are
// taken, or ERROR_NOT_ENOUGH_MEMORY without memory. The second form takes the time from the local
// clock.
[[nodiscard]] uint32_t UniqueDateFileName(std::string& path, const char* folder, const char* prefix,
                                          const char* extension, const SYSTEMTIME& time);
[[nodiscard]] uint32_t UniqueDateFileName(std::string& path, const char* folder, const char* prefix,
                                          const char* extension);

// The name with its extension replaced ("picture.gif" + "pal" -> "picture.pal"; a name without
// one gains it). Only the last path component's dot counts: components end at any character of
// separators ("/" for the file system; paths inside a container file also take "\"). The
// result's length, or minus it with an empty destination when the destination cannot hold it
// and its terminator.
int32_t ReplaceExtension(char* destination, int32_t destinationSize, const char* name,
                         const char* extension, const char* separators = "/");
