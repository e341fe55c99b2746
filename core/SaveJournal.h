// The temporary files that saves write beside their targets, noted in the running program's
// private folder while they exist. A run that is killed mid-save leaves its note behind, and the
// next start takes away the file the note names, and only while it is still that very file.
#pragma once

#include <string>

// The folder the notes go into: the program's private temporary folder, set at start and
// cleared before that folder goes at exit. Empty, or a folder that cannot be opened: no notes
// are kept. Any thread may save.
void SetSaveJournalFolder(const char* folder);

// A note of one temporary file, kept from Note until Forget or its destruction.
class CSaveJournalNote {
public:
    CSaveJournalNote() = default;
    ~CSaveJournalNote() { Forget(); }
    CSaveJournalNote(const CSaveJournalNote&) = delete;
    CSaveJournalNote& operator=(const CSaveJournalNote&) = delete;
    // Notes the file the program has just made at path (absolute), by its device and inode. A
    // note that cannot be written leaves the save to go on without one.
    void Note(const char* path);
    // Removes the note from the folder it was written into, wherever that folder's path leads
    // now.
    void Forget();

private:
    int m_folder = -1;  // the journal folder the note lies in, open while the note lives
    std::string m_note; // its name there
};

// Deletes the files the notes in a dead run's folder name, each only while it is still the file
// that was noted (a regular file of this user with the device and inode noted), then the notes.
void SweepSaveJournal(const char* folder);
