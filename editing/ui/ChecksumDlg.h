// The checksum tool: the CRC-32, MD5 or SHA-1 digest of one file, read on a worker task while a
// progress bar moves, and compared with an expected value when asked.
#pragma once

#include "platform/framework/Dialog.h"
#include "platform/framework/TaskService.h"
#include "platform/win32/WinHandle.h"

#include <cstdint>
#include <memory>
#include <string>

constexpr UINT UM_CHECKSUM_PROGRESS = WM_APP + 1;

// The worker reads the file in blocks of this size; 4096-byte reads cost large files a tenth of
// their speed in system calls. The progress bar keeps its steps of at least 4096 bytes.
constexpr int32_t CHECKSUM_READ_BYTES = 64 * 1024;
constexpr int32_t CHECKSUM_MIN_PROGRESS_STEP = 4096;

// One row of the algorithm table: the worker treats the three digests alike through it.
struct HashAlgorithm {
    const char* name; // the combo box's text; null for the empty row
    size_t stateSize;
    void (*init)(void* state);
    void (*update)(void* state, const uint8_t* bytes, uint32_t count);
    void (*final)(char* text, void* state);
};

// 0 crc32, 1 md5, 2 sha-1; any other index the row that does nothing.
const HashAlgorithm& GetHashAlgorithm(int32_t index);

// Shared by the dialog and its worker: the dialog reads the result and the error only after the
// finished message, and cancels only before it waits for the worker.
struct ChecksumJob {
    const HashAlgorithm* algorithm = nullptr;
    int32_t algorithmIndex = 3;
    // The token of the task that runs the worker; none: the job runs to its end.
    const CancelToken* cancel = nullptr;
    int threaded = 0;
    DWORD error = 0;
    HWND dialog = nullptr;
    std::string path;
    HandleGuard file;
    int64_t progressStep = CHECKSUM_MIN_PROGRESS_STEP;
    int64_t fileSize = 0;
    uint8_t buffer[CHECKSUM_READ_BYTES];
    char result[1024] = {};
    alignas(16) uint8_t state[128];

    ChecksumJob() = default;
    ChecksumJob(const ChecksumJob&) = delete;
    ChecksumJob& operator=(const ChecksumJob&) = delete;
};

// Reads the whole file through the job's algorithm, posting (threaded) or sending progress and
// the finished message. A read that ends before the file's size is error ERROR_HANDLE_EOF, never a
// digest of part of the file. 0.
[[nodiscard]] uint32_t ChecksumWorkerProc(ChecksumJob* job);

class CChecksumDlg;

// Opens the path for the algorithm; 1 with a ready job, else 0 after the error was shown.
[[nodiscard]] int PrepareChecksumJob(CChecksumDlg* dialog, std::unique_ptr<ChecksumJob>* job,
                                     int32_t algorithmIndex);

// The system's text of code in a message box with the program's title, after path and a line
// feed when one is given. Code 0 shows nothing.
void ShowChecksumError(CWnd* dialog, DWORD code, const char* path);

class CChecksumDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit CChecksumDlg(CWnd* parent = nullptr);
    ~CChecksumDlg() override;

    // Starts a computation (mode 1) or a comparison (mode 2).
    void StartJob(int mode);
    bool IsRunning() const { return m_running != 0; }

protected:
    BOOL OnInitDialog() override;
    void OnPathChange();
    void OnExpectedChange();
    void OnAlgorithmChange();
    void OnBrowse();
    void OnCompute() { StartJob(1); }
    void OnCompare() { StartJob(2); }
    LRESULT OnChecksumProgress(WPARAM wParam, LPARAM lParam);
    void OnDestroy();

private:
    void UpdateButtons();
    void EnableChoices(BOOL enable);
    void StopJob();
    std::string ItemText(int id) const;

    int m_resultEmpty = 1;
    int m_running = 0;
    int m_mode = 0;
    std::unique_ptr<ChecksumJob> m_job;
    // Last: it ends (cancelled and waited for) before the job it reads goes.
    CTask m_task;
};
