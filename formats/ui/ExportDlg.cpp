/*
 * Runs the modal option dialogs for saving BMP, GIF, JPEG, PNG, TGA and TIFF pictures. Each Show
 * function supplies a default record and two lambdas to RunSaveOptions, which loads the record
 * into the dialog's members, runs the dialog and stores the members back only on OK. The records
 * travel as untyped pointers through the options argument, and a new one reaches the caller even
 * when the dialog was cancelled. JPEG and TIFF also share the user's last metadata choice, which
 * decides how their next new record starts.
 */
#include "formats/ui/ExportDlg.h"

#include "core/RasterImage.h"
#include "formats/FormatRegistry.h"
#include "formats/SaveOptions.h"
#include "metadata/MetadataRecord.h"
#include "platform/framework/WinApp.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

// -1 until a JPEG or TIFF dialog has been closed with OK, then 0 for an unticked metadata box or 1
// for a ticked one.
int32_t g_saveMetadataChoice = -1;

IMPLEMENT_DYNCREATE(CExportDlg, CDialog)

BEGIN_MESSAGE_MAP(CExportDlg, CDialog)
END_MESSAGE_MAP()

BOOL CExportDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Hiding takes away only the button. Escape can still send IDCANCEL, so a result other than
    // IDOK stays possible.
    if (m_hideCancel)
        if (CWnd* cancel = GetDlgItem(IDCANCEL))
            cancel->ShowWindow(SW_HIDE);
    return TRUE;
}

CBmpExportDlg::CBmpExportDlg(CWnd* parent) : CExportDlg(IDD_BMP_OPTIONS, parent) {}

void CBmpExportDlg::DoDataExchange(CDataExchange* dx) {
    // The index counts from 0 at the named button, and it is stored unchanged as os2Format, so the
    // order of the buttons in the template must match that field's values.
    DDX_Radio(dx, IDC_BMP_WINDOWS, m_formatIndex);
}

CTgaExportDlg::CTgaExportDlg(CWnd* parent) : CExportDlg(IDD_TGA_OPTIONS, parent) {}

void CTgaExportDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Check(dx, IDC_TGA_RLE, m_rle);
}

CPngExportDlg::CPngExportDlg(CWnd* parent) : CExportDlg(IDD_PNG_OPTIONS, parent) {}

void CPngExportDlg::DoDataExchange(CDataExchange* dx) {
    // Two separate radio groups, each named by its first button. Filter indexes 0 to 4 are single
    // filters and 5 is all of them, an order the lambdas in ShowPngSaveOptions repeat.
    DDX_Radio(dx, IDC_PNG_FILTER_NONE, m_filterIndex);
    DDX_Radio(dx, IDC_PNG_INTERLACE_NONE, m_interlaceIndex);
}

CGifExportDlg::CGifExportDlg(CWnd* parent) : CExportDlg(IDD_GIF_OPTIONS, parent) {}

void CGifExportDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_GIF_PALETTE, m_grid);
    DDX_Check(dx, IDC_GIF_INTERLACED, m_interlaced);
}

CTiffExportDlg::CTiffExportDlg(CWnd* parent) : CExportDlg(IDD_TIFF_OPTIONS, parent) {}

void CTiffExportDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Check(dx, IDC_SAVE_METADATA, m_metadata);
    DDX_Radio(dx, IDC_TIFF_NONE, m_compressionIndex);
}

BOOL CTiffExportDlg::OnInitDialog() {
    // The CCITT schemes hold only black-and-white images.
    bool bilevelOnly = m_image != nullptr && m_image->pixelFormat != PIXEL_BILEVEL;
    // Despite its name, the flag is true when the picture is not black-and-white, so the two CCITT
    // choices are barred. The index is corrected before the base call because that call passes it
    // to the radio buttons: a record at index 2 opens at 0 for a colour picture.
    if (bilevelOnly && (m_compressionIndex == 1 || m_compressionIndex == 2))
        m_compressionIndex = 0;
    CExportDlg::OnInitDialog();
    if (bilevelOnly) {
        ::EnableWindow(::GetDlgItem(m_hWnd, IDC_TIFF_GROUP3), FALSE);
        ::EnableWindow(::GetDlgItem(m_hWnd, IDC_TIFF_GROUP4), FALSE);
    }
    return TRUE;
}

BEGIN_MESSAGE_MAP(CJpegExportDlg, CExportDlg)
ON_EN_CHANGE(IDC_JPEG_QUALITY_EDIT, OnQualityEditChange)
ON_MESSAGE(UM_PREVIEW_CHANGED, OnPreviewChanged)
END_MESSAGE_MAP()

CJpegExportDlg::CJpegExportDlg(CWnd* parent) : CExportDlg(IDD_JPEG_OPTIONS, parent) {}

// The quality is not exchanged here; the two handlers below keep m_quality current while the
// dialog is open.
void CJpegExportDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_JPEG_QUALITY_SLIDER, m_slider);
    DDX_Control(dx, IDC_JPEG_QUALITY_EDIT, m_edit);
    DDX_Check(dx, IDC_JPEG_PROGRESSIVE, m_progressive);
    DDX_Check(dx, IDC_SAVE_METADATA, m_metadata);
}

BOOL CJpegExportDlg::OnInitDialog() {
    // The dialog's own writes into the slider and the edit must not echo back.
    m_updating = 1;
    // The exchange attaches m_slider and m_edit to their windows, so the calls on them must come
    // after this.
    CExportDlg::OnInitDialog();
    m_edit.SetValueType(NUMERIC_INT8, 0);
    uint32_t low = 1;
    uint32_t high = 100;
    m_edit.SetRange(&low, &high);
    uint32_t quality = static_cast<uint32_t>(m_quality);
    m_edit.SetValue(&quality);
    m_slider.SetRange(1, 100, FALSE);
    m_slider.SetPos(m_quality, FALSE);
    m_updating = 0;
    return TRUE;
}

void CJpegExportDlg::OnQualityEditChange() {
    // Skips changes made by the dialog itself and those that arrive before the edit is attached to
    // its window.
    if (m_updating || m_edit.m_hWnd == nullptr)
        return;
    uint32_t value = 0;
    m_edit.GetValue(&value);
    // The text may be out of range while the user is typing: 0 gives 1, and 250 would give 100.
    // Only m_quality and the slider take the limited value; the text stays as typed until OnOK
    // validates it.
    m_quality = std::clamp(static_cast<int32_t>(value), 1, 100);
    m_slider.SetPos(m_quality, TRUE);
}

// Takes the slider's new position in the first argument and the sending window in the second, and
// copies the position to the edit and m_quality.
LRESULT CJpegExportDlg::OnPreviewChanged(WPARAM value, LPARAM window) {
    HWND sender = reinterpret_cast<HWND>(window);
    if (sender == nullptr || !::IsWindow(sender) ||
        ::GetDlgCtrlID(sender) != static_cast<int>(IDC_JPEG_QUALITY_SLIDER))
        return 0;
    // Without the flag, writing the edit would call OnQualityEditChange, which would set the
    // slider again in the middle of its own notification.
    m_updating = 1;
    uint32_t quality = static_cast<uint32_t>(value);
    m_edit.SetValue(&quality);
    m_quality = static_cast<int32_t>(value);
    if (::GetFocus() != m_edit.m_hWnd)
        m_edit.SetFocus();
    m_updating = 0;
    return 0;
}

void CJpegExportDlg::OnOK() {
    // Returning without the base call keeps the dialog open, so the user can correct the text.
    if (!m_edit.Validate())
        return;
    CExportDlg::OnOK();
}

namespace {

CWnd* ParentOrMainWindow(CWnd* parent) {
    return parent != nullptr ? parent : AfxGetMainWnd();
}

// Whether the picture about to be saved lends metadata of its file: tags, an XMP packet or an
// IPTC block. An empty tag table, which a picture from a file without tags may lend, is none.
bool LendsMetadata(const CRasterImage* image) {
    const MetadataRecord* record = image != nullptr ? image->metadata : nullptr;
    if (record == nullptr)
        return false;
    // A presence bit alone is not enough: each part also needs its pointer and a count or length
    // above zero. One such part suffices.
    return ((record->partsPresent & META_TAGS) && record->tags != nullptr &&
            record->tags->count > 0) ||
           ((record->partsPresent & META_XMP) && record->xmp != nullptr && record->xmpLength > 0) ||
           ((record->partsPresent & META_IPTC) && record->iptc != nullptr &&
            record->iptcLength > 0);
}

// The metadata mask a new JPEG or TIFF record starts with: the user's last choice of the box in
// this run of the program, else the box ticked when the picture has metadata to keep. A plain
// save of a camera's picture must not lose its tags unless the user said so. No picture is a
// batch tool's record: each of its sources lends its own file's metadata as it is written, and a
// source without any writes none, so the box starts ticked.
uint32_t StartingMetadataMask(const CRasterImage* image) {
    // An earlier choice outranks the picture: after an unticked box was confirmed, even a picture
    // with tags starts at 0. With the choice still at -1, a picture without metadata gives 0 and a
    // null picture gives all bits.
    const bool keep = g_saveMetadataChoice >= 0 ? g_saveMetadataChoice != 0
                                                : image == nullptr || LendsMetadata(image);
    return keep ? 0xFFFFFFFFu : 0;
}

// The steps every ShowSaveOptions takes around its dialog: the record, the parent, the run.
template <typename Record, typename Dialog, typename Load, typename Store>
int RunSaveOptions(void** options, CWnd* parent, int value, const Record& defaults, Dialog& dialog,
                   Load load, Store store) {
    if (options == nullptr)
        return IDCANCEL;
    // A null record asks for a new one made from the defaults. The load step is told which case it
    // is, so that values derived from the picture don't replace those of an existing record.
    auto* record = static_cast<Record*>(*options);
    bool given = record != nullptr;
    if (!given) {
        // The record leaves as a void pointer, so it is plain malloc memory and must be released
        // with free. It is handed over whatever the dialog returns; if the allocation fails, the
        // caller's pointer is left as it was.
        record = static_cast<Record*>(std::malloc(sizeof(Record)));
        if (record == nullptr)
            return IDCANCEL;
        *record = defaults;
    }
    // The Show functions construct their dialogs with a null parent, so the real one must be set
    // before DoModal.
    dialog.m_pParentWnd = ParentOrMainWindow(parent);
    dialog.m_hideCancel = value;
    load(*record, given);
    int result = static_cast<int>(dialog.DoModal());
    // Any other result discards the edits made in the dialog.
    if (result == IDOK)
        store(*record);
    *options = record;
    return result;
}

} // namespace

int ShowBmpSaveOptions(void** options, CWnd* parent, int value, CRasterImage*) {
    CBmpExportDlg dialog(nullptr);
    return RunSaveOptions(
        options, parent, value, kDefaultBmpSaveOptions, dialog,
        [&](const BmpSaveOptions& r, bool) { dialog.m_formatIndex = r.os2Format; },
        [&](BmpSaveOptions& r) { r.os2Format = dialog.m_formatIndex; });
}

int ShowJpegSaveOptions(void** options, CWnd* parent, int value, CRasterImage* image) {
    CJpegExportDlg dialog(nullptr);
    return RunSaveOptions(
        options, parent, value, kDefaultJpegSaveOptions, dialog,
        [&](JpegSaveOptions& r, bool given) {
            // A record passed in keeps its own mask, so reopening the options does not undo an
            // earlier choice.
            if (!given)
                r.metadataMask = StartingMetadataMask(image);
            dialog.m_progressive = r.progressive;
            dialog.m_quality = r.quality;
            dialog.m_metadata = r.metadataMask != 0;
        },
        [&](JpegSaveOptions& r) {
            r.progressive = dialog.m_progressive != 0 ? 1 : 0;
            r.quality = dialog.m_quality;
            // One box can express only all or nothing, so a partial mask shows as ticked and
            // becomes all bits on OK.
            r.metadataMask = dialog.m_metadata ? 0xFFFFFFFFu : 0;
            g_saveMetadataChoice = dialog.m_metadata ? 1 : 0;
        });
}

int ShowTgaSaveOptions(void** options, CWnd* parent, int value, CRasterImage*) {
    CTgaExportDlg dialog(nullptr);
    return RunSaveOptions(
        options, parent, value, kDefaultTgaSaveOptions, dialog,
        [&](const TgaSaveOptions& r, bool) { dialog.m_rle = r.rle; },
        [&](TgaSaveOptions& r) { r.rle = dialog.m_rle; });
}

int ShowPngSaveOptions(void** options, CWnd* parent, int value, CRasterImage*) {
    CPngExportDlg dialog(nullptr);
    return RunSaveOptions(
        options, parent, value, kDefaultPngSaveOptions, dialog,
        [&](const PngSaveOptions& r, bool) {
            switch (r.filters) {
            case PNG_FILTER_NONE:
                dialog.m_filterIndex = 0;
                break;
            case PNG_FILTER_SUB:
                dialog.m_filterIndex = 1;
                break;
            case PNG_FILTER_UP:
                dialog.m_filterIndex = 2;
                break;
            case PNG_FILTER_AVERAGE:
                dialog.m_filterIndex = 3;
                break;
            case PNG_FILTER_PAETH:
                dialog.m_filterIndex = 4;
                break;
            // Any value but the five single filters shows as index 5, and OK then replaces it with
            // PNG_FILTER_ALL.
            default:
                dialog.m_filterIndex = 5;
                break;
            }
            dialog.m_interlaceIndex = r.interlaced;
        },
        [&](PngSaveOptions& r) {
            static const int32_t filters[5] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP,
                                               PNG_FILTER_AVERAGE, PNG_FILTER_PAETH};
            r.interlaced = dialog.m_interlaceIndex & 1;
            // The table must keep the order of the switch above. Index 5, or -1 for no button,
            // falls outside it and means all filters.
            r.filters = dialog.m_filterIndex >= 0 && dialog.m_filterIndex < 5
                            ? filters[dialog.m_filterIndex]
                            : PNG_FILTER_ALL;
        });
}

int ShowGifSaveOptions(void** options, CWnd* parent, int value, CRasterImage* image) {
    CGifExportDlg dialog(nullptr);
    return RunSaveOptions(
        options, parent, value, kDefaultGifSaveOptions, dialog,
        [&](const GifSaveOptions& r, bool given) {
            dialog.m_interlaced = r.interlaced;
            // Only a palette image offers its colours for the transparent one; the grid picks,
            // it does not edit.
            if (image != nullptr && image->pixelFormat == PIXEL_PALETTE) {
                int32_t count = 0;
                RGBQUAD* entries = image->GetPalette(&count);
                // Runs before DoModal, when the grid has no window yet. A new record starts with
                // -1, no colour selected, while an existing one shows its transparent index.
                dialog.m_grid.SetPalette(entries, count, FALSE, given ? r.transparentIndex : -1);
            }
        },
        [&](GifSaveOptions& r) {
            r.interlaced = dialog.m_interlaced;
            // Read after DoModal has returned and the window is gone, so the grid object itself
            // must hold the selection.
            r.transparentIndex = dialog.m_grid.GetSelection();
        });
}

int ShowTiffSaveOptions(void** options, CWnd* parent, int value, CRasterImage* image) {
    CTiffExportDlg dialog(nullptr);
    // Must be set before the run, since OnInitDialog reads the pixel format to decide on the CCITT
    // choices.
    dialog.m_image = image;
    return RunSaveOptions(
        options, parent, value, kDefaultTiffSaveOptions, dialog,
        [&](TiffSaveOptions& r, bool given) {
            if (!given)
                r.metadataMask = StartingMetadataMask(image);
            dialog.m_metadata = r.metadataMask != 0;
            // The box lists the table's schemes in order; an unknown scheme shows as none.
            const auto* found = std::find(std::begin(TiffCompressionTable),
                                          std::end(TiffCompressionTable), r.compression);
            // The distance from the table's start doubles as the radio index: a match on the third
            // entry gives 2. Reordering the table therefore means reordering the buttons and the
            // indexes tested in OnInitDialog.
            dialog.m_compressionIndex = found != std::end(TiffCompressionTable)
                                            ? static_cast<int32_t>(found - TiffCompressionTable)
                                            : 0;
        },
        [&](TiffSaveOptions& r) {
            r.metadataMask = dialog.m_metadata ? 0xFFFFFFFFu : 0;
            g_saveMetadataChoice = dialog.m_metadata ? 1 : 0;
            constexpr int32_t kSchemes = std::size(TiffCompressionTable);
            // With no button selected the index is -1, which would read before the table, so it
            // falls back to entry 0.
            int32_t index = dialog.m_compressionIndex >= 0 && dialog.m_compressionIndex < kSchemes
                                ? dialog.m_compressionIndex
                                : 0;
            r.compression = TiffCompressionTable[index];
        });
}

// Makes a starting record without showing a dialog, for the two types whose defaults depend on the
// picture. The caller owns the result and releases it with free. Null means either another file
// type or a failed allocation. Passed on to a Show function, the record counts as an existing one
// and keeps its mask.
void* NewStartingSaveOptions(FileType type, const CRasterImage* image) {
    if (type == FILETYPE_JPEG) {
        auto* record = static_cast<JpegSaveOptions*>(std::malloc(sizeof(JpegSaveOptions)));
        if (record != nullptr) {
            *record = kDefaultJpegSaveOptions;
            record->metadataMask = StartingMetadataMask(image);
        }
        return record;
    }
    if (type == FILETYPE_TIFF) {
        auto* record = static_cast<TiffSaveOptions*>(std::malloc(sizeof(TiffSaveOptions)));
        if (record != nullptr) {
            *record = kDefaultTiffSaveOptions;
            record->metadataMask = StartingMetadataMask(image);
        }
        return record;
    }
    return nullptr;
}

// Ties each file type to its dialog function in the format registry; a handler can be found there
// only after this has run.
void RegisterSaveOptionsHandlers() {
    SetSaveOptionsHandler(FILETYPE_BMP, ShowBmpSaveOptions);
    SetSaveOptionsHandler(FILETYPE_GIF, ShowGifSaveOptions);
    SetSaveOptionsHandler(FILETYPE_JPEG, ShowJpegSaveOptions);
    SetSaveOptionsHandler(FILETYPE_PNG, ShowPngSaveOptions);
    SetSaveOptionsHandler(FILETYPE_TGA, ShowTgaSaveOptions);
    SetSaveOptionsHandler(FILETYPE_TIFF, ShowTiffSaveOptions);
}
