// The document's commands that do more than run one operation through a dialog: the picture on
// the clipboard, the desktop wallpaper, colour depths and palettes, patterns, borders and
// overlays.
#include "app/Settings.h"
#include "app/Wallpaper.h"
#include "app/ui/ErrorReport.h"
#include "app/ui/ImagoroApp.h"
#include "app/ui/ImagoroDoc.h"
#include "app/ui/StatusBarProgress.h"
#include "core/ErrorCodes.h"
#include "core/FileByteStream.h"
#include "core/ImagePtr.h"
#include "core/RasterImage.h"
#include "core/ScopeGuard.h"
#include "editing/ui/BorderDlg.h"
#include "editing/ui/DialogMakers.h"
#include "editing/ui/ExportIcon.h"
#include "editing/ui/PaletteDialogs.h"
#include "formats/bmp/BmpCodec.h"
#include "platform/framework/MessageWait.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/WinUser.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinOle.h"
#include "processing/Borders.h"
#include "processing/ColorMapper.h"
#include "processing/ColorValue.h"
#include "processing/ImageToDib.h"
#include "processing/MedianCut.h"
#include "processing/PixelFormatConvert.h"
#include "processing/RegionCopy.h"
#include "resources/ResourceIds.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The clipboard, opened with the frame's window for the length of a command.
class ClipboardSession {
public:
    // Opening can fail, for instance while another program holds the clipboard. The error is read
    // at once, before another call can replace it.
    explicit ClipboardSession(CWnd* owner)
        : m_open(OpenClipboard(owner != nullptr ? owner->m_hWnd : nullptr) != FALSE) {
        if (!m_open)
            m_error = GetLastError();
    }
    // Closes the clipboard on the early returns of a command; after Close it does nothing.
    ~ClipboardSession() {
        if (m_open)
            CloseClipboard();
    }
    // A copy would close the clipboard a second time.
    ClipboardSession(const ClipboardSession&) = delete;
    ClipboardSession& operator=(const ClipboardSession&) = delete;
    [[nodiscard]] bool Open() const { return m_open; }
    [[nodiscard]] DWORD Error() const { return m_error; }
    // Lets a command give the clipboard back before it shows a message or dialog. Clearing m_open
    // keeps the destructor from closing it again.
    void Close() {
        if (m_open)
            CloseClipboard();
        m_open = false;
    }

private:
    bool m_open;
    DWORD m_error = 0;
};

// The last error of a failed call, never 0: a failure must not pass for success.
[[nodiscard]] uint32_t LastErrorOr(uint32_t fallback) {
    const DWORD error = GetLastError();
    return error != 0 ? error : fallback;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Building the document's image from outside, and overlays

uint32_t CImagoroDoc::SetImageFromDib(HGLOBAL packedDib) {
    if (packedDib == nullptr)
        return ERROR_INVALID_HANDLE;
    // The DIB is converted into a separate image, so a failure returns with the document's image
    // and history untouched.
    ImagePtr image(CreateRasterImage(0));
    if (image == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    CStatusBarProgress sink;
    const uint32_t code = DibToImage(image.get(), packedDib, &sink);
    sink.End();
    if (code != 0)
        return code;
    // The conversion has succeeded, so the old image can go. This also clears the source path,
    // which leaves the pane without a file when SetPathName follows.
    DeleteContents();
    m_image = image.release();
    SetPathName(nullptr, FALSE);
    UpdateAllViews(nullptr, HINT_NEW_IMAGE, nullptr);
    UpdateImageInfoText();
    return 0;
}

uint32_t CImagoroDoc::ApplyOverlays(CRasterImage* image, OverlayItem* items, int32_t count,
                                    BOOL freeItems) {
    // The code for a null image. The function does not return early, because the items may still
    // have to be freed at the end.
    uint32_t code = ERROR_INVALID_PARAMETER;
    if (image != nullptr) {
        CStatusBarProgress sink;
        // This first call is given no progress sink, and its result serves just as the number of
        // steps to expect. With 600 rows and a result of 200 the bar runs to 800; a negative
        // result counts as 0.
        const int work = ComposeOverlays(image, items, count, 1, nullptr);
        sink.Begin(image->rowCount + (work > 0 ? work : 0));
        CRasterImage* copy = nullptr;
        code = static_cast<uint32_t>(DuplicateImage(&copy, image, &sink));
        // Owns the copy from the start, so it is freed if the duplication or the composing fails.
        ImagePtr result(copy);
        if (code == 0)
            code = static_cast<uint32_t>(ComposeOverlays(result.get(), items, count, 0, &sink));
        sink.End();
        // The old image passes to the undo stack here, so the image pointer is not used after this
        // call.
        if (code == 0)
            ReplaceImage(std::move(result));
    }
    // Reached on success and failure alike, so a caller that passes TRUE must not free the items
    // itself.
    if (freeItems)
        FreeOverlayItems(items, count);
    return code;
}

// ---------------------------------------------------------------------------------------------
// The clipboard

void CImagoroDoc::OnEditCopy() {
    if (m_image == nullptr)
        return;
    // Opened before the conversion, so a clipboard that is in use is reported before any work is
    // done.
    ClipboardSession clipboard(GetFrameWnd());
    if (!clipboard.Open()) {
        ReportError(clipboard.Error());
        return;
    }
    HGLOBAL made = nullptr;
    CStatusBarProgress sink;
    uint32_t code = ImageToDib(&made, m_image, &sink);
    sink.End();
    // Frees the memory at the end of the function unless Release is called.
    GlobalMemoryGuard dib(made);
    if (code == 0) {
        // The clipboard must be emptied first: that drops the old contents in all formats and
        // makes the opening window the owner. The system takes over the memory only if
        // SetClipboardData succeeds.
        if (!EmptyClipboard() || SetClipboardData(CF_DIB, dib.Get()) == nullptr)
            code = LastErrorOr(ERROR_ACCESS_DENIED);
        else
            dib.Release(); // the clipboard's now
    }
    // Closed before a message can appear, so that other programs do not wait for the user to
    // answer it.
    clipboard.Close();
    ReportError(code);
}

void CImagoroDoc::OnEditPaste() {
    CRasterImage* image = m_image;
    OverlayPlacementRunner place = GetOverlayPlacementRunner();
    // Bilevel and palette images take no pasted overlay, and without a placement dialog there is
    // nothing to run; the command then does nothing.
    if (image == nullptr || image->pixelFormat == PIXEL_BILEVEL ||
        image->pixelFormat == PIXEL_PALETTE || place == nullptr)
        return;
    ClipboardSession clipboard(GetFrameWnd());
    if (!clipboard.Open()) {
        ReportError(clipboard.Error());
        return;
    }
    uint32_t code = 0;
    ImagePtr overlay;
    {
        CWaitCursor wait;
        // The handle stays the clipboard's and is good just while the clipboard is open, so the
        // picture is converted to an image before Close and the handle is not freed here.
        HANDLE data = GetClipboardData(CF_DIB);
        if (data == nullptr)
            code = LastErrorOr(ERROR_INVALID_DATA);
        if (code == 0) {
            overlay.reset(image->NewPage(0));
            code = overlay == nullptr ? ERROR_NOT_ENOUGH_MEMORY
                                      : DibToImage(overlay.get(), data, nullptr);
        }
        // The overlay is brought to the image's pixel format before composing: a colour picture
        // pasted into a grey image becomes grey.
        if (code == 0 && overlay->pixelFormat != image->pixelFormat) {
            ImagePtr converted(image->NewPage(0));
            if (converted == nullptr) {
                code = ERROR_NOT_ENOUGH_MEMORY;
            } else {
                converted->pixelFormat = image->pixelFormat;
                code = static_cast<uint32_t>(
                    ConvertPixelFormat(converted.get(), overlay.get(), nullptr, nullptr));
                // Happens even if the conversion failed; the check of code below returns before
                // the overlay is used.
                overlay = std::move(converted);
            }
        }
    }
    // From here on the command works on its own copy, and other programs can use the clipboard
    // while the user places the overlay.
    clipboard.Close();
    if (code != 0) {
        ReportError(code);
        return;
    }
    OverlayItem item = {};
    if (place(image, overlay.get(), &item, GetFrameWnd()) != IDOK)
        return;
    // The item merely borrows the picture. The overlay pointer frees it on return, so
    // FreeOverlayItems must not be called for this item.
    item.image = overlay.get();
    CStatusBarProgress sink;
    const int work = ComposeOverlays(image, &item, 1, 1, nullptr);
    sink.Begin(image->rowCount + (work > 0 ? work : 0));
    CRasterImage* copy = nullptr;
    // Composing goes into a copy, so the current image stays whole for undo and remains in place
    // after a failure.
    code = static_cast<uint32_t>(DuplicateImage(&copy, image, &sink));
    ImagePtr result(copy);
    if (code == 0)
        code = static_cast<uint32_t>(ComposeOverlays(result.get(), &item, 1, 0, &sink));
    sink.End();
    if (code == 0)
        ReplaceImage(std::move(result));
    ReportError(code);
}

void CImagoroDoc::OnPasteAsNewImage() {
    // Asked before the clipboard is opened, so it is not held while the user decides; a cancel
    // ends the command with the document unchanged.
    if (!SaveModified())
        return;
    ClipboardSession clipboard(GetFrameWnd());
    if (!clipboard.Open()) {
        ReportError(clipboard.Error());
        return;
    }
    // Without a picture on the clipboard the command ends without a message, and the session
    // closes the clipboard.
    if (!IsClipboardFormatAvailable(CF_DIB))
        return;
    HANDLE data = GetClipboardData(CF_DIB);
    // SetImageFromDib has finished reading the handle when it returns, so the clipboard can be
    // closed next.
    const uint32_t code = data != nullptr ? SetImageFromDib(data) : LastErrorOr(ERROR_INVALID_DATA);
    clipboard.Close();
    if (code != 0) {
        ReportError(code);
        return;
    }
    // Makes the document work out its state again from the new image's savedFlag; the TRUE itself
    // is not looked at.
    SetModifiedFlag(TRUE);
}

void CImagoroDoc::OnEmptyClipboard() {
    ClipboardSession clipboard(GetFrameWnd());
    if (!clipboard.Open()) {
        ReportError(clipboard.Error());
        return;
    }
    // The tests run in this order: the question appears only if there is a picture, and the
    // clipboard is emptied only after a yes. It stays open during the question, so another program
    // cannot change its contents meanwhile.
    if (IsClipboardFormatAvailable(CF_DIB) &&
        AfxMessageBox(IDS_EMPTY_CLIPBOARD, MB_YESNO | MB_ICONEXCLAMATION) == IDYES &&
        !EmptyClipboard())
        ReportError(LastErrorOr(ERROR_ACCESS_DENIED));
}

// ---------------------------------------------------------------------------------------------
// The wallpaper

std::string CImagoroDoc::WallpaperSettingsKey() const {
    const CImagoroApp* app = GetImagoroApp();
    // Without a company name in the settings there is no key, and callers get an empty string.
    if (app == nullptr || app->m_settings.registryCompany[0] == '\0')
        return std::string();
    char key[256];
    SettingsKeyPath(&app->m_settings, key, sizeof key);
    return key;
}

void CImagoroDoc::OnSetWallpaper(UINT id) {
    CRasterImage* image = m_image;
    if (image == nullptr)
        return;
    const std::string path = GetWallpaperFilePath();
    if (path.empty())
        return;
    CStatusBarProgress sink;
    ImagePtr flattened;
    if (image->hasAlpha) {
        // Two passes over the selected rows are counted, one for flattening and one for writing.
        sink.Begin(image->GetSelection().height * 2);
        flattened.reset(CreateRasterImage(0));
        if (flattened == nullptr ||
            FlattenAlphaOntoColor(flattened.get(), nullptr, image, &sink) != 0) {
            sink.End();
            return;
        }
        // The flattened copy takes the image's place for the rest of the function; the document's
        // own image keeps its alpha.
        image = flattened.get();
    }
    // A file the desktop may be showing is never deleted: only one this command made.
    struct stat before;
    // Has to be asked before the stream is opened and closed, since afterwards the file would
    // exist in either case.
    const bool existed = ::stat(path.c_str(), &before) == 0;
    // The stream writes beside the file and replaces it only when complete.
    CFileByteStream stream;
    // A failed open skips the writing, and a failed write skips the normal close, so an incomplete
    // picture does not replace the file.
    bool written = stream.Open(path.c_str(), GENERIC_WRITE) != 0;
    written = written && SaveBmpImage(&stream, image, nullptr, &sink) == 0;
    if (written) {
        written = stream.Close() != 0;
    } else {
        // Only the temporary file beside the wallpaper goes; there is nothing more to report.
        (void)stream.CloseAndDelete();
    }
    sink.End();
    // An id other than tile or stretch means centred.
    const int style = id == ID_WALLPAPER_TILE      ? WALLPAPER_TILE
                      : id == ID_WALLPAPER_STRETCH ? WALLPAPER_STRETCH
                                                   : WALLPAPER_CENTER;
    const std::string key = WallpaperSettingsKey();
    // The desktop is pointed at the file only when it was written completely; otherwise the result
    // counts as a failure.
    const int result = written ? SetDesktopWallpaper(path.c_str(), style, key.c_str()) : 0;
    // No message in any case: a file left behind would only take space.
    if (result == 0 && written && !existed)
        (void)DeleteFileUnlessReadOnly(path.c_str());
}

void CImagoroDoc::OnRestoreWallpaper() {
    const std::string key = WallpaperSettingsKey();
    RestorePreviousWallpaper(key.c_str());
}

// ---------------------------------------------------------------------------------------------
// Colour depth and palettes

void CImagoroDoc::OnColorDepth(UINT id) {
    if (m_image == nullptr)
        return;
    switch (id) {
    case ID_DEPTH_BILEVEL: {
        CPaletteTypeDlg dialog(GetFrameWnd());
        // Sets the method the dialog starts with; the user's choice is read back after OK.
        dialog.SetPaletteType(PALETTE_TYPE_ORDERED);
        if (dialog.DoModal() != IDOK)
            return;
        const int32_t method = dialog.GetPaletteType();
        // The address of a local is enough, as method lives until the call has returned.
        ConvertColorDepth(PIXEL_BILEVEL, nullptr, &method, nullptr);
        return;
    }
    case ID_DEPTH_GREY:
        ConvertColorDepth(PIXEL_GREY, nullptr, nullptr, nullptr);
        return;
    case ID_DEPTH_RGB:
        ConvertColorDepth(PIXEL_RGB, nullptr, nullptr, nullptr);
        return;
    case ID_DEPTH_PALETTE:
        // Just RGB images go through the dialog that chooses a palette; the other formats are
        // converted directly without options.
        if (m_image->pixelFormat != PIXEL_RGB)
            ConvertColorDepth(PIXEL_PALETTE, nullptr, nullptr, nullptr);
        else
            ConvertToIndexedColors();
        return;
    default:
        return;
    }
}

void CImagoroDoc::ConvertToIndexedColors() {
    CRasterImage* image = m_image;
    CStatusBarProgress sink;
    // The mapper and its palette in one block, as they live and go together.
    struct MapperBlock {
        ColorMapper mapper;
        RGBQUAD palette[256];
    };
    // Zeroed memory from calloc, so the deleter must use free. The block is declared before the
    // dialog, which works on its palette, and so outlives it.
    const std::unique_ptr<MapperBlock, FreeDeleter> block(
        static_cast<MapperBlock*>(std::calloc(1, sizeof(MapperBlock))));
    if (block == nullptr) {
        ReportError(ERROR_NOT_ENOUGH_MEMORY);
        return;
    }
    CIndexedColorDlg dialog(block->palette, 256, GetFrameWnd());
    if (dialog.DoModal() != IDOK)
        return;
    int count = dialog.m_colorCount;
    // For the choices in this range the dialog has already filled the palette; for the others it
    // is built from the picture below.
    const bool paletteLoaded =
        dialog.m_choice >= PALETTE_CHOICE_FIXED_216 && dialog.m_choice <= PALETTE_CHOICE_FILE;
    int dither = dialog.m_dither;
    // One pass over the rows for the conversion, one more to flatten alpha and one more to build a
    // palette. A picture of 100 rows with alpha and no loaded palette makes 300 steps; one without
    // alpha and with a loaded palette makes 100.
    sink.Begin(image->rowCount * (1 + (image->hasAlpha ? 1 : 0) + (paletteLoaded ? 0 : 1)));
    ImagePtr flattened;
    CRasterImage* source = image;
    uint32_t code = 0;
    if (image->hasAlpha) {
        flattened.reset(image->NewPage(0));
        code = flattened == nullptr ? ERROR_NOT_ENOUGH_MEMORY
                                    : static_cast<uint32_t>(FlattenAlphaOntoColor(
                                          flattened.get(), nullptr, image, &sink));
        // May be null if the allocation failed; code is then not 0, and the steps below that read
        // source are skipped.
        source = flattened.get();
    }
    // The count is passed by address, and the mapper later gets the value it holds after this
    // call.
    if (code == 0 && !paletteLoaded)
        code = static_cast<uint32_t>(BuildMedianCutPalette(block->palette, &count, source, &sink));
    // Remembers whether InitColorMapper succeeded, so the error path frees the mapper only if
    // there is something to free.
    bool mapperReady = false;
    if (code == 0) {
        code = static_cast<uint32_t>(InitColorMapper(&block->mapper, &dither));
        mapperReady = code == 0;
    }
    if (code == 0) {
        // The palette and its count are set between InitColorMapper and BeginColorMapping: the
        // first prepares the mapper, the second starts it for this source.
        block->mapper.palette = block->palette;
        block->mapper.count = count;
        code = static_cast<uint32_t>(BeginColorMapping(&block->mapper, source, &dither));
    }
    if (code != 0) {
        if (mapperReady)
            FreeColorMapper(&block->mapper);
        sink.End();
        ReportError(code);
        return;
    }
    // The source may be the flattened copy, which lives until this function returns. A failure is
    // reported by ConvertColorDepth, so there is no code to check here.
    ConvertColorDepth(PIXEL_PALETTE, source, &block->mapper, &sink);
    // The mapper is reset and freed by hand while its block still exists; the deleter frees just
    // the block.
    ResetColorMapper(&block->mapper, 0);
    FreeColorMapper(&block->mapper);
}

void CImagoroDoc::OnEditPalette() {
    CRasterImage* image = m_image;
    if (image == nullptr || image->pixelFormat != PIXEL_PALETTE)
        return;
    RGBQUAD palette[256] = {};
    // The dialog edits this local copy, so a cancel or an OK without changes leaves the image as
    // it was.
    image->CopyPalette(palette, 256, 1);
    CPaletteEditDlg dialog(palette, 256, GetFrameWnd());
    if (dialog.DoModal() != IDOK || !dialog.m_changed)
        return;
    // The new palette goes into a new image, which lets undo bring back the old one with its own
    // colours.
    ImagePtr result(image->NewPage(0));
    if (result == nullptr) {
        ReportError(ERROR_NOT_ENOUGH_MEMORY);
        return;
    }
    CopyResolution(result.get(), image);
    result->pixelFormat = PIXEL_PALETTE;
    result->bitsPerChannel = image->bitsPerChannel;
    // Format, depth and palette are settled before Create makes the rows. If SetPalette fails,
    // Create is not called, and lastError is reported unless it is 0.
    if (!result->SetPalette(palette, 256) || !result->Create(image->width, image->rowCount)) {
        ReportError(result->lastError != 0 ? result->lastError : ERROR_NOT_ENOUGH_MEMORY);
        return;
    }
    // The whole image is copied, whatever is selected; the selection comes back afterwards.
    const ImageSelection kept = image->GetSelection();
    image->SetSelection(ImageSelection{0, 0, image->width, image->rowCount});
    CStatusBarProgress sink;
    const int code =
        CopyImageRegion(result.get(), 0, 0, image->width, image->rowCount, image, 0, 0, &sink);
    sink.End();
    // Restored before the result is checked, so the selection comes back after a failed copy as
    // well.
    image->SetSelection(kept);
    if (code != 0) {
        ReportError(static_cast<uint32_t>(code));
        return;
    }
    ReplaceImage(std::move(result));
}

// ---------------------------------------------------------------------------------------------
// Pattern, border and overlays

void CImagoroDoc::OnPatternFill() {
    PatternFillDialogRunner run = GetPatternFillDialogRunner();
    if (m_image == nullptr || run == nullptr)
        return;
    ColorValue colour = {};
    FillPattern pattern = {};
    // Starts fully opaque; the dialog may change it.
    int32_t opacity = 255;
    const CImagoroApp* app = GetImagoroApp();
    // White if there is no application object to ask for the preference.
    const COLORREF start = app != nullptr ? app->m_settings.prefs.backgroundColor : 0xFFFFFF;
    if (!run(GetFrameWnd(), start, &colour, &pattern, &opacity))
        return;
    CStatusBarProgress sink;
    // The copy counts every row of the image, the fill just the selected ones: 400 rows with a
    // selection 150 high make 550 steps.
    sink.Begin(m_image->rowCount + m_image->GetSelection().height);
    CRasterImage* copy = nullptr;
    int code = DuplicateImage(&copy, m_image, &sink);
    ImagePtr result(copy);
    if (code == 0)
        code = FillImageRect(result.get(), 0, 0, result->width, result->rowCount, &colour, &pattern,
                             opacity, &sink);
    sink.End();
    if (code != 0) {
        ReportError(static_cast<uint32_t>(code));
        return;
    }
    ReplaceImage(std::move(result));
}

void CImagoroDoc::OnBorder() {
    CRasterImage* image = m_image;
    if (image == nullptr)
        return;
    CBorderDlg dialog(GetFrameWnd());
    dialog.SetImage(image);
    if (dialog.DoModal() != IDOK)
        return;
    const BorderSettings border = dialog.GetBorderSettings();
    const DropShadowSettings shadow = dialog.GetBorderEdgeSettings();
    ImagePtr bordered(image->NewPage(0));
    if (bordered == nullptr) {
        ReportError(ERROR_NOT_ENOUGH_MEMORY);
        return;
    }
    // The height with the border, and below it the height with the shadow as well. With 100 rows,
    // borders of 10 and 10 and an offset of 5 these are 120 and 125.
    const int32_t edge = border.top + border.bottom + image->rowCount;
    const int32_t withShadow = edge + shadow.offset;
    CStatusBarProgress sink;
    // The border counts two passes, a soft shadow three and a hard one a single pass. For the
    // heights 120 and 125 that makes 615 steps with a soft shadow and 365 with a hard one.
    sink.Begin(2 * edge + (shadow.soft ? 3 : 1) * withShadow);
    int code = AddImageBorder(bordered.get(), image, &border, nullptr, &sink);
    ImagePtr result;
    // An offset below 1 means no shadow, and the bordered image is the result as it stands.
    // Otherwise it is the source of a third image and is freed on return.
    if (code == 0 && shadow.offset < 1) {
        result = std::move(bordered);
    } else if (code == 0) {
        result.reset(image->NewPage(0));
        code = result == nullptr ? static_cast<int>(ERROR_NOT_ENOUGH_MEMORY)
                                 : AddDropShadow(result.get(), bordered.get(), &shadow, &sink);
    }
    sink.End();
    if (code != 0) {
        ReportError(static_cast<uint32_t>(code));
        return;
    }
    ReplaceImage(std::move(result));
}

void CImagoroDoc::OnOverlays(UINT id) {
    // The builder is looked up by command id; if there is none, the command does nothing.
    OverlayItemsBuilder build = GetOverlayItemsBuilder(id);
    if (m_image == nullptr || build == nullptr)
        return;
    if (const CImagoroApp* app = GetImagoroApp())
        SetOverlayInterpolation(app->m_settings.prefs.resampleFilter);
    OverlayItem* items = nullptr;
    int32_t count = 0;
    uint32_t code = 0;
    if (build(id, m_image, GetFrameWnd(), &items, &count, &code) != IDOK) {
        // A cancelled dialog may leave items behind, so they are freed here.
        FreeOverlayItems(items, count);
        return;
    }
    // Passing TRUE hands the items over to be freed there; the other branch frees them itself, so
    // they are freed once on either path.
    if (code == 0)
        code = ApplyOverlays(m_image, items, count, TRUE);
    else
        FreeOverlayItems(items, count);
    ReportError(code);
}

void CImagoroDoc::OnExportIcon() {
    if (m_image == nullptr)
        return;
    ReportError(ExportImageAsIcon(m_image, GetFrameWnd()));
}
