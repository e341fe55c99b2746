/*
 * Stands between a file operation's engine and the user: the engine calls a
 * CDialogFileOperationUi, which turns questions and errors into dialogs or message boxes and
 * returns the answers. RunFileOperation makes that object for a single request and passes it to
 * ExecuteFileOperation. Poll carries the progress: it feeds m_progress, which makes the
 * CFileProgressDlg through the constructor's factory, and reads that dialog's cancel flag back as
 * its result. Questions and errors are owned by the progress dialog while there is one, else by
 * the request's window. DeleteCatalogRows stands apart and runs a catalogue job through a delayed
 * progress helper.
 */
#include "browser/ui/FileOperationUi.h"

#include "browser/CatalogRowJobs.h"
#include "browser/ui/BrowserDialogHelpers.h"
#include "browser/ui/DelayedProgress.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/WindowState.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinThread.h"
#include "resources/ResourceIds.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

std::string LoadText(UINT id) {
    std::string text;
    AfxLoadString(id, text);
    return text;
}

// A string of the resource library used as a format with one argument.
template <typename Value> std::string FormatText(UINT id, Value value) {
    // The loaded text must hold one conversion that matches Value, such as %s for a path or %u for
    // a uint32_t count; it is read at run time, so the compiler cannot check it.
    std::string format = LoadText(id);
    int length = std::snprintf(nullptr, 0, format.c_str(), value);
    if (length <= 0)
        return format;
    // The first call only measured: for 12 characters the buffer gets 13 bytes, since snprintf
    // also writes a terminator, and the resize drops that byte again.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format.c_str(), value);
    text.resize(static_cast<size_t>(length));
    return text;
}

// Returns a pointer into path, not a copy: "/srv/a.txt" gives "a.txt", a path without a slash
// comes back whole, one ending in a slash gives an empty name, and so does null.
const char* NameOf(const char* path) {
    const char* slash = path != nullptr ? std::strrchr(path, '/') : nullptr;
    return slash != nullptr ? slash + 1 : (path != nullptr ? path : "");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The clash question

CReplaceConfirmDlg::CReplaceConfirmDlg(const ReplaceQuestion& question, CWnd* parent)
    : CDialog(IDD_REPLACE_CONFIRM, parent), m_question(question) {}

BOOL CReplaceConfirmDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CenterWindowOnOwner(nullptr, m_hWnd);
    std::string kind = LoadText(m_question.existingIsFolder ? IDS_KIND_FOLDER : IDS_KIND_FILE);
    // Only an ASCII capital is lowered, so "File" becomes "file"; the lead byte of a longer UTF-8
    // letter lies outside A to Z and stays as it is.
    if (!kind.empty() && kind[0] >= 'A' && kind[0] <= 'Z')
        kind[0] = static_cast<char>(kind[0] - 'A' + 'a');
    std::string format = LoadText(IDS_REPLACE_QUESTION);
    const char* name = NameOf(m_question.existingPath);
    int length = std::snprintf(nullptr, 0, format.c_str(), kind.c_str(), name);
    // A failed measurement leaves a single zero byte, which the control receives as an empty text.
    std::string text(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
    if (length > 0) {
        std::snprintf(text.data(), text.size(), format.c_str(), kind.c_str(), name);
        text.resize(static_cast<size_t>(length));
    }
    ::SetDlgItemText(m_hWnd, IDC_REPLACE_QUESTION, text.c_str());

    // The rows only describe the two files: the question stands without them.
    HWND list = ::GetDlgItem(m_hWnd, IDC_REPLACE_FILES);
    (void)InitFileInfoList(list);
    constexpr DWORD kAllFields = FILE_INFO_ATTRIBUTES | FILE_INFO_SIZE | FILE_INFO_TIME;
    (void)AddFileInfoRow(list, 0, IDS_REPLACE_EXISTING_ITEM, m_question.existing, kAllFields,
                         m_question.existingPath);
    (void)AddFileInfoRow(list, 1, IDS_REPLACE_NEW_ITEM, m_question.source, kAllFields,
                         m_question.sourcePath);

    HWND choice = ::GetDlgItem(m_hWnd, IDC_REPLACE_CHOICE);
    struct Choice {
        UINT textId;
        int32_t answer;
    };
    // The order counts twice: keep both stands at index 1, which is preselected below, and replace
    // stands last so that a count of 2 cuts it off for a folder.
    const Choice choices[] = {{IDS_REPLACE_SKIP, REPLACE_SKIP},
                              {IDS_REPLACE_KEEP_BOTH, REPLACE_KEEP_BOTH},
                              {IDS_REPLACE_REPLACE, REPLACE_REPLACE}};
    // A folder is never replaced: the choice is not offered.
    int offered = m_question.existingIsFolder ? 2 : 3;
    for (int i = 0; i < offered; ++i) {
        std::string label = LoadText(choices[i].textId);
        ::SendMessage(choice, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
        // Each answer is stored at the index its label gets in the combo box, so OnOK can map the
        // selection back; this needs a box that keeps the order of insertion.
        m_choices[m_choiceCount++] = choices[i].answer;
    }
    ::SendMessage(choice, CB_SETCURSEL, 1, 0);
    return TRUE;
}

void CReplaceConfirmDlg::OnOK() {
    int selected =
        static_cast<int>(::SendDlgItemMessage(m_hWnd, IDC_REPLACE_CHOICE, CB_GETCURSEL, 0, 0));
    // CB_GETCURSEL gives -1 when nothing is selected; that, or an index past the offered choices,
    // falls back to the answer that replaces nothing.
    m_answer = selected >= 0 && selected < m_choiceCount ? m_choices[selected] : REPLACE_KEEP_BOTH;
    // The flag is or-ed onto the choice, so whoever reads the answer has to separate the two.
    if (::IsDlgButtonChecked(m_hWnd, IDC_REPLACE_APPLY_TO_ALL) == BST_CHECKED)
        m_answer |= REPLACE_APPLY_TO_ALL;
    EndDialog(IDOK);
}

void CReplaceConfirmDlg::OnCancel() {
    // The check box is not read here: a cancel carries no apply-to-all flag.
    m_answer = REPLACE_CANCEL;
    EndDialog(IDCANCEL);
}

// ---------------------------------------------------------------------------------------------
// The progress dialog

BOOL CFileProgressDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    UINT caption = IDS_COPY_CAPTION, action = IDS_COPYING_TEXT;
    if (m_function == FO_MOVE) {
        caption = IDS_MOVE_CAPTION;
        action = IDS_MOVING_TEXT;
    } else if (m_function == FO_DELETE) {
        caption = IDS_DELETE_CAPTION;
        action = IDS_DELETING_TEXT;
    }
    ::SetWindowText(m_hWnd, LoadText(caption).c_str());
    ::SetDlgItemText(m_hWnd, IDC_FILE_PROGRESS_ACTION, LoadText(action).c_str());
    return TRUE;
}

void CFileProgressDlg::ShowProgress(const FileOperationProgress& progress) {
    HWND bar = ::GetDlgItem(m_hWnd, IDC_FILE_PROGRESS_BAR);
    if (progress.totalUnits != m_shownTotal) {
        m_shownTotal = progress.totalUnits;
        m_shift = 0;
        // The bar takes signed 32-bit values. A total of 5,000,000,000 is still too large after
        // one shift (2,500,000,000) and fits after two (1,250,000,000); a position of
        // 2,500,000,000 then becomes 625,000,000, still half way.
        while ((m_shownTotal >> m_shift) > 0x7FFFFFFFu)
            ++m_shift;
        ::SendMessage(bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(m_shownTotal >> m_shift));
        // The old position was scaled with the old shift, so it is forgotten and the next test
        // sends it again.
        m_shownCurrent = UINT64_MAX;
    }
    if (progress.currentUnits != m_shownCurrent) {
        m_shownCurrent = progress.currentUnits;
        ::SendMessage(bar, PBM_SETPOS, static_cast<WPARAM>(m_shownCurrent >> m_shift), 0);
    }
    // Setting a text repaints its control, so the current one is read back and an equal text is
    // left alone.
    auto setText = [&](int id, const std::string& text) {
        char current[1024] = "";
        ::GetDlgItemText(m_hWnd, id, current, sizeof current);
        if (text != current)
            ::SetDlgItemText(m_hWnd, id, text.c_str());
    };
    setText(IDC_FILE_PROGRESS_NAME, progress.name != nullptr ? progress.name : "");
    setText(IDC_FILE_PROGRESS_FROM, progress.sourceFolder != nullptr
                                        ? FormatText(IDS_PROGRESS_FROM, progress.sourceFolder)
                                        : std::string());
    setText(IDC_FILE_PROGRESS_TO, progress.destinationFolder != nullptr
                                      ? FormatText(IDS_PROGRESS_TO, progress.destinationFolder)
                                      : std::string());
}

// ---------------------------------------------------------------------------------------------
// The interface of the engine

CDialogFileOperationUi::CDialogFileOperationUi(HWND parent)
    : m_parent(parent), m_progress(parent, [this](CWnd* owner) -> CDialog* {
          // m_function is read when m_progress calls this, not when the constructor runs, so Poll
          // has to store the function first. If Create fails, the unique_ptr deletes the dialog;
          // otherwise release hands it to the caller.
          std::unique_ptr<CFileProgressDlg> dialog(new (std::nothrow) CFileProgressDlg(m_function));
          if (dialog == nullptr || !dialog->Create(IDD_FILE_PROGRESS, owner))
              return nullptr;
          CenterWindowOnOwner(m_parent, dialog->m_hWnd);
          return dialog.release();
      }) {}

CDialogFileOperationUi::~CDialogFileOperationUi() {
    // Covers the paths on which nobody called Finish, so the progress dialog does not outlive the
    // operation.
    Finish();
}

CFileProgressDlg* CDialogFileOperationUi::Dialog() const {
    // The cast holds because the constructor's factory makes nothing but CFileProgressDlg; the
    // result is null while no dialog is up.
    return static_cast<CFileProgressDlg*>(m_progress.Dialog());
}

HWND CDialogFileOperationUi::MessageOwner() const {
    return Dialog() != nullptr ? Dialog()->m_hWnd : m_parent;
}

HWND CDialogFileOperationUi::GetProgressWindow() const {
    return Dialog() != nullptr ? Dialog()->m_hWnd : nullptr;
}

int CDialogFileOperationUi::Poll(const FileOperationProgress& progress) {
    // A silent operation never reaches m_progress, so no dialog appears, yet messages are still
    // pumped below.
    if (!progress.silent) {
        m_function = progress.function;
        m_progress.Poll();
    }
    // Letting messages run costs more than copying a small file: it happens every so often.
    const ULONGLONG now = GetTickCount64();
    // m_lastPump starts at 0, so the first poll normally pumps at once. The dialog's texts and bar
    // are refreshed at this pace too, not at each poll.
    if (now - m_lastPump >= kPumpInterval) {
        m_lastPump = now;
        if (Dialog() != nullptr)
            Dialog()->ShowProgress(progress);
        PumpWaitingMessages();
    }
    // Read after the pump, because a click on Cancel is handled in there: the same poll can then
    // already return 1.
    return Dialog() != nullptr && Dialog()->IsCancelled() ? 1 : 0;
}

int32_t CDialogFileOperationUi::AskReplace(const ReplaceQuestion& question) {
    // The dialog keeps only a reference to question, which is enough because it ends within this
    // call.
    CReplaceConfirmDlg dialog(question, CWnd::FromHandle(MessageOwner()));
    dialog.DoModal();
    return dialog.GetAnswer();
}

void CDialogFileOperationUi::ShowError(const char* caption, const char* text) {
    MessageBox(MessageOwner(), text, caption, MB_OK | MB_ICONERROR);
}

void ShowFileError(HWND parent, const char* firstPath, const char* secondPath, uint32_t error,
                   uint32_t operation) {
    std::string text = FormatFileErrorText(firstPath, secondPath, error, operation);
    MessageBox(parent, text.c_str(), LoadText(IDS_FILE_ERROR_CAPTION).c_str(),
               MB_OK | MB_ICONERROR);
}

BOOL CDialogFileOperationUi::ConfirmDelete(const char* paths, uint32_t count, BOOL toTrash) {
    // With a count of 1 the question names the entry, taken from the first path in the list;
    // otherwise it gives just the number.
    std::string text =
        count == 1
            ? FormatText(toTrash ? IDS_CONFIRM_TRASH_ONE : IDS_CONFIRM_DELETE_ONE, NameOf(paths))
            : FormatText(toTrash ? IDS_CONFIRM_TRASH_MANY : IDS_CONFIRM_DELETE_MANY, count);
    // Any result but IDYES, a box that could not be shown included, counts as a no.
    return MessageBox(MessageOwner(), text.c_str(), LoadText(IDS_DELETE_CAPTION).c_str(),
                      MB_YESNO | (toTrash ? MB_ICONQUESTION : MB_ICONWARNING)) == IDYES;
}

BOOL CDialogFileOperationUi::ConfirmPermanentDelete(const char* paths, uint32_t count) {
    std::string text = count == 1 ? FormatText(IDS_CONFIRM_NO_TRASH_ONE, NameOf(paths))
                                  : FormatText(IDS_CONFIRM_NO_TRASH_MANY, count);
    // MB_DEFBUTTON2 puts the default on No, so a hasty Enter deletes nothing; ConfirmDelete leaves
    // it on Yes.
    return MessageBox(MessageOwner(), text.c_str(), LoadText(IDS_DELETE_CAPTION).c_str(),
                      MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

void CDialogFileOperationUi::Finish() {
    m_progress.Finish();
}

uint32_t RunFileOperation(FileOperation* request) {
    if (request == nullptr)
        return ERROR_INVALID_PARAMETER;
    // Lives on the stack around the engine's call, so its destructor closes the dialog before the
    // result reaches the caller.
    CDialogFileOperationUi ui(request->hwnd);
    return ExecuteFileOperation(request, &ui);
}

// ---------------------------------------------------------------------------------------------
// The catalogue clean-up after a delete

namespace {

// Carries the arguments through the job's untyped user pointer. It owns nothing: the catalogue,
// the paths and the flags must stay valid until the job has ended.
struct DeleteRowsRecord {
    sqlite3* catalog;
    const char* paths;
    const BYTE* folderFlags;
};

void DeleteRowsJob(DelayedJob* job) {
    auto* record = static_cast<DeleteRowsRecord*>(job->user);
    job->result =
        DeleteRowsOfPaths(record->catalog, record->paths, record->folderFlags, job->cancel);
}

} // namespace

uint32_t DeleteCatalogRows(HWND parent, sqlite3* catalog, const char* paths,
                           const BYTE* folderFlags) {
    // Tested before the catalogue, so a null list is an error even when there are no rows to
    // remove.
    if (paths == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (catalog == nullptr)
        return 0;
    DeleteRowsRecord record = {catalog, paths, folderFlags};
    return RunWithDelayedProgress(parent, IDS_DELETE_ROWS_CAPTION, IDS_DELETE_ROWS_TEXT,
                                  DeleteRowsJob, nullptr, &record);
}
