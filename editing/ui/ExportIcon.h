// The icon export: a property page on which the user lists the sizes and colour depths of an icon
// file and may pick a colour of the picture to make transparent, and the small sheet that shows
// that page alone. ExportImageAsIcon runs the whole export from a document's image.
#pragma once

#include "editing/ui/ImagePreviewCtrl.h"
#include "formats/ico/IconWriter.h"
#include "platform/framework/PropertySheet.h"
#include "processing/ColorValue.h"

#include <cstdint>
#include <vector>

class CRasterImage;

// The choices of the size and depth lists, by list index.
constexpr int32_t ICON_SIZE_COUNT = 10;
constexpr int32_t ICON_DEPTH_COUNT = 5;
extern const int32_t IconSizeTable[ICON_SIZE_COUNT];
extern const int32_t IconDepthTable[ICON_DEPTH_COUNT];

// Orders entries by area, then by depth (its low 16 bits): below 0, 0 or above 0.
int CompareIconFormats(const IconFormat& a, const IconFormat& b);

class CExportIconPage : public CPropertyPage {
    DECLARE_DYNCREATE(CExportIconPage)
    DECLARE_MESSAGE_MAP()
public:
    CExportIconPage();

    // The colour to make transparent, or null when none was picked; stores the tolerance.
    const ColorValue* GetTransparentColor(int32_t* tolerance);
    // The listed entries, smallest first (the storage stays the page's); drops removed entries.
    IconFormat* GetIconFormats(int32_t* count);

    CImagePreviewCtrl m_preview; // holds the source image
    ColorValue m_transparent;
    int32_t m_tolerance = 0;
    int32_t m_sizeIndex = 3;
    int32_t m_depthIndex = 2;
    int32_t m_png = 0;
    // In the order added; a removed entry stays with width and height -1, so that every list
    // row keeps the array index it stores.
    std::vector<IconFormat> m_formats;
    int32_t m_updating = 0;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void InitFormatColumns();
    void UpdateButtons();
    BOOL CanReplaceFormat();
    void OnSizeChange();
    void OnDepthChange();
    void OnPngClicked();
    void OnAddFormat();
    void OnReplaceFormat();
    void OnRemoveFormats();
    void OnPickTransparentColor();
    void OnGetDispInfo(NMHDR* header, LRESULT* result);
    void OnItemChanged(NMHDR* header, LRESULT* result);
    LRESULT OnQueryPageValid(WPARAM, LPARAM);

private:
    IconFormat CurrentChoice() const;
    // The array index of the first entry of the chosen size and depth, or -1.
    int32_t ListedMatch() const;
    // The array index a row stores, or -1 when the row has none that is valid.
    int32_t RowEntry(int row) const;
    int FirstSelectedRow() const;
    int RowCount() const;
    void TellSheetValidity();
};

class CExportIcon : public CPropertySheet {
    DECLARE_DYNAMIC(CExportIcon)
    DECLARE_MESSAGE_MAP()
public:
    CExportIcon(LPCSTR caption, CWnd* parent = nullptr, UINT selectPage = 0);
    // The page shows (and the export reads) this image; the caller keeps it alive.
    void SetSourceImage(const CRasterImage* image);

    CExportIconPage m_page;

protected:
    LRESULT OnPageValidityChanged(WPARAM valid, LPARAM);
};

// The export command: the sheet, then the file name, then the icon file made from the image.
// 0 when the file was written, ERR_CANCELLED when the user stopped in the sheet or the file
// dialog, otherwise the error (nothing was written; an existing file is left as it was). The
// caller reports the code.
[[nodiscard]] uint32_t ExportImageAsIcon(const CRasterImage* image, CWnd* parent);
