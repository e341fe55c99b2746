// The organizer's jobs on the user-interface thread: the progress dialog that the polls of a
// job show once it has run a second (template 250, kept up at least a second), the refusal of a
// second job while one runs, and the rating of files, which the file list's rating commands
// call.
#pragma once

#include "browser/OrganizerCategories.h"
#include "platform/framework/WinUser.h"
#include "platform/win32/WinError.h"

#include <sqlite3.h>

#include <cstdint>
#include <memory>

class CDelayedProgress;

// The monotonic clock of the jobs in milliseconds; tests set their own (null: the system's).
typedef uint64_t (*OrganizerClockFn)();
void SetOrganizerClock(OrganizerClockFn clock);

// One job: from construction to destruction it is the process's running browser job, and its
// progress record shows the dialog over the owner (disabled meanwhile) once a poll comes a
// second after the start; the dialog's Cancel sets the record's cancel flag. The destructor
// keeps a shown dialog up a second in all, then closes it and enables the owner again.
class COrganizerJob {
public:
    COrganizerJob(HWND owner, UINT captionId, UINT textId);
    ~COrganizerJob();
    COrganizerJob(const COrganizerJob&) = delete;
    COrganizerJob& operator=(const COrganizerJob&) = delete;

    // ERROR_BUSY (170) when another organizer job or file operation was running: its polls let
    // messages run, and a job started from one of them would nest in its transaction. Else 0.
    uint32_t Refused() const { return m_began ? 0 : ERROR_BUSY; }
    OrganizerProgress* Progress() { return &m_state.progress; }
    // The progress dialog while it is shown.
    HWND GetDialogWindow() const { return m_state.progress.dialog; }

    // How often the polls let messages run once the dialog shows.
    static constexpr uint64_t kPumpInterval = 20;

private:
    struct State {
        OrganizerProgress progress;
        std::unique_ptr<CDelayedProgress> delayed; // the one delayed progress dialog
    };
    static void Poll(OrganizerProgress* progress);

    State m_state;
    bool m_began;
};

// Sets the rating (clamped into 0 to 5) of the listed files and of every file below the listed
// folders, in one transaction with the progress dialog over the main window; with a filter
// other than -1 a clearing changes only files rated so. 0x20001195 without a catalogue.
[[nodiscard]] uint32_t SetFilesRating(sqlite3* connection, int rating, const char* paths,
                                      int filter);

// The organizer's other jobs, each in one transaction with its progress dialog (owner: the
// window whose top-level owner gets the dialog, else the main window) and refused with
// ERROR_BUSY while another job runs. A failure or a cancel leaves the catalogue as it was.

// Links files and folder trees to a category (see LinkPathsToCategory); dialog 261/262.
[[nodiscard]] uint32_t RunLinkFilesJob(HWND owner, sqlite3* connection, int64_t categoryId,
                                       int32_t icon, const char* paths, int32_t mode);
// Removes the files' links to a category (see UnlinkPathsFromCategory); dialog 267/268 over the
// main window.
[[nodiscard]] uint32_t RunUnlinkFilesJob(sqlite3* connection, int64_t categoryId,
                                         const char* paths);
// Deletes a category with its subtree (see DeleteCategoryTree); dialog 259/260.
[[nodiscard]] uint32_t RunDeleteCategoryJob(HWND owner, sqlite3* connection, int64_t categoryId);
// Moves or copies a category with its subtree under a target (see MoveCategoryRows and
// CopyCategoryRows); dialog 263/264 or 265/266. *changed says whether anything was written.
[[nodiscard]] uint32_t RunMoveCategoryJob(HWND owner, sqlite3* connection, int64_t targetId,
                                          int64_t sourceId, BOOL copy, int32_t* changed);
