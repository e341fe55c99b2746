// The first page of every batch tool: where the files come from (a folder, a file type, with or
// without subfolders, minus the rows the user deletes) and where the results go (a folder, an
// output format with its options, and what to do with a file that exists already).
#pragma once

#include "core/RasterImage.h"
#include "core/StringList.h"
#include "editing/ui/BatchFileListCtrl.h"
#include "formats/FormatRegistry.h"
#include "platform/framework/PropertySheet.h"

#include <cstdint>
#include <string>

// What the last batch tool of this run of the program left on its page; a new page starts from
// them. Written by the sheets as they close, never saved. The source folder is the one every
// batch tool shares: batch rename and file times start from it and leave theirs in it too.
extern std::string g_batchSourceFolder;
extern std::string g_batchOutputFolder;
extern int32_t g_batchFilterIndex;

// The longest output extension the page takes from a format's first pattern.
constexpr int32_t OUTPUT_EXTENSION_MAX = 9;

// The capability bits of the file-type filters that an output format must have to store an
// image of this kind.
uint32_t OutputFormatMask(PixelFormat format, int32_t bitsPerChannel, int32_t alpha);

class CSelectFilesPage : public CPropertyPage {
    DECLARE_DYNAMIC(CSelectFilesPage)
    DECLARE_MESSAGE_MAP()
public:
    CSelectFilesPage();
    ~CSelectFilesPage() override;
    CSelectFilesPage(const CSelectFilesPage&) = delete;
    CSelectFilesPage& operator=(const CSelectFilesPage&) = delete;

    // Empties both lists and appends each row's text to folders (a row of a folder) or files; a
    // null list drops its rows. 1 when the list had rows and every name was taken, else 0.
    [[nodiscard]] int CollectListedItems(StringList* files, StringList* folders);
    // Lists the source folder again, then tells the sheet and updates the count text.
    void RefillSourceList();
    // Offers the output formats that can store such images; nothing while the formats are fixed
    // or before the page has its window.
    void RefillOutputFormats(PixelFormat format, int32_t bitsPerChannel, int32_t alpha);
    // Keeps the folders and the filter for the next page of this run of the program.
    void RememberChoices() const;
    // Rows to process, an output folder and an output extension.
    bool IsPageValid() const;

    CBatchFileListCtrl m_fileList;
    StringList m_filterPairs; // (description, patterns) of the source filter combo
    StringList m_patterns;    // the chosen filter's star-dot patterns
    std::string m_sourceFolder;
    int32_t m_filterIndex;
    int32_t m_includeSubfolders = 1;
    int32_t m_formatIndex = -1;
    StringList m_formatPairs; // (description, patterns) of the output format combo
    char m_extension[OUTPUT_EXTENSION_MAX + 1] = {};
    void* m_saveOptions = nullptr; // made by the format's options dialog; the page's
    ShowSaveOptionsFn m_showSaveOptions = nullptr;
    std::string m_outputFolder;
    int32_t m_existsMode = 0; // 0 keep the existing file, 1 replace it, 2 number the new one
    // The kind of image the tool writes, which decides the formats offered.
    PixelFormat m_pixelFormat = PIXEL_RGB;
    int32_t m_bitsPerChannel = 8;
    int32_t m_alpha = 0;
    // 1: the sheet gave the format pairs; they are never rebuilt.
    int32_t m_fixedFormats = 0;
    int32_t m_initialised = 0;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnBrowseSource();
    void OnBrowseOutput();
    void OnSubfoldersClicked();
    void OnFilterChange();
    void OnFormatChange();
    void OnSaveOptions();
    void OnExistsModeChange();
    LRESULT OnQueryPageValid(WPARAM, LPARAM);
    LRESULT OnFileCountChanged(WPARAM wParam, LPARAM lParam);

private:
    void TellSheetValidity();
    void UpdateCountText();
    void DropFormat();
};
