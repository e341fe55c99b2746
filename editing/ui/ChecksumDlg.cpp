/*
 * Computes the digest of a file on a worker task and shows or compares it in the dialog. StartJob
 * opens the file into a ChecksumJob and hands it to ChecksumWorkerProc, which feeds block after
 * block to the chosen row of the algorithm table and reports to the window with
 * UM_CHECKSUM_PROGRESS. OnChecksumProgress moves the bar and, at the finished message, shows the
 * result. The dialog owns the job and the worker has only a plain pointer to it, so StopJob
 * cancels and waits before it frees the job. If no thread starts, the same worker runs inside
 * StartJob.
 */
#include "editing/ui/ChecksumDlg.h"

#include "core/Digest.h"
#include "core/StringList.h"
#include "editing/EditingHost.h"
#include "platform/framework/CommonDialogs.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinHandle.h"
#include "resources/ResourceIds.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

void CrcInit(void* state) {
    *static_cast<uint32_t*>(state) = static_cast<uint32_t>(crc32(0, nullptr, 0));
}
// zlib does the inversions before and after within each call, so the running value goes straight
// into the next call and needs no last step before it is printed.
void CrcUpdate(void* state, const uint8_t* bytes, uint32_t count) {
    auto* value = static_cast<uint32_t*>(state);
    *value = static_cast<uint32_t>(crc32(*value, bytes, count));
}
void CrcFinal(char* text, void* state) {
    FormatHex32(text, *static_cast<uint32_t*>(state));
}
void Md5InitRow(void* state) {
    Md5Init(static_cast<Md5Context*>(state));
}
void Md5UpdateRow(void* state, const uint8_t* bytes, uint32_t count) {
    Md5Update(static_cast<Md5Context*>(state), bytes, count);
}
void Md5FinalRow(char* text, void* state) {
    Md5FinalHex(text, static_cast<Md5Context*>(state));
}
void Sha1InitRow(void* state) {
    Sha1Init(static_cast<Sha1Context*>(state));
}
void Sha1UpdateRow(void* state, const uint8_t* bytes, uint32_t count) {
    Sha1Update(static_cast<Sha1Context*>(state), bytes, count);
}
void Sha1FinalRow(char* text, void* state) {
    Sha1FinalHex(text, static_cast<Sha1Context*>(state));
}
// These let the worker run the empty row without testing for null pointers; as NoFinal writes
// nothing, the job's result stays an empty string.
void NoInit(void*) {}
void NoUpdate(void*, const uint8_t*, uint32_t) {}
void NoFinal(char*, void*) {}

// The first three rows stand in the order in which OnInitDialog adds them to the combo box, whose
// selection is used as the row index.
const HashAlgorithm kAlgorithms[4] = {
    {"crc32", 4, CrcInit, CrcUpdate, CrcFinal},
    {"md5", 88, Md5InitRow, Md5UpdateRow, Md5FinalRow},
    {"sha-1", 96, Sha1InitRow, Sha1UpdateRow, Sha1FinalRow},
    {nullptr, 0, NoInit, NoUpdate, NoFinal},
};

// The digest contexts are laid over the job's raw state bytes; a larger context would write past
// them.
static_assert(sizeof(Md5Context) <= sizeof(ChecksumJob::state));
static_assert(sizeof(Sha1Context) <= sizeof(ChecksumJob::state));

// A thread must post: the dialog may be blocked in StopJob waiting for the worker, and a sent
// message would then leave each waiting for the other. Without a thread the message is sent, so
// that the dialog handles it at once and not after the whole run.
void Report(ChecksumJob* job, WPARAM finished) {
    if (job->threaded != 0)
        ::PostMessage(job->dialog, UM_CHECKSUM_PROGRESS, finished, 0);
    else
        ::SendMessage(job->dialog, UM_CHECKSUM_PROGRESS, finished, 0);
}

} // namespace

const HashAlgorithm& GetHashAlgorithm(int32_t index) {
    // A combo box with no selection gives -1, which lands on the empty row like any other index
    // out of range.
    return kAlgorithms[index >= 0 && index <= 2 ? index : 3];
}

uint32_t ChecksumWorkerProc(ChecksumJob* job) {
    // Only the size found on opening counts, so bytes appended later are not read. An empty file
    // skips the loop and gets the digest of no data.
    int64_t remaining = job->fileSize;
    int64_t sinceReport = 0;
    auto cancelled = [job] { return job->cancel != nullptr && job->cancel->IsCancelled(); };
    while (remaining > 0 && !cancelled()) {
        const auto want = static_cast<DWORD>(std::min<int64_t>(CHECKSUM_READ_BYTES, remaining));
        DWORD got = 0;
        if (!ReadFile(job->file.Get(), job->buffer, want, &got, nullptr)) {
            job->error = GetLastError();
            break;
        }
        if (got < want) {
            // The file shrank while it was read: a digest of what was there would name
            // another file.
            job->error = ERROR_HANDLE_EOF;
            break;
        }
        job->algorithm->update(job->state, job->buffer, got);
        remaining -= got;
        sinceReport += got;
        // One block can span several steps. A file of 65536 bytes has steps of 4096, so its single
        // read reports 16 times.
        while (sinceReport >= job->progressStep) {
            sinceReport -= job->progressStep;
            Report(job, 0);
        }
    }
    // No finished message after a cancel: whoever cancelled waits for this return and then drops
    // the job.
    if (cancelled())
        return 0;
    // After an error the result stays empty, but the finished message still goes out, since the
    // dialog shows the error and enables its controls on it.
    if (job->error == 0)
        job->algorithm->final(job->result, job->state);
    Report(job, 1);
    return 0;
}

void ShowChecksumError(CWnd* /*dialog*/, DWORD code, const char* path) {
    if (code == 0)
        return;
    char message[512] = {};
    if (FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                      message, sizeof message, nullptr) == 0)
        std::snprintf(message, sizeof message, "Error %u.", static_cast<unsigned>(code));
    std::string text;
    if (path != nullptr) {
        text = path;
        text += '\n';
    }
    text += message;
    AfxMessageBox(text.c_str(), MB_OK | MB_ICONERROR);
}

int PrepareChecksumJob(CChecksumDlg* dialog, std::unique_ptr<ChecksumJob>* job,
                       int32_t algorithmIndex) {
    std::string path;
    if (CWnd* edit = dialog->GetDlgItem(IDC_CHECKSUM_PATH); edit != nullptr)
        edit->GetWindowText(path);
    auto made = std::make_unique<ChecksumJob>();
    // Other programs may go on writing to the file while it is open here, which is how it can turn
    // out shorter than its size at the start.
    HANDLE file = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ShowChecksumError(dialog, GetLastError(), path.c_str());
        return 0;
    }
    // From here the guard owns the handle, and each return below closes it unless the job is
    // handed over.
    made->file = HandleGuard(file);
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) {
        // Fetched before the job is freed, because closing the file may change the thread's last
        // error.
        const DWORD code = GetLastError();
        made.reset();
        ShowChecksumError(dialog, code, path.c_str());
        return 0;
    }
    made->fileSize = size.QuadPart;
    // One step is a hundredth of the file, but at least 4096 bytes: 10,000,000 bytes give steps of
    // 100,000, while 100,000 bytes would give 1,000 and get 4096.
    made->progressStep = std::max<int64_t>(size.QuadPart / 100, CHECKSUM_MIN_PROGRESS_STEP);
    made->algorithmIndex = algorithmIndex >= 0 && algorithmIndex <= 2 ? algorithmIndex : 3;
    made->algorithm = &GetHashAlgorithm(made->algorithmIndex);
    made->dialog = dialog->m_hWnd;
    made->path = path;
    made->algorithm->init(made->state);
    *job = std::move(made);
    // The caller's pointer is filled only on this path; after a failure it is as it was.
    return 1;
}

BEGIN_MESSAGE_MAP(CChecksumDlg, CDialog)
ON_EN_CHANGE(IDC_CHECKSUM_PATH, OnPathChange)
ON_EN_CHANGE(IDC_CHECKSUM_EXPECTED, OnExpectedChange)
ON_BN_CLICKED(IDC_CHECKSUM_BROWSE, OnBrowse)
ON_BN_CLICKED(IDC_CHECKSUM_COMPARE, OnCompare)
ON_BN_CLICKED(IDC_CHECKSUM_COMPUTE, OnCompute)
ON_CBN_SELCHANGE(IDC_CHECKSUM_ALGORITHM, OnAlgorithmChange)
ON_WM_DESTROY()
ON_MESSAGE(UM_CHECKSUM_PROGRESS, OnChecksumProgress)
END_MESSAGE_MAP()

CChecksumDlg::CChecksumDlg(CWnd* parent) : CDialog(IDD_CHECKSUM, parent) {}

CChecksumDlg::~CChecksumDlg() {
    // The worker ends first, then the window goes while the members still exist, because its
    // destruction can run OnDestroy and so StopJob a second time.
    StopJob();
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CChecksumDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    for (int i = 0; i < 3; ++i)
        SendDlgItemMessage(IDC_CHECKSUM_ALGORITHM, CB_ADDSTRING, 0,
                           reinterpret_cast<LPARAM>(kAlgorithms[i].name));
    SendDlgItemMessage(IDC_CHECKSUM_ALGORITHM, CB_SETCURSEL, 1);
    // Called directly to set the buttons for the path field as it stands at the start.
    OnPathChange();
    return TRUE;
}

std::string CChecksumDlg::ItemText(int id) const {
    std::string text;
    if (CWnd* item = GetDlgItem(id); item != nullptr)
        item->GetWindowText(text);
    return text;
}

void CChecksumDlg::UpdateButtons() {
    const bool hasPath = !ItemText(IDC_CHECKSUM_PATH).empty();
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_CHECKSUM_COMPUTE), hasPath);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_CHECKSUM_COMPARE),
                   hasPath && !ItemText(IDC_CHECKSUM_EXPECTED).empty());
}

void CChecksumDlg::OnPathChange() {
    // The result belongs to the path it was made from, so a new path clears it, but not during a
    // run.
    if (m_running != 0)
        return;
    UpdateButtons();
    SetDlgItemText(IDC_CHECKSUM_RESULT, "");
    m_resultEmpty = 1;
}

void CChecksumDlg::OnExpectedChange() {
    // The expected value may be edited during a run. The buttons then wait for the finished
    // message, which reads the text as it is at that moment.
    if (m_running == 0)
        UpdateButtons();
}

void CChecksumDlg::OnAlgorithmChange() {
    // Only a choice by the user comes here: CB_SETCURSEL sends no selection notice, so
    // OnChecksumProgress can set the algorithm without clearing the result.
    SetDlgItemText(IDC_CHECKSUM_RESULT, "");
    m_resultEmpty = 1;
}

void CChecksumDlg::OnBrowse() {
    EditingHostCalls& host = GetEditingHostCalls();
    if (host.runOpenFileDialog == nullptr)
        return;
    StringList filters;
    filters.Init(256, 4);
    std::string name;
    std::string pattern;
    AfxLoadString(IDS_FILTER_ALL_FILES, name);
    AfxLoadString(IDS_FILTER_ALL_FILES_PATTERN, pattern);
    if (filters.Insert(-1, name.c_str()) < 0 || filters.Insert(-1, pattern.c_str()) < 0) {
        HostReportError(ERROR_NOT_ENOUGH_MEMORY);
        return;
    }
    char path[MAX_PATH] = {};
    int32_t filterIndex = 0;
    // Putting the path into the edit field raises its change notice, and OnPathChange then updates
    // the buttons and clears the old result.
    if (host.runOpenFileDialog(path, sizeof path, &filters, OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                               IDS_OPEN_TITLE, &filterIndex) == IDOK)
        SetDlgItemText(IDC_CHECKSUM_PATH, path);
}

void CChecksumDlg::StopJob() {
    m_task.Cancel();
    // Without limit: the worker reads into the job, which must outlive it.
    m_task.Wait();
    m_job.reset();
    m_running = 0;
    EnableChoices(TRUE);
}

void CChecksumDlg::EnableChoices(BOOL enable) {
    // The file and the algorithm name the digest that the run shows at its end: while it runs
    // they stay as they were, so that the result never stands under a file or an algorithm
    // that did not make it.
    if (m_hWnd == nullptr)
        return;
    for (const int id : {IDC_CHECKSUM_PATH, IDC_CHECKSUM_BROWSE, IDC_CHECKSUM_ALGORITHM})
        if (HWND item = ::GetDlgItem(m_hWnd, id); item != nullptr)
            ::EnableWindow(item, enable);
}

void CChecksumDlg::StartJob(int mode) {
    m_mode = mode;
    if (m_resultEmpty == 0) {
        SetDlgItemText(IDC_CHECKSUM_RESULT, "");
        m_resultEmpty = 1;
    }
    // A finished job is kept, with its open file, until it is released here or when the dialog
    // goes.
    StopJob();
    const auto index =
        static_cast<int32_t>(SendDlgItemMessage(IDC_CHECKSUM_ALGORITHM, CB_GETCURSEL));
    // The error has been shown already, and no control has been disabled yet, so the dialog can be
    // used again at once.
    if (PrepareChecksumJob(this, &m_job, index) == 0) {
        m_mode = 0;
        return;
    }
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_CHECKSUM_COMPUTE), FALSE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_CHECKSUM_COMPARE), FALSE);
    EnableChoices(FALSE);
    // Rounded up, so that a last partial step has its place: 10,000 bytes in steps of 4096 make a
    // range of 3.
    const int64_t steps = (m_job->fileSize + m_job->progressStep - 1) / m_job->progressStep;
    SendDlgItemMessage(IDC_CHECKSUM_PROGRESS, PBM_SETRANGE32, 0, static_cast<LPARAM>(steps));
    SendDlgItemMessage(IDC_CHECKSUM_PROGRESS, PBM_SETSTEP, 1);
    SendDlgItemMessage(IDC_CHECKSUM_PROGRESS, PBM_SETPOS, 0);
    // Set before the start, because a run in place handles its finished message, which clears this
    // again, before StartJob returns.
    m_running = 1;
    ChecksumJob* job = m_job.get();
    // Both fields must be filled before the task starts, since the worker reads them without a
    // lock.
    job->threaded = 1;
    job->cancel = &m_task.Token();
    TaskStart start;
    start.name = "orvx-checksum";
    start.priority = THREAD_PRIORITY_NORMAL;
    auto work = [job](const CancelToken&, CProgressSink*) { return ChecksumWorkerProc(job); };
    if (!m_task.Start(start, work)) {
        // No thread: the dialog hears the worker's messages within this call.
        job->threaded = 0;
        m_task.RunInPlace(start, work);
    }
}

LRESULT CChecksumDlg::OnChecksumProgress(WPARAM wParam, LPARAM) {
    // A posted message may arrive after StopJob has dropped the job it speaks of.
    if (m_job == nullptr)
        return 0;
    if (wParam == 0) {
        SendDlgItemMessage(IDC_CHECKSUM_PROGRESS, PBM_STEPIT);
        return 0;
    }
    // The worker has posted its last message; its thread is ending.
    m_task.Wait();
    SendDlgItemMessage(IDC_CHECKSUM_PROGRESS, PBM_SETPOS, 0);
    // The result stands under the algorithm that made it, whatever chose another meanwhile.
    if (m_job->algorithmIndex <= 2)
        SendDlgItemMessage(IDC_CHECKSUM_ALGORITHM, CB_SETCURSEL,
                           static_cast<WPARAM>(m_job->algorithmIndex));
    SetDlgItemText(IDC_CHECKSUM_RESULT, m_job->result);
    m_resultEmpty = m_job->result[0] == '\0' ? 1 : 0;
    // An error takes the place of the comparison, which would otherwise call an empty result
    // different.
    if (m_job->error != 0) {
        ShowChecksumError(this, m_job->error, m_job->path.c_str());
    } else if (m_mode == 2) {
        // Upper and lower case count as equal, but the text is compared as typed, so a blank
        // before or after it makes the values differ.
        const std::string expected = ItemText(IDC_CHECKSUM_EXPECTED);
        std::string text;
        AfxLoadString(strcasecmp(expected.c_str(), m_job->result) == 0 ? IDS_CHECKSUM_EQUAL
                                                                       : IDS_CHECKSUM_DIFFERENT,
                      text);
        AfxMessageBox(text.c_str(), MB_OK | MB_ICONINFORMATION);
    }
    m_running = 0;
    m_mode = 0;
    EnableChoices(TRUE);
    UpdateButtons();
    return 0;
}

void CChecksumDlg::OnDestroy() {
    // The worker posts to this window, so it has to end before the window is gone.
    StopJob();
    CDialog::OnDestroy();
}
