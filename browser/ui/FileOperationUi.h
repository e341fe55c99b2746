// The windows of the file operations: the clash question, the progress dialog that the
// engine's polls show once the work has run for a second, the failure messages and the delete
// questions; RunFileOperation, which runs a request with them, and the catalogue clean-up after
// a delete.
#pragma once

#include "browser/FileOperation.h"
#include "platform/framework/DelayedProgressDlg.h"
#include "platform/framework/Dialog.h"

#include <atomic>
#include <cstdint>

// The clash question (template 251): the kind and name of the existing entry, the existing and
// the new entry side by side, skip, keep both or (not for a folder) replace, and whether the
// answer holds for the rest of the operation.
class CReplaceConfirmDlg : public CDialog {
public:
    CReplaceConfirmDlg(const ReplaceQuestion& question, CWnd* parent);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    // REPLACE_SKIP, REPLACE_KEEP_BOTH or REPLACE_REPLACE (with REPLACE_APPLY_TO_ALL when the
    // check box was set), or REPLACE_CANCEL; after the dialog has ended.
    int32_t GetAnswer() const { return m_answer; }

private:
    const ReplaceQuestion& m_question;
    int32_t m_choices[3] = {};
    int m_choiceCount = 0;
    int32_t m_answer = REPLACE_CANCEL;
};

// The progress dialog of copies, moves and deletes (template 253), modeless. Cancel only sets a
// flag: the operation stops at its next poll.
class CFileProgressDlg : public CDialog {
public:
    explicit CFileProgressDlg(UINT function) : m_function(function) {}

    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override { m_cancelled = true; }
    bool IsCancelled() const { return m_cancelled; }
    // Shows the progress: the bar's range when the total changed, its position, the texts.
    void ShowProgress(const FileOperationProgress& progress);

private:
    UINT m_function;
    bool m_cancelled = false;
    uint64_t m_shownTotal = UINT64_MAX;
    uint64_t m_shownCurrent = UINT64_MAX;
    int m_shift = 0; // the units are scaled down to fit the bar's 32-bit range
};

// Answers a file operation with the dialogs, owned by the request's parent window.
class CDialogFileOperationUi : public CFileOperationUi {
public:
    explicit CDialogFileOperationUi(HWND parent);
    ~CDialogFileOperationUi() override;

    // Once the work has run a second, shows the progress dialog over the disabled parent (which
    // then owns later questions and messages); updates it; lets the thread's messages run.
    int Poll(const FileOperationProgress& progress) override;
    int32_t AskReplace(const ReplaceQuestion& question) override;
    void ShowError(const char* caption, const char* text) override;
    BOOL ConfirmDelete(const char* paths, uint32_t count, BOOL toTrash) override;
    BOOL ConfirmPermanentDelete(const char* paths, uint32_t count) override;
    // Keeps a shown progress dialog up a second in all, then closes it and enables the parent.
    void Finish() override;

    // The progress dialog, while it is shown.
    HWND GetProgressWindow() const;

    // How often the polls let the thread's messages run.
    static constexpr ULONGLONG kPumpInterval = 20;

private:
    HWND MessageOwner() const;
    CFileProgressDlg* Dialog() const;

    HWND m_parent;
    ULONGLONG m_lastPump = 0;
    UINT m_function = 0; // of the operation the dialog is made for
    CDelayedProgress m_progress;
};

// Runs a request (FO_COPY, FO_MOVE, FO_DELETE) through the engine with the dialogs; see
// ExecuteFileOperation for the results.
[[nodiscard]] uint32_t RunFileOperation(FileOperation* request);

// Shows the file-error reporter's message for a failure outside an operation (a rename in the
// file list): the caption string 59525 and the text of FormatFileErrorText.
void ShowFileError(HWND parent, const char* firstPath, const char* secondPath, uint32_t error,
                   uint32_t operation);

// Removes the catalogue rows of paths that a delete took away (see DeleteRowsOfPaths), behind
// the delayed progress dialog (caption string 271, text string 272). ERROR_INVALID_PARAMETER
// without a list, 0 without a catalogue.
[[nodiscard]] uint32_t DeleteCatalogRows(HWND parent, sqlite3* catalog, const char* paths,
                                         const BYTE* folderFlags);
