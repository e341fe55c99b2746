// The save-options dialogs of the six formats that have options, and the functions that run
// them for the format registry.
#pragma once

#include "core/FileType.h"
#include "platform/framework/Dialog.h"
#include "ui/controls/CustomStaticCtrl.h"
#include "ui/controls/NumericEditCtrl.h"
#include "ui/controls/PaletteGridCtrl.h"

#include <cstdint>

class CRasterImage;

// The base of the six dialogs: hides Cancel when asked.
class CExportDlg : public CDialog {
    DECLARE_DYNCREATE(CExportDlg)
    DECLARE_MESSAGE_MAP()
public:
    CExportDlg() = default;
    CExportDlg(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}

    int32_t m_hideCancel = 0;

protected:
    BOOL OnInitDialog() override;
};

// The format dialogs report themselves as CExportDlg: they declare no runtime class of their own.
class CBmpExportDlg : public CExportDlg {
public:
    explicit CBmpExportDlg(CWnd* parent);
    int32_t m_formatIndex = 0;

protected:
    void DoDataExchange(CDataExchange* dx) override;
};

class CJpegExportDlg : public CExportDlg {
    DECLARE_MESSAGE_MAP()
public:
    explicit CJpegExportDlg(CWnd* parent);
    CSliderBarCtrl m_slider;
    CNumericEditCtrl m_edit;
    int32_t m_progressive = 0;
    int32_t m_metadata = 0;
    int32_t m_quality = 75;
    int32_t m_updating = 0;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnQualityEditChange();
    LRESULT OnPreviewChanged(WPARAM value, LPARAM window);
};

class CTgaExportDlg : public CExportDlg {
public:
    explicit CTgaExportDlg(CWnd* parent);
    int32_t m_rle = 1;

protected:
    void DoDataExchange(CDataExchange* dx) override;
};

class CPngExportDlg : public CExportDlg {
public:
    explicit CPngExportDlg(CWnd* parent);
    int32_t m_filterIndex = 0;
    int32_t m_interlaceIndex = 0;

protected:
    void DoDataExchange(CDataExchange* dx) override;
};

class CGifExportDlg : public CExportDlg {
public:
    explicit CGifExportDlg(CWnd* parent);
    CPaletteGridCtrl m_grid;
    int32_t m_interlaced = 0;

protected:
    void DoDataExchange(CDataExchange* dx) override;
};

class CTiffExportDlg : public CExportDlg {
public:
    explicit CTiffExportDlg(CWnd* parent);
    int32_t m_metadata = 0;
    int32_t m_compressionIndex = 0;
    CRasterImage* m_image = nullptr; // not owned

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
};

// The user's last confirmed choice of the JPEG and TIFF dialogs' "Save the picture's metadata"
// box in this run of the program (1 ticked, 0 not), or -1 before the first. A new record of
// either format starts from it; before it, the box starts ticked when the picture about to be
// saved lends metadata, or when there is no picture (a batch tool's record, whose sources lend
// their own).
extern int32_t g_saveMetadataChoice;

// A new JPEG or TIFF record as its dialog would start it for the picture (null: a batch tool's),
// for a caller that writes without the dialog having been shown; null for any other format,
// whose writer's defaults are its dialog's, or when memory runs out. The caller frees it.
[[nodiscard]] void* NewStartingSaveOptions(FileType type, const CRasterImage* image);

// The ShowSaveOptions functions of the format registry: options is the caller's record pointer
// (a new record is allocated, filled with the defaults and stored back even on Cancel; a given
// record changes only on OK); a null parent means the main window; value non-zero hides Cancel;
// the image (or null) is the one about to be saved. The dialog's result: IDOK, IDCANCEL, or 2
// when the record cannot be allocated, -1 when the dialog cannot be made.
int ShowBmpSaveOptions(void** options, CWnd* parent, int value, CRasterImage* image);
int ShowGifSaveOptions(void** options, CWnd* parent, int value, CRasterImage* image);
int ShowJpegSaveOptions(void** options, CWnd* parent, int value, CRasterImage* image);
int ShowPngSaveOptions(void** options, CWnd* parent, int value, CRasterImage* image);
int ShowTgaSaveOptions(void** options, CWnd* parent, int value, CRasterImage* image);
int ShowTiffSaveOptions(void** options, CWnd* parent, int value, CRasterImage* image);

// Fills the registry's save-options column for the six formats (the user interface does this at
// start-up).
void RegisterSaveOptionsHandlers();
