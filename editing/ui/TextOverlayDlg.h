// A list of texts laid over an image, each with its font, colours, alignment, shadow, frame,
// drop shadow and placement; the caller renders the list into overlay items for its image after
// OK. CTextShadowDlg edits the offset and strength of a text's shadow.
#pragma once

#include "editing/OverlayImage.h"
#include "platform/framework/Dialog.h"
#include "platform/framework/WinGdi.h"
#include "resources/ResourceIds.h"
#include "ui/controls/ColorSwatchCtrl.h"
#include "ui/controls/NumericEditCtrl.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// How long a list line may grow before the text is cut and marked with "...".
constexpr size_t TEXT_LIST_LINE_CHARACTERS = 35;

// The list line of a text: its first 35 characters, then "..." when it is longer. Characters are
// counted whole, so a cut never falls inside a multi-byte one.
std::string TextListLine(const std::string& text);

struct TextOverlayEntry {
    std::string text;
    int32_t alignment = 0; // DT_LEFT, DT_CENTER or DT_RIGHT
    int32_t smooth = 0;
    int32_t shadow = 0;
    int32_t shadowX = 0;       // -16..16
    int32_t shadowY = 0;       // -16..16
    int32_t shadowOpacity = 0; // 0..255
    COLORREF textColour = 0;
    COLORREF backgroundColour = CLR_INVALID; // CLR_INVALID: transparent
    COLORREF frameColour = 0;
    int32_t frameWidth = 0;  // 0..64; 0: no frame
    int32_t dropShadow = 0;  // 0..16; 0: none
    OverlayItem placement{}; // no image; the opacity as a percentage
    LOGFONT fontDescription{};
    int32_t hasFont = 0; // without a description the renderer's default font is used
};

// What the controls hold while the dialog runs; the values of the last OK start the next dialog
// of the run.
struct TextOverlayValues {
    COLORREF textColour = RGB(0, 0, 0);
    COLORREF backgroundColour = RGB(255, 255, 255);
    int32_t transparent = 1;
    COLORREF frameColour = RGB(255, 255, 255);
    int32_t frameOn = 0;
    int32_t frameWidth = 4;
    int32_t dropShadowOn = 0;
    int32_t dropShadowSize = 4;
    int32_t smooth = 1;
    int32_t shadowOn = 0;
    int32_t shadowX = 1;
    int32_t shadowY = 1;
    int32_t shadowOpacity = 100; // percent
    int32_t alignment = 0;
    LOGFONT font{};
    int32_t hasFont = 0;
};

class CTextShadowDlg : public CDialog {
public:
    explicit CTextShadowDlg(CWnd* parent = nullptr);

    int32_t m_shadowX = 1;
    int32_t m_shadowY = 1;
    int32_t m_opacity = 100; // percent

    CNumericEditCtrl m_xEdit;
    CNumericEditCtrl m_yEdit;
    CNumericEditCtrl m_opacityEdit;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
};

class CTextOverlayDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit CTextOverlayDlg(CWnd* parent = nullptr);
    ~CTextOverlayDlg() override;

    // One item per entry in list order, for the target (the caller frees them with
    // FreeOverlayItems); a turned entry's image comes turned already. 0, ERROR_INVALID_PARAMETER
    // without out pointers, target or entries, ERROR_NOT_ENOUGH_MEMORY without memory, or the first
    // failing entry's code.
    int RenderTextOverlays(OverlayItem** items, int32_t* count, const CRasterImage* target) const;

    const std::vector<std::unique_ptr<TextOverlayEntry>>& Entries() const { return m_entries; }
    const TextOverlayValues& WorkingValues() const { return m_values; }
    const OverlayItem& CurrentPlacement() const { return m_placement; }

    const CRasterImage* m_targetImage = nullptr; // borrowed
    int32_t m_limit = 1;
    int32_t m_keepValues = 0;

    CColorSwatchCtrl m_textSwatch;
    CColorSwatchCtrl m_backgroundSwatch;
    CColorSwatchCtrl m_frameSwatch;
    CNumericEditCtrl m_frameWidthEdit;
    CNumericEditCtrl m_dropShadowEdit;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCheck(UINT id);
    void OnFrameCheck() { OnCheck(IDC_TEXT_FRAME); }
    void OnDropShadowCheck() { OnCheck(IDC_TEXT_DROP_SHADOW); }
    void OnSmoothCheck() { OnCheck(IDC_TEXT_SMOOTH); }
    void OnShadowCheck() { OnCheck(IDC_TEXT_SHADOW); }
    void OnTransparentCheck() { OnCheck(IDC_TEXT_TRANSPARENT); }
    void OnAlignment();
    void OnFrameWidth();
    void OnDropShadowSize();
    void OnTextChange();
    void OnListSelect();
    void OnAdd();
    void OnReplace();
    void OnRemove();
    void OnFont();
    void OnShadowSettings();
    void OnPlace();

private:
    void ShowValues(const TextOverlayEntry* entry, bool updateButtons);
    void SelectionChanged(bool force);
    std::unique_ptr<TextOverlayEntry> EntryFromValues();
    std::string CurrentText() const;
    int SelectedLine() const;

    std::vector<std::unique_ptr<TextOverlayEntry>> m_entries;
    TextOverlayValues m_values;
    OverlayItem m_placement;
    int m_selected = -1;
    int32_t m_updating = 0;
};
