// The document of the single-document frame: the image that edit mode shows and changes, with
// the stacks of earlier and undone images, how an image becomes the document's and how it is
// saved. The document never shows a title.
#pragma once

#include "metadata/MetadataRecord.h"
#include "platform/framework/FrameWnd.h"

#include <cstdint>
#include <deque>
#include <string>

class CRasterImage;
class CMainFrame;

class CImagoroDoc : public CDocument {
    DECLARE_DYNCREATE(CImagoroDoc)
    DECLARE_MESSAGE_MAP()
public:
    CImagoroDoc();
    ~CImagoroDoc() override;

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
    int SetImage(CRasterImage* image, BOOL copy, const char* sourcePath);
    // Rewrites the image text of status pane 2.
    void UpdateImageInfoText();
    // The top-level frame of the document's first view, or null.
    CMainFrame* GetFrame() const;
    // Runs the save dialog for the formats that can hold the image: a heap path (the caller
    // frees it with free) or null.
    char* PromptSaveAsName(UINT titleStringId, DWORD extraDialogFlags, const char* defaultName);

    CRasterImage* GetImage() const { return m_image; }

    CRasterImage* m_image = nullptr;
    std::deque<CRasterImage*> m_undoStack; // newest first
    std::deque<CRasterImage*> m_redoStack; // newest first
    std::string m_sourcePath;
    int32_t m_resizeSettings[7] = {2, 1, 0, 0, 0, 0, 0};
    int32_t m_saveFailed = 0;

private:
    // The file the save lends its metadata from: the document's file, else its source.
    const std::string& ShownFile() const;
    // Reads the shown file's metadata into m_lentMetadata; true when there is a record to lend.
    bool ReadShownMetadata();
    MetadataRecord m_lentMetadata = {};
    // Set by OnSaveDocument when the file it wrote did not exist before.
    bool m_saveCreatedFile = false;
};

// The text of status pane 2 for an image: "%dx%dx%d", with " (*)" while it is not saved.
std::string FormatImageInfoText(const CRasterImage* image);
