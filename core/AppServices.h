// Process-wide objects that belong to the application object: the one swap storage, the two
// paging switches, the string table and the catalogue connection. The application sets them at
// start-up; test fixtures set their own.
#pragma once

#include <cstdint>

class CTempStorage;
struct sqlite3;

CTempStorage* GetAppTempStorage();
void SetAppTempStorage(CTempStorage* storage);

// 1 = images hold only a window of rows in memory. Every image copies it at construction.
int32_t GetPagingSwitch();
void SetPagingSwitch(int32_t value);

// Non-zero = multi-page readers load every page of an image that asks for all pages.
int32_t GetLoadAllPagesSwitch();
void SetLoadAllPagesSwitch(int32_t value);

// The program's string table: the text of a string id, or null when there is none. The
// application points it at the resource library's strings once it has loaded the library;
// tests set their own. Unset: no string exists.
typedef const char* (*AppStringSource)(uint32_t id);
AppStringSource GetAppStringSource();
void SetAppStringSource(AppStringSource source);

// The catalogue connection: the application sets it at start-up from OpenCatalog (none when the
// catalogue did not open) and closes it with CloseCatalog at shut-down; users skip their
// catalogue work while it is none.
sqlite3* GetAppCatalog();
void SetAppCatalog(sqlite3* connection);

// The user's resampling filter (0 nearest, 1 linear, 2 cubic), read when a library function
// resizes on the user's behalf (the icon writer). The application installs a source that reads
// its preferences, so a changed preference counts at once; unset, the filter is cubic.
typedef int32_t (*ResampleFilterSource)();
int32_t GetResampleFilterSetting();
void SetResampleFilterSource(ResampleFilterSource source);
