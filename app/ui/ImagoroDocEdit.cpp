// The document's editing: the undo and redo stacks, the replacement step every change ends
// with, the apply routines and the command table of edit mode.
#include "app/ui/ImagoroDoc.h"

#include "app/Wallpaper.h"
#include "app/ui/ErrorReport.h"
#include "app/ui/ImageDialogs.h"
#include "app/ui/ImagoroApp.h"
#include "app/ui/StatusBarProgress.h"
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/RasterImage.h"
#include "core/ScopeGuard.h"
#include "editing/OverlayImage.h"
#include "editing/ui/DialogMakers.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/WinUser.h"
#include "platform/win32/TaskThread.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinOle.h"
#include "processing/ColorAdjust.h"
#include "processing/ColorValue.h"
#include "processing/Convolution.h"
#include "processing/ImageStatistics.h"
#include "processing/PixelFormatConvert.h"
#include "processing/Resample.h"
#include "processing/Stretch.h"
#include "processing/ToneAdjust.h"
#include "processing/Turns.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Used by UndoDepth when there is no application object to ask for the preference.
constexpr int DEFAULT_UNDO_DEPTH = 16;
constexpr int MAX_UNDO_DEPTH = 100;

// The document's fixed 3 x 3 kernels.
constexpr ConvolutionParams kBlurKernel = {{0, 1, 0, 1, 4, 1, 0, 1, 0}, 8, 0};
// The nine weights add up to the number after them, 4 + 4 x 1 = 8 for the blur and 8 - 4 x 1 = 4
// here, so dividing the sum by it leaves a flat area at its level.
constexpr ConvolutionParams kSharpenKernel = {{0, -1, 0, -1, 8, -1, 0, -1, 0}, 4, 0};

// The adjustments that depend on a registered dialog maker whatever the image. Equalise is left
// out because it asks only for some formats; DocumentCommandDialogReady decides that case itself.
bool IsAdjustDialogCommand(UINT id) {
    switch (id) {
    case ID_ADJUST_LEVELS:
    case ID_ADJUST_COLOR_BALANCE:
    case ID_ADJUST_BRIGHTNESS_CONTRAST:
    case ID_ADJUST_HUE_SATURATION:
    case ID_ADJUST_COLORIZE:
    case ID_ADJUST_CHANNEL_MIXER:
    case ID_ADJUST_THRESHOLD:
    case ID_ADJUST_POSTERIZE:
        return true;
    default:
        return false;
    }
}

// The range test relies on the filter ids staying consecutive in the resource header.
bool IsFilterDialogCommand(UINT id) {
    return id == ID_FILTER_GAUSSIAN_BLUR ||
           (id >= ID_FILTER_UNSHARP_MASK && id <= ID_FILTER_SOLARIZE);
}

// Equalise asks luminance or each channel only for these formats.
bool EqualizeAsks(const CRasterImage* image) {
    // The image is read without a null test, so callers check first: DocumentCommandDialogReady
    // tests it in the same expression, and OnEqualize is reached only after OnAdjustCommand has
    // returned for a missing image.
    return image->pixelFormat == PIXEL_PALETTE || image->pixelFormat == PIXEL_RGB ||
           image->pixelFormat == PIXEL_RESERVED5 || image->pixelFormat == PIXEL_CMYK;
}

// The condition under which a command is enabled. RuleOf assigns one to a command id and
// DocumentCommandState evaluates it, so a new kind of condition needs a case in both.
enum class Rule {
    None,
    Always,
    Image,
    NotBilevel,
    Colour,
    PaletteRgb,
    Rgb8,
    Filter,
    Undo,
    Redo,
    Equalize,
    Palette,
    Clipboard,
    Paste,
    Depth,
};

// The ranges are tested before the switch and win over it, so ids must stay grouped in the
// resource header and a new id must not land inside a foreign range. An id that matches nothing
// gets Rule::None and its command stays disabled.
Rule RuleOf(UINT id) {
    if (id >= ID_FILTER_BLUR && id <= ID_FILTER_SOLARIZE)
        return Rule::Filter;
    if (id >= ID_IMAGE_SIZE && id <= ID_IMAGE_ROTATE)
        return Rule::Image;
    if (id >= ID_DEPTH_BILEVEL && id <= ID_DEPTH_RGB)
        return Rule::Depth;
    if (id >= ID_WALLPAPER_CENTER && id <= ID_WALLPAPER_STRETCH)
        return Rule::Image;
    switch (id) {
    // Putting the old wallpaper back needs no open image. Whether there is a desktop to do it on
    // is checked separately in DocumentCommandDialogReady.
    case ID_WALLPAPER_RESTORE:
        return Rule::Always;
    case ID_EDIT_COPY:
    case ID_IMAGE_PATTERN_FILL:
    case ID_IMAGE_BORDER:
    case ID_IMAGE_EXPORT_ICON:
        return Rule::Image;
    // Overlays share the format limits of the filters: neither bilevel nor palette images qualify.
    case ID_IMAGE_OVERLAYS:
    case ID_IMAGE_TEXT_OVERLAYS:
        return Rule::Filter;
    case ID_EDIT_PALETTE:
        return Rule::Palette;
    case ID_EDIT_PASTE_NEW:
    case ID_EDIT_EMPTY_CLIPBOARD:
        return Rule::Clipboard;
    case ID_EDIT_PASTE:
        return Rule::Paste;
    case ID_ADJUST_LEVELS:
    case ID_ADJUST_AUTO_LEVELS:
    case ID_ADJUST_BRIGHTNESS_CONTRAST:
    case ID_ADJUST_THRESHOLD:
    case ID_ADJUST_POSTERIZE:
    case ID_IMAGE_HISTOGRAM:
        return Rule::NotBilevel;
    case ID_ADJUST_COLOR_BALANCE:
    case ID_ADJUST_HUE_SATURATION:
    case ID_ADJUST_DESATURATE:
    case ID_ADJUST_COLORIZE:
        return Rule::Colour;
    case ID_ADJUST_CHANNEL_MIXER:
        return Rule::PaletteRgb;
    case ID_ADJUST_INVERT:
    case ID_FILE_CLOSE:
    case ID_FILE_SAVE:
    case ID_FILE_SAVE_AS:
        return Rule::Image;
    case ID_ADJUST_EQUALIZE:
        return Rule::Equalize;
    case ID_IMAGE_COUNT_COLORS:
        return Rule::Rgb8;
    case ID_EDIT_UNDO:
        return Rule::Undo;
    case ID_EDIT_REDO:
        return Rule::Redo;
    default:
        return Rule::None;
    }
}

} // namespace

// The target format of a colour-depth command.
int DepthTargetFormat(UINT id) {
    switch (id) {
    case ID_DEPTH_BILEVEL:
        return PIXEL_BILEVEL;
    case ID_DEPTH_GREY:
        return PIXEL_GREY;
    case ID_DEPTH_PALETTE:
        return PIXEL_PALETTE;
    // Serves ID_DEPTH_RGB but also any id outside the depth commands, so the result means
    // something only for an id of that group.
    default:
        return PIXEL_RGB;
    }
}

// Works from its arguments alone, which lets it be called without a document or a menu. In the
// result, -1 for check or ellipsis means that the command leaves that part of its menu item as it
// is. For ID_DEPTH_PALETTE on an RGB image it gives enabled, check 0 and ellipsis 1.
CommandState DocumentCommandState(UINT id, const CRasterImage* image, BOOL canUndo, BOOL canRedo,
                                  BOOL clipboardHasDib, BOOL dialogReady) {
    CommandState state = {FALSE, -1, -1};
    // With no image the format is -1, which matches none of the formats. Rules that ask for a
    // particular format therefore fail without a null test of their own, and Rgb8 stops before it
    // reads the image.
    const int format = image != nullptr ? image->pixelFormat : -1;
    // This is also true for the -1 of a missing image, so the rules that use it test the image as
    // well.
    const bool colour = format != PIXEL_BILEVEL && format != PIXEL_GREY;
    switch (RuleOf(id)) {
    case Rule::None:
        return state;
    case Rule::Always:
        state.enabled = TRUE;
        break;
    case Rule::Image:
        state.enabled = image != nullptr;
        break;
    case Rule::NotBilevel:
        state.enabled = image != nullptr && format != PIXEL_BILEVEL;
        break;
    case Rule::Colour:
        state.enabled = image != nullptr && colour;
        break;
    case Rule::PaletteRgb:
        state.enabled = format == PIXEL_PALETTE || format == PIXEL_RGB;
        break;
    case Rule::Rgb8:
        state.enabled = format == PIXEL_RGB && image->bitsPerChannel == 8;
        break;
    case Rule::Filter:
        state.enabled = image != nullptr && format != PIXEL_BILEVEL && format != PIXEL_PALETTE;
        break;
    case Rule::Undo:
        state.enabled = canUndo;
        break;
    case Rule::Redo:
        state.enabled = canRedo;
        break;
    case Rule::Equalize:
        // A grey image is equalised without a question, so its menu text carries no dots.
        state.enabled = image != nullptr && format != PIXEL_BILEVEL;
        if (image != nullptr)
            state.ellipsis = colour ? 1 : 0;
        break;
    case Rule::Palette:
        state.enabled = format == PIXEL_PALETTE;
        break;
    case Rule::Clipboard:
        state.enabled = clipboardHasDib;
        break;
    case Rule::Paste:
        state.enabled = image != nullptr && format != PIXEL_BILEVEL && format != PIXEL_PALETTE &&
                        clipboardHasDib;
        break;
    case Rule::Depth:
        state.enabled = image != nullptr;
        if (image != nullptr) {
            state.check = format == DepthTargetFormat(id) ? 1 : 0;
            // Among the depth commands only the one to a palette changes its text: coming from RGB
            // it gets the ellipsis, coming from another format it loses it.
            if (id == ID_DEPTH_PALETTE)
                state.ellipsis = format == PIXEL_RGB ? 1 : 0;
        }
        break;
    }
    // Applied after the rules so that it can only take a command away: a missing dialog disables
    // the command even if the image would suit it, while check and ellipsis keep what the rule
    // gave.
    if (!dialogReady)
        state.enabled = FALSE;
    return state;
}

// Tells whether the dialog, runner or builder that a command hands its work to is there. A command
// that needs none of them falls through to TRUE. Whether the image suits the command is not
// decided here but by its rule.
BOOL DocumentCommandDialogReady(UINT id, const CRasterImage* image) {
    if (IsAdjustDialogCommand(id))
        return GetAdjustDialogMaker(id) != nullptr;
    // The maker matters only if the question will be asked, so a grey image can be equalised
    // without one. With no image the answer is TRUE, and the rule keeps the command disabled.
    if (id == ID_ADJUST_EQUALIZE)
        return image == nullptr || !EqualizeAsks(image) || GetAdjustDialogMaker(id) != nullptr;
    if (IsFilterDialogCommand(id))
        return GetFilterDialogMaker(id) != nullptr;
    if (id == ID_IMAGE_HISTOGRAM)
        return GetHistogramDialogRunner() != nullptr;
    if (id == ID_EDIT_PASTE)
        return GetOverlayPlacementRunner() != nullptr;
    if (id == ID_IMAGE_OVERLAYS || id == ID_IMAGE_TEXT_OVERLAYS)
        return GetOverlayItemsBuilder(id) != nullptr;
    if (id == ID_IMAGE_PATTERN_FILL)
        return GetPatternFillDialogRunner() != nullptr;
    // Without a desktop whose tool is known there is no wallpaper to set or restore.
    if (id >= ID_WALLPAPER_CENTER && id <= ID_WALLPAPER_RESTORE)
        return GetWallpaperDesktop() != WallpaperDesktop::None;
    return TRUE;
}

// Works on the label before the tab and keeps the shortcut after it. "Equalise\tCtrl+E" with the
// ellipsis is cut at the tab and becomes "Equalise...\tCtrl+E"; without it, "Equalise...\tCtrl+E"
// is cut at the first dot, the three dots are skipped, and "Equalise\tCtrl+E" remains.
std::string MenuTextWithEllipsis(const std::string& text, BOOL withEllipsis) {
    const size_t cut = text.find_first_of(".\t");
    if (cut == std::string::npos)
        return withEllipsis ? text + "..." : text;
    size_t rest = cut;
    // Dots already there are skipped whatever their number, so a wanted ellipsis replaces them and
    // is not added to them.
    while (rest < text.size() && text[rest] == '.')
        ++rest;
    return text.substr(0, cut) + (withEllipsis ? "..." : "") + text.substr(rest);
}

// Rewrites the item only if its dots differ from what is wanted, which spares the menu a new text
// on each update. An item whose text cannot be read is left alone.
void SetMenuItemEllipsis(CCmdUI* cmdUI, BOOL withEllipsis) {
    std::string text;
    if (cmdUI == nullptr || !cmdUI->GetMenuText(&text))
        return;
    // Only the first 80 characters are looked at, and a rewritten item keeps no more than those.
    text = text.substr(0, 80);
    const size_t dot = text.find('.');
    size_t dots = 0;
    while (dot != std::string::npos && dot + dots < text.size() && text[dot + dots] == '.')
        ++dots;
    // Exactly three dots count as an ellipsis. A label with two dots is rewritten when an ellipsis
    // is wanted and left as it is when none is.
    if ((dots == 3) == (withEllipsis != FALSE))
        return;
    cmdUI->SetText(MenuTextWithEllipsis(text, withEllipsis).c_str());
}

// ---------------------------------------------------------------------------------------------
// Undo and redo

int CImagoroDoc::UndoDepth() const {
    // The preference is read at every call, so a changed depth takes effect at the next push;
    // PushUndo then trims a stack that has become too long.
    const CImagoroApp* app = GetImagoroApp();
    const int depth = app != nullptr ? app->m_settings.prefs.undoDepth : DEFAULT_UNDO_DEPTH;
    // A damaged preference never stops undo altogether nor lets the stacks grow without end.
    return std::clamp(depth, 1, MAX_UNDO_DEPTH);
}

// Puts an image at the front of either stack, where the newest one belongs, after swapping it out.
// Returns 1 if it was stored and 0 if not. The image is owned by the parameter, so on failure it
// is gone when the call returns and the caller must not use its pointer again.
int CImagoroDoc::PushUndo(std::deque<ImagePtr>& stack, ImagePtr image) {
    if (image == nullptr || image->SwapOut() == 0)
        return 0;
    const size_t depth = static_cast<size_t>(UndoDepth());
    // Makes room before the push: at a depth of 16 with 16 images stored, the oldest goes and the
    // new one makes 16 again. Several go at once if the depth was lowered in the meantime.
    while (stack.size() >= depth)
        stack.pop_back();
    try {
        stack.push_front(std::move(image));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

// Takes ownership of a finished image, which must not be null, and makes it the document's. The
// old image goes to the undo stack, where it is swapped out, or is freed if it cannot be kept.
// Either way, a pointer to it that a caller still holds must not be used to read pixels
// afterwards.
void CImagoroDoc::ReplaceImage(ImagePtr image) {
    CRasterImage* old = m_image;
    m_image = image.release();
    if (old != nullptr) {
        // The value moves and is not copied: the old image is set to 0, so of the two only the
        // current one holds it. StepBack hands it on in the same way.
        m_image->rawDecoded = old->rawDecoded;
        old->rawDecoded = 0;
        // Each image keeps what was done up to it, so an undo brings the old state back too.
        m_image->geometryChanges |= old->geometryChanges;
        // A change of size is noticed here for every caller, so crop, resize and rotation need not
        // flag it. A quarter turn of 640 x 480 gives 480 x 640 and sets it; the same turn of a
        // square image does not.
        if (m_image->width != old->width || m_image->rowCount != old->rowCount)
            m_image->geometryChanges |= IMAGE_CHANGE_SIZE;
    }
    // The images waiting for redo followed from the state that is now being changed, so they no
    // longer fit. Undo and Redo must not come through here for the same reason.
    m_redoStack.clear();
    // The command has done its work either way; only its undo step may be lost.
    if (old != nullptr && PushUndo(m_undoStack, ImagePtr(old)) == 0)
        AfxMessageBox("This step cannot be undone.", MB_OK | MB_ICONWARNING);
    SetModifiedFlag(TRUE);
    UpdateAllViews(nullptr, HINT_IMAGE_CHANGED, nullptr);
    UpdateImageInfoText();
}

namespace {

// Brings the newest image of from back as the document's image; the image it replaces goes
// onto to. An image that cannot come back stays where it was.
[[nodiscard]] bool StepBack(CImagoroDoc* document, std::deque<ImagePtr>& from,
                            std::deque<ImagePtr>& to) {
    if (from.empty())
        return false;
    // The stack still owns the image while it is swapped in. Ownership moves only after that has
    // worked, so a failure leaves both stacks and the document untouched.
    CRasterImage* back = from.front().get();
    if (back->SwapIn() == 0) {
        ReportError(back->lastError != 0 ? back->lastError : ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    // Ownership must be given up before the pop, which would otherwise destroy the image that is
    // about to become the document's.
    from.front().release();
    from.pop_front();
    CRasterImage* current = document->m_image;
    document->m_image = back;
    if (current != nullptr) {
        back->rawDecoded = current->rawDecoded;
        current->rawDecoded = 0;
        // A push that fails loses only the way back from this step. The document already shows the
        // image that was asked for, so the step still counts as done.
        if (document->PushUndo(to, ImagePtr(current)) == 0)
            AfxMessageBox("This step cannot be undone.", MB_OK | MB_ICONWARNING);
    }
    return true;
}

} // namespace

// Undo and Redo are the same step with the two stacks exchanged. The image that leaves the
// document lands on the other stack, so a step can be taken back and forth as long as the pushes
// succeed.
void CImagoroDoc::Undo() {
    if (!StepBack(this, m_undoStack, m_redoStack))
        return;
    // An undo counts as a change to the document, even one that leads back to the first image.
    SetModifiedFlag(TRUE);
    UpdateAllViews(nullptr, HINT_IMAGE_CHANGED, nullptr);
    UpdateImageInfoText();
}

void CImagoroDoc::Redo() {
    if (!StepBack(this, m_redoStack, m_undoStack))
        return;
    SetModifiedFlag(TRUE);
    UpdateAllViews(nullptr, HINT_IMAGE_CHANGED, nullptr);
    UpdateImageInfoText();
}

// ---------------------------------------------------------------------------------------------
// Apply routines

void CImagoroDoc::ApplyOperation(ImageOperationFn op, void* paramsOrDialog, BOOL showDialog,
                                 CProgressSink* progress) {
    // paramsOrDialog has two meanings: with showDialog it must be a CAdjustImageDlg, otherwise it
    // is the operation's own parameter record or null. The cast below is unchecked, so flag and
    // pointer have to agree.
    if (m_image == nullptr || op == nullptr)
        return;
    CAdjustImageDlg* dialog = nullptr;
    const void* params = paramsOrDialog;
    if (showDialog) {
        dialog = static_cast<CAdjustImageDlg*>(paramsOrDialog);
        if (dialog == nullptr)
            return;
        dialog->m_preview = GetSharedPreviewSetting();
        dialog->SetDocument(this);
        if (dialog->DoModal() != IDOK)
            return;
        // The record comes from the dialog, so the caller has to keep the dialog alive until this
        // call returns, as OnAdjustCommand does.
        params = dialog->GetParams();
    }
    ImagePtr result;
    // A failure here is not reported on the spot. The code travels on to RunOperationInto, which
    // skips the operation and reports it.
    uint32_t code = NewResultImage(&result);
    if (code == 0)
        code = CreateResultRows(result.get());
    RunOperationInto(std::move(result), code, op, params, progress);
}

// Makes an image with the layout of the document's but without rows. Creating the rows is a
// separate step so that OnAutoLevels can move it to another thread. On failure *result is null and
// the code is not 0.
uint32_t CImagoroDoc::NewResultImage(ImagePtr* result) const {
    result->reset(m_image->NewPage(0));
    if (*result == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    const uint32_t code = CopyImageLayout(result->get(), m_image);
    if (code != 0)
        result->reset();
    return code;
}

// Uses only the given result and the size of the document's image, which is what allows
// OnAutoLevels to run it beside its histogram count.
uint32_t CImagoroDoc::CreateResultRows(CRasterImage* result) const {
    if (result->Create(m_image->width, m_image->rowCount) != 0)
        return 0;
    // Create signals failure by returning 0. If it left no error code, a memory error stands in,
    // since returning 0 from here would mean success.
    return result->lastError != 0 ? result->lastError : ERROR_NOT_ENOUGH_MEMORY;
}

// The common end of the operations: code is the outcome of preparing the result. If it is not 0,
// the operation is skipped and the result freed on return; if the operation itself fails, the
// document keeps its image and no undo step is made.
void CImagoroDoc::RunOperationInto(ImagePtr result, uint32_t code, ImageOperationFn op,
                                   const void* params, CProgressSink* progress) {
    if (code == 0) {
        CStatusBarProgress local;
        CProgressSink* sink = progress != nullptr ? progress : &local;
        code = static_cast<uint32_t>(op(result.get(), m_image, params, sink));
        // Only the local progress is ended here. A sink passed in belongs to the caller, who may
        // still be using it and ends it, as OnAutoLevels and OnEqualize do.
        local.End();
        if (code == 0)
            ReplaceImage(std::move(result));
    }
    ReportError(code);
}

// The hint lives on this stack frame, so a view has to use it during the call and must not keep
// its address. EndPreviewInViews later tells the views to drop the preview.
void CImagoroDoc::PreviewInViews(ImageOperationFn op, const void* params) {
    CPreviewOperationHint preview(op, params);
    UpdateAllViews(nullptr, HINT_PREVIEW_OPERATION, &preview);
}

int CImagoroDoc::EndPreviewInViews() {
    UpdateAllViews(nullptr, HINT_END_PREVIEW, nullptr);
    return 0;
}

// Unlike ApplyOperation, this hands the filter a page straight from NewPage, with neither layout
// nor rows prepared. Returns 1 if the document's image was replaced and 0 otherwise; failures of
// the page or the filter have then been reported.
int CImagoroDoc::ApplyFilter(ImageFilterFn filter, const void* params) {
    if (m_image == nullptr || filter == nullptr)
        return 0;
    ImagePtr result(m_image->NewPage(0));
    if (result == nullptr) {
        ReportError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    CStatusBarProgress sink;
    const int code = filter(result.get(), m_image, FILTER_WHOLE_IMAGE, params, &sink);
    sink.End();
    if (code != 0) {
        ReportError(static_cast<uint32_t>(code));
        return 0;
    }
    ReplaceImage(std::move(result));
    return 1;
}

// The buffer belongs to the caller and must hold the largest record that the dialog can write,
// because its size is not passed along. Returns 0 on cancel as well as on failure, so a caller
// cannot tell the two apart.
int CImagoroDoc::RunFilterDialog(CFilterDlg* dialog, void* paramsBuffer) {
    if (m_image == nullptr || dialog == nullptr)
        return 0;
    dialog->m_preview = GetSharedPreviewSetting();
    dialog->SetDocument(this);
    if (dialog->DoModal() != IDOK)
        return 0;
    // The preview choice is shared between dialogs and is taken over only on OK; a cancelled
    // dialog leaves the old one in force.
    SetSharedPreviewSetting(dialog->m_preview);
    dialog->GetParams(paramsBuffer);
    return ApplyFilter(dialog->GetFilterFunction(), paramsBuffer);
}

// Width and height are those of the result, so a quarter turn passes them exchanged. In contrast
// to ApplyFilter, errors are returned and the caller has to report them. A null source or
// transform does nothing and returns 0.
uint32_t CImagoroDoc::ApplyTransform(ImageTransformFn transform, CRasterImage* source, int width,
                                     int height) {
    if (source == nullptr || transform == nullptr)
        return 0;
    ImagePtr result(source->NewPage(0));
    if (result == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    CStatusBarProgress sink;
    uint32_t code = CopyImageLayout(result.get(), source);
    // The transform runs only once the rows exist; either failure ends up in code, and the result
    // is then freed without touching the document.
    if (code == 0)
        code = result->Create(width, height) != 0
                   ? static_cast<uint32_t>(transform(result.get(), source, &sink))
                   : (result->lastError != 0 ? result->lastError : ERROR_NOT_ENOUGH_MEMORY);
    sink.End();
    if (code == 0) {
        // Set on the new image before the replacement, which adds the flags of the old one to it.
        result->geometryChanges |= IMAGE_CHANGE_REORIENTED;
        ReplaceImage(std::move(result));
    }
    return code;
}

// A null source stands for the document's own image. Whichever source is converted, the result
// replaces the document's image.
void CImagoroDoc::ConvertColorDepth(int pixelFormat, CRasterImage* source, const void* options,
                                    CProgressSink* progress) {
    if (source == nullptr)
        source = m_image;
    // Asking for the format the source already has ends here, so it costs no undo step.
    if (source == nullptr || source->pixelFormat == pixelFormat)
        return;
    ImagePtr result(source->NewPage(0));
    if (result == nullptr) {
        ReportError(ERROR_NOT_ENOUGH_MEMORY);
        return;
    }
    CStatusBarProgress local;
    CProgressSink* sink = progress != nullptr ? progress : &local;
    // The converter gets the target format through the result itself; there is no separate
    // argument for it.
    result->pixelFormat = pixelFormat;
    const int code = ConvertPixelFormat(result.get(), source, options, sink);
    // This ends a sink given by the caller too, whereas RunOperationInto ends only its own.
    sink->End();
    if (code != 0) {
        ReportError(static_cast<uint32_t>(code));
        return;
    }
    ReplaceImage(std::move(result));
}

// Returns 1 only if the crop was applied and can also be undone, 0 in every other case.
int CImagoroDoc::CropImage(int x, int y, int width, int height) {
    if (m_image == nullptr)
        return 0;
    ImagePtr result(CreateRasterImage(0));
    if (result == nullptr) {
        ReportError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    // The crop routine takes its rectangle from the image's selection, so the user's selection is
    // lent out for the call. It is put back on failure as well, and before the replacement, so an
    // undo returns the image with the selection it had.
    const ImageSelection kept = m_image->GetSelection();
    m_image->SetSelection(ImageSelection{x, y, width, height});
    CStatusBarProgress sink;
    const int code = CropToSelection(result.get(), m_image, &sink);
    sink.End();
    m_image->SetSelection(kept);
    if (code != 0) {
        ReportError(static_cast<uint32_t>(code));
        return 0;
    }
    const size_t before = m_undoStack.size();
    CRasterImage* old = m_image;
    ReplaceImage(std::move(result));
    // The old pointer is only compared, not followed, because the image may have been freed. If
    // the push failed, another image or none is at the front and the answer is 0. The size test
    // also gives 0 if the push trimmed the stack below its earlier length, say from 16 to 8 after
    // the depth was lowered.
    return !m_undoStack.empty() && m_undoStack.front().get() == old && m_undoStack.size() >= before
               ? 1
               : 0;
}

// Returns a zero-filled and then counted block of channels x bins values, one plane after another,
// which the caller must release with free. Null means failure, reported already unless the image
// itself was null.
int32_t* CImagoroDoc::ComputeImageHistogram(CRasterImage* image, BOOL eightBitBins,
                                            CProgressSink* progress) {
    if (image == nullptr)
        return nullptr;
    const int format = image->pixelFormat;
    if (format == PIXEL_BILEVEL || format > PIXEL_CMYK) {
        ReportError(ERR_UNSUPPORTED);
        return nullptr;
    }
    // Formats not named below keep three planes.
    int64_t channels = 3;
    if (format == PIXEL_PALETTE || format == PIXEL_RGB || format == 5 || format == 9)
        channels = 4;
    else if (format == PIXEL_GREY)
        channels = 1;
    else if (format == PIXEL_CMYK)
        channels = 5;
    // Sixteen-bit images get a bin for each level unless the caller asks for the short form: four
    // planes are 4 x 65536 = 262144 counters in full and 4 x 256 = 1024 with eightBitBins. A
    // caller has to index the planes with the same bin count.
    const int64_t bins = image->bitsPerChannel == 16 && !eightBitBins ? 65536 : 256;
    std::unique_ptr<int32_t, FreeDeleter> histogram(
        static_cast<int32_t*>(std::calloc(static_cast<size_t>(channels * bins), sizeof(int32_t))));
    if (histogram == nullptr) {
        ReportError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    CStatusBarProgress local;
    const int code = ComputeHistogram(histogram.get(), image, eightBitBins,
                                      progress != nullptr ? progress : &local);
    local.End();
    if (code != 0) {
        ReportError(static_cast<uint32_t>(code));
        return nullptr;
    }
    return histogram.release();
}

// ---------------------------------------------------------------------------------------------
// The command table

BEGIN_MESSAGE_MAP(CImagoroDoc, CDocument)
ON_COMMAND_RANGE(ID_ADJUST_LEVELS, ID_ADJUST_POSTERIZE, OnAdjustCommand)
ON_UPDATE_COMMAND_UI_RANGE(ID_ADJUST_LEVELS, ID_ADJUST_POSTERIZE, OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_IMAGE_HISTOGRAM, OnUpdateCommand)
ON_COMMAND(ID_IMAGE_HISTOGRAM, OnHistogram)
ON_COMMAND(ID_IMAGE_COUNT_COLORS, OnCountColors)
ON_UPDATE_COMMAND_UI(ID_IMAGE_COUNT_COLORS, OnUpdateCommand)
ON_COMMAND(ID_IMAGE_SIZE, OnImageSize)
ON_COMMAND_RANGE(ID_IMAGE_MIRROR, ID_IMAGE_ROTATE_180, OnTurn)
ON_COMMAND(ID_IMAGE_ROTATE, OnRotate)
ON_UPDATE_COMMAND_UI_RANGE(ID_IMAGE_SIZE, ID_IMAGE_ROTATE, OnUpdateCommand)
ON_COMMAND_RANGE(ID_FILTER_BLUR, ID_FILTER_SOLARIZE, OnFilterCommand)
ON_UPDATE_COMMAND_UI_RANGE(ID_FILTER_BLUR, ID_FILTER_SOLARIZE, OnUpdateCommand)
ON_COMMAND(ID_FILE_CLOSE, OnFileClose)
ON_UPDATE_COMMAND_UI(ID_FILE_CLOSE, OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_FILE_SAVE, OnUpdateCommand)
ON_UPDATE_COMMAND_UI(ID_FILE_SAVE_AS, OnUpdateCommand)
ON_COMMAND(ID_EDIT_UNDO, OnEditUndo)
ON_UPDATE_COMMAND_UI(ID_EDIT_UNDO, OnUpdateCommand)
ON_COMMAND(ID_EDIT_REDO, OnEditRedo)
ON_UPDATE_COMMAND_UI(ID_EDIT_REDO, OnUpdateCommand)
ON_COMMAND(ID_EDIT_COPY, OnEditCopy)
ON_UPDATE_COMMAND_UI(ID_EDIT_COPY, OnUpdateCommand)
ON_COMMAND(ID_EDIT_PASTE, OnEditPaste)
ON_UPDATE_COMMAND_UI(ID_EDIT_PASTE, OnUpdateCommand)
ON_COMMAND(ID_EDIT_PASTE_NEW, OnPasteAsNewImage)
ON_UPDATE_COMMAND_UI(ID_EDIT_PASTE_NEW, OnUpdateCommand)
ON_COMMAND(ID_EDIT_EMPTY_CLIPBOARD, OnEmptyClipboard)
ON_UPDATE_COMMAND_UI(ID_EDIT_EMPTY_CLIPBOARD, OnUpdateCommand)
ON_COMMAND_RANGE(ID_WALLPAPER_CENTER, ID_WALLPAPER_STRETCH, OnSetWallpaper)
ON_UPDATE_COMMAND_UI_RANGE(ID_WALLPAPER_CENTER, ID_WALLPAPER_STRETCH, OnUpdateCommand)
ON_COMMAND(ID_WALLPAPER_RESTORE, OnRestoreWallpaper)
ON_UPDATE_COMMAND_UI(ID_WALLPAPER_RESTORE, OnUpdateCommand)
ON_COMMAND_RANGE(ID_DEPTH_BILEVEL, ID_DEPTH_RGB, OnColorDepth)
ON_UPDATE_COMMAND_UI_RANGE(ID_DEPTH_BILEVEL, ID_DEPTH_RGB, OnUpdateCommand)
ON_COMMAND(ID_EDIT_PALETTE, OnEditPalette)
ON_UPDATE_COMMAND_UI(ID_EDIT_PALETTE, OnUpdateCommand)
ON_COMMAND(ID_IMAGE_PATTERN_FILL, OnPatternFill)
ON_UPDATE_COMMAND_UI(ID_IMAGE_PATTERN_FILL, OnUpdateCommand)
ON_COMMAND(ID_IMAGE_BORDER, OnBorder)
ON_UPDATE_COMMAND_UI(ID_IMAGE_BORDER, OnUpdateCommand)
ON_COMMAND_RANGE(ID_IMAGE_OVERLAYS, ID_IMAGE_TEXT_OVERLAYS, OnOverlays)
ON_UPDATE_COMMAND_UI_RANGE(ID_IMAGE_OVERLAYS, ID_IMAGE_TEXT_OVERLAYS, OnUpdateCommand)
ON_COMMAND(ID_IMAGE_EXPORT_ICON, OnExportIcon)
ON_UPDATE_COMMAND_UI(ID_IMAGE_EXPORT_ICON, OnUpdateCommand)
END_MESSAGE_MAP()

void CImagoroDoc::OnUpdateCommand(CCmdUI* cmdUI) {
    // The one update handler for the commands in the table: it gathers the live state of document,
    // clipboard and dialogs and leaves the decision to DocumentCommandState.
    const UINT id = cmdUI->m_nID;
    const CommandState state = DocumentCommandState(
        id, m_image, !m_undoStack.empty(), !m_redoStack.empty(), IsClipboardFormatAvailable(CF_DIB),
        DocumentCommandDialogReady(id, m_image));
    cmdUI->Enable(state.enabled);
    // A negative value means that the command has no say here, so the item's check mark or text
    // stays untouched.
    if (state.check >= 0)
        cmdUI->SetCheck(state.check);
    if (state.ellipsis >= 0)
        SetMenuItemEllipsis(cmdUI, state.ellipsis);
}

// Handles the whole range of adjustment ids. Four of them are dealt with in the switch; the rest
// build a dialog through its maker and leave showing it and applying the result to ApplyOperation.
void CImagoroDoc::OnAdjustCommand(UINT id) {
    if (m_image == nullptr)
        return;
    switch (id) {
    case ID_ADJUST_AUTO_LEVELS:
        OnAutoLevels();
        return;
    case ID_ADJUST_DESATURATE:
        ApplyOperation(Desaturate, nullptr, FALSE, nullptr);
        return;
    case ID_ADJUST_INVERT:
        ApplyOperation(InvertColors, nullptr, FALSE, nullptr);
        return;
    case ID_ADJUST_EQUALIZE:
        OnEqualize();
        return;
    default:
        break;
    }
    AdjustDialogMaker maker = GetAdjustDialogMaker(id);
    if (maker == nullptr)
        return;
    // The dialog reads the histogram while it is open: it goes after the dialog.
    std::unique_ptr<int32_t, FreeDeleter> histogram;
    // Only levels needs a histogram; the other makers get null. TRUE asks for 256 bins in each
    // plane, for 16-bit images too.
    if (id == ID_ADJUST_LEVELS)
        histogram.reset(ComputeImageHistogram(m_image, TRUE, nullptr));
    const std::unique_ptr<CAdjustImageDlg> dialog(maker(histogram.get(), GetFrameWnd()));
    if (dialog != nullptr) {
        if (id == ID_ADJUST_BRIGHTNESS_CONTRAST) {
            // The middle of the range, 128 of 256 or 32768 of 65536, stands in when the mean
            // cannot be measured. The measurement goes to a variable of its own so that a failed
            // run cannot disturb this value.
            int32_t mean = m_image->bitsPerChannel == 16 ? 32768 : 128;
            CStatusBarProgress sink;
            int32_t measured = mean;
            if (ComputeMeanLevel(&measured, m_image, &sink) == 0)
                mean = measured;
            sink.End();
            // Written into the dialog's own record before it is shown, so that the mean is there
            // when ApplyOperation takes the parameters after OK. The cast holds only for the
            // dialog made for this id.
            static_cast<BrightnessContrastParams*>(dialog->GetParams())->middle = mean;
        }
        ApplyOperation(dialog->GetOperation(), dialog.get(), TRUE, nullptr);
    }
}

void CImagoroDoc::OnHistogram() {
    HistogramDialogRunner run = GetHistogramDialogRunner();
    if (m_image == nullptr || run == nullptr)
        return;
    const std::unique_ptr<int32_t, FreeDeleter> histogram(
        ComputeImageHistogram(m_image, TRUE, nullptr));
    if (histogram == nullptr)
        return;
    // The pixel count is multiplied in 64 bits: 50000 x 50000 is 2500000000, beyond the 2147483647
    // of a 32-bit int.
    run(histogram.get(), int64_t{m_image->width} * m_image->rowCount, m_image->pixelFormat,
        GetFrameWnd());
}

// Counts the colour planes, finds the range to stretch in each and runs AdjustLevels with the
// curves, without a dialog. The image is not tested for null because OnAdjustCommand has done so.
void CImagoroDoc::OnAutoLevels() {
    CRasterImage* image = m_image;
    CStatusBarProgress sink;
    // One sink spans both passes, the count and the levels, with one step planned per row in each:
    // 1000 rows make 2000 steps.
    sink.Begin(image->rowCount * 2);
    int channels = 0;
    if (image->pixelFormat == PIXEL_PALETTE || image->pixelFormat == PIXEL_RGB)
        channels = 4;
    else if (image->pixelFormat == PIXEL_GREY)
        channels = 1;
    if (channels == 0) {
        sink.End();
        ReportError(ERR_UNSUPPORTED);
        return;
    }
    const bool deep = image->bitsPerChannel == 16;
    const int64_t bins = deep ? 65536 : 256;
    const int32_t maximum = deep ? 65535 : 255;
    const std::unique_ptr<int32_t, FreeDeleter> histogram(
        static_cast<int32_t*>(std::calloc(static_cast<size_t>(channels * bins), sizeof(int32_t))));
    if (histogram == nullptr) {
        sink.End();
        ReportError(ERROR_NOT_ENOUGH_MEMORY);
        return;
    }
    // The operation's destination gets its rows on another thread while the histogram is
    // counted: neither writes the image, and the destination is needed right after.
    ImagePtr result;
    // Shared with the worker: once the thread has started, it must not be read or written here
    // until Join has returned.
    uint32_t made = NewResultImage(&result);
    CTaskThread maker;
    // If the thread cannot be started, the rows are created here instead; that costs time but
    // changes nothing in the result.
    if (made == 0 &&
        !maker.Start("orvx-rows", THREAD_PRIORITY_NORMAL,
                     [this, rows = result.get(), &made] { made = CreateResultRows(rows); }))
        made = CreateResultRows(result.get());
    // Only the colour planes are read below: the luminance plane is not counted.
    const int code = ComputeColourHistogram(histogram.get(), image, &sink);
    // Comes before the error test on purpose: the worker refers to made and to the result on this
    // stack frame, so every return below has to wait for it.
    maker.Join();
    if (code != 0) {
        sink.End();
        ReportError(static_cast<uint32_t>(code));
        return;
    }
    const CImagoroApp* app = GetImagoroApp();
    const int64_t cutoff = AutoLevelCutoff(
        image->width, image->rowCount, app != nullptr ? app->m_settings.prefs.autoLevelsClip : 5);
    LevelsParams levels = {};
    // Maps the full range onto itself with a factor of 1. Curves that get no range below stay like
    // this and change nothing.
    const LevelsCurve identity = {0, maximum, 1.0f, 0, maximum};
    for (LevelsCurve& curve : levels.curves)
        curve = identity;
    auto fromChannel = [&](LevelsCurve& curve, int channel) {
        // The planes follow each other, so a plane starts at channel x bins: plane 2 of a 16-bit
        // image at 2 x 65536 = 131072.
        FindAutoLevelRange(&curve.inputLow, &curve.inputHigh, cutoff,
                           histogram.get() + channel * bins, image->bitsPerChannel);
    };
    if (channels == 4) {
        // Red, green and blue curves from the blue, green, red planes of the histogram.
        fromChannel(levels.curves[1], 2);
        fromChannel(levels.curves[2], 1);
        fromChannel(levels.curves[3], 0);
    } else {
        fromChannel(levels.curves[0], 0);
    }
    // A failure to prepare the result is still waiting in made; it is reported here and the levels
    // are then not applied.
    RunOperationInto(std::move(result), made, AdjustLevels, &levels, &sink);
    sink.End();
}

// Runs its dialog itself, since ApplyOperation would pass the dialog's record straight on, while
// the kernel also needs the histogram. Like OnAutoLevels, it relies on OnAdjustCommand for an
// image that is not null.
void CImagoroDoc::OnEqualize() {
    CStatusBarProgress sink;
    EqualizeParams params = {0, nullptr};
    if (EqualizeAsks(m_image)) {
        AdjustDialogMaker maker = GetAdjustDialogMaker(ID_ADJUST_EQUALIZE);
        const std::unique_ptr<CAdjustImageDlg> dialog(
            maker != nullptr ? maker(nullptr, GetFrameWnd()) : nullptr);
        if (dialog == nullptr)
            return;
        dialog->SetDocument(this);
        if (dialog->DoModal() != IDOK)
            return;
        // The record holds the kernel's mode: 1 luminance, 0 each channel.
        params.luminanceMode = *static_cast<const int32_t*>(dialog->GetParams());
    }
    sink.Begin(m_image->rowCount * 2);
    // FALSE keeps a bin for every level of a 16-bit image. The same sink serves the count and the
    // operation, which is why twice the row count was planned.
    const std::unique_ptr<int32_t, FreeDeleter> histogram(
        ComputeImageHistogram(m_image, FALSE, &sink));
    if (histogram == nullptr) {
        sink.End();
        return;
    }
    // The parameters only borrow the counters, so the histogram has to live until ApplyOperation
    // has returned. Counts are not negative, so they read the same as unsigned values.
    params.histogram = reinterpret_cast<uint32_t*>(histogram.get());
    ApplyOperation(EqualizeHistogram, &params, FALSE, &sink);
    sink.End();
}

void CImagoroDoc::OnCountColors() {
    if (m_image == nullptr)
        return;
    CStatusBarProgress sink;
    int32_t count = 0;
    const int code = CountColors(&count, m_image, &sink);
    // The progress is over before a message or the result dialog opens.
    sink.End();
    if (code != 0) {
        ReportError(static_cast<uint32_t>(code));
        return;
    }
    CColorCountDlg dialog(GetFrameWnd());
    dialog.m_count = count;
    dialog.DoModal();
}

void CImagoroDoc::OnImageSize() {
    CRasterImage* image = m_image;
    if (image == nullptr)
        return;
    CImageSizeDlg dialog(GetFrameWnd());
    // One table serves loading and storing, so each slot of m_resizeSettings keeps its meaning.
    // Reordering the entries would give the remembered values to other fields.
    int32_t* settings[7] = {&dialog.m_filter,          &dialog.m_keepAspect,
                            &dialog.m_heightUnit,      &dialog.m_widthUnit,
                            &dialog.m_printHeightUnit, &dialog.m_printWidthUnit,
                            &dialog.m_resolutionUnit};
    for (int i = 0; i < 7; ++i)
        *settings[i] = m_resizeSettings[i];
    dialog.m_width = image->width;
    dialog.m_height = image->rowCount;
    // The image keeps its resolution in 1/65536 steps, so 19660800 is shown as 300. It is offered
    // only if both axes agree and are not 0; otherwise the dialog starts from 72.
    dialog.m_resolution = image->xResolution != 0 && image->xResolution == image->yResolution
                              ? static_cast<float>(image->xResolution / 65536.0)
                              : 72.0f;
    if (dialog.DoModal() != IDOK)
        return;
    const double fixed = std::floor(static_cast<double>(dialog.m_resolution) * 65536.0 + 0.5);
    // Clamped while still a double, because converting a value outside the int range is undefined.
    // A resolution of 32768 gives 2147483648 and is held at 2147483647; 0 becomes 1.
    const int32_t resolution = static_cast<int32_t>(std::clamp(fixed, 1.0, 2147483647.0));
    ImagePtr result(image->NewPage(0));
    if (result == nullptr) {
        ReportError(ERROR_NOT_ENOUGH_MEMORY);
        return;
    }
    uint32_t code = CopyImageLayout(result.get(), image);
    if (code == 0) {
        // Set after the layout copy, so that the values chosen in the dialog are the ones that
        // stand.
        result->xResolution = resolution;
        result->yResolution = resolution;
        CStatusBarProgress sink;
        code = result->Create(dialog.m_width, dialog.m_height) != 0
                   ? static_cast<uint32_t>(ResizeImage(result.get(), image, dialog.m_filter, &sink))
                   : (result->lastError != 0 ? result->lastError : ERROR_NOT_ENOUGH_MEMORY);
        sink.End();
    }
    if (code != 0) {
        ReportError(code);
        return;
    }
    ReplaceImage(std::move(result));
    // Only a size that was applied is remembered.
    for (int i = 0; i < 7; ++i)
        m_resizeSettings[i] = *settings[i];
}

// Maps the command to its routine and works out the size of the result. ApplyTransform does the
// work and returns the code, which is reported here.
void CImagoroDoc::OnTurn(UINT id) {
    CRasterImage* image = m_image;
    if (image == nullptr)
        return;
    ImageTransformFn routine = nullptr;
    bool swapSides = false;
    switch (id) {
    case ID_IMAGE_MIRROR:
        routine = MirrorImage;
        break;
    case ID_IMAGE_FLIP:
        routine = FlipImage;
        break;
    // A quarter turn exchanges the sides: a 640 x 480 image needs a result of 480 x 640. The half
    // turn and the mirrorings keep the size.
    case ID_IMAGE_ROTATE_LEFT:
        routine = RotateImageLeft;
        swapSides = true;
        break;
    case ID_IMAGE_ROTATE_RIGHT:
        routine = RotateImageRight;
        swapSides = true;
        break;
    case ID_IMAGE_ROTATE_180:
        routine = RotateImage180;
        break;
    default:
        return;
    }
    ReportError(ApplyTransform(routine, image, swapSides ? image->rowCount : image->width,
                               swapSides ? image->width : image->rowCount));
}

void CImagoroDoc::OnRotate() {
    if (m_image == nullptr)
        return;
    CRotateDlg dialog(GetFrameWnd());
    if (dialog.DoModal() != IDOK)
        return;
    // The first direction turns counter-clockwise, as a positive angle does.
    const int angle = dialog.m_direction == 1 ? 360 - dialog.m_angle : dialog.m_angle;
    // The interpolation is not an argument of PrepareOverlayImage, so it has to be set before the
    // call. It is taken from the preferences for each rotation.
    if (const CImagoroApp* app = GetImagoroApp())
        SetOverlayInterpolation(app->m_settings.prefs.resampleFilter);
    CRasterImage* result = nullptr;
    CStatusBarProgress sink;
    // The routine hands back a raw pointer; wrapping it for ReplaceImage below passes the
    // ownership to the document.
    const int code = PrepareOverlayImage(&result, m_image, angle, 0, &sink);
    sink.End();
    if (code != 0) {
        ReportError(static_cast<uint32_t>(code));
        return;
    }
    ReplaceImage(ImagePtr(result));
}

// Blur and sharpen use the fixed kernels and apply at once. The other filters get a dialog from
// their maker, and RunFilterDialog applies the filter after OK.
void CImagoroDoc::OnFilterCommand(UINT id) {
    if (m_image == nullptr)
        return;
    // A filter that fails has said so to the user already.
    if (id == ID_FILTER_BLUR) {
        (void)ApplyFilter(ApplyConvolution3x3, &kBlurKernel);
        return;
    }
    if (id == ID_FILTER_SHARPEN) {
        (void)ApplyFilter(ApplyConvolution3x3, &kSharpenKernel);
        return;
    }
    FilterDialogMaker maker = GetFilterDialogMaker(id);
    if (maker == nullptr)
        return;
    const std::unique_ptr<CFilterDlg> dialog(maker(id, GetFrameWnd()));
    if (dialog == nullptr)
        return;
    // Large enough for every filter's parameter record.
    alignas(8) uint8_t params[512] = {};
    (void)RunFilterDialog(dialog.get(), params);
}

// Closes the image but not the document object, which is emptied for further use. SaveModified
// returns FALSE when the user cancels, and everything then stays as it was.
void CImagoroDoc::OnFileClose() {
    if (m_image == nullptr || !SaveModified())
        return;
    // The document is reset first, so that views reacting to the hint find the new state.
    OnNewDocument();
    UpdateAllViews(nullptr, HINT_NEW_IMAGE, nullptr);
}
