// The dialogs around colour reduction and palettes: the method of a conversion to two colours,
// the palette of a conversion to indexed colours, and the editor of an indexed image's palette,
// with the loading and saving of palette files they share.
#pragma once

#include "platform/framework/Dialog.h"
#include "ui/controls/NumericEditCtrl.h"
#include "ui/controls/PaletteGridCtrl.h"

#include <cstdint>

// Two-level methods.
constexpr int32_t PALETTE_TYPE_THRESHOLD = 0;
constexpr int32_t PALETTE_TYPE_ORDERED = 1;
constexpr int32_t PALETTE_TYPE_DIFFUSION = 2;

class CPaletteTypeDlg : public CDialog {
public:
    explicit CPaletteTypeDlg(CWnd* parent = nullptr);
    // 1 and 2 are kept; anything else becomes 0.
    void SetPaletteType(int type);
    // 1, 2, or 0 for anything else.
    int GetPaletteType() const;

    int32_t m_type = -1;

protected:
    void DoDataExchange(CDataExchange* dx) override;
};

// Palette choices of a conversion to indexed colours.
constexpr int32_t PALETTE_CHOICE_OPTIMISED = 0;
constexpr int32_t PALETTE_CHOICE_FIXED_216 = 1;
constexpr int32_t PALETTE_CHOICE_FIXED_256 = 2;
constexpr int32_t PALETTE_CHOICE_FILE = 3;

class CIndexedColorDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    // The buffer (capacity entries) receives a fixed or loaded palette; it stays the caller's.
    CIndexedColorDlg(RGBQUAD* buffer, int capacity, CWnd* parent = nullptr);

    int32_t m_choice = PALETTE_CHOICE_OPTIMISED; // given and returned
    int32_t m_dither = 1;                        // given and returned
    int32_t m_colorCount = 0;                    // returned
    CNumericEditCtrl m_countEdit;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnChoiceChange();
    void OnLoad();

private:
    void ApplyChoice();
    void ShowCount(int count);
    RGBQUAD* m_buffer;
    int32_t m_capacity;
};

class CPaletteEditDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    // The grid edits the caller's buffer (count entries, at most 256 shown) in place.
    CPaletteEditDlg(RGBQUAD* buffer, int count, CWnd* parent = nullptr);

    CPaletteGridCtrl m_grid;
    // Set when the palette changed; the caller applies it only after OK.
    int32_t m_changed = 0;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnChoiceChange();
    void OnLoad();
    void OnSave();
    LRESULT OnPaletteEdited(WPARAM index, LPARAM grid);

private:
    void ShowPalette();
    RGBQUAD* m_buffer;
    int32_t m_count;
};

// Asks for a palette file and reads it into the buffer: *count is the capacity in and the
// entries read out. The format follows the filter row the user ended with (RIFF palette or
// colour table), not the name. 1 when a palette was read; otherwise 0 with buffer and count as
// they were.
[[nodiscard]] int LoadPaletteFile(RGBQUAD* buffer, int32_t* count, CWnd* parent);
// Asks for a file name and writes the palette in the format of the chosen filter row. 1 when
// the file was written; a failed write is reported with a message naming the file.
[[nodiscard]] int SavePaletteFile(const RGBQUAD* palette, int32_t count, CWnd* parent);
