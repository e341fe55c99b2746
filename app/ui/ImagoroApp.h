// The application object: start-up in its fixed order, the process-wide services it owns from
// start to exit (resource library, settings, swap storage, catalogue, document template), the
// hand-over of files from later starts, and shut-down.
#pragma once

#include "app/Settings.h"
#include "app/SingleInstance.h"
#include "core/TempStorage.h"
#include "platform/framework/FrameWnd.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinGlobalMemory.h"

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CMainFrame;
class QSocketNotifier;
struct sqlite3;

// The main window's class, also the name of the running instance's lock and socket.
constexpr char MAIN_WINDOW_CLASS[] = "orvalix_class";
constexpr char RESOURCE_LIBRARY_NAME[] = "orvxres.so";
// The executable's own string, the one text shown when the resource library is missing.
constexpr UINT IDS_RESOURCE_LIBRARY_MISSING = 1;
const char* LoadExecutableString(UINT id);

// The screen's bits-per-pixel class read by the drawing code: 1, 4, 8, 16 or 24.
uint16_t ColorDepthClass(int bitsPerPixel);

class CImagoroApp : public CWinAppEx {
    DECLARE_MESSAGE_MAP()
public:
    CImagoroApp();
    ~CImagoroApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;
    BOOL OnIdle(LONG count) override;
    // A handler out of memory: the program's own message for it.
    void ProcessWndProcException(UINT message) override;
    CDocument* OpenDocumentFile(LPCSTR path) override;
    void PreLoadState() override;

    // Reads every setting into this object and, when given, the frame's part.
    void LoadSettings(CMainFrame* frame);
    void SaveSettings(CMainFrame* frame);
    // The swap file in the program's private temporary folder; non-zero on success.
    [[nodiscard]] int CreateSwapFile();

    // An open dialog with the title string, the filters (a list of description and pattern
    // pairs) and the remembered filter index; on OK the index is remembered and the path is in
    // path. The dialog's result.
    INT_PTR RunOpenFileDialog(char* path, size_t size, StringList* filters, DWORD extraFlags,
                              UINT titleId, int32_t* filterIndex);
    void OnFileOpen();
    void OnFileOpenAs();
    void OnFileNew();
    void OnAppAbout();
    void OnPreferences();
    void OnChecksum();
    void OnBatchConversion();
    void OnBatchRename();
    void OnBatchFileTime();
    void OnIconWizard();
    void OnContactSheet();
    // Runs the sheet of a command modally with its caption string, then deletes it.
    void RunPropertySheet(UINT command, UINT captionId);
    void OnAppExit();

    // What start-up and shut-down did, step by step, in order: the last TRACE_STEPS_KEPT of the
    // steps, so that a long session's opens do not pile up; every step is also appended to the
    // file that ORVALIX_TRACE names, so that a test can follow a running program.
    static constexpr size_t TRACE_STEPS_KEPT = 256;
    const std::deque<std::string>& Trace() const { return m_trace; }
    void Note(const std::string& step);

    const std::string& PrivateTempFolder() const { return m_privateTemp; }
    const std::string& HelpFilePath() const { return m_helpFile; }
    const std::string& RegistryBase() const { return GetRegistryBase(); }
    int RecentFileCount() const { return m_recentFileCount; }

    // TRUE when the application holds a printer's names and settings afterwards: the default
    // printer's (else the first one's) are made when none are held.
    [[nodiscard]] BOOL EnsurePrinter();
    // The chosen printer (DEVNAMES and settings block), owned here; null until first used.
    GlobalMemoryGuard m_printerNames;
    GlobalMemoryGuard m_printerMode;

    std::mutex m_lock; // the temporary folder and the preferences page's values
    // The user-interface thread, which the archive password request compares against.
    std::thread::id m_uiThread = std::this_thread::get_id();
    AppSettings m_settings;
    CTempStorage m_swap;
    uint16_t m_colorDepthClass = 8;
    // Set only while the open-as command opens its file: the extension of the chosen format.
    const char* m_chosenOpenFormat = nullptr;

private:
    // The steps of start-up. The first start claims the instance and listens for later ones; a
    // later one hands its file over and ends (FALSE).
    [[nodiscard]] BOOL ClaimInstance(const CCommandLineInfo& commandLine);
    // A folder on the command line is not opened as a file: it is kept for the browser.
    void TakeCommandLineFolder(CCommandLineInfo& commandLine);
    // FALSE, told to the user, without the resource library.
    [[nodiscard]] BOOL LoadResourceLibrary();
    // The application's name, the help file beside the executable, the settings' key and the
    // recent files.
    void ReadNamesAndProfile();
    // What the format registry and the editing dialogs call back into the application for.
    void InstallHostCalls();
    // A catalogue that does not open leaves the program running without one.
    void OpenAppCatalog();
    // The frame made: scroll markers, archive passwords and hot keys, browse mode without a
    // file, and the window shown.
    void ShowFirstFrame();
    // A file a later start handed over waits here until the program is idle; the idle turn
    // then brings the frame up, also from the tray, and hands it each file as an atom.
    void TakeHandOvers();
    void HandOverToFrame();
    // Image memory released a moment ago waits for the next image; what stays unused for a while
    // goes back to the system at idle, with a timer to wake the loop when nothing else does.
    void TrimIdleImageMemory();
    // Cuts one slice off the swap file's free tail left by a large image, and wakes the loop for
    // the next slice while more remains.
    void CutSwapTailAtIdle();

    CTempStorage* m_previousSwap = nullptr;
    HINSTANCE m_resources = nullptr;
    HINSTANCE m_savedResources = nullptr;
    sqlite3* m_catalog = nullptr;
    std::string m_privateTemp;
    // The temporary folder the private folder was made in, where ended runs left theirs.
    std::string m_tempParent;
    std::string m_helpFile;
    int m_recentFileCount = 0;
    CInstanceChannel m_instance;
    std::unique_ptr<QSocketNotifier> m_handOverNotifier;
    std::deque<std::string> m_handedOver;
    // The folder the command line named: the browser lists it instead of an image opening.
    std::string m_browseFolder;
    bool m_raiseAsked = false;
    std::chrono::steady_clock::time_point m_imageMemoryWake{}; // of the armed timer
    std::deque<std::string> m_trace;
    std::string m_traceFile;
};

CImagoroApp* GetImagoroApp();
