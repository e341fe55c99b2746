#include "viewers/ui/ArchiveExtractionUi.h"

#include "browser/ui/BrowserDialogHelpers.h"
#include "browser/ui/FolderController.h"
#include "browser/ui/ShellHelpers.h"
#include "core/ByteStream.h"
#include "core/FolderWalk.h"
#include "platform/framework/DelayedProgressDlg.h"
#include "platform/framework/SignalConnection.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinThread.h"
#include "resources/ResourceIds.h"
#include "viewers/ArchiveExtraction.h"
#include "viewers/ui/ArchiveListCtrl.h"
#include "viewers/ui/ExtractToDlg.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string.h>

namespace {

// The progress dialog shows the archive and the folder in it together only up to this length.
constexpr size_t kMaxSourceText = 518;

bool OnUserInterfaceThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

std::string LoadText(UINT id) {
    std::string text;
    AfxLoadString(id, text);
    return text;
}

void WipeString(std::string* text) {
    if (!text->empty())
        explicit_bzero(text->data(), text->size());
    text->clear();
}

// The answers of the clash dialog in an extraction's terms; the for-all bit is the same.
int32_t OverwriteAnswerOf(int32_t replaceAnswer) {
    int32_t forAll = replaceAnswer & OVERWRITE_FOR_ALL;
    switch (replaceAnswer & ~REPLACE_APPLY_TO_ALL) {
    case REPLACE_SKIP:
        return OVERWRITE_SKIP | forAll;
    case REPLACE_KEEP_BOTH:
        return OVERWRITE_RENAME | forAll;
    case REPLACE_REPLACE:
        return OVERWRITE_ALL | forAll;
    default:
        return OVERWRITE_CANCEL;
    }
}

// What the user is told when items were not written: their count, the first one and why. A
// cancellation alone needs no message: the user asked for it.
void ReportOutcome(HWND owner, const ExtractOutcome& outcome) {
    if (outcome.failed == 0)
        return;
    std::string first = outcome.failedNames.empty() ? std::string() : outcome.failedNames[0];
    if (outcome.failed == 1 && outcome.firstReason == ERROR_CANCELLED)
        return;
    char reason[512] = "";
    struct OwnText {
        DWORD code;
        UINT text;
    };
    // The reasons of an extraction that the system's texts do not cover.
    static const OwnText kOwnTexts[] = {{ERROR_INVALID_PASSWORD, IDS_EXTRACT_WRONG_PASSWORD},
                                        {ERROR_CANCELLED, IDS_EXTRACT_CANCELLED},
                                        {ERROR_CRC, IDS_EXTRACT_DAMAGED}};
    if (FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                      outcome.firstReason, 0, reason, sizeof reason, nullptr) == 0) {
        std::snprintf(reason, sizeof reason, "Error %u.",
                      static_cast<unsigned>(outcome.firstReason));
        for (const OwnText& own : kOwnTexts)
            if (own.code == outcome.firstReason)
                std::snprintf(reason, sizeof reason, "%s", LoadText(own.text).c_str());
    }
    std::string format = LoadText(IDS_EXTRACT_NOT_WRITTEN);
    int length = std::snprintf(nullptr, 0, format.c_str(), outcome.failed, first.c_str(), reason);
    std::string text(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
    if (length > 0) {
        std::snprintf(text.data(), text.size(), format.c_str(), outcome.failed, first.c_str(),
                      reason);
        text.resize(static_cast<size_t>(length));
    }
    ::MessageBox(owner, text.c_str(), LoadText(IDS_EXTRACT_CAPTION).c_str(),
                 MB_OK | MB_ICONWARNING);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The bridge between the worker and the dialog

void CExtractionQuestionBridge::ShowProgress(int percent) {
    // Only a change is posted: the library reports far more often than the bar can move.
    if (m_lastPercent.exchange(percent) != percent)
        ::PostMessage(m_dialog, UM_EXTRACT_PROGRESS, 0, percent);
}

void CExtractionQuestionBridge::ShowStatus(const ExtractStatusInfo* info) {
    if (info == nullptr)
        return;
    if (OnUserInterfaceThread()) {
        ::SendMessage(m_dialog, UM_EXTRACT_STATUS, 0, reinterpret_cast<LPARAM>(info));
        return;
    }
    const char* texts[4] = {info->archiveName, info->folder, info->fileName, info->targetPath};
    bool post;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_closed)
            return;
        // Only the latest item is shown: statuses that came while the dialog was busy are
        // replaced, not queued.
        for (int i = 0; i < 4; ++i) {
            m_statusHas[i] = texts[i] != nullptr;
            m_status[i] = texts[i] != nullptr ? texts[i] : "";
        }
        post = !m_statusWaiting;
        m_statusWaiting = true;
    }
    if (post)
        ::PostMessage(m_dialog, UM_EXTRACTION_WAITING, 0, 0);
}

LRESULT CExtractionQuestionBridge::Ask(Question kind, void* question, LRESULT cancelAnswer) {
    // A worker run in place on the dialog's own thread asks the dialog directly.
    if (OnUserInterfaceThread()) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_closed)
                return cancelAnswer;
        }
        return ::SendMessage(m_dialog,
                             kind == Question::Overwrite ? UM_ASK_OVERWRITE : UM_ASK_PASSWORD, 0,
                             reinterpret_cast<LPARAM>(question));
    }
    std::unique_lock<std::mutex> guard(m_lock);
    if (m_closed)
        return cancelAnswer;
    m_kind = kind;
    m_question = question;
    m_taken = false;
    m_done = false;
    guard.unlock();
    bool posted = ::PostMessage(m_dialog, UM_EXTRACTION_WAITING, 0, 0) != FALSE;
    guard.lock();
    if (posted)
        m_answered.wait(guard, [this] { return m_done || m_closed; });
    // A question the dialog's thread did not answer is cancelled; the thread never looks at
    // it again once the bridge is closed.
    LRESULT answer = m_done ? m_answer : cancelAnswer;
    m_kind = Question::None;
    m_question = nullptr;
    m_done = false;
    return answer;
}

int32_t CExtractionQuestionBridge::AskOverwrite(OverwriteRequest* request) {
    return static_cast<int32_t>(Ask(Question::Overwrite, request, OVERWRITE_CANCEL));
}

int CExtractionQuestionBridge::AskPassword(ArchivePasswordRequest* request) {
    return static_cast<int>(Ask(Question::Password, request, 0));
}

void CExtractionQuestionBridge::AnswerWaiting() {
    std::unique_lock<std::mutex> guard(m_lock);
    if (m_closed)
        return;
    if (m_statusWaiting) {
        std::string texts[4];
        bool has[4];
        for (int i = 0; i < 4; ++i) {
            texts[i] = m_status[i];
            has[i] = m_statusHas[i];
        }
        m_statusWaiting = false;
        guard.unlock();
        ExtractStatusInfo info = {
            has[0] ? texts[0].c_str() : nullptr, has[1] ? texts[1].c_str() : nullptr,
            has[2] ? texts[2].c_str() : nullptr, has[3] ? texts[3].c_str() : nullptr};
        ::SendMessage(m_dialog, UM_EXTRACT_STATUS, 0, reinterpret_cast<LPARAM>(&info));
        guard.lock();
        if (m_closed)
            return;
    }
    if (m_kind == Question::None || m_taken || m_done)
        return;
    // The worker waits until this answer, so its question stays valid meanwhile.
    m_taken = true;
    Question kind = m_kind;
    void* question = m_question;
    guard.unlock();
    UINT message = kind == Question::Overwrite ? UM_ASK_OVERWRITE : UM_ASK_PASSWORD;
    LRESULT answer = ::SendMessage(m_dialog, message, 0, reinterpret_cast<LPARAM>(question));
    guard.lock();
    m_answer = answer;
    m_done = true;
    m_taken = false;
    m_answered.notify_all();
}

void CExtractionQuestionBridge::Close() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_closed = true;
    m_answered.notify_all();
}

// ---------------------------------------------------------------------------------------------
// The progress dialog

BEGIN_MESSAGE_MAP(CExtractProgressDlg, CDialog)
ON_MESSAGE(WM_QUERYENDSESSION, OnQueryEndSession)
ON_MESSAGE(UM_EXTRACT_PROGRESS, OnExtractProgress)
ON_MESSAGE(UM_ASK_PASSWORD, OnAskPassword)
ON_MESSAGE(UM_ASK_OVERWRITE, OnAskOverwrite)
ON_MESSAGE(UM_EXTRACT_STATUS, OnExtractStatus)
ON_MESSAGE(UM_EXTRACTION_WAITING, OnExtractionWaiting)
END_MESSAGE_MAP()

BOOL CExtractProgressDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SendDlgItemMessage(IDC_FILE_PROGRESS_BAR, PBM_SETRANGE32, 0, 100);
    SetWindowText(LoadText(IDS_EXTRACT_CAPTION).c_str());
    CenterWindowOnOwner(nullptr, m_hWnd);
    return TRUE;
}

void CExtractProgressDlg::OnCancel() {
    // The worker stops at the library's next progress call.
    if (m_callback != nullptr)
        m_callback->cancel.store(1);
}

LRESULT CExtractProgressDlg::OnQueryEndSession(WPARAM, LPARAM) {
    return 0;
}

LRESULT CExtractProgressDlg::OnExtractProgress(WPARAM, LPARAM percent) {
    SendDlgItemMessage(IDC_FILE_PROGRESS_BAR, PBM_SETPOS, static_cast<WPARAM>(percent));
    return TRUE;
}

LRESULT CExtractProgressDlg::OnAskPassword(WPARAM, LPARAM request) {
    return RunPasswordDialog(m_hWnd, reinterpret_cast<ArchivePasswordRequest*>(request));
}

LRESULT CExtractProgressDlg::OnAskOverwrite(WPARAM, LPARAM lParam) {
    OverwriteRequest empty = {};
    empty.answer = OVERWRITE_RENAME;
    auto* request = lParam != 0 ? reinterpret_cast<OverwriteRequest*>(lParam) : &empty;
    COverwriteDlg dialog(request, this);
    dialog.DoModal();
    request->answer = dialog.GetOverwriteAnswer();
    return request->answer;
}

LRESULT CExtractProgressDlg::OnExtractStatus(WPARAM, LPARAM lParam) {
    auto* info = reinterpret_cast<const ExtractStatusInfo*>(lParam);
    if (info == nullptr)
        return TRUE;
    auto text = [](const char* value) { return value != nullptr ? value : ""; };
    SetDlgItemText(IDC_FILE_PROGRESS_NAME, text(info->fileName));
    SetDlgItemText(IDC_FILE_PROGRESS_TO, text(info->targetPath));
    std::string archive = text(info->archiveName), folder = text(info->folder);
    std::string source;
    if (archive.size() + folder.size() > kMaxSourceText)
        source = folder;
    else if (folder.empty())
        source = archive;
    else
        source = archive + "/" + folder;
    SetDlgItemText(IDC_FILE_PROGRESS_FROM, source.c_str());
    return TRUE;
}

LRESULT CExtractProgressDlg::OnExtractionWaiting(WPARAM, LPARAM) {
    if (m_bridge != nullptr)
        m_bridge->AnswerWaiting();
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// The question about an existing file

COverwriteDlg::COverwriteDlg(OverwriteRequest* request, CWnd* parent)
    : CReplaceConfirmDlg(m_replace, parent), m_request(request) {
    bool folder = (request->existing.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    m_replace.existingPath = request->targetPath;
    m_replace.existing = &request->existing;
    m_replace.existingIsFolder = folder ? TRUE : FALSE;
    m_replace.sourcePath = request->targetPath;
    m_replace.source = &request->newItem;
}

BOOL COverwriteDlg::OnInitDialog() {
    BOOL result = CReplaceConfirmDlg::OnInitDialog();
    // The new item shows only what the archive tells of it.
    HWND list = ::GetDlgItem(m_hWnd, IDC_REPLACE_FILES);
    if (list != nullptr && ::SendMessage(list, LVM_GETITEMCOUNT, 0, 0) > 1) {
        ::SendMessage(list, LVM_DELETEITEM, 1, 0);
        DWORD mask =
            m_request->newItemFlags & (FILE_INFO_ATTRIBUTES | FILE_INFO_SIZE | FILE_INFO_TIME);
        // The row only describes the item: the question stands without it.
        (void)AddFileInfoRow(list, 1, IDS_REPLACE_NEW_ITEM, &m_request->newItem, mask,
                             m_request->targetPath);
    }
    return result;
}

int32_t COverwriteDlg::GetOverwriteAnswer() const {
    return OverwriteAnswerOf(GetAnswer());
}

// ---------------------------------------------------------------------------------------------
// The password

CPasswordDlg::CPasswordDlg(ArchivePasswordRequest* request, CWnd* parent)
    : CDialog(IDD_ARCHIVE_PASSWORD, parent), m_request(request) {}

BOOL CPasswordDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CenterWindowOnOwner(nullptr, m_hWnd);
    return TRUE;
}

void CPasswordDlg::OnOK() {
    HWND edit = ::GetDlgItem(m_hWnd, IDC_ARCHIVE_PASSWORD);
    int length = ::GetWindowTextLength(edit);
    std::string text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    ::GetWindowText(edit, text.data(), static_cast<int>(text.size()));
    size_t used = std::strlen(text.c_str());
    bool stored = true;
    if (m_request != nullptr) {
        if (used > 0 && used + 1 > m_request->capacity) {
            auto* block = static_cast<char*>(std::malloc(used + 1));
            if (block != nullptr) {
                m_request->buffer = block;
                m_request->capacity = static_cast<uint32_t>(used + 1);
            } else {
                stored = false;
            }
        }
        if (stored) {
            std::memcpy(m_request->buffer, text.c_str(), used + 1);
        }
    }
    // The secret leaves the window and this copy as soon as it is handed over.
    WipeString(&text);
    ::SetWindowText(edit, "");
    EndDialog(stored ? IDOK : IDCANCEL);
}

void CPasswordDlg::OnCancel() {
    ::SetDlgItemText(m_hWnd, IDC_ARCHIVE_PASSWORD, "");
    EndDialog(IDCANCEL);
}

int RunPasswordDialog(HWND owner, ArchivePasswordRequest* request) {
    if (request == nullptr)
        return 0;
    CPasswordDlg dialog(request, owner != nullptr ? CWnd::FromHandle(owner) : nullptr);
    return dialog.DoModal() == IDOK ? 1 : 0;
}

LRESULT AnswerAskPassword(HWND mainWindow, LPARAM request) {
    return RunPasswordDialog(mainWindow, reinterpret_cast<ArchivePasswordRequest*>(request));
}

namespace {

int AskOnMainWindow(ArchivePasswordRequest* request, void*) {
    if (!OnUserInterfaceThread())
        return 0;
    CWnd* main = AfxGetMainWnd();
    if (main == nullptr || !::IsWindow(main->m_hWnd))
        return 0;
    return static_cast<int>(AnswerAskPassword(main->m_hWnd, reinterpret_cast<LPARAM>(request)));
}

} // namespace

void InstallArchivePasswordAsker() {
    SetArchivePasswordAsker(AskOnMainWindow, nullptr);
}

// ---------------------------------------------------------------------------------------------
// ExtractArchive

int ExtractArchive(ExtractRequest* request, CArchiveListCtrl* list) {
    if (request == nullptr || list == nullptr)
        return 0;
    CArchiveContext* context = list->GetContext();
    CWnd* main = AfxGetMainWnd();
    HWND owner =
        main != nullptr && ::IsWindow(main->m_hWnd) ? main->m_hWnd : GetTopLevelOwner(list->m_hWnd);
    std::string archiveName;
    {
        CriticalSectionLock guard(&context->lock);
        if (context->callback != nullptr && context->callback->Stream() != nullptr) {
            const char* name = context->callback->Stream()->GetName();
            archiveName = name != nullptr ? name : "";
        }
    }
    CExtractToDlg destination(archiveName.c_str(), CWnd::FromHandle(owner));
    if (destination.DoModal() != IDOK || destination.m_folder.empty())
        return 0;
    request->destination = strdup(destination.m_folder.c_str());
    if (request->destination == nullptr)
        return 0;
    request->ownedFlags |= EXTRACT_OWNS_DESTINATION;
    // A destination that does not exist yet is made, with its parents; when that fails, the
    // items' failures tell why.
    (void)CreateDirectoryTree(request->destination, nullptr);
    int32_t choice = destination.m_overwriteChoice;
    request->overwriteMode = choice >= 0 && choice <= 2 ? choice : OVERWRITE_RENAME;

    // The questions come from the first item on: the dialog shows at once, and lives until the
    // worker has ended.
    CDelayedProgress progress(owner, [&](CWnd* parent) -> CDialog* {
        std::unique_ptr<CExtractProgressDlg> made(
            new (std::nothrow) CExtractProgressDlg(context->callback, nullptr));
        if (made == nullptr || !made->Create(IDD_FILE_PROGRESS, parent))
            return nullptr;
        return made.release(); // the delayed progress's from here
    });
    progress.ShowNow();
    auto* dialog = static_cast<CExtractProgressDlg*>(progress.Dialog());
    if (dialog == nullptr) {
        if (owner != nullptr)
            SetForegroundWindow(owner);
        return 0;
    }
    CExtractionQuestionBridge bridge(dialog->m_hWnd);
    dialog->SetBridge(&bridge);
    request->questions = &bridge;

    list->StartExtraction(request);

    // The local loop: the dialog and the worker's questions are served until the worker is
    // done. The application's end leaves this loop too; Qt ends every loop of the thread for
    // it, the main one included, so it needs no posting again.
    // Without a worker thread the extraction has run in place, or nothing could start.
    if (request->done.load() == 0 && context->extractionThread.IsStarted()) {
        QEventLoop loop;
        QTimer poll;
        AfxConnectSignal(&poll, &QTimer::timeout, &poll, [&] {
            if (request->done.load() != 0)
                loop.quit();
        });
        poll.start(10);
        loop.exec();
    }
    // No question is answered from here on: a worker waiting for one is released with
    // "cancel", so the wait below cannot hang.
    bridge.Close();
    if (context->extractionThread.IsStarted()) {
        if (request->done.load() == 0 && context->callback != nullptr)
            context->callback->cancel.store(1);
        context->extractionThread.Join();
    }
    request->questions = nullptr;

    progress.Finish();
    ReportOutcome(owner, request->outcome);
    return 1;
}
