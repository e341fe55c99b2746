// The windows of an extraction: its modeless progress dialog, which answers the worker's
// questions (an existing file, a password) with modal dialogs, the password dialog that the
// main window also uses, and ExtractArchive, which runs an extraction behind them.
#pragma once

#include "browser/ui/FileOperationUi.h"
#include "platform/framework/Dialog.h"
#include "viewers/ArchiveClient.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

struct ExtractRequest;
struct ExtractStatusInfo;
struct OverwriteRequest;
class CArchiveListCtrl;

// Messages of the progress dialog: the percentage done (lParam); a password question (lParam an
// ArchivePasswordRequest, result 1 for OK); an existing file (lParam an OverwriteRequest or
// none, result the answer); the item being written (lParam an ExtractStatusInfo).
constexpr UINT UM_EXTRACT_PROGRESS = WM_USER + 23;
constexpr UINT UM_ASK_PASSWORD = WM_USER + 26;
constexpr UINT UM_ASK_OVERWRITE = WM_USER + 200;
constexpr UINT UM_EXTRACT_STATUS = WM_USER + 201;
// The worker left a question or a status for the dialog's thread to take.
constexpr UINT UM_EXTRACTION_WAITING = WM_USER + 202;

// Carries the worker's questions to the user-interface thread. The worker never blocks on a
// window: it leaves its question here, posts a wake-up and waits until the dialog's thread has
// answered or the bridge is closed, which answers every waiting and later question "cancel".
class CExtractionQuestionBridge final : public IExtractionQuestions {
public:
    explicit CExtractionQuestionBridge(HWND dialog) : m_dialog(dialog) {}

    // Worker side.
    void ShowProgress(int percent) override;
    void ShowStatus(const ExtractStatusInfo* info) override;
    int32_t AskOverwrite(OverwriteRequest* request) override;
    int AskPassword(ArchivePasswordRequest* request) override;

    // User-interface side: sends the dialog the waiting status and question.
    void AnswerWaiting();
    // No more questions are answered; a waiting worker is released with "cancel".
    void Close();

private:
    enum class Question { None, Overwrite, Password };
    LRESULT Ask(Question kind, void* question, LRESULT cancelAnswer);

    HWND m_dialog;
    std::mutex m_lock;
    std::condition_variable m_answered;
    bool m_closed = false;
    Question m_kind = Question::None;
    void* m_question = nullptr;
    bool m_taken = false;
    bool m_done = false;
    LRESULT m_answer = 0;
    bool m_statusWaiting = false;
    bool m_statusHas[4] = {};
    std::string m_status[4];
    std::atomic<int> m_lastPercent{-1};
};

// The progress dialog (the file operations' template 253): the bar, the item's name, where it
// comes from in the archive and where it goes. Cancel sets the archive's cancel flag.
class CExtractProgressDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    CExtractProgressDlg(CArchiveOpenCallback* callback, CExtractionQuestionBridge* bridge)
        : m_callback(callback), m_bridge(bridge) {}

    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override;
    void SetBridge(CExtractionQuestionBridge* bridge) { m_bridge = bridge; }

protected:
    LRESULT OnQueryEndSession(WPARAM, LPARAM);
    LRESULT OnExtractProgress(WPARAM, LPARAM percent);
    LRESULT OnAskPassword(WPARAM, LPARAM request);
    LRESULT OnAskOverwrite(WPARAM, LPARAM request);
    LRESULT OnExtractStatus(WPARAM, LPARAM info);
    LRESULT OnExtractionWaiting(WPARAM, LPARAM);

private:
    CArchiveOpenCallback* m_callback;
    CExtractionQuestionBridge* m_bridge;
};

// The question about an existing file (the file operations' clash dialog, template 251), with
// the answers of an extraction: OVERWRITE_SKIP, OVERWRITE_RENAME or (not for a folder)
// OVERWRITE_ALL, with OVERWRITE_FOR_ALL when the check box is set; OVERWRITE_CANCEL.
class COverwriteDlg : public CReplaceConfirmDlg {
public:
    COverwriteDlg(OverwriteRequest* request, CWnd* parent);
    BOOL OnInitDialog() override;
    int32_t GetOverwriteAnswer() const;

private:
    OverwriteRequest* m_request;
    ReplaceQuestion m_replace;
};

// The password of an encrypted archive (template 285): OK writes the text into the request's
// buffer, or into a larger heap block that replaces it; the edit is emptied on the way out.
class CPasswordDlg : public CDialog {
public:
    CPasswordDlg(ArchivePasswordRequest* request, CWnd* parent);
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    ArchivePasswordRequest* m_request;
};

// Runs the password dialog over the owner: 1 when it ended with OK (an empty text included).
[[nodiscard]] int RunPasswordDialog(HWND owner, ArchivePasswordRequest* request);
// The main window's answer to UM_ASK_PASSWORD.
LRESULT AnswerAskPassword(HWND mainWindow, LPARAM request);
// Password questions outside an extraction go to the main window, and only from the
// user-interface thread: a worker cannot wait on it safely and gets no password.
void InstallArchivePasswordAsker();

// Runs an extraction of the request from the list's archive: the destination dialog, then the
// worker behind the progress dialog. 1 when an extraction ran; 0 when the destination dialog was
// cancelled or left empty, or the progress dialog could not be made. The user is told what was
// not written.
[[nodiscard]] int ExtractArchive(ExtractRequest* request, CArchiveListCtrl* list);
