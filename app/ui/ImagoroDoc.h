// The document of the single-document frame: the image that edit mode shows and changes, with
// the stacks of earlier and undone images, how an image becomes the document's and how it is
// saved. The document never shows a title.
#pragma once

#include "core/ImagePtr.h"
#include "editing/OverlayImage.h"
#include "editing/ui/AdjustImageDlg.h"
#include "metadata/MetadataRecord.h"
#include "platform/framework/FrameWnd.h"
#include "platform/win32/WinGlobalMemory.h"

#include <cstdint>
#include <deque>
#include <string>

class CRasterImage;
class CDocumentFrame;
struct FileListItem;
class CProgressSink;

// The flips and quarter turns: the destination is created at its final size before the call.
typedef int (*ImageTransformFn)(CRasterImage* destination, const CRasterImage* source,
                                CProgressSink* progress);

// How a document command's menu item and button look.
struct CommandState {
    BOOL enabled;
    int check;    // 1 checked, 0 not, -1 left alone
    int ellipsis; // 1 the menu text ends in "...", 0 it does not, -1 left alone
};
// The update rule of every document command, from the image (or null) and what the document
// and the program have: undo and redo steps, a picture on the clipboard, and whether the
// command's dialog exists (a command that needs a missing dialog stays greyed).
CommandState DocumentCommandState(UINT id, const CRasterImage* image, BOOL canUndo, BOOL canRedo,
                                  BOOL clipboardHasDib, BOOL dialogReady);
// Whether the command's dialog can be made (TRUE for commands without a dialog); the image
// decides for Equalise, which asks only for colour images.
BOOL DocumentCommandDialogReady(UINT id, const CRasterImage* image);
// Puts "..." at the end of a menu item's text or takes it away, keeping a tab and accelerator.
void SetMenuItemEllipsis(CCmdUI* cmdUI, BOOL withEllipsis);
// The text an item gets: the part before the first '.' or tab, "..." when asked, then the rest
// after the dots.
std::string MenuTextWithEllipsis(const std::string& text, BOOL withEllipsis);

// What the document asks of its views through UpdateAllViews; the hint object, where there is
// one, carries what the view needs.
// The image changed: show it as it is now, at the zoom and scroll position it had.
constexpr LPARAM HINT_IMAGE_CHANGED = 0;
// Another image is coming: back to zoom 1 at the top left; the update that follows shows it.
constexpr LPARAM HINT_RESET_ZOOM = 1;
// Another image: back to zoom 1 at the top left, and show it.
constexpr LPARAM HINT_NEW_IMAGE = 2;
// Show an operation applied to the view's own copy of what it shows; the image stays as it is.
// The hint object is a CPreviewOperationHint.
constexpr LPARAM HINT_PREVIEW_OPERATION = 3;
// The preview is over: show the image as it is again.
constexpr LPARAM HINT_END_PREVIEW = 4;

class CPreviewOperationHint : public CObject {
public:
    CPreviewOperationHint(ImageOperationFn operation, const void* parameters)
        : op(operation), params(parameters) {}
    ImageOperationFn op;
    const void* params;
};

class CImagoroDoc : public CDocument, public CImagePreviewHost {
    DECLARE_DYNCREATE(CImagoroDoc)
    DECLARE_MESSAGE_MAP()
public:
    CImagoroDoc();
    ~CImagoroDoc() override;
    // The document as the program's image document, or null for none or another kind: the one
    // place a framework document becomes this class.
    static CImagoroDoc* FromDocument(CDocument* document);

    void SetTitle(LPCSTR title) override;
    void SetPathName(LPCSTR path, BOOL addToRecentFiles = TRUE) override;
    BOOL IsModified() override;
    // Modified exactly when there is an image that is not the one last loaded or saved.
    void SetModifiedFlag(BOOL modified = TRUE) override;
    void DeleteContents() override;
    BOOL OnNewDocument() override;
    // Loads the file; a failure is reported and the document keeps its image and path.
    BOOL OnOpenDocument(LPCSTR path) override;
    BOOL OnSaveDocument(LPCSTR path) override;
    BOOL DoSave(LPCSTR path, BOOL replace = TRUE) override;

    // Makes the image (or, with copy, a copy of it) the document's; 1, or 0 with the error
    // reported. The source path names the file it was taken from.
    [[nodiscard]] int SetImage(CRasterImage* image, BOOL copy, const char* sourcePath);
    // Rewrites the image text of status pane 2.
    void UpdateImageInfoText();
    // The frame around the document's first view, or null.
    CDocumentFrame* GetFrame() const;
    // That frame's window, the owner of the document's dialogs, or null.
    CWnd* GetFrameWnd() const;
    // A new heap item (freed with free) for the file the properties pane shows in edit mode:
    // the document's file, else the source of a handed-over image; null for none or a file
    // that is not there.
    FileListItem* NewShownFileItem() const;
    // The page index of the image, or withoutImage.
    int GetImagePageIndex(int withoutImage) const;
    // Runs the save dialog for the formats that can hold the image: a heap path (the caller
    // frees it with free) or null.
    char* PromptSaveAsName(UINT titleStringId, DWORD extraDialogFlags, const char* defaultName);

    CRasterImage* GetImage() const { return m_image; }

    // Undo and redo. PushUndo swaps the image out and keeps it at the stack's head, the oldest
    // dropped beyond the undo depth; 0 (the image deleted) when it cannot be kept.
    [[nodiscard]] int PushUndo(std::deque<ImagePtr>& stack, ImagePtr image);
    void Undo();
    void Redo();
    // The end of every command that changes the image: image becomes current, the old one goes
    // on the undo stack, the redo stack empties, the views and the status text follow.
    void ReplaceImage(ImagePtr image);
    // The undo depth of the preferences, 1 to 100.
    int UndoDepth() const;

    // Apply routines: a new image from the current one through an operation; failures are
    // reported (or returned where said) and leave image and stacks as they were.
    void ApplyOperation(ImageOperationFn op, void* paramsOrDialog, BOOL showDialog,
                        CProgressSink* progress);
    [[nodiscard]] int ApplyFilter(ImageFilterFn filter, const void* params);
    [[nodiscard]] int RunFilterDialog(CFilterDlg* dialog, void* paramsBuffer);
    [[nodiscard]] uint32_t ApplyTransform(ImageTransformFn transform, CRasterImage* source,
                                          int width, int height);
    void ConvertColorDepth(int pixelFormat, CRasterImage* source, const void* options,
                           CProgressSink* progress);
    [[nodiscard]] int CropImage(int x, int y, int width, int height);
    // Composes the overlays onto a copy of the image, which replaces it; freeItems frees the
    // items and their images afterwards. 0 or the code (not reported).
    [[nodiscard]] uint32_t ApplyOverlays(CRasterImage* image, OverlayItem* items, int32_t count,
                                         BOOL freeItems);
    // A packed DIB from outside (the clipboard, a scanner) becomes the document's image: no
    // path, no undo history. The DIB is only read. 0 or the code (not reported).
    [[nodiscard]] uint32_t SetImageFromDib(HGLOBAL packedDib);
    // A zeroed and filled histogram of the image (free with std::free), or null with the error
    // reported.
    int32_t* ComputeImageHistogram(CRasterImage* image, BOOL eightBitBins, CProgressSink* progress);

    CRasterImage* GetPreviewImage() const override { return m_image; }
    void PreviewInViews(ImageOperationFn op, const void* params) override;
    int EndPreviewInViews() override;

    CRasterImage* m_image = nullptr;
    std::deque<ImagePtr> m_undoStack; // newest first
    std::deque<ImagePtr> m_redoStack; // newest first
    std::string m_sourcePath;
    int32_t m_resizeSettings[7] = {2, 1, 0, 0, 0, 0, 0};
    int32_t m_saveFailed = 0;

protected:
    void OnUpdateCommand(CCmdUI* cmdUI);
    void OnAdjustCommand(UINT id);
    void OnAutoLevels();
    void OnEqualize();
    void OnDesaturate();
    void OnInvert();
    void OnCountColors();
    void OnHistogram();
    void OnImageSize();
    void OnTurn(UINT id);
    void OnRotate();
    void OnFilterCommand(UINT id);
    void OnFileClose();
    void OnEditUndo() { Undo(); }
    void OnEditRedo() { Redo(); }
    void OnEditCopy();
    void OnEditPaste();
    void OnPasteAsNewImage();
    void OnEmptyClipboard();
    void OnSetWallpaper(UINT id);
    void OnRestoreWallpaper();
    void OnColorDepth(UINT id);
    void OnEditPalette();
    void OnPatternFill();
    void OnBorder();
    void OnOverlays(UINT id);
    void OnExportIcon();

private:
    // The parts of ApplyOperation: a new image of the current one's kind and layout (0, or the
    // error with *result null), its rows, and the operation run into it, which replaces the
    // current image or, on failure (or when code already holds one), deletes it and reports.
    [[nodiscard]] uint32_t NewResultImage(ImagePtr* result) const;
    [[nodiscard]] uint32_t CreateResultRows(CRasterImage* result) const;
    void RunOperationInto(ImagePtr result, uint32_t code, ImageOperationFn op, const void* params,
                          CProgressSink* progress);
    void ConvertToIndexedColors();
    // The program's settings key, where the previous wallpaper is kept.
    std::string WallpaperSettingsKey() const;
    // The file the properties pane shows: the document's file, else its source.
    const std::string& ShownFile() const;
    // Set by OnSaveDocument when the file it wrote did not exist before.
    bool m_saveCreatedFile = false;
};

// The text of status pane 2 for an image: "%dx%dx%d", with " (*)" while it is not saved.
std::string FormatImageInfoText(const CRasterImage* image);
