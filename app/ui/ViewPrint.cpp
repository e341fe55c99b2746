// The view's page setup and print commands: the dialogs, the printed image (flattened, placed
// and resampled), the job with its abort dialog, and the errors.
#include "app/ui/ViewPrint.h"
#include "app/ui/ErrorReport.h"
#include "app/ui/ImagoroApp.h"
#include "app/ui/ImagoroDoc.h"
#include "app/ui/ImagoroView.h"
#include "app/ui/PrintDialogs.h"
#include "app/ui/StatusBarProgress.h"
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/RasterImage.h"
#include "core/ScopeGuard.h"
#include "platform/framework/CommonDialogs.h"
#include "platform/framework/MessagePump.h"
#include "platform/framework/WinApp.h"
#include "platform/printing/PrinterDc.h"
#include "platform/win32/WinError.h"
#include "processing/RegionCopy.h"
#include "processing/Resample.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int32_t kPrintFilter = RESAMPLE_CUBIC;

// The name a job goes by: the document's file name, never an empty title.
std::string JobName(const CImagoroDoc* document) {
    // Only '/' separates folders: "/scans/a.png" gives "a.png". A null document, an empty path or
    // a path that ends in '/' leaves nothing and takes the fixed name instead.
    std::string path = document != nullptr ? document->GetPathName() : "";
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.empty() ? std::string("Orvalix") : name;
}

// Pumping the waiting messages here lets the abort dialog react while the job keeps this thread
// busy. The flag is read again after the pump, so that a cancel taken in during it stops the job
// at once instead of at the next call. FALSE stops the job; once the flag is set nothing more is
// pumped.
[[nodiscard]] BOOL PrintAbortProc(CPrinterDC*, int) {
    if (PrintCancelFlag == 0 && !AfxPumpWaitingMessages())
        return FALSE;
    return PrintCancelFlag == 0;
}

} // namespace

// The output file of a print to file, or null (nothing to report) when the dialog was
// cancelled. The caller frees it.
char* PromptPrintFileName() {
    // One zeroed block holds four strings: the path in bytes 0 to 259, the extension in 260 to
    // 269, the title in 270 to 309 and the filter from 310 on. The dialog is given plain pointers
    // into it, so the block must outlive DoModal.
    std::unique_ptr<char, FreeDeleter> buffer(static_cast<char*>(std::calloc(1, 360)));
    if (buffer == nullptr) {
        ReportError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    char* path = buffer.get();
    char* extension = buffer.get() + 260;
    char* title = buffer.get() + 270;
    char* filter = buffer.get() + 310;
    std::string text;
    AfxLoadString(IDS_PRINT_FILE_NAME, text);
    std::snprintf(path, 260, "%s", text.c_str());
    AfxLoadString(IDS_PRINT_FILE_EXTENSION, text);
    std::snprintf(extension, 10, "%s", text.c_str());
    AfxLoadString(IDS_PRINT_FILE_TITLE, text);
    std::snprintf(title, 40, "%s", text.c_str());
    AfxLoadString(IDS_PRINT_FILE_FILTER, text);
    // The limit of 49 leaves the last byte of the block, 359, untouched: a filter cut to 48
    // characters ends with its zero at byte 358 and is still followed by the zero from calloc. The
    // dialog needs that second zero, since an empty string ends its filter list.
    std::snprintf(filter, 49, "%s", text.c_str());
    for (char* c = filter; *c != '\0'; ++c)
        if (*c == '|')
            *c = '\0';
    CFileDialog dialog(FALSE, extension, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, nullptr,
                       AfxGetMainWnd());
    dialog.m_ofn.lpstrFilter = filter;
    // The dialog reads the proposed name from here and writes the chosen one over it, so nMaxFile
    // must stay the size of this part; a larger value would let a long path run into the extension
    // and the title.
    dialog.m_ofn.lpstrFile = path;
    dialog.m_ofn.nMaxFile = 260;
    dialog.m_ofn.lpstrTitle = title;
    if (dialog.DoModal() != IDOK || path[0] == '\0')
        return nullptr;
    // The path lies at the start of the block, so the pointer handed over is both the file name
    // and the address that free needs.
    return buffer.release();
}

// The image as it is printed (the part that fits, flattened and resampled to the placed size)
// and its place; FALSE with the error, or with none when the user chose not to print.
BOOL PrepareImageForPrint(CRasterImage** out, RECT* placement, CPrinterDC* printer,
                          CRasterImage* image, uint32_t* error) {
    *out = nullptr;
    *error = 0;
    // Resampling cannot take 16 bits per channel; refused before any work is done.
    if (image->bitsPerChannel > 8) {
        *error = ERR_UNSUPPORTED;
        return FALSE;
    }
    const AppPreferences& prefs = GetImagoroApp()->m_settings.prefs;
    const uint32_t placed = ComputePrintPlacement(placement, printer, prefs.printPlacement,
                                                  prefs.printLeft, prefs.printTop, image);
    if (placed == ERR_PRINT_DOES_NOT_FIT) {
        // Here right and bottom are the width and height to print, not edges, and Create below
        // takes them as they stand. Both positive means that a part of the image fits. A refusal
        // leaves *error at 0, which PrintDocumentImage passes on as no failure.
        if (placement->right > 0 && placement->bottom > 0) {
            if (AfxMessageBox(IDS_PRINT_PART_FITS, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
                return FALSE;
        } else {
            AfxMessageBox(IDS_PRINT_NOTHING_FITS, MB_OK | MB_ICONHAND);
            return FALSE;
        }
    } else if (placed != 0) {
        *error = placed;
        return FALSE;
    }
    if (placement->right <= 0 || placement->bottom <= 0)
        return FALSE;
    CStatusBarProgress progress;
    // The total counts rows: those of the result plus those of the selection, the latter once more
    // with alpha, because the flattening reports to the same progress. For 800 printed rows from a
    // 600-row selection that is 1400, or 2000 when hasAlpha is 1.
    progress.Begin(placement->bottom + (image->hasAlpha + 1) * image->selection.height);
    ImagePtr flattened;
    CRasterImage* source = image;
    if (image->hasAlpha != 0) {
        flattened.reset(CreateRasterImage(1));
        if (flattened == nullptr) {
            *error = ERROR_NOT_ENOUGH_MEMORY;
        } else {
            const int flat = FlattenAlphaOntoColor(flattened.get(), nullptr, image, &progress);
            if (flat != 0)
                *error = static_cast<uint32_t>(flat);
            source = flattened.get();
        }
    }
    // A flattening that failed has set *error, so its unfinished image is not resampled.
    if (*error == 0) {
        CRasterImage* printed = CreateRasterImage(1);
        if (printed == nullptr) {
            *error = ERROR_NOT_ENOUGH_MEMORY;
        } else {
            *out = printed;
            // The layout comes from the source, but the pixels are then created at the placed
            // size, so the two steps must stay in this order and before the resampling that fills
            // them.
            uint32_t code = CopyImageLayout(printed, source);
            if (code == 0 && !printed->Create(placement->right, placement->bottom))
                code = printed->lastError != 0 ? printed->lastError : ERROR_NOT_ENOUGH_MEMORY;
            if (code == 0)
                code = static_cast<uint32_t>(ResizeImage(printed, source, kPrintFilter, &progress));
            *error = code;
        }
    }
    progress.End();
    return *error == 0;
}

uint32_t PrintDocumentImage(CPrinterDC* printer, CRasterImage* image, const std::string& title,
                            const char* file, int32_t copies, CWnd* mainWindow) {
    CRasterImage* made = nullptr;
    RECT placement = {};
    uint32_t error = 0;
    const BOOL prepared = PrepareImageForPrint(&made, &placement, printer, image, &error);
    // Taken over before the result is looked at: a preparation that fails late has already put an
    // image into made, and it is freed here too.
    ImagePtr printed(made);
    if (!prepared)
        return error;
    printer->SetAbortProc(PrintAbortProc);
    // The abort procedure dispatches messages in the middle of the job; with the main window
    // disabled, the user cannot start another command from it on the image being printed.
    mainWindow->EnableWindow(FALSE);
    {
        CPrintAbortDlg abort(mainWindow);
        abort.SetDlgItemText(IDC_PRINT_ABORT_TITLE, title.c_str());
        abort.ShowWindow(SW_SHOW);
        abort.UpdateWindow();
        DOCINFO info = {sizeof(DOCINFO), title.c_str(), file, nullptr, 0};
        // Without a positive job number there is no job, so nothing is aborted on this path and
        // only the error is returned.
        if (printer->StartDoc(&info) <= 0) {
            error = GetLastError();
        } else {
            error = PrintImageRows(printer, &placement, printed.get(), copies);
            if (error != 0) {
                printer->AbortDoc();
            } else {
                // What waits now (a click on Cancel above all) is seen before the job goes
                // out.
                const bool ending = !AfxPumpWaitingMessages();
                // A stop noticed this late aborts the job but leaves error at 0, so the caller
                // gets nothing to report.
                if (ending || PrintCancelFlag != 0)
                    printer->AbortDoc();
                else if (printer->EndDoc() <= 0)
                    error = GetLastError();
            }
        }
        abort.DestroyWindow();
    }
    mainWindow->EnableWindow(TRUE);
    return error;
}

void CImagoroView::OnUpdatePrintCommands(CCmdUI* cmdUI) {
    CImagoroDoc* document = GetDocument();
    if (document == nullptr || document->GetImage() == nullptr) {
        cmdUI->Enable(FALSE);
        return;
    }
    // This dialog is not run; it is built only to ask whether there are printers to list.
    CPageSetupDlg lister;
    cmdUI->Enable(lister.ListPrinters());
}

void CImagoroView::OnFilePageSetup() {
    CImagoroDoc* document = GetDocument();
    if (document == nullptr || document->GetImage() == nullptr)
        return;
    CPageSetupDlg dialog(AfxGetMainWnd());
    // The image and the stored settings must be in place before DoModal. They are written back
    // only after OK, so a cancelled dialog leaves the stored ones as they were.
    dialog.SetImage(document->GetImage());
    dialog.LoadSettings();
    if (dialog.DoModal() == IDOK)
        dialog.StoreSettings();
}

void CImagoroView::OnFilePrint() {
    CImagoroDoc* document = GetDocument();
    CImagoroApp* app = GetImagoroApp();
    CRasterImage* image = document != nullptr ? document->GetImage() : nullptr;
    CWnd* mainWindow = AfxGetMainWnd();
    if (image == nullptr || app == nullptr || mainWindow == nullptr || !app->EnsurePrinter())
        return;
    AppPreferences& prefs = app->m_settings.prefs;
    CPrintOptionsDlg options(mainWindow);
    options.m_printToFile = prefs.printToFile;
    // A stored count outside the range is corrected before it is offered: 0 becomes 1 and 500
    // becomes 99.
    options.m_copies = std::clamp(prefs.copies, 1, 99);
    options.m_image = image;
    if (options.DoModal() != IDOK)
        return;
    prefs.printToFile = options.m_printToFile != 0 ? 1 : 0;
    // The product is what is remembered: 2 driver copies of 3 give 6, and 30 of 4 stop at 99. The
    // job below gets m_copies alone, here 3. Both choices are stored before the file name is asked
    // for, so they remain when that prompt is cancelled.
    prefs.copies = std::clamp(options.m_driverCopies * options.m_copies, 1, 99);
    // The name comes from calloc, hence free as the deleter. It stays null when the print does not
    // go to a file.
    std::unique_ptr<char, decltype(&std::free)> file(nullptr, &std::free);
    if (prefs.printToFile != 0) {
        file.reset(PromptPrintFileName());
        if (file == nullptr)
            return;
    }
    // Kept and put back after the job, so that no change the printing makes to the selection
    // outlasts the command.
    const ImageSelection selection = image->selection;
    const auto* names = static_cast<const DEVNAMES*>(GlobalLock(app->m_printerNames.Get()));
    const auto* mode = static_cast<const DEVMODE*>(GlobalLock(app->m_printerMode.Get()));
    uint32_t error = 0;
    if (names != nullptr && mode != nullptr) {
        // The offsets in DEVNAMES count characters from the start of the block. These strings and
        // the mode are valid only while locked, so the unlocking waits until the job is over and
        // the printer context is gone.
        const char* text = reinterpret_cast<const char*>(names);
        CPrinterDC printer;
        if (!printer.CreateDC(text + names->wDriverOffset, text + names->wDeviceOffset,
                              text + names->wOutputOffset, mode))
            error = GetLastError();
        else
            error = PrintDocumentImage(&printer, image, JobName(document), file.get(),
                                       std::max(1, options.m_copies), mainWindow);
    }
    GlobalUnlock(app->m_printerNames.Get());
    GlobalUnlock(app->m_printerMode.Get());
    image->selection = selection;
    // A job the user cancelled is no failure to report.
    if (error == ERROR_PRINT_CANCELLED)
        error = ERR_CANCELLED;
    ReportError(error);
}
