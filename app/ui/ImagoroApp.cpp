#include "app/ui/ImagoroApp.h"

#include "app/ui/ClipboardImageCodec.h"

#include "app/PrivateTempFolder.h"
#include "app/ScrollCapture.h"
#include "app/ui/AboutDlg.h"
#include "app/ui/ErrorReport.h"
#include "app/ui/ImagoroDoc.h"
#include "app/ui/ImagoroView.h"
#include "app/ui/MainFrame.h"
#include "app/ui/PreferencesSheet.h"
#include "app/ui/PrintDialogs.h"
#include "app/ui/ProgressCtrl.h"
#include "app/ui/StatusBarProgress.h"
#include "browser/Catalog.h"
#include "core/AppServices.h"
#include "core/CharClass.h"
#include "core/ErrorCodes.h"
#include "core/ErrorMessages.h"
#include "core/ImageMemory.h"
#include "core/SaveJournal.h"
#include "editing/EditingHost.h"
#include "editing/ui/BatchFileTimeDlg.h"
#include "editing/ui/BatchProcessSheet.h"
#include "editing/ui/BatchRenameDlg.h"
#include "editing/ui/ChecksumDlg.h"
#include "editing/ui/ContactSheetPage.h"
#include "editing/ui/IconWizardSheet.h"
#include "formats/FileTypeFilters.h"
#include "formats/ui/ExportDlg.h"
#include "formats/ui/MetafileReader.h"
#include "platform/framework/ClipboardBridge.h"
#include "platform/framework/CommonDialogs.h"
#include "platform/framework/ContextMenuManager.h"
#include "platform/framework/HotKeys.h"
#include "platform/framework/ScreenDepth.h"
#include "platform/framework/SignalConnection.h"
#include "platform/printing/PrinterDc.h"
#include "platform/sane/SourceManager.h"
#include "platform/win32/WinAtom.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinModule.h"
#include "platform/win32/WinResource.h"
#include "processing/Resample.h"
#include "resources/ResourceIds.h"
#include "viewers/ArchiveClient.h"
#include "viewers/TextFile.h"
#include "viewers/ui/ArchiveExtractionUi.h"
#include "viewers/ui/ArchiveFolderController.h"
#include "viewers/ui/ImageViewer.h"
#include "viewers/ui/SlideTransitions.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

CImagoroApp* g_imagoroApp = nullptr;

// A later start waits this long for the running instance to listen.
constexpr int kHandOverWaitMs = 5000;

const char* ResourceString(uint32_t id) {
    return FindStringResource(AfxGetResourceHandle(), id);
}

int32_t CurrentResampleFilter() {
    return g_imagoroApp != nullptr ? g_imagoroApp->m_settings.prefs.resampleFilter : 2;
}

} // namespace

const char* LoadExecutableString(UINT id) {
    return id == IDS_RESOURCE_LIBRARY_MISSING ? "Failed to load orvxres.so!" : nullptr;
}

uint16_t ColorDepthClass(int bits) {
    return static_cast<uint16_t>(ColorDepthClassOf(bits, 24));
}

BEGIN_MESSAGE_MAP(CImagoroApp, CWinAppEx)
ON_COMMAND(ID_FILE_NEW, OnFileNew)
ON_COMMAND(ID_FILE_OPEN, OnFileOpen)
ON_COMMAND(ID_FILE_OPEN_AS, OnFileOpenAs)
ON_COMMAND(ID_APP_ABOUT, OnAppAbout)
ON_COMMAND(ID_TOOLS_PREFERENCES, OnPreferences)
ON_COMMAND(ID_TOOLS_CHECKSUM, OnChecksum)
ON_COMMAND(ID_TOOLS_BATCH, OnBatchConversion)
ON_COMMAND(ID_TOOLS_BATCH_RENAME, OnBatchRename)
ON_COMMAND(ID_TOOLS_BATCH_FILE_TIME, OnBatchFileTime)
ON_COMMAND(ID_TOOLS_ICON_WIZARD, OnIconWizard)
ON_COMMAND(ID_TOOLS_CONTACT_SHEET, OnContactSheet)
ON_COMMAND(ID_APP_EXIT, OnAppExit)
END_MESSAGE_MAP()

CImagoroApp* GetImagoroApp() {
    return g_imagoroApp;
}

CImagoroApp::CImagoroApp() : CWinAppEx(nullptr) {
    g_imagoroApp = this;
    m_hInstance = GetModuleHandle(nullptr);
    if (const char* trace = std::getenv("ORVALIX_TRACE"))
        m_traceFile = trace;
}

CImagoroApp::~CImagoroApp() {
    m_printerNames.Reset();
    m_printerMode.Reset();
    if (m_catalog != nullptr) {
        SetAppCatalog(nullptr);
        CloseCatalog(m_catalog);
        m_catalog = nullptr;
        Note("close catalogue");
    }
    if (m_resources != nullptr) {
        delete m_pDocTemplate; // its frame and menus hold resources of the library
        m_pDocTemplate = nullptr;
        SetAppStringSource(nullptr);
        SetResampleFilterSource(nullptr);
        AfxSetResourceHandle(m_savedResources);
        FreeLibrary(m_resources);
        m_resources = nullptr;
        Note("free resource library");
    }
    // The swap file was unlinked when it was opened; it goes with the storage member.
    if (GetAppTempStorage() == &m_swap)
        SetAppTempStorage(m_previousSwap);
    if (!m_privateTemp.empty()) {
        SetArchiveTempRoot("");
        SetSaveJournalFolder("");
    }
    // Only the folder this process made is ever deleted, whatever the settings name.
    if (!m_privateTemp.empty() && m_settings.prefs.deleteTempFolder != 0) {
        // The program is ending: a folder that stays is left to the next start's clean-up.
        (void)RemovePrivateTempFolder(m_privateTemp.c_str());
        Note("remove temporary folder");
    }
    if (g_imagoroApp == this)
        g_imagoroApp = nullptr;
}

void CImagoroApp::Note(const std::string& step) {
    m_trace.push_back(step);
    if (m_trace.size() > TRACE_STEPS_KEPT)
        m_trace.pop_front();
    if (m_traceFile.empty())
        return;
    if (FILE* file = std::fopen(m_traceFile.c_str(), "a")) {
        std::fprintf(file, "%s\n", step.c_str());
        std::fclose(file);
    }
}

BOOL CImagoroApp::ClaimInstance(const CCommandLineInfo& commandLine) {
    // The claim comes before anything else, so that of two starts at once only one goes on.
    InstanceClaim claim = m_instance.Claim(MAIN_WINDOW_CLASS);
    if (claim == INSTANCE_OTHER_RUNNING) {
        const char* file = commandLine.m_nShellCommand == CCommandLineInfo::FileOpen
                               ? commandLine.m_strFileName.c_str()
                               : nullptr;
        // This instance ends either way: the running one owns the user's work.
        Note(HandOverToRunningInstance(MAIN_WINDOW_CLASS, file, kHandOverWaitMs)
                 ? "handed over"
                 : "hand-over failed");
        return FALSE;
    }
    if (claim == INSTANCE_FIRST && m_instance.Listen() >= 0) {
        m_handOverNotifier =
            std::make_unique<QSocketNotifier>(m_instance.ListenDescriptor(), QSocketNotifier::Read);
        AfxConnectSignal(m_handOverNotifier.get(), &QSocketNotifier::activated,
                         m_handOverNotifier.get(), [this] { TakeHandOvers(); });
    }
    Note("single instance");
    return TRUE;
}

void CImagoroApp::TakeCommandLineFolder(CCommandLineInfo& commandLine) {
    if (commandLine.m_nShellCommand != CCommandLineInfo::FileOpen)
        return;
    std::error_code error;
    const std::filesystem::path named(commandLine.m_strFileName);
    if (!std::filesystem::is_directory(named, error))
        return;
    // The tree knows its folders by their absolute paths, without "." and ".." or a closing '/'.
    std::filesystem::path folder = std::filesystem::absolute(named, error).lexically_normal();
    if (error)
        return;
    std::string text = folder.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    m_browseFolder = text;
    // A running instance is only raised: it takes files, not folders.
    commandLine.m_nShellCommand = CCommandLineInfo::FileNew;
    commandLine.m_strFileName.clear();
}

BOOL CImagoroApp::LoadResourceLibrary() {
    m_resources = LoadLibrary(RESOURCE_LIBRARY_NAME);
    if (m_resources == nullptr || GetResourceTable(m_resources) == nullptr) {
        if (m_resources != nullptr)
            FreeLibrary(m_resources);
        m_resources = nullptr;
        Note("resource library missing");
        ::MessageBox(nullptr, LoadExecutableString(IDS_RESOURCE_LIBRARY_MISSING), "Orvalix",
                     MB_OK | MB_ICONERROR);
        return FALSE;
    }
    m_savedResources = AfxGetResourceHandle();
    AfxSetResourceHandle(m_resources);
    SetAppStringSource(ResourceString);
    SetResampleFilterSource(CurrentResampleFilter);
    Note("resource library");
    return TRUE;
}

void CImagoroApp::ReadNamesAndProfile() {
    std::string text;
    if (AfxLoadString(IDS_APP_TITLE, text))
        SetAppName(text.c_str());

    char executable[MAX_PATH];
    DWORD length = GetModuleFileName(nullptr, executable, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        m_helpFile.assign(executable, length);
        size_t dot = m_helpFile.rfind('.');
        size_t slash = m_helpFile.rfind('/');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
            m_helpFile += ".chm";
        else
            m_helpFile = m_helpFile.substr(0, dot + 1) + "chm";
    }

    // Settings live under Software\<company>\Orvalix, whatever the application's name.
    AfxLoadString(IDS_COMPANY, text);
    std::snprintf(m_settings.registryCompany, sizeof m_settings.registryCompany, "%s",
                  text.c_str());
    SetRegistryKey(m_settings.registryCompany);
    Note("registry key");
    // The framework keeps its workspace (window, bars, panes) under this base.
    SetRegistryBase("Workspace_4.10");
    m_recentFileCount = 4;
    LoadStdProfileSettings(static_cast<UINT>(m_recentFileCount));
}

void CImagoroApp::InstallHostCalls() {
    // The save-options dialogs are the user interface's: the format registry gets them here,
    // and the metafile reader, which draws.
    RegisterSaveOptionsHandlers();
    RegisterMetafileLoader();
    // The browser opens archives as folders through the viewers' archive client.
    InstallArchiveFolders();
    // The overlay dialogs tell their errors and open their files through the application.
    GetEditingHostCalls().reportError = ReportError;
    GetEditingHostCalls().showBatchLog = ShowBatchLogDialog;
    GetEditingHostCalls().backgroundColour = []() -> uint32_t {
        const CImagoroApp* app = GetImagoroApp();
        return app != nullptr ? app->m_settings.prefs.backgroundColor : 0;
    };
    GetEditingHostCalls().runOpenFileDialog = [](char* path, size_t size, StringList* filters,
                                                 DWORD extraFlags, UINT titleId,
                                                 int32_t* filterIndex) -> INT_PTR {
        CImagoroApp* app = GetImagoroApp();
        return app != nullptr
                   ? app->RunOpenFileDialog(path, size, filters, extraFlags, titleId, filterIndex)
                   : IDCANCEL;
    };
    GetEditingHostCalls().newStatusBarProgress = []() -> CProgressSink* {
        return new CStatusBarProgress();
    };
}

void CImagoroApp::OpenAppCatalog() {
    sqlite3* catalog = nullptr;
    uint32_t catalogResult = OpenCatalog(&catalog, nullptr);
    if (catalogResult == 0) {
        m_catalog = catalog;
        SetAppCatalog(catalog);
        Note("catalogue");
    } else {
        char note[48];
        std::snprintf(note, sizeof note, "catalogue unavailable 0x%X", catalogResult);
        Note(note);
    }
}

void CImagoroApp::ShowFirstFrame() {
    CMainFrame* frame = GetMainFrame();
    InitScrollMarkers();
    // Archives opened outside an extraction ask their passwords over the main window.
    InstallArchivePasswordAsker();
    if (frame != nullptr)
        frame->HotKeys().SyncHotKeys(TRUE);
    Note(HotKeysAvailable() ? "hot keys" : "hot keys unavailable");

    CDocument* document = frame != nullptr ? frame->GetActiveDocument() : nullptr;
    if (frame != nullptr && (document == nullptr || document->GetPathName().empty()))
        frame->SetBrowseMode(TRUE);
    if (frame != nullptr && !m_browseFolder.empty()) {
        // A folder the tree does not reach (one behind a link, say) is found by its real path.
        std::error_code error;
        const std::string real = std::filesystem::canonical(m_browseFolder, error).string();
        if (frame->BrowseFolder(m_browseFolder.c_str()) ||
            (!error && real != m_browseFolder && frame->BrowseFolder(real.c_str())))
            Note("browse " + m_browseFolder);
    }
    Note(frame != nullptr && (frame->GetViewMode() & FRAME_MODE_BROWSE) != 0 ? "browse mode"
                                                                             : "edit mode");

    if (m_pMainWnd != nullptr) {
        m_pMainWnd->ShowWindow(SW_SHOW);
        m_pMainWnd->UpdateWindow();
    }
    Note("shown");
}

BOOL CImagoroApp::InitInstance() {
    // A write past the file-size limit then fails with its own error, reported like a full disk,
    // instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // Cut and copy reach other programs, and their lists reach paste, through the desktop's
    // clipboard; pictures travel as PNG as well, through the program's own codec.
    InstallClipboardBridge();
    InstallClipboardImageCodec();
    CCommandLineInfo commandLine;
    ParseCommandLine(commandLine);
    TakeCommandLineFolder(commandLine);
    Note("command line");

    if (!ClaimInstance(commandLine))
        return FALSE;

    if (!LoadResourceLibrary())
        return FALSE;

    ReadNamesAndProfile();

    InitCharClassTable();
    BuildLeadByteTable();
    // Without the class a progress bar is not made; the work it shows runs all the same.
    (void)RegisterProgressCtrlClass(m_hInstance);
    Note("start-up tables");

    m_colorDepthClass = ColorDepthClass(ScreenBitsPerPixel());
    Note("colour depth");

    InitCubicTables(-0.75f);
    Note("resampling tables");
    InstallHostCalls();

    if (!CreateSwapFile())
        return FALSE;
    Note("swap file");
    // The frame's shortcut keys, the capture hot keys among them, last from run to run.
    InitKeyboardManager();
    Note("keyboard manager");

    OpenAppCatalog();

    AddDocTemplate(new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(CImagoroDoc),
                                          RUNTIME_CLASS(CMainFrame), RUNTIME_CLASS(CImagoroView)));
    Note("document template");

    if (!ProcessShellCommand(commandLine))
        return FALSE;
    Note("frame");

    // What runs that were killed left: the temporary files of their unfinished saves, and with
    // the preference to delete the temporary folder (read with the frame), their folders.
    if (!m_privateTemp.empty())
        SweepEndedRuns(m_tempParent.c_str(), m_privateTemp, m_settings.prefs.deleteTempFolder != 0);
    Note("sweep ended runs");

    ShowFirstFrame();
    return TRUE;
}

int CImagoroApp::CreateSwapFile() {
    std::lock_guard<std::mutex> guard(m_lock);
    // The private folder goes into the temporary folder the user chose last time; the rest of
    // the settings are read later, with the frame.
    char parent[MAX_PATH];
    ReadStoredTempFolder(&m_settings, parent, sizeof parent);
    std::string reason;
    m_tempParent = parent;
    uint32_t code = MakePrivateTempFolder(parent, m_privateTemp, &reason);
    if (code != 0 && !reason.empty()) {
        // The code's own message would not say which folder, and the user has to mend it.
        const std::string text =
            std::string("The temporary folder \"") + parent + "\" cannot be used: " + reason + ".";
        AfxMessageBox(text.c_str(), MB_OK | MB_ICONERROR);
        return 0;
    }
    if (code == 0)
        code = ::CreateSwapFile(&m_swap, m_privateTemp.c_str());
    if (code != 0) {
        ReportError(code);
        return 0;
    }
    m_previousSwap = GetAppTempStorage();
    SetAppTempStorage(&m_swap);
    // Items of archives are extracted under the same private folder, so they go with it.
    SetArchiveTempRoot(m_privateTemp.c_str());
    // So are the PDFs of print jobs until the print server has them.
    SetPrintSpoolFolder(m_privateTemp.c_str());
    // The notes of the temporary files that saves write beside their targets.
    SetSaveJournalFolder(m_privateTemp.c_str());
    return 1;
}

int CImagoroApp::ExitInstance() {
    m_handOverNotifier.reset();
    DestroyImageInfoPage();
    Note("exit");
    RemoveClipboardBridge();
    return CWinAppEx::ExitInstance();
}

CDocument* CImagoroApp::OpenDocumentFile(LPCSTR path) {
    CMainFrame* frame = GetMainFrame();
    const bool browsing = frame != nullptr && (frame->GetViewMode() & FRAME_MODE_BROWSE) != 0;
    if (browsing)
        frame->SetBrowseMode(FALSE);
    CDocument* document = CWinAppEx::OpenDocumentFile(path);
    // A file that did not open (or whose opening the user called off) leaves the user where
    // they were: the browser in front, its preview following the list, not an empty view.
    if (document == nullptr && browsing && (frame = GetMainFrame()) != nullptr)
        frame->SetBrowseMode(TRUE);
    return document;
}

void CImagoroApp::PreLoadState() {
    // The context menus of the program's windows, by name and menu resource.
    CContextMenuManager* menus = GetContextMenuManager();
    menus->AddMenu("View options", IDR_VIEW_CONTEXT);
    menus->AddMenu("Category", IDR_CATEGORY_MENU);
    menus->AddMenu("Rating", IDR_RATING_MENU);
    menus->AddMenu("Tray", IDR_TRAY_MENU);
    menus->AddMenu("Metadata", IDR_METADATA_MENU);
}

void CImagoroApp::LoadSettings(CMainFrame* frame) {
    ::LoadSettings(&m_settings, frame != nullptr ? &frame->m_prefs : nullptr);
    SetLastChosenScanSource(m_settings.scanSource);
    Note("load settings");
}

void CImagoroApp::SaveSettings(CMainFrame* frame) {
    if (frame != nullptr)
        frame->m_prefs.colorStyle = static_cast<int32_t>(CMFCVisualManagerOffice2007::GetStyle());
    const std::string scanSource = LastChosenScanSource();
    // A name too long to keep is not kept cut short: that would name another device.
    std::snprintf(m_settings.scanSource, sizeof m_settings.scanSource, "%s",
                  scanSource.size() < sizeof m_settings.scanSource ? scanSource.c_str() : "");
    ::SaveSettings(&m_settings, frame != nullptr ? &frame->m_prefs : nullptr);
    Note("save settings");
}

void CImagoroApp::TakeHandOvers() {
    std::string path;
    while (m_instance.AcceptHandOver(path)) {
        if (path.empty())
            m_raiseAsked = true;
        else
            m_handedOver.push_back(path);
        path.clear();
    }
}

void CImagoroApp::ProcessWndProcException(UINT) {
    (void)ReportError(ERROR_NOT_ENOUGH_MEMORY); // the user's answer changes nothing
}

BOOL CImagoroApp::OnIdle(LONG count) {
    BOOL more = CWinAppEx::OnIdle(count);
    // Only the outermost loop opens handed-over files: inside a dialog or another operation's
    // own loop the file waits.
    if (QThread::currentThread()->loopLevel() <= 1)
        HandOverToFrame();
    TrimIdleImageMemory();
    CutSwapTailAtIdle();
    return more;
}

void CImagoroApp::CutSwapTailAtIdle() {
    if (m_swap.file == nullptr)
        return;
    const int64_t left = m_swap.CutFreeTail(SWAP_CUT_SLICE);
    if (left == 0)
        return;
    // Events come first: the timer only brings the next idle turn, a while later when a reader
    // of rows held the swap file.
    QTimer::singleShot(left < 0 ? SWAP_CUT_BUSY_MS : 0, QCoreApplication::instance(), [] {});
}

void CImagoroApp::TrimIdleImageMemory() {
    TrimImageMemoryAtIdle();
    ImageMemoryStatus status;
    GetImageMemoryStatus(&status);
    const auto now = std::chrono::steady_clock::now();
    if (status.keptBytes == 0 || now < m_imageMemoryWake)
        return;
    // The timer only wakes the loop: its idle turn does the trimming.
    m_imageMemoryWake = now + std::chrono::milliseconds(IMAGE_MEMORY_IDLE_MS);
    QTimer::singleShot(IMAGE_MEMORY_IDLE_MS, QCoreApplication::instance(), [] {});
}

void CImagoroApp::HandOverToFrame() {
    CMainFrame* frame = GetMainFrame();
    if (frame == nullptr || (m_handedOver.empty() && !m_raiseAsked))
        return;
    m_raiseAsked = false;
    // Showing a frame that hides behind its tray icon would leave the icon and the flag behind.
    if (frame->IsInTray())
        frame->SendMessage(WM_COMMAND, ID_TRAY_RESTORE, 0);
    frame->ShowWindow(SW_SHOW);
    SetForegroundWindow(frame->m_hWnd);
    while (!m_handedOver.empty()) {
        const std::string path = m_handedOver.front();
        m_handedOver.pop_front();
        // A path too long for an atom is too long for the program's paths.
        const ATOM atom = GlobalAddAtom(path.c_str());
        if (atom == 0)
            continue;
        frame->SendMessage(UM_OPEN_FILE_ATOM, atom, 0);
        (void)GlobalDeleteAtom(atom); // the atom was this sender's own
    }
}

INT_PTR CImagoroApp::RunOpenFileDialog(char* path, size_t size, StringList* filters,
                                       DWORD extraFlags, UINT titleId, int32_t* filterIndex) {
    if (path == nullptr || size == 0 || filters == nullptr || filters->buffer == nullptr)
        return IDCANCEL;
    std::string title;
    AfxLoadString(titleId, title);
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | extraFlags,
                       nullptr, m_pMainWnd);
    dialog.m_ofn.lpstrFilter = filters->buffer;
    dialog.m_ofn.lpstrTitle = title.c_str();
    int32_t count = filters->count / 2;
    dialog.m_ofn.nFilterIndex =
        static_cast<DWORD>(*filterIndex >= 1 && *filterIndex <= count ? *filterIndex : 1);
    INT_PTR result = dialog.DoModal();
    if (result != IDOK)
        return result;
    std::string chosen = dialog.GetPathName();
    if (chosen.size() >= size)
        return IDCANCEL;
    std::memcpy(path, chosen.c_str(), chosen.size() + 1);
    *filterIndex = static_cast<int32_t>(dialog.m_ofn.nFilterIndex);
    return result;
}

void CImagoroApp::OnFileOpen() {
    StringList filters;
    filters.Init(1024, 64);
    uint32_t code = BuildFileFilters(&filters, FILTER_MASK_ALL_FORMATS, 1);
    if (code != 0) {
        ReportError(code);
        return;
    }
    char path[MAX_PATH] = {};
    if (RunOpenFileDialog(path, sizeof path, &filters, OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                          IDS_OPEN_TITLE, &m_settings.prefs.openFilterIndex) == IDOK)
        OpenDocumentFile(path);
}

void CImagoroApp::OnFileOpenAs() {
    // Every format, each with "*.*": the chosen row says how to read the file, whatever it is.
    StringList filters;
    filters.Init(1024, 64);
    for (const FileTypeFilterRow& row : FileTypeFilterTable) {
        std::string description;
        AfxLoadString(row.descriptionId, description);
        if (filters.Insert(-1, description.c_str()) < 0 || filters.Insert(-1, "*.*") < 0) {
            AfxMessageBox(GetErrorMessageId(ERROR_NOT_ENOUGH_MEMORY), MB_OK);
            return;
        }
    }
    char path[MAX_PATH] = {};
    if (RunOpenFileDialog(path, sizeof path, &filters, OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                          IDS_OPEN_AS_TITLE, &m_settings.prefs.openAsFilterIndex) != IDOK)
        return;
    int32_t index = m_settings.prefs.openAsFilterIndex;
    if (index >= 1 && index <= FILE_TYPE_FILTER_ROWS)
        m_chosenOpenFormat = FileTypeFilterTable[index - 1].extension;
    OpenDocumentFile(path);
    m_chosenOpenFormat = nullptr;
}

void CImagoroApp::OnFileNew() {
    OpenDocumentFile(nullptr);
}

void CImagoroApp::OnAppAbout() {
    CAboutDlg dialog;
    dialog.DoModal();
}

BOOL CImagoroApp::EnsurePrinter() {
    if (m_printerNames && m_printerMode)
        return TRUE;
    m_printerNames.Reset();
    m_printerMode.Reset();
    CPageSetupDlg lister;
    if (!lister.ListPrinters())
        return FALSE;
    int chosen = 0;
    for (int i = 0; i < lister.m_printerCount; ++i)
        if ((lister.Printer(i)->Attributes & PRINTER_ATTRIBUTE_DEFAULT) != 0) {
            chosen = i;
            break;
        }
    GlobalMemoryGuard names(MakePrinterNames(*lister.Printer(chosen)));
    if (!names)
        return FALSE;
    GlobalMemoryGuard mode(MakePrinterMode(lister.Printer(chosen)->pPrinterName));
    if (!mode)
        return FALSE;
    m_printerNames = std::move(names);
    m_printerMode = std::move(mode);
    return TRUE;
}

void CImagoroApp::OnPreferences() {
    RunPropertySheet(ID_TOOLS_PREFERENCES, IDS_PREFERENCES_CAPTION);
}

void CImagoroApp::OnBatchConversion() {
    RunPropertySheet(ID_TOOLS_BATCH, IDS_BATCH_CAPTION);
}

void CImagoroApp::OnContactSheet() {
    RunPropertySheet(ID_TOOLS_CONTACT_SHEET, IDS_CONTACT_SHEET_CAPTION);
}

void CImagoroApp::OnIconWizard() {
    RunPropertySheet(ID_TOOLS_ICON_WIZARD, IDS_ICON_WIZARD_CAPTION);
}

void CImagoroApp::OnChecksum() {
    CChecksumDlg dialog(m_pMainWnd);
    dialog.DoModal();
}

// Both batch file tools are made without a parent window.
void CImagoroApp::OnBatchRename() {
    CBatchRenameDlg dialog;
    dialog.DoModal();
}

void CImagoroApp::OnBatchFileTime() {
    CBatchFileTimeDlg dialog;
    dialog.DoModal();
}

void CImagoroApp::RunPropertySheet(UINT command, UINT captionId) {
    std::string caption;
    AfxLoadString(captionId, caption);
    if (caption.size() > 79)
        caption.resize(79);
    std::unique_ptr<CPropertySheet> sheet;
    if (command == ID_TOOLS_PREFERENCES)
        sheet = std::make_unique<CPreferencesSheet>(caption.c_str());
    else if (command == ID_TOOLS_BATCH)
        sheet = std::make_unique<CBatchProcessSheet>(caption.c_str());
    else if (command == ID_TOOLS_CONTACT_SHEET)
        sheet = std::make_unique<CContactSheet>(caption.c_str());
    else if (command == ID_TOOLS_ICON_WIZARD)
        sheet = std::make_unique<CIconSheet>(caption.c_str());
    if (sheet != nullptr)
        sheet->DoModal();
}

void CImagoroApp::OnAppExit() {
    if (m_pMainWnd != nullptr)
        m_pMainWnd->SendMessage(WM_CLOSE);
}
