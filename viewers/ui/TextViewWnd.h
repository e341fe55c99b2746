// The text view: text broken into lines that fit the window's width, scrolled vertically,
// read-only. The text is held in memory, or, for a file too large to hold, read through its
// stream (then only the line table is kept and the visible lines are read when they are
// painted). Either way the first page is broken first and the rest in slices of a few
// milliseconds while the window is idle, so that a text of any length, or a line of any length,
// never keeps the window from answering.
#pragma once

#include "platform/framework/Dc.h"
#include "platform/framework/Wnd.h"
#include "platform/win32/WinGlobalMemory.h"
#include "viewers/TextLines.h"
#include "viewers/ui/DocumentViewInput.h"

#include <cstdint>
#include <memory>
#include <string>

class CByteStream;

// The measurements of a font as a device context draws it.
class CDcTextMeasure : public CTextMeasure {
public:
    CDcTextMeasure();
    ~CDcTextMeasure() override;

    // Measures the font (null: the default font): the space's width (8 when it cannot be
    // measured), four of them for a tab, and the line height.
    void SetFont(HFONT font);
    int32_t MeasureText(const char* text, int32_t length) const override;

protected:
    int32_t MeasureAdvance(uint32_t codePoint) const override;

private:
    CDC m_dc;
    // The width of the spaces that MeasureAdvance sets its characters after.
    int32_t m_spacesWidth = 0;
};

// The bytes of the text broken in one go: the window breaks such slices one after another until
// its time for the step is spent.
constexpr int64_t TEXT_BREAK_SLICE = int64_t{256} << 10;

class CTextViewWnd : public CScrollingViewWnd {
    DECLARE_MESSAGE_MAP()
public:
    CTextViewWnd();
    ~CTextViewWnd() override;

    // A child window (WS_CHILD, WS_VISIBLE, WS_VSCROLL) of parent with the id.
    [[nodiscard]] BOOL Create(CWnd* parent, UINT id);
    // Takes over the movable block of length bytes of text (and its NUL), frees the previous
    // text and shows the new one from its first line. 1, or 0 for no block.
    [[nodiscard]] int SetText(GlobalMemoryGuard text, int64_t length);
    // Shows the text of stream (not owned, kept open by the caller), positioned at its start,
    // through the stream. 0, or the stream's error.
    [[nodiscard]] DWORD SetStream(CByteStream* stream);
    // The font to draw with (not owned; null: the default font). Returns the previous one.
    HFONT SetFont(HFONT font);
    int64_t GetTextLength() const;

    // What the window shows.
    int64_t LineCount() const;
    int64_t FirstVisibleLine() const { return m_scroll.Position(); }
    int32_t LinesPerPage() const { return m_linesPerPage; }
    int32_t LineHeight() const { return m_measure.lineHeight; }
    // The text of a displayed line without its line end; false for a line outside the table.
    [[nodiscard]] bool GetLineText(int64_t index, std::string* text);
    // The whole text has been broken into lines.
    bool LayoutComplete() const;

protected:
    void OnPaint();
    void OnSize(UINT type, int cx, int cy);
    void OnVScroll(UINT code, UINT position, CWnd* scrollBar);
    void OnTimer(UINT_PTR id);

private:
    void FreeText();
    void UpdateLayout();
    // Breaks lines for at most the milliseconds given (at least one slice), or (firstPage) until
    // the first page is there however long that takes, and shows what came.
    void BreakForAWhile(int milliseconds, bool firstPage);
    void UpdateScrollBar(bool shown);

    GlobalMemoryGuard m_text;
    int64_t m_textLength = 0;
    // The lines of the text in memory, or of the stream.
    std::unique_ptr<CSlicedText> m_content;
    HFONT m_font = nullptr;
    CDcTextMeasure m_measure;
    int32_t m_linesPerPage = 1;
    bool m_barShown = false;
    CLongScrollBar m_scroll;
    bool m_busy = false;
    // The breaking under way: the width the lines are broken at; while the first page is broken
    // at the full width, whether the text needs the scroll bar is not yet known, and the height
    // and bar width that decide it are kept.
    int32_t m_breakWidth = 0;
    bool m_deciding = false;
    int32_t m_layoutHeight = 0;
    int32_t m_barWidth = 0;
    // Lines are still to be broken, in the idle steps of the timer.
    bool m_breaking = false;
    bool m_breakTimer = false;
    // The first line shown before the layout began again (a new width or font), shown again once
    // the lines reach it; -1 for none.
    int64_t m_keptPosition = -1;
};
