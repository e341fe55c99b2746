/*
 * Gives a document its image and writes that image to a file. An image comes in through
 * OnOpenDocument or SetImage. Both get hold of the new image first and drop the old one with
 * DeleteContents afterwards, so a failure leaves the document as it was. Saving starts in DoSave,
 * which settles a name and lends the metadata, and goes on in OnSaveDocument, which writes the
 * file. The two share m_saveFailed and m_saveCreatedFile to decide whether a failed file is
 * removed. The image's own savedFlag decides whether the document counts as modified, so it has to
 * be set before SetModifiedFlag is called.
 */
#include "app/ui/ImagoroDoc.h"

#include "app/ui/DocumentFrame.h"
#include "app/ui/ErrorReport.h"
#include "app/ui/ImagoroApp.h"
#include "app/ui/LoadImageFile.h"
#include "app/ui/PropertiesPane.h"
#include "app/ui/StatusBarProgress.h"
#include "core/ErrorCodes.h"
#include "core/FileByteStream.h"
#include "core/Formatting.h"
#include "core/ImagePtr.h"
#include "core/PathHelpers.h"
#include "core/RasterImage.h"
#include "core/ScopeGuard.h"
#include "core/StringList.h"
#include "formats/FileTypeDetection.h"
#include "formats/FileTypeFilters.h"
#include "formats/FormatRegistry.h"
#include "metadata/MetadataReader.h"
#include "platform/framework/MessageWait.h"
#include "platform/win32/WinError.h"
#include "processing/ColorValue.h"
#include "resources/ResourceIds.h"
#include "ui/controls/SaveDialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <utility>

namespace {

// The format row that the file name's extension names.
FormatEntry EntryForName(const char* path) {
    FormatEntry entry;
    // Just the extension is looked at, not the file, so this also works for a name that does not
    // exist yet. Callers test the row's Save for null before they use it.
    GetFormatEntry(&entry, GetFileTypeFromExtension(GetFileExtension(path), nullptr));
    return entry;
}

// The image class bit of a pixel format for the save dialog's list; 0 for a format no file can
// hold.
uint32_t ImageClassMask(const CRasterImage* image) {
    uint32_t mask = 0;
    switch (image->pixelFormat) {
    case PIXEL_BILEVEL:
        mask = FILTER_MASK_BILEVEL;
        break;
    case PIXEL_PALETTE:
        mask = FILTER_MASK_PALETTE;
        break;
    case PIXEL_GREY:
        mask = FILTER_MASK_GREY;
        break;
    case PIXEL_RGB:
        mask = FILTER_MASK_RGB;
        break;
    case PIXEL_LAB:
        mask = FILTER_MASK_LAB;
        break;
    case PIXEL_CMYK:
        mask = FILTER_MASK_CMYK;
        break;
    default:
        // With 0 PromptSaveAsName returns null without showing a dialog.
        return 0;
    }
    // RGB with alpha has a class of its own that takes the place of the RGB bit, while the other
    // formats keep their bit and add the alpha bit.
    if (image->hasAlpha != 0)
        mask = image->pixelFormat == PIXEL_RGB ? FILTER_MASK_RGB_ALPHA : mask | FILTER_MASK_ALPHA;
    // This follows the alpha step because that step assigns a fresh mask for RGB, which would drop
    // a depth bit set earlier.
    if (image->bitsPerChannel == 16)
        mask |= FILTER_MASK_16_BITS;
    return mask;
}

// The refusal of a picture too large to edit, with its size and what it would need.
void ReportPictureTooLarge(const char* path, const PictureMemoryRefusal& refusal) {
    std::string format;
    AfxLoadString(IDS_PICTURE_TOO_LARGE, format);
    // The message shows the name without its folders: "/pics/a.png" gives "a.png", a path without
    // a slash is used whole, and null gives an empty name.
    const char* slash = path != nullptr ? std::strrchr(path, '/') : nullptr;
    const char* name = slash != nullptr ? slash + 1 : (path != nullptr ? path : "");
    char needed[64], available[64];
    FormatByteSize(needed, refusal.needed);
    FormatByteSize(available, refusal.available);
    char text[MAX_PATH + 512];
    // The resource string is the format, so its placeholders must match these arguments in type
    // and order: name, width, height, needed, available.
    std::snprintf(text, sizeof text, format.c_str(), name, refusal.width, refusal.height, needed,
                  available);
    (void)AfxMessageBox(text, MB_OK | MB_ICONERROR); // its only button
}

} // namespace

std::string FormatImageInfoText(const CRasterImage* image) {
    if (image == nullptr)
        return std::string();
    char text[128];
    // Bits per pixel, not per channel: 8 bits in 3 channels make 24, so an unsaved picture of 640
    // by 480 reads "640x480x24 (*)".
    const int bits = image->bitsPerChannel * image->GetChannelCount();
    std::snprintf(text, sizeof text, image->savedFlag != 0 ? "%dx%dx%d" : "%dx%dx%d (*)",
                  image->width, image->rowCount, bits);
    return text;
}

IMPLEMENT_DYNCREATE(CImagoroDoc, CDocument)

CImagoroDoc::CImagoroDoc() = default;

CImagoroDoc::~CImagoroDoc() {
    // m_image is a plain pointer, so the image has to be freed here; the stacks would free their
    // own.
    DeleteContents();
}

CImagoroDoc* CImagoroDoc::FromDocument(CDocument* document) {
    return dynamic_cast<CImagoroDoc*>(document);
}

void CImagoroDoc::SetTitle(LPCSTR) {}

CDocumentFrame* CImagoroDoc::GetFrame() const {
    // Without a view there is no frame, so callers have to test for null.
    return m_view != nullptr ? CDocumentFrame::FromWindow(m_view->m_hWnd) : nullptr;
}

CWnd* CImagoroDoc::GetFrameWnd() const {
    CDocumentFrame* frame = GetFrame();
    return frame != nullptr ? frame->GetFrameWindow() : nullptr;
}

void CImagoroDoc::UpdateImageInfoText() {
    if (CDocumentFrame* frame = GetFrame())
        frame->SetImageInfoText(FormatImageInfoText(m_image).c_str());
}

BOOL CImagoroDoc::IsModified() {
    return m_bModified;
}

void CImagoroDoc::SetModifiedFlag(BOOL) {
    // The argument is ignored. Passing TRUE for an image whose savedFlag is 1 still leaves the
    // document unmodified.
    m_bModified = m_image != nullptr && m_image->savedFlag == 0;
}

void CImagoroDoc::DeleteContents() {
    m_sourcePath.clear();
    // m_image is set to null before the image is deleted, so the member does not point at freed
    // memory at any moment.
    ImagePtr(std::exchange(m_image, nullptr)).reset();
    m_undoStack.clear();
    m_redoStack.clear();
}

BOOL CImagoroDoc::OnNewDocument() {
    DeleteContents();
    SetModifiedFlag(FALSE);
    // This comes after DeleteContents has cleared m_sourcePath, so the properties pane is given no
    // file.
    SetPathName(nullptr, FALSE);
    UpdateImageInfoText();
    return TRUE;
}

void CImagoroDoc::SetPathName(LPCSTR path, BOOL addToRecentFiles) {
    // An empty path clears the name here without going through the base class; the pane is brought
    // up to date in both cases.
    if (path == nullptr || *path == '\0')
        m_strPathName.clear();
    else
        CDocument::SetPathName(path, addToRecentFiles);
    CDocumentFrame* frame = GetFrame();
    if (frame == nullptr || frame->GetPropertiesPane() == nullptr)
        return;
    // The item falls back on m_sourcePath when the path is empty, so a caller with a source must
    // set it before this call, as SetImage does.
    frame->GetPropertiesPane()->SetSelection(nullptr, NewShownFileItem(), TRUE,
                                             GetImagePageIndex(-1));
}

FileListItem* CImagoroDoc::NewShownFileItem() const {
    const std::string& file = ShownFile();
    return file.empty() ? nullptr : CreateFileItemForPath(file.c_str());
}

int CImagoroDoc::GetImagePageIndex(int withoutImage) const {
    return m_image != nullptr ? m_image->pageIndex : withoutImage;
}

BOOL CImagoroDoc::OnOpenDocument(LPCSTR path) {
    CImagoroApp* app = GetImagoroApp();
    const char* chosenFormat = app != nullptr ? app->m_chosenOpenFormat : nullptr;
    CRasterImage* image = nullptr;
    ForEditingLoad load;
    load.pixelFormat = PIXEL_RGB;
    load.extensionHint = chosenFormat;
    CWnd* frame = GetFrameWnd();
    // The request for the other pages depends on a frame window that exists at this moment.
    load.allPages = frame != nullptr && ::IsWindow(frame->m_hWnd);
    load.owner = AfxGetMainWnd() != nullptr ? AfxGetMainWnd()->m_hWnd : nullptr;
    PictureMemoryRefusal refusal;
    const uint32_t code = LoadImageFileForEditing(&image, path, load, &refusal);
    // A refusal with a width filled in gets the message with sizes; other codes go to the general
    // report with the path.
    if (code != 0) {
        // A read the user stopped leaves everything as it was, without a word.
        if (refusal.width != 0)
            ReportPictureTooLarge(path, refusal);
        else
            // Which file, and why: an unreadable file says that access was denied.
            ReportFileReadError(path, code);
        return FALSE;
    }
    // The old image, its source path and both undo stacks go here, once loading has succeeded.
    DeleteContents();
    m_image = image;
    // Must come before SetModifiedFlag, which reads it.
    m_image->savedFlag = 1;
    SetModifiedFlag(FALSE);
    UpdateAllViews(nullptr, HINT_RESET_ZOOM, nullptr);
    UpdateImageInfoText();
    if (app != nullptr)
        app->Note(std::string("open ") + path +
                  (chosenFormat != nullptr ? std::string(" as ") + chosenFormat : std::string()));
    return TRUE;
}

int CImagoroDoc::SetImage(CRasterImage* image, BOOL copy, const char* sourcePath) {
    if (image == nullptr)
        return 0;
    // The pixels must be in memory before the image is copied or shown. If lastError is 0,
    // ERR_GENERAL stands in, so that the failure is not reported as code 0.
    if (image->SwapIn() == 0) {
        ReportError(image->lastError != 0 ? image->lastError : ERR_GENERAL);
        return 0;
    }
    // The copy is made before DeleteContents, so with copy set the source may even be the
    // document's current image.
    if (copy) {
        CRasterImage* duplicate = nullptr;
        CStatusBarProgress progress;
        uint32_t code = DuplicateImage(&duplicate, image, &progress);
        progress.End();
        if (code != 0) {
            ReportError(code);
            return 0;
        }
        image = duplicate;
    }
    // Without copy the document owns the passed image from here on, while on the failures above it
    // stays the caller's. The current image must not be passed that way, as this call would free
    // it.
    DeleteContents();
    if (sourcePath != nullptr)
        m_sourcePath = sourcePath;
    m_image = image;
    // The document has no file of its own now, but the pane can still show the source set above.
    SetPathName(nullptr, FALSE);
    UpdateAllViews(nullptr, HINT_NEW_IMAGE, nullptr);
    UpdateImageInfoText();
    return 1;
}

const std::string& CImagoroDoc::ShownFile() const {
    return !m_strPathName.empty() ? m_strPathName : m_sourcePath;
}

BOOL CImagoroDoc::DoSave(LPCSTR path, BOOL replace) {
    // Having nothing to save counts as success, so a caller that saves before going on is not
    // stopped.
    if (m_image == nullptr)
        return TRUE;
    // OnSaveDocument can return before it sets this flag, for instance when the options dialog is
    // cancelled. A 1 left from an earlier save could then lead to the deletion below.
    m_saveFailed = 0;
    std::string name = path != nullptr ? path : "";
    bool fromDialog = false;
    if (!name.empty()) {
        FormatEntry entry = EntryForName(name.c_str());
        // A format that cannot be written, or cannot hold this image, sends the user to the dialog
        // instead of failing.
        if (entry.Save == nullptr || entry.CanSave == nullptr || !entry.CanSave(m_image))
            name.clear();
    }
    if (name.empty()) {
        // Saving under a new name without a path starts from the title; saving a copy uses the
        // path even if it is empty.
        const std::string& defaultName =
            !m_strPathName.empty() || !replace ? m_strPathName : m_strTitle;
        const std::unique_ptr<char, FreeDeleter> chosen(
            PromptSaveAsName(replace ? IDS_SAVE_AS_TITLE : IDS_SAVE_COPY_TITLE, OFN_PATHMUSTEXIST,
                             defaultName.c_str()));
        // Null stands for a cancelled dialog and for a failure alike; both end the save.
        if (chosen == nullptr)
            return FALSE;
        name = chosen.get();
        fromDialog = true;
    }

    // The properties pane lends the shown file's metadata with the user's edits; it stays the
    // pane's.
    if (CDocumentFrame* frame = GetFrame();
        frame != nullptr && frame->GetPropertiesPane() != nullptr) {
        MetadataRecord* lent = nullptr;
        m_image->metadata =
            frame->GetPropertiesPane()->GetMetadata(&lent, FALSE, 0xFFFFFFFFu) ? lent : nullptr;
    }
    // The file's tags describe the picture as it was read; a picture turned, flipped or sized
    // since would be shown wrongly by every other program.
    FitLentTagsToPicture(m_image);

    BOOL ok = OnSaveDocument(name.c_str());
    // Saving a copy leaves the document's path as it was, even on success.
    if (ok && replace) {
        SetPathName(name.c_str(), TRUE);
    } else if (!ok && fromDialog && m_saveFailed != 0 && m_saveCreatedFile) {
        // Only a file this save made goes: the stream writes beside the file it replaces, so a
        // file that was there keeps its old contents. The save's failure is already reported.
        (void)DeleteFileUnlessReadOnly(name.c_str());
    }
    // The record belongs to the pane, so the image lets go of it whether or not the save worked.
    m_image->metadata = nullptr;
    return ok;
}

BOOL CImagoroDoc::OnSaveDocument(LPCSTR path) {
    if (m_image == nullptr || path == nullptr)
        return FALSE;
    FormatEntry entry = EntryForName(path);
    if (entry.Save == nullptr) {
        ReportError(ERR_GENERAL);
        return FALSE;
    }
    void* asked = nullptr;
    const int answer = entry.ShowSaveOptions != nullptr
                           ? entry.ShowSaveOptions(&asked, nullptr, 0, m_image)
                           : IDOK;
    // Takes the options before the answer is checked, so they are freed after a cancel too.
    const std::unique_ptr<void, FreeDeleter> options(asked);
    if (answer != IDOK)
        return FALSE;

    uint32_t code = 0;
    m_saveCreatedFile = false;
    {
        // The block ends before the result is reported, so the stream has cleaned up and the wait
        // cursor is gone when a message appears.
        CFileByteStream stream;
        CWaitCursor wait;
        CStatusBarProgress progress;
        if (stream.Open(path, GENERIC_WRITE)) {
            m_saveCreatedFile = stream.CreatedNewFile() != 0;
            code = entry.Save(&stream, m_image, options.get(), &progress);
            // Closing is part of the save: if it fails, the save has failed, even though the rows
            // were written.
            if (code == 0 && !stream.Close())
                code = stream.error != 0 ? stream.error : ERR_GENERAL;
        } else {
            code = stream.error != 0 ? stream.error : ERR_GENERAL;
        }
        progress.End();
        // A stream that did not close well removes its temporary file here; the file it was
        // to replace stays as it was.
    }
    m_saveFailed = code != 0 ? 1 : 0;
    if (code != 0) {
        ReportError(code);
    } else {
        // Set before SetModifiedFlag and the status text, which both read it.
        m_image->savedFlag = 1;
        SetModifiedFlag(FALSE);
        UpdateImageInfoText();
        // A camera-RAW picture saved as something else is that something from now on.
        m_image->rawDecoded = 0;
    }
    return code == 0;
}

char* CImagoroDoc::PromptSaveAsName(UINT titleStringId, DWORD extraDialogFlags,
                                    const char* defaultName) {
    if (m_image == nullptr)
        return nullptr;
    const uint32_t mask = ImageClassMask(m_image);
    if (mask == 0)
        return nullptr;
    StringList filters;
    filters.Init(1024, 10);
    if (uint32_t code = BuildFileFilters(&filters, mask, 0)) {
        ReportError(code);
        return nullptr;
    }
    // Zeroed, so the dialog starts with an empty name if no suggestion is copied in.
    std::unique_ptr<char, FreeDeleter> buffer(static_cast<char*>(std::calloc(MAX_PATH, 1)));
    char* name = buffer.get();
    if (name == nullptr) {
        ReportError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    DWORD filterIndex = 1;
    // A default name that does not fit the buffer is left out rather than cut.
    if (defaultName != nullptr && *defaultName != '\0' && std::strlen(defaultName) < MAX_PATH) {
        std::string suggested = defaultName;
        const char* extension = GetFileExtension(defaultName);
        bool matched = false;
        if (extension != nullptr && *extension != '\0') {
            // The list holds pairs, a text and then its pattern, while the dialog counts filters
            // from 1. A match in the pattern at index 5 is pair 2 and so filter 3.
            for (int32_t pair = 0; pair * 2 + 1 < filters.count; ++pair)
                if (FindInExtensionList(filters.GetAt(pair * 2 + 1), extension) >= 0) {
                    filterIndex = static_cast<DWORD>(pair + 1);
                    matched = true;
                    break;
                }
        }
        if (!matched && filters.count >= 2) {
            // Only the file name's extension changes, not a period of a folder's name.
            size_t slash = suggested.rfind('/');
            std::string file = slash == std::string::npos ? suggested : suggested.substr(slash + 1);
            // The first filter's pattern is used because filterIndex is still 1 here, so name and
            // selected filter agree.
            FitExtensionToPattern(file, filters.GetAt(1));
            suggested =
                (slash == std::string::npos ? std::string() : suggested.substr(0, slash + 1)) +
                file;
        }
        // Checked again because the new extension may have made the name longer; the added 1
        // copies the closing zero.
        if (suggested.size() < MAX_PATH)
            std::memcpy(name, suggested.c_str(), suggested.size() + 1);
    }

    std::string title;
    AfxLoadString(titleStringId, title);
    CSaveDialog dialog(AfxGetMainWnd());
    dialog.m_filterList = &filters;
    // The dialog gets bare pointers to the filters, title and name, so these must outlive DoModal.
    dialog.m_ofn.lpstrFilter = filters.buffer;
    dialog.m_ofn.nFilterIndex = filterIndex;
    dialog.m_ofn.lpstrTitle = title.c_str();
    dialog.m_ofn.lpstrFile = name;
    dialog.m_ofn.nMaxFile = MAX_PATH;
    dialog.m_ofn.Flags |= extraDialogFlags;
    if (dialog.DoModal() != IDOK)
        return nullptr;
    return buffer.release();
}
