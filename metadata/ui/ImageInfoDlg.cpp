/*
 * Turns the raw figures of an ImageInfo into the texts of a picture information page and keeps the
 * value boxes as wide as the page allows. ShowInfo needs the window that Create makes, while
 * OnSize passes the control list and the margin on to LayoutInfoPage.
 */
#include "metadata/ui/ImageInfoDlg.h"

#include "core/Formatting.h"
#include "metadata/ui/InfoPageLayout.h"
#include "platform/framework/WinApp.h"
#include "resources/ResourceIds.h"

#include <cstdio>
#include <iterator>
#include <string>

namespace {

// The first entry serves only as the margin reference and is not stretched, so the size box is
// listed twice to be widened too.
constexpr int kInfoLayoutIds[] = {
    IDC_IMAGE_INFO_SIZE,  IDC_IMAGE_INFO_SIZE,       IDC_IMAGE_INFO_BYTES,     IDC_IMAGE_INFO_DEPTH,
    IDC_IMAGE_INFO_PAGES, IDC_IMAGE_INFO_RESOLUTION, IDC_IMAGE_INFO_PRINT_SIZE};

} // namespace

IMPLEMENT_DYNAMIC(CImageInfoDlg, CDialog)

BEGIN_MESSAGE_MAP(CImageInfoDlg, CDialog)
ON_WM_SIZE()
END_MESSAGE_MAP()

CImageInfoDlg::CImageInfoDlg() : CDialog(IDD_IMAGE_INFO) {}

BOOL CImageInfoDlg::Create(CWnd* parent) {
    return CDialog::Create(IDD_IMAGE_INFO, parent);
}

void CImageInfoDlg::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    LayoutInfoPage(m_hWnd, cx, kInfoLayoutIds, static_cast<int>(std::size(kInfoLayoutIds)),
                   &m_margin);
}

void CImageInfoDlg::ShowInfo(const ImageInfo* info) {
    if (m_hWnd == nullptr || info == nullptr)
        return;
    char text[96];
    std::snprintf(text, sizeof text, "%dx%d", info->width, info->height);
    SetDlgItemText(IDC_IMAGE_INFO_SIZE, text);
    // 64 bits: a 30000 x 30000 picture of 64 bits a pixel passes 4 GB.
    const int64_t rowBytes = (int64_t{info->width} * info->bitsPerPixel + 7) / 8;
    // Each row is rounded up to whole bytes first: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes,
    // so 5 such rows count as 10.
    FormatByteSize(text, static_cast<uint64_t>(rowBytes * info->height));
    SetDlgItemText(IDC_IMAGE_INFO_BYTES, text);
    std::snprintf(text, sizeof text, "%d", info->bitsPerPixel);
    SetDlgItemText(IDC_IMAGE_INFO_DEPTH, text);
    std::snprintf(text, sizeof text, "%d", info->pageCount);
    SetDlgItemText(IDC_IMAGE_INFO_PAGES, text);
    if (info->xResolution >= 1 && info->yResolution >= 1) {
        // Adding 0x8000, one half in 16.16, rounds to the nearest integer: 72.5 shows as 73. The
        // sum is made in 64 bits because it could overflow 32 near the top of the range.
        std::snprintf(text, sizeof text, "%dx%d",
                      static_cast<int>((int64_t{info->xResolution} + 0x8000) >> 16),
                      static_cast<int>((int64_t{info->yResolution} + 0x8000) >> 16));
        SetDlgItemText(IDC_IMAGE_INFO_RESOLUTION, text);
        // Pixels over dots per inch give inches: 720 pixels at 72 (4718592 in fixed point) make
        // 10.00.
        std::snprintf(text, sizeof text, "%.2fx%.2f", info->width * 65536.0 / info->xResolution,
                      info->height * 65536.0 / info->yResolution);
        SetDlgItemText(IDC_IMAGE_INFO_PRINT_SIZE, text);
    } else {
        std::string unknown;
        AfxLoadString(IDS_INFO_UNKNOWN, unknown);
        SetDlgItemText(IDC_IMAGE_INFO_RESOLUTION, unknown.c_str());
        SetDlgItemText(IDC_IMAGE_INFO_PRINT_SIZE, unknown.c_str());
    }
}
