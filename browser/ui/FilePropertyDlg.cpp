/*
 * Shows one item's properties on a page and counts a folder's size in the background. ShowItem
 * ends an earlier count, fills the fields and, for a folder that is not shown as a volume's root,
 * starts a worker. The worker leaves its byte sum in m_total under m_lock and posts the file count
 * with its generation; OnWorkerProgress, on the page's thread, drops other generations and shows
 * the rest. StopWorker must run before the item, the window or the object goes, since the worker
 * uses the enumerator without a lock. OnApply writes the two attribute boxes back through a folder
 * controller.
 */
#include "browser/ui/FilePropertyDlg.h"

#include "browser/ItemEnumerator.h"
#include "browser/ui/FolderController.h"
#include "browser/ui/ItemInfo.h"
#include "browser/ui/ShellHelpers.h"
#include "core/AppServices.h"
#include "core/FolderSizeCount.h"
#include "core/Formatting.h"
#include "metadata/ui/InfoPageLayout.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinDrive.h"
#include "platform/win32/WinShell.h"
#include "platform/win32/WinThread.h"
#include "resources/ResourceIds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

namespace {

constexpr int kLayoutIds[] = {IDC_FILE_PROP_NAME,     IDC_FILE_PROP_NAME,    IDC_FILE_PROP_FOLDER,
                              IDC_FILE_PROP_TYPE,     IDC_FILE_PROP_SIZE,    IDC_FILE_PROP_CREATED,
                              IDC_FILE_PROP_MODIFIED, IDC_FILE_PROP_ACCESSED};
// The controls that hold a value: ShowItem writes the "unknown" text into each of them when there
// is no path to show.
constexpr int kValueIds[] = {IDC_FILE_PROP_NAME,    IDC_FILE_PROP_FOLDER,  IDC_FILE_PROP_TYPE,
                             IDC_FILE_PROP_SIZE,    IDC_FILE_PROP_CREATED, IDC_FILE_PROP_MODIFIED,
                             IDC_FILE_PROP_ACCESSED};
// In milliseconds, as it is compared with GetTickCount; the last report of a finished count does
// not wait for it.
constexpr DWORD kReportInterval = 100;

// The path field holds either an item id list or plain text, and ITEM_PIDL tells which, so it must
// not be read as text without this test.
const char* ItemPathText(const FileListItem* item) {
    return (item->flags & ITEM_PIDL) ? ILGetPath(item->path) : item->path;
}

// A FILETIME of all zero or all one bits stands for no time; the page leaves such a field empty.
bool TimeShown(FILETIME time) {
    const bool zero = time.dwLowDateTime == 0 && time.dwHighDateTime == 0;
    const bool allSet = time.dwLowDateTime == 0xFFFFFFFFu && time.dwHighDateTime == 0xFFFFFFFFu;
    return !zero && !allSet;
}

// Holds the folder watcher off while the page changes a file itself, restoring what was there.
class WatchSuspension {
public:
    // The exchange sets the flag and fetches the old value in one step. Nested holders work: the
    // outer one saves 0, the inner one saves 1 and puts 1 back, and the watcher stays off until
    // the outer one restores 0.
    WatchSuspension() : m_previous(g_watchSuspended.exchange(1)) {}
    ~WatchSuspension() { g_watchSuspended.store(m_previous); }
    WatchSuspension(const WatchSuspension&) = delete;
    WatchSuspension& operator=(const WatchSuspension&) = delete;

private:
    int32_t m_previous;
};

} // namespace

BEGIN_MESSAGE_MAP(CFolderPathStatic, CStatic)
ON_WM_PAINT()
END_MESSAGE_MAP()

std::string CFolderPathStatic::FittedText(CDC& dc, const std::string& text, int width) {
    // Measures with the font selected in dc, so the caller must draw with the same dc and font for
    // the result to fit.
    auto fits = [&](const std::string& candidate) {
        return dc.GetTextExtent(candidate.c_str(), static_cast<int>(candidate.size())).cx <= width;
    };
    if (fits(text))
        return text;
    // For "/srv/music/live" the candidates are "…/music/live" and then "…/live"; they only get
    // shorter, so the first that fits keeps the most. The search starts at 1 because cutting at
    // the leading slash would drop nothing.
    static const std::string kEllipsis = "\u2026";
    // The end from a separator first, the way a path reads; else from any character, never
    // inside one.
    for (size_t slash = text.find('/', 1); slash != std::string::npos;
         slash = text.find('/', slash + 1))
        if (fits(kEllipsis + text.substr(slash)))
            return kEllipsis + text.substr(slash);
    // UTF-8 continuation bytes have the form 10xxxxxx. In "é" (0xC3 0xA9) a cut before 0xC3 is
    // allowed, while 0xA9 & 0xC0 is 0x80 and that position is passed over.
    for (size_t at = 1; at < text.size(); ++at)
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 &&
            fits(kEllipsis + text.substr(at)))
            return kEllipsis + text.substr(at);
    return kEllipsis;
}

void CFolderPathStatic::OnPaint() {
    CPaintDC dc(this);
    RECT client = {};
    GetClientRect(&client);
    // The page's colours, as the plain static asks for them.
    auto brush = reinterpret_cast<HBRUSH>(GetParent()->SendMessage(
        WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.m_hDC), reinterpret_cast<LPARAM>(m_hWnd)));
    // The message sent above also lets the parent set text and background colours in dc, so it has
    // to come before the drawing; without a brush the background is left unfilled.
    if (brush != nullptr)
        ::FillRect(dc.m_hDC, &client, brush);
    std::string text;
    GetWindowText(text);
    const std::string shown = FittedText(dc, text, client.right - client.left);
    // DT_NOPREFIX draws an '&' in a folder's name as it is instead of underlining the next letter.
    dc.DrawText(shown.c_str(), static_cast<int>(shown.size()), &client,
                DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
}

IMPLEMENT_DYNAMIC(CFilePropertyDlg, CDialog)

BEGIN_MESSAGE_MAP(CFilePropertyDlg, CDialog)
ON_WM_SIZE()
ON_WM_DESTROY()
ON_BN_CLICKED(IDC_FILE_PROP_APPLY, OnApply)
ON_MESSAGE(UM_WORKER_PROGRESS, OnWorkerProgress)
END_MESSAGE_MAP()

CFilePropertyDlg::CFilePropertyDlg() : CDialog(IDD_FILE_PROPERTY) {}

CFilePropertyDlg::~CFilePropertyDlg() {
    // After OnDestroy this finds no running task and no enumerator and does no harm; it matters
    // for a page whose window was not destroyed first.
    StopWorker();
}

BOOL CFilePropertyDlg::Create(CWnd* parent) {
    if (!CDialog::Create(IDD_FILE_PROPERTY, parent))
        return FALSE;
    // Without its own painting the folder's line wraps its end out of sight; the page works on.
    (void)m_folder.SubclassDlgItem(IDC_FILE_PROP_FOLDER, this);
    return TRUE;
}

void CFilePropertyDlg::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    LayoutInfoPage(m_hWnd, cx, kLayoutIds, static_cast<int>(std::size(kLayoutIds)), &m_margin);
}

void CFilePropertyDlg::OnDestroy() {
    // Comes first, while the window still exists, so that no worker posts to its handle
    // afterwards.
    StopWorker();
    CDialog::OnDestroy();
}

void CFilePropertyDlg::StopWorker() {
    // A new generation first: whatever the stopped count has queued is stale from here on.
    ++m_generation;
    // The wait blocks the page's thread until the worker returns. m_lock must not be held here:
    // the worker takes it to store its sum and could then never finish.
    if (m_task.IsRunning()) {
        m_task.Cancel();
        m_task.Wait();
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_total = 0;
    }
    // Released only after the wait, because the worker may be inside Next until then.
    if (m_enumerator != nullptr) {
        m_enumerator->Release();
        m_enumerator = nullptr;
    }
}

// Needs a non-null m_item and a StopWorker before it, or the assignment below would lose an
// enumerator still held; ShowItem provides both.
void CFilePropertyDlg::StartWorker(const char* path) {
    CFolderController* controller = m_item->controller;
    if (controller != nullptr) {
        m_enumerator = controller->CreateItemEnumerator(path, TRUE);
    } else {
        // Without a controller the page makes its own enumerator and takes a reference, so that
        // StopWorker's Release has one to give back in either case.
        m_enumerator = new (std::nothrow) CFolderItemEnumerator(path, 1, 1);
        if (m_enumerator != nullptr)
            m_enumerator->AddRef();
    }
    if (m_enumerator == nullptr)
        return;
    // Copied because the worker reads it after this call has returned, when path may no longer be
    // valid.
    m_countRoot = path;
    TaskStart start;
    start.name = "orvx-foldersize";
    start.priority = THREAD_PRIORITY_BELOW_NORMAL;
    // The handle and the generation are passed to the worker by value, so it never reads members
    // that the page's thread may change.
    const HWND page = m_hWnd;
    const LPARAM generation = m_generation;
    const bool started =
        m_task.Start(start, [this, page, generation](const CancelToken& stop, CProgressSink*) {
            return FolderSizeWorker(stop, page, generation);
        });
    // Brings the page back to the state StopWorker leaves; the size field simply stays empty.
    if (!started) {
        m_enumerator->Release();
        m_enumerator = nullptr;
    }
}

uint32_t CFilePropertyDlg::FolderSizeWorker(const CancelToken& stop, HWND page, LPARAM generation) {
    if (m_enumerator == nullptr || page == nullptr)
        return 0;
    // A folder on disk is counted straight from the file system: the enumerator's full entries
    // (names copied, times converted, a path per file) cost more than the count itself.
    if (dynamic_cast<CFolderItemEnumerator*>(m_enumerator) != nullptr) {
        // The sum is stored before the message is posted, so the handler never finds one older
        // than the file count it receives. It may find a newer one, until the last report makes
        // both agree.
        auto post = [this, page, generation](const FolderSizeCount& count) {
            {
                std::lock_guard<std::mutex> hold(m_lock);
                m_total = count.bytes;
            }
            ::PostMessage(page, UM_WORKER_PROGRESS, static_cast<WPARAM>(count.files), generation);
        };
        FolderSizeCount count;
        if (CountFolderSize(m_countRoot.c_str(), stop, kReportInterval, post, &count))
            post(count);
        return 0;
    }
    uint64_t count = 0;
    uint64_t sum = 0;
    DWORD lastReport = GetTickCount();
    for (;;) {
        if (stop.IsCancelled())
            return 0;
        const char* path = nullptr;
        int32_t nameOffset = 0;
        ItemFindData entry;
        // Any result but S_OK ends the loop, an error as well as the end, and what was summed so
        // far becomes the final report.
        const HRESULT next = m_enumerator->Next(&path, &nameOffset, &entry, nullptr);
        if (next != S_OK)
            break;
        // Folders are walked, not counted; a link may lead to a file counted elsewhere or to
        // nothing, and a FIFO or device has no size of its own.
        const DWORD attributes = entry.findData.dwFileAttributes;
        if (attributes &
            (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
            continue;
        ++count;
        // The cast comes before the shift, as a 32-bit value cannot be shifted by 32. A high part
        // of 1 and a low part of 5 give 4,294,967,301 bytes.
        sum += (static_cast<uint64_t>(entry.findData.nFileSizeHigh) << 32) |
               entry.findData.nFileSizeLow;
        const DWORD now = GetTickCount();
        // The unsigned difference survives the wrap of the 32-bit tick count: from 0xFFFFFFF0 to
        // 0x60 it is 0x70, that is 112 ms, and a report is due.
        if (now - lastReport >= kReportInterval) {
            {
                std::lock_guard<std::mutex> hold(m_lock);
                m_total = sum;
            }
            ::PostMessage(page, UM_WORKER_PROGRESS, static_cast<WPARAM>(count), generation);
            lastReport = now;
        }
    }
    // A cancel may have come during the last Next; then no final report is posted.
    if (stop.IsCancelled())
        return 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_total = sum;
    }
    ::PostMessage(page, UM_WORKER_PROGRESS, static_cast<WPARAM>(count), generation);
    return 0;
}

LRESULT CFilePropertyDlg::OnWorkerProgress(WPARAM wParam, LPARAM lParam) {
    // No lock is needed for the generation: only the page's thread changes and reads the member.
    if (lParam != m_generation)
        return 0;
    uint64_t total;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Copied out so that the worker is not held up while the text is formatted and set.
        total = m_total;
    }
    char size[64];
    FormatByteSize(size, total);
    std::string format;
    AfxLoadString(IDS_FOLDER_SIZE, format);
    char text[192];
    std::snprintf(text, sizeof text, format.c_str(), static_cast<unsigned long>(wParam), size);
    SetDlgItemText(IDC_FILE_PROP_SIZE, text);
    return 0;
}

void CFilePropertyDlg::ShowItem(FileListItem* item) {
    if (m_hWnd == nullptr)
        return;
    // Runs before m_item changes and even for the same item, whose count then starts afresh.
    StopWorker();
    // Kept for OnApply, so the item must stay alive until another one, or null, is shown.
    m_item = item;

    const char* path =
        item != nullptr && (item->flags & ITEM_FILESYSTEM) ? ItemPathText(item) : nullptr;
    if (path == nullptr || path[0] == '\0') {
        std::string unknown;
        AfxLoadString(IDS_INFO_UNKNOWN, unknown);
        for (int id : kValueIds)
            SetDlgItemText(id, unknown.c_str());
    } else {
        // Linux form: the volume root is the mount point, and '/' divides the path.
        std::string name;
        std::string folder;
        // Only a folder can be a volume's root; asking reads the mount table.
        const bool root = (item->flags & (ITEM_FOLDER | ITEM_DRIVE)) && IsDriveRootPath(path);
        // "/srv/a.txt" splits into "a.txt" and "/srv". For "/a.txt" the part before the slash is
        // empty, so "/" is put in its place. A volume's root keeps its whole path as the name and
        // has no folder, and a path without a slash takes its folder from the controller.
        const char* slash = std::strrchr(path, '/');
        if (root) {
            name = path;
        } else if (slash != nullptr) {
            name = slash + 1;
            folder = slash == path ? std::string("/") : std::string(path, slash);
        } else {
            name = path;
            if (item->controller != nullptr)
                if (const char* where = item->controller->GetFileSystemPath())
                    folder = where;
        }
        SetDlgItemTextIfChanged(m_hWnd, IDC_FILE_PROP_NAME, name.c_str());
        SetDlgItemTextIfChanged(m_hWnd, IDC_FILE_PROP_FOLDER, folder.c_str());
        SetDlgItemTextIfChanged(m_hWnd, IDC_FILE_PROP_TYPE, GetItemTypeName(item));

        char text[192];
        if (!(item->flags & (ITEM_FOLDER | ITEM_DRIVE))) {
            FormatByteSize(text, item->size);
            SetDlgItemTextIfChanged(m_hWnd, IDC_FILE_PROP_SIZE, text);
        } else if (root && !(item->flags & ITEM_ARCHIVE_ENTRY)) {
            // A failed query shows zero for both figures rather than whatever the call left
            // behind.
            ULONGLONG total = 0;
            ULONGLONG free = 0;
            if (!GetDiskSpace(path, &total, &free))
                total = free = 0;
            char totalText[64];
            char freeText[64];
            FormatByteSize(totalText, total);
            FormatByteSize(freeText, free);
            std::string format;
            AfxLoadString(IDS_DISK_SPACE, format);
            std::snprintf(text, sizeof text, format.c_str(), totalText, freeText);
            SetDlgItemText(IDC_FILE_PROP_SIZE, text);
        } else {
            // Cleared at once: the first report comes later, or not at all if the count cannot
            // start, and the previous item's size would stand there meanwhile.
            SetDlgItemText(IDC_FILE_PROP_SIZE, "");
            StartWorker(path);
        }

        const FILETIME times[] = {item->creationTime, item->lastWriteTime, item->lastAccessTime};
        const int timeIds[] = {IDC_FILE_PROP_CREATED, IDC_FILE_PROP_MODIFIED,
                               IDC_FILE_PROP_ACCESSED};
        for (size_t i = 0; i < std::size(times); ++i) {
            // Emptied in each round, so a drive or a missing time clears the field instead of
            // repeating the text before it.
            text[0] = '\0';
            if (!(item->flags & ITEM_DRIVE) && TimeShown(times[i]))
                FormatFileTime(text, times[i]);
            SetDlgItemTextIfChanged(m_hWnd, timeIds[i], text);
        }
    }

    // An archive's entry has no attributes of its own on disk: nothing would be applied.
    const bool editable = path != nullptr && path[0] != '\0' &&
                          !(item->flags & (ITEM_DRIVE | ITEM_ARCHIVE_ENTRY)) &&
                          GetDriveType(path) != DRIVE_CDROM;
    // Disabled boxes still get their check marks below, so a drive or an archive's entry shows its
    // flags without offering to change them.
    for (int id : {IDC_ATTRIBUTE_READONLY, IDC_ATTRIBUTE_HIDDEN, IDC_FILE_PROP_APPLY})
        if (CWnd* control = GetDlgItem(id))
            control->EnableWindow(editable);
    CheckDlgButton(IDC_ATTRIBUTE_READONLY,
                   item != nullptr && (item->flags & ITEM_READONLY) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_ATTRIBUTE_HIDDEN,
                   item != nullptr && (item->flags & ITEM_HIDDEN) ? BST_CHECKED : BST_UNCHECKED);
}

void CFilePropertyDlg::OnApply() {
    if (m_item == nullptr)
        return;
    DWORD bits = 0;
    if (IsDlgButtonChecked(IDC_ATTRIBUTE_READONLY) == BST_CHECKED)
        bits |= FILE_ATTRIBUTE_READONLY;
    if (IsDlgButtonChecked(IDC_ATTRIBUTE_HIDDEN) == BST_CHECKED)
        bits |= FILE_ATTRIBUTE_HIDDEN;
    // The mask names both attributes whatever the boxes say. With only read-only checked, bits
    // holds that one flag, and the mask tells a cleared hidden box apart from attributes the page
    // does not handle.
    const DWORD mask = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
    // Has to be a named object: it holds the watcher off until the function returns, past the
    // change made below.
    WatchSuspension quiet;
    if (m_item->controller != nullptr) {
        m_item->controller->SetItemAttributes(nullptr, m_item, bits, mask, GetAppCatalog(), FALSE);
    } else {
        // An item without a controller gets a temporary one, so both cases go through the same
        // SetItemAttributes.
        CFolderController own;
        own.SetItemAttributes(nullptr, m_item, bits, mask, GetAppCatalog(), FALSE);
    }
}

FileListItem* CreateFileItemForPath(const char* path) {
    if (path == nullptr)
        return nullptr;
    // Described, not searched for: a name holding '*' or '?' would be taken as a pattern and
    // could find another file.
    WIN32_FIND_DATA data;
    if (!DescribePath(path, &data))
        return nullptr;
    const char* slash = std::strrchr(path, '/');
    // The offset of the last name: in "/srv/a.txt" the slash is at 4, so the name starts at 5;
    // without a slash it starts at 0.
    const int32_t nameOffset = slash != nullptr ? static_cast<int32_t>(slash + 1 - path) : 0;
    return NewPathItem(nullptr, path, nameOffset, &data, -1);
}
