/*
 * Keeps a list of loaded overlay pictures, each with its own placement, and turns them into the
 * array of items that composing takes. Row n of the list control stands for m_entries[n] and
 * fetches its text from there, so AddOverlayFile and OnRemove change both together and then update
 * the buttons. OnPlace composes the other overlays onto a copy of the target and lets the user
 * position the selected one. m_defaultPlacement seeds each new entry, takes over the last
 * confirmed placement and is kept beyond the dialog only by OnOK.
 */
#include "editing/ui/ImageOverlayDlg.h"

#include "core/FileByteStream.h"
#include "core/ImagePtr.h"
#include "core/StringList.h"
#include "editing/EditingHost.h"
#include "editing/ui/OverlayPlacementDlg.h"
#include "formats/FileTypeFilters.h"
#include "formats/ImageLoader.h"
#include "platform/framework/CommonDialogs.h"
#include "platform/framework/MessageWait.h"
#include "platform/framework/StdControls.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinError.h"
#include "processing/ColorValue.h"
#include "processing/PixelFormatConvert.h"
#include "resources/ResourceIds.h"

#include <cstdlib>
#include <new>
#include <string>

namespace {

// The filter row of the open dialog, remembered for the run.
int32_t g_openFilterIndex = 1;

} // namespace

BEGIN_MESSAGE_MAP(CImageOverlayDlg, CDialog)
ON_BN_CLICKED(IDC_OVERLAY_ADD, OnAdd)
ON_BN_CLICKED(IDC_OVERLAY_REMOVE, OnRemove)
ON_BN_CLICKED(IDC_OVERLAY_PLACE, OnPlace)
ON_NOTIFY(LVN_GETDISPINFO, IDC_OVERLAY_LIST, OnGetDispInfo)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_OVERLAY_LIST, OnItemChanged)
END_MESSAGE_MAP()

CImageOverlayDlg::CImageOverlayDlg(CWnd* parent)
    : CDialog(IDD_IMAGE_OVERLAY, parent), m_defaultPlacement(OverlayDefaultPlacement) {
    // A placement kept here or in an entry carries no picture, since the entry's image member owns
    // it; the pointer is therefore cleared wherever a placement is stored.
    m_defaultPlacement.image = nullptr;
}

// Builds one item per entry, in the same order, from copies, so the entries keep their own
// pictures. The caller frees the array with FreeOverlayItems. Once the arguments are accepted both
// outputs stay empty until the final Release, so a later failure hands out nothing.
int CImageOverlayDlg::LoadOverlayImages(OverlayItem** items, int32_t* count, int rotateNow) const {
    if (items == nullptr || count == nullptr || m_targetImage == nullptr || m_entries.empty())
        return static_cast<int>(ERROR_INVALID_PARAMETER);
    *items = nullptr;
    *count = 0;
    OverlayItemArray made(m_entries.size());
    if (!made.Allocated())
        return static_cast<int>(ERROR_NOT_ENOUGH_MEMORY);
    for (const auto& entry : m_entries) {
        CRasterImage* copied = nullptr;
        int code = DuplicateImage(&copied, entry->image.get(), nullptr);
        if (code != 0)
            return code;
        ImagePtr copy(copied);
        // Every item leaves here in the target's pixel format; the new page is given that format
        // before the conversion writes to it.
        if (copy->pixelFormat != m_targetImage->pixelFormat) {
            ImagePtr converted(const_cast<CRasterImage*>(m_targetImage)->NewPage(0));
            if (converted == nullptr)
                return static_cast<int>(ERROR_NOT_ENOUGH_MEMORY);
            converted->pixelFormat = m_targetImage->pixelFormat;
            code = ConvertPixelFormat(converted.get(), copy.get(), nullptr, nullptr);
            if (code != 0)
                return code;
            copy = std::move(converted);
        }
        OverlayItem& item = made.Append();
        item = entry->placement;
        item.xOffset = 0;
        item.yOffset = 0;
        // The placement holds opacity in percent, the item on a scale to 255: 50 becomes 12750 /
        // 100 = 127, rounded down.
        item.opacity = entry->placement.opacity * 255 / 100;
        if (rotateNow != 0 && item.angle != 0) {
            CRasterImage* rotated = nullptr;
            // A turn that fails leaves the angle, so that composing turns the picture instead.
            if (PrepareOverlayImage(&rotated, copy.get(), item.angle, 1, nullptr) == 0) {
                // The offsets are worked out from the unturned copy and the angle, so this comes
                // before the copy is replaced and the angle cleared. The zero angle then keeps
                // composing from turning the picture a second time.
                ComputeRotationOffsets(&item, nullptr, copy.get(), item.angle);
                copy.reset(rotated);
                item.angle = 0;
            }
        }
        item.image = copy.release();
    }
    made.Release(items, count);
    return 0;
}

BOOL CImageOverlayDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    HWND list = ::GetDlgItem(m_hWnd, IDC_OVERLAY_LIST);
    if (list != nullptr) {
        RECT client;
        ::GetClientRect(list, &client);
        std::string title;
        AfxLoadString(IDS_OVERLAY_FILE_COLUMN, title);
        LVCOLUMN column = {};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
        column.fmt = LVCFMT_LEFT;
        column.pszText = title.data();
        // Leaves room for a vertical scroll bar: a client width of 300 and a 17-pixel bar give a
        // column of 282.
        column.cx = client.right - ::GetSystemMetrics(SM_CXVSCROLL) - 1;
        ::SendMessage(list, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&column));
        for (size_t row = 0; row < m_entries.size(); ++row) {
            LVITEM item = {};
            item.mask = LVIF_TEXT;
            item.iItem = static_cast<int>(row);
            item.pszText = LPSTR_TEXTCALLBACK;
            ::SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
        }
    }
    UpdateButtons();
    return TRUE;
}

int CImageOverlayDlg::SelectedRow() const {
    if (m_hWnd == nullptr)
        return -1;
    return static_cast<int>(SendDlgItemMessage(IDC_OVERLAY_LIST, LVM_GETNEXTITEM,
                                               static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void CImageOverlayDlg::UpdateButtons() {
    if (m_hWnd == nullptr)
        return;
    const BOOL selected = SelectedRow() >= 0 ? TRUE : FALSE;
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_OVERLAY_REMOVE), selected);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_OVERLAY_PLACE), selected);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), m_entries.empty() ? FALSE : TRUE);
}

// Supplies the text of rows inserted with LPSTR_TEXTCALLBACK. The list gets a pointer to the
// entry's own string, not a copy. The range check covers a request for a row without an entry, as
// is possible between the erase and LVM_DELETEITEM in OnRemove.
void CImageOverlayDlg::OnGetDispInfo(NMHDR* header, LRESULT* result) {
    auto* info = reinterpret_cast<NMLVDISPINFO*>(header);
    *result = 0;
    if ((info->item.mask & LVIF_TEXT) == 0 || info->item.iItem < 0 ||
        static_cast<size_t>(info->item.iItem) >= m_entries.size())
        return;
    info->item.pszText =
        const_cast<char*>(m_entries[static_cast<size_t>(info->item.iItem)]->path.c_str());
}

void CImageOverlayDlg::OnItemChanged(NMHDR*, LRESULT* result) {
    *result = 0;
    UpdateButtons();
}

uint32_t CImageOverlayDlg::AddOverlayFile(const char* path) {
    if (path == nullptr)
        return ERROR_INVALID_PARAMETER;
    uint32_t code = 0;
    LoadedImage loaded;
    {
        // This block ends before an error is reported, so the wait cursor does not last into the
        // report.
        CWaitCursor wait;
        CFileByteStream stream;
        if (!stream.Open(path, GENERIC_READ)) {
            // A failed open must not yield 0, which would read as success below.
            code = stream.error != 0 ? stream.error : ERROR_FILE_NOT_FOUND;
        } else {
            ImageLoadRequest request;
            request.pixelFormat = PIXEL_ANY;
            code = LoadImageFromStream(&stream, request, &loaded);
        }
    }
    if (code != 0) {
        HostReportError(code);
        return code;
    }
    auto entry = std::unique_ptr<ImageOverlayEntry>(new (std::nothrow) ImageOverlayEntry);
    if (entry == nullptr) {
        HostReportError(ERROR_NOT_ENOUGH_MEMORY);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    entry->placement = m_defaultPlacement;
    entry->placement.image = nullptr;
    entry->image = std::move(loaded.image);
    entry->path = path;
    // The entry goes in before its row, since the list may ask for the text as soon as the row
    // exists. Without a window no row is added here; OnInitDialog makes one for each entry already
    // present.
    m_entries.push_back(std::move(entry));
    if (m_hWnd != nullptr) {
        LVITEM item = {};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(m_entries.size() - 1);
        item.pszText = LPSTR_TEXTCALLBACK;
        SendDlgItemMessage(IDC_OVERLAY_LIST, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
        UpdateButtons();
    }
    return 0;
}

void CImageOverlayDlg::OnAdd() {
    EditingHostCalls& host = GetEditingHostCalls();
    if (host.runOpenFileDialog == nullptr)
        return;
    StringList filters;
    filters.Init(1024, 64);
    const uint32_t code = BuildFileFilters(&filters, FILTER_MASK_ALL_FORMATS, 1);
    if (code != 0) {
        filters.Free();
        HostReportError(code);
        return;
    }
    char path[MAX_PATH] = {};
    const INT_PTR answer =
        host.runOpenFileDialog(path, sizeof path, &filters, OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                               IDS_OVERLAY_OPEN_TITLE, &g_openFilterIndex);
    filters.Free();
    if (answer == IDOK)
        (void)AddOverlayFile(path); // a failure is reported there
}

void CImageOverlayDlg::OnRemove() {
    const int row = SelectedRow();
    if (row < 0 || static_cast<size_t>(row) >= m_entries.size())
        return;
    m_entries.erase(m_entries.begin() + row);
    SendDlgItemMessage(IDC_OVERLAY_LIST, LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
    UpdateButtons();
}

void CImageOverlayDlg::OnPlace() {
    if (m_targetImage == nullptr)
        return;
    // Without a selected row all the overlays are drawn into the base, and the dialog edits the
    // default placement instead.
    const int row = SelectedRow();
    ImagePtr copy;
    ImagePtr taken;
    {
        CWaitCursor wait;
        CRasterImage* copied = nullptr;
        const int code = DuplicateImage(&copied, m_targetImage, nullptr);
        if (code != 0) {
            HostReportError(static_cast<uint32_t>(code));
            return;
        }
        copy.reset(copied);
        OverlayItem* items = nullptr;
        int32_t count = 0;
        // The 0 leaves the angles in the items for ComposeOverlays to apply. A failure here, which
        // includes an empty list, is not reported: the dialog then opens on the plain copy of the
        // target.
        if (LoadOverlayImages(&items, &count, 0) == 0) {
            // The entry being placed moves over the others, which stay where they are.
            if (row >= 0 && row < count) {
                // Taking the picture out of its item keeps FreeOverlayItems from freeing it. The
                // placement dialog borrows it as a plain pointer, so taken is declared outside
                // this block and outlives the dialog.
                taken.reset(items[row].image);
                items[row].image = nullptr;
            }
            (void)ComposeOverlays(copy.get(), items, count, 0, nullptr);
            FreeOverlayItems(items, count);
        }
    }
    COverlayPlacementDlg placement(this);
    placement.m_baseImage = copy.get();
    placement.m_overlayImage = taken.get();
    placement.m_limit = m_limit;
    placement.m_keepValues = m_keepValues;
    const bool placing = row >= 0 && static_cast<size_t>(row) < m_entries.size();
    placement.m_placement =
        placing ? m_entries[static_cast<size_t>(row)]->placement : m_defaultPlacement;
    if (placement.DoModal() != IDOK)
        return;
    if (placing) {
        m_entries[static_cast<size_t>(row)]->placement = placement.m_placement;
        m_entries[static_cast<size_t>(row)]->placement.image = nullptr;
    }
    // The confirmed values also become the start for the next file added; after a cancel neither
    // the entry nor the default changes.
    m_defaultPlacement = placement.m_placement;
    m_defaultPlacement.image = nullptr;
}

void CImageOverlayDlg::OnOK() {
    // Only OK passes the default on to the next dialog, whose constructor reads it; a cancel drops
    // it.
    OverlayDefaultPlacement = m_defaultPlacement;
    CDialog::OnOK();
}
