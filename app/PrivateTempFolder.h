// The program's own temporary folder and its swap file. At start the program makes a private
// folder inside the temporary folder of the settings; its swap file and other temporary files
// live there, and at exit only that folder is deleted, never a folder the settings merely name.
#pragma once

#include <cstdint>
#include <string>

class CTempStorage;

// Makes "<parent>/orvx-XXXXXX" with mode 0700 (mkdtemp) once parent is made or found to be this
// user's own (PrepareOwnFolder), and holds its run lock until RemovePrivateTempFolder. 0 with the
// folder in out, else the code, with the reason in words in reason (when given) where there is one.
[[nodiscard]] uint32_t MakePrivateTempFolder(const char* parent, std::string& out,
                                             std::string* reason = nullptr);

// The private folders in parent of runs of this user that have ended (killed, or gone without
// deleting theirs), other than own: the temporary files their unfinished saves left beside
// their targets are deleted (core/SaveJournal.h), and with removeFolders the folders too.
// A run's folder holds a lock for the run's life; a folder without one is never taken for an
// ended run's, since its run may still work in it.
void SweepEndedRuns(const char* parent, const std::string& own, bool removeFolders);

// Deletes a folder that MakePrivateTempFolder made, with its contents: symbolic links are removed
// themselves and never followed, nothing on another file system is entered, and a path that is
// not a real folder of this user is left alone. 0, or the first failure's system code.
[[nodiscard]] uint32_t RemovePrivateTempFolder(const char* folder);

// Creates the swap file of storage in folder: the first free name "orvx<hex counter>.tmp", the
// counter starting at the low 16 bits of the tick count, created new and deleted on close.
// 0, or the code of the name or of the storage.
[[nodiscard]] uint32_t CreateSwapFile(CTempStorage* storage, const char* folder);
