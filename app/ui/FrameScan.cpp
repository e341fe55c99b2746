// The main frame's side of scanning.
#include "app/ui/FrameScan.h"

#include "app/ui/ErrorReport.h"
#include "app/ui/ImagoroApp.h"
#include "app/ui/ImagoroDoc.h"
#include "core/DibFile.h"
#include "core/ErrorCodes.h"
#include "core/PathHelpers.h"
#include "core/RasterImage.h"
#include "platform/win32/WinError.h"

#include <mutex>
#include <string>

namespace {

// A page saved as a new BMP file in the scan folder. A name that another writer takes between
// the choice and the write moves on to the next free one; a file is never replaced.
[[nodiscard]] uint32_t SaveScannedPage(HGLOBAL dib) {
    std::string folder;
    if (CImagoroApp* app = GetImagoroApp()) {
        std::lock_guard<std::mutex> lock(app->m_lock);
        folder = app->m_settings.scanFolder;
    }
    uint32_t code = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 99 && code == ERROR_FILE_EXISTS; ++attempt) {
        std::string path;
        code = UniqueDateFileName(path, folder.c_str(), "scan", "bmp");
        if (code == 0)
            code = SaveDibAsBmpFile(dib, path.c_str(), BmpTarget::KeepExisting);
        if (code == ERROR_ALREADY_EXISTS)
            code = ERROR_FILE_EXISTS;
    }
    return code;
}

} // namespace

void CFrameScan::OnFileSelectSource() {
    if (m_scanner.IsManagerOpen())
        return;
    if (!m_scanner.OpenManager(m_host.GetScanWindow()))
        return;
    (void)m_scanner.SelectSource(); // a cancelled choice keeps the source as it was
    (void)m_scanner.CloseManager(); // its failure has been shown
}

void CFrameScan::OnFileAcquire() {
    if (m_scanner.IsManagerOpen())
        return;
    CImagoroDoc* document = m_host.GetActiveImageDocument();
    if (document == nullptr || !document->SaveModified())
        return;
    if (!m_scanner.OpenManager(m_host.GetScanWindow()))
        return;
    if (m_scanner.OpenSource()) {
        // The pages come through the message filter from here on.
        if (m_scanner.EnableSource(TRUE))
            return;
        (void)m_scanner.CloseSource();
    }
    (void)m_scanner.CloseManager();
}

LRESULT CFrameScan::OnScanNextImage(LPARAM lParam) {
    const uint32_t code = SaveScannedPage(reinterpret_cast<HGLOBAL>(lParam));
    ReportError(code);
    return static_cast<LRESULT>(code);
}

LRESULT CFrameScan::OnScanFirstImage(LPARAM lParam) {
    const uint32_t saved = static_cast<uint32_t>(OnScanNextImage(lParam));
    CImagoroDoc* document = m_host.GetActiveImageDocument();
    if (document == nullptr) {
        ReportError(ERR_NO_DOCUMENT);
        return static_cast<LRESULT>(ERR_NO_DOCUMENT);
    }
    if (const uint32_t code = document->SetImageFromDib(reinterpret_cast<HGLOBAL>(lParam));
        code != 0) {
        ReportError(code);
        return static_cast<LRESULT>(code);
    }
    // A page that reached the scan folder is saved there; one that did not is the document's
    // only copy.
    document->GetImage()->savedFlag = saved == 0 ? 1 : 0;
    document->SetModifiedFlag(saved != 0);
    // The status bar's modified mark follows.
    document->UpdateImageInfoText();
    return 0;
}

void CFrameScan::OnScanSourceEvent(WPARAM wParam, LPARAM lParam) {
    // Posted messages do not pass the filter on their way here: the manager's event is handed
    // to the scanner, the filter's first step, as a message loop would.
    MSG message = {m_host.GetScanWindow(), WM_SCAN_SOURCE_EVENT, wParam, lParam, 0, {0, 0}};
    (void)m_scanner.PreTranslateMessage(&message);
}
