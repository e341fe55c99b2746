// The text view: text broken into lines that fit the window's width, scrolled vertically,
// read-only. The text is held in memory, or, for a file too large to hold, read through its
// stream: then only the line table is kept, the lines are broken a slice at a time while the
// window is idle, and the visible lines are read when they are painted.
#pragma once

#include "platform/framework/Dc.h"
#include "platform/framework/Wnd.h"
#include "platform/win32/WinGlobalMemory.h"
#include "viewers/TextLines.h"
#include "viewers/ui/DocumentViewInput.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

class CByteStream;

// The measurements of a font as a device context draws it.
class CDcTextMeasure : public CTextMeasure {
public:
    CDcTextMeasure();
    ~CDcTextMeasure() override;
    CDcTextMeasure(const CDcTextMeasure&) = delete;
    CDcTextMeasure& operator=(const CDcTextMeasure&) = delete;

    // Measures the font (null: the default font): the space's width (8 when it cannot be
    // measured), four of them for a tab, and the line height.
    void SetFont(HFONT font);
    int32_t MeasureText(const char* text, int32_t length) const override;

private:
    CDC m_dc;
    // Widths of short pieces measured before: a text repeats its words, and measuring is the
    // slow part of breaking it.
    mutable std::unordered_map<std::string, int32_t> m_widths;
};

// The bytes of the file broken per idle step when the text is read through its stream.
constexpr int64_t TEXT_BREAK_SLICE = int64_t{4} << 20;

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
    void LayoutStreamed(int32_t width, int32_t height, int32_t barWidth, bool fits);
    void ContinueStreamedBreaking();
    void UpdateScrollBar(bool shown);

    GlobalMemoryGuard m_text;
    int64_t m_textLength = 0;
    std::unique_ptr<CStreamedText> m_streamed;
    int32_t m_streamedWidth = 0;
    bool m_breakTimer = false;
    CLineTable m_lines;
    HFONT m_font = nullptr;
    CDcTextMeasure m_measure;
    int32_t m_linesPerPage = 1;
    bool m_barShown = false;
    CLongScrollBar m_scroll;
    bool m_busy = false;
};
