// The print dialogs: page setup (printer, paper, tray, orientation and where the image goes,
// with a live preview of the page), the print options (copies, quality, colour, print to file)
// and the dialog shown while a job is sent, whose Cancel sets PrintCancelFlag.
#pragma once

#include "app/ui/PrintPlacement.h"
#include "editing/ui/PrintPreviewCtrl.h"
#include "platform/framework/Dialog.h"
#include "platform/framework/StdControls.h"
#include "platform/printing/Spooler.h"
#include "platform/win32/WinGlobalMemory.h"
#include "ui/controls/NumericEditCtrl.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CRasterImage;

// The printer names (DEVNAMES) and the printer's default settings (a whole settings block) of a
// listed printer; null with the last error set when they cannot be made.
HGLOBAL MakePrinterNames(const PRINTER_INFO_2& printer);
HGLOBAL MakePrinterMode(const char* printerName);

// The control that shows the orientation's icon.
class COrientationIconCtrl : public CCustomStaticCtrl {
public:
    void Paint(HDC dc) override;
    HICON m_icon = nullptr;
};

class CPageSetupDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit CPageSetupDlg(CWnd* parent = nullptr);
    ~CPageSetupDlg() override;

    void SetImage(CRasterImage* image);
    // Takes the application's printer handles, placement and offsets (the handles stay the
    // application's).
    void LoadSettings();
    // After OK: the dialog's own handles replace the application's, with placement and offsets.
    void StoreSettings();
    // TRUE when at least one printer exists; otherwise m_error is ERR_NO_PRINTER (or
    // ERROR_NOT_ENOUGH_MEMORY).
    [[nodiscard]] BOOL ListPrinters();

    CPrintPreviewCtrl m_preview;
    COrientationIconCtrl m_orientationIcon;
    CNumericEditCtrl m_leftEdit;
    CNumericEditCtrl m_topEdit;
    uint32_t m_error = 0;
    // The printer's names and settings in use: the application's, borrowed, or the dialog's own
    // (held by m_ownNames and m_ownMode) once a printer was picked here.
    HGLOBAL m_names = nullptr;
    HGLOBAL m_mode = nullptr;
    GlobalMemoryGuard m_ownNames;
    GlobalMemoryGuard m_ownMode;
    int32_t m_placement = PRINT_PLACE_CENTER;
    float m_left = 0;
    float m_top = 0;
    uint16_t m_colorDepthClass = 24;
    int m_updating = 0;
    std::vector<BYTE> m_printerList;
    int m_printerCount = 0;
    int m_printerIndex = -1;
    std::vector<WORD> m_paperIds;
    std::vector<POINT> m_paperSizes;
    int m_paperIndex = -1;
    std::vector<WORD> m_binIds;
    int m_binIndex = -1;
    int m_orientation = -1;
    float m_imageWidthMm = 0;
    float m_imageHeightMm = 0;

    const PRINTER_INFO_2* Printer(int index) const;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnPrinterChange();
    void OnPaperChange();
    void OnSourceChange();
    void OnPortrait();
    void OnLandscape();
    void OnPlaceCenter();
    void OnPlaceFit();
    void OnPlacePosition();
    void OnOffsetChange();
    void OnProperties();

private:
    void FreeHandles();
    void TakeHandles(GlobalMemoryGuard names, GlobalMemoryGuard mode);
    [[nodiscard]] BOOL PickPrinter(int index);
    void ShowPrinterInformation();
    void LoadControlsFromMode();
    void ChooseOrientation(int orientation);
    void UpdatePaper();
    void ChoosePlacement(int32_t placement, bool always);
    void RefreshPreview(bool redraw);
    DEVMODE* LockMode();
    void UnlockMode();
};

class CPrintOptionsDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit CPrintOptionsDlg(CWnd* parent = nullptr);

    int32_t m_printToFile = 0;
    CRasterImage* m_image = nullptr;
    int32_t m_copies = 1;
    std::vector<std::pair<LONG, LONG>> m_resolutions;
    int m_resolutionIndex = -1;
    int m_colorIndex = -1;
    int32_t m_driverCopies = 1;
    int m_updating = 0;
    CNumericEditCtrl m_copiesEdit;
    CSpinButtonCtrl m_copiesSpin;

    // The copies rule: the driver makes them when it can, else the program repeats the pages.
    static void SplitCopies(int32_t asked, int32_t driverMaximum, int32_t* driverCopies,
                            int32_t* repeats);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnSetup();
    void OnCopiesChange();
    void OnVScroll(UINT code, UINT position, CWnd* scrollBar);

private:
    void Refresh();
    bool m_qualityIsResolution = false;
};

class CPrintAbortDlg : public CDialog {
public:
    // Creates the modeless dialog and clears PrintCancelFlag.
    explicit CPrintAbortDlg(CWnd* parent);

protected:
    void OnCancel() override;
};
