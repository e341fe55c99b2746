#include "viewers/ui/TextViewWnd.h"

#include "core/ui/DialogHelpers.h"
#include "platform/framework/MessageWait.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

namespace {

// The idle step that breaks the next slices of the text.
constexpr UINT_PTR TIMER_BREAK_SLICE = 1;

// The time a step of breaking may take: the window stays quick to answer between steps.
constexpr int kBreakStepMilliseconds = 5;

// Text advances are kept in 64ths of a pixel, so a run of 64 copies of a character measures
// its advance exactly, in 64ths, in whole pixels.
constexpr int kAdvanceCopies = 64;

// A line without its line end (CR, LF, CR LF or CR CR LF).
size_t LengthWithoutLineEnd(const char* text, size_t length) {
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r'))
        --length;
    return length;
}

void AppendUtf8(uint32_t codePoint, std::string* text) {
    if (codePoint < 0x80) {
        text->push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        text->push_back(static_cast<char>(0xC0 | codePoint >> 6));
        text->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        text->push_back(static_cast<char>(0xE0 | codePoint >> 12));
        text->push_back(static_cast<char>(0x80 | (codePoint >> 6 & 0x3F)));
        text->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        text->push_back(static_cast<char>(0xF0 | codePoint >> 18));
        text->push_back(static_cast<char>(0x80 | (codePoint >> 12 & 0x3F)));
        text->push_back(static_cast<char>(0x80 | (codePoint >> 6 & 0x3F)));
        text->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

} // namespace

CDcTextMeasure::CDcTextMeasure() {
    m_dc.CreateCompatibleDC(nullptr);
    SetFont(nullptr);
}

CDcTextMeasure::~CDcTextMeasure() = default;

void CDcTextMeasure::SetFont(HFONT font) {
    if (font != nullptr)
        SelectObject(m_dc, font);
    else
        SelectObject(m_dc, GetStockObject(DEFAULT_GUI_FONT));
    ForgetAdvances();
    SIZE space = {0, 0};
    if (!GetTextExtentPoint32(m_dc, " ", 1, &space) || space.cx < 1)
        space.cx = 8;
    spaceWidth = space.cx;
    tabWidth = 4 * spaceWidth;
    lineHeight = space.cy;
    const std::string spaces(kAdvanceCopies, ' ');
    SIZE spacesSize = {0, 0};
    GetTextExtentPoint32(m_dc, spaces.data(), kAdvanceCopies, &spacesSize);
    m_spacesWidth = spacesSize.cx;
}

int32_t CDcTextMeasure::MeasureText(const char* text, int32_t length) const {
    SIZE size = {0, 0};
    GetTextExtentPoint32(m_dc, text, length, &size);
    return size.cx;
}

int32_t CDcTextMeasure::MeasureAdvance(uint32_t codePoint) const {
    // Each copy follows a space, with which fonts seldom kern and never join, so that the copies
    // neither kern with one another nor join into ligatures ("ff"), and a letter of a joining
    // script takes its form of its own. The spaces' own width is taken off again.
    std::string character;
    AppendUtf8(codePoint, &character);
    std::string run;
    run.reserve((character.size() + 1) * kAdvanceCopies);
    for (int i = 0; i < kAdvanceCopies; ++i) {
        run.push_back(' ');
        run += character;
    }
    SIZE size = {0, 0};
    GetTextExtentPoint32(m_dc, run.data(), static_cast<int>(run.size()), &size);
    return std::max(size.cx - m_spacesWidth, 0);
}

BEGIN_MESSAGE_MAP(CTextViewWnd, CScrollingViewWnd)
ON_WM_PAINT()
ON_WM_SIZE()
ON_WM_VSCROLL()
ON_WM_TIMER()
END_MESSAGE_MAP()

CTextViewWnd::CTextViewWnd() : CScrollingViewWnd(SB_PAGEUP, SB_PAGEDOWN) {}

CTextViewWnd::~CTextViewWnd() {
    FreeText();
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CTextViewWnd::Create(CWnd* parent, UINT id) {
    const RECT empty = {0, 0, 0, 0};
    return CWnd::Create(DocumentViewClassName(), "", WS_CHILD | WS_VISIBLE | WS_VSCROLL, empty,
                        parent, id);
}

void CTextViewWnd::FreeText() {
    if (m_breakTimer && m_hWnd != nullptr)
        KillTimer(TIMER_BREAK_SLICE);
    m_breakTimer = false;
    m_breaking = false;
    m_deciding = false;
    m_content.reset();
    // The block stayed locked while its lines were shown.
    if (m_text)
        GlobalUnlock(m_text.Get());
    m_text.Reset();
    m_textLength = 0;
    m_keptPosition = -1;
}

int CTextViewWnd::SetText(GlobalMemoryGuard text, int64_t length) {
    if (!text)
        return 0;
    CWaitCursor wait;
    FreeText();
    const char* bytes = static_cast<const char*>(GlobalLock(text.Get()));
    m_text = std::move(text);
    m_textLength = bytes != nullptr ? std::max<int64_t>(length, 0) : 0;
    if (bytes != nullptr) {
        auto content = std::make_unique<CMemoryText>();
        content->SetText(bytes, m_textLength);
        m_content = std::move(content);
    }
    m_scroll = CLongScrollBar();
    UpdateLayout();
    Invalidate(FALSE);
    return 1;
}

DWORD CTextViewWnd::SetStream(CByteStream* stream) {
    FreeText();
    auto streamed = std::make_unique<CStreamedText>();
    if (DWORD error = streamed->Open(stream))
        return error;
    m_content = std::move(streamed);
    m_scroll = CLongScrollBar();
    UpdateLayout();
    Invalidate(FALSE);
    return 0;
}

HFONT CTextViewWnd::SetFont(HFONT font) {
    HFONT previous = m_font;
    m_font = font;
    m_measure.SetFont(font);
    UpdateLayout();
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
    return previous;
}

int64_t CTextViewWnd::GetTextLength() const {
    return m_content != nullptr ? m_content->TextEnd() : m_textLength;
}

int64_t CTextViewWnd::LineCount() const {
    return m_content != nullptr ? m_content->Lines().Count() : 0;
}

bool CTextViewWnd::LayoutComplete() const {
    return !m_breaking;
}

bool CTextViewWnd::GetLineText(int64_t index, std::string* text) {
    if (m_content == nullptr || index < 0 || index >= LineCount())
        return false;
    if (m_content->ReadLine(index, text) != 0)
        return false;
    text->resize(LengthWithoutLineEnd(text->data(), text->size()));
    return true;
}

void CTextViewWnd::UpdateScrollBar(bool shown) {
    m_barShown = shown;
    int64_t position = m_scroll.Position();
    // The line shown before a new layout comes back once the lines reach it again.
    if (m_keptPosition >= 0)
        position = m_keptPosition;
    const int64_t set = m_scroll.Set(m_hWnd, SB_VERT, shown, LineCount(), m_linesPerPage, position);
    if (m_keptPosition >= 0 && (set == m_keptPosition || !m_breaking))
        m_keptPosition = -1;
}

void CTextViewWnd::UpdateLayout() {
    if (m_busy || m_measure.lineHeight <= 0 || m_hWnd == nullptr)
        return;
    m_busy = true;
    SIZE client;
    SIZE bars;
    const bool fits = GetClientSizeForStyle(m_hWnd, GetStyle(), &client, &bars) != 0;
    m_linesPerPage = std::max(1, static_cast<int>(client.cy / m_measure.lineHeight));
    if (m_scroll.Position() > 0 && m_keptPosition < 0)
        m_keptPosition = m_scroll.Position();
    if (m_content != nullptr)
        m_content->ResetLayout();
    // The first pass assumes no scroll bar; once the lines need more height than the window
    // has, the text is broken again beside the bar.
    m_deciding = m_content != nullptr && fits;
    m_breaking = m_deciding;
    m_breakWidth = client.cx;
    m_layoutHeight = client.cy;
    m_barWidth = bars.cx;
    if (!m_breaking) {
        if (m_breakTimer)
            KillTimer(TIMER_BREAK_SLICE);
        m_breakTimer = false;
        m_keptPosition = -1;
    }
    UpdateScrollBar(false);
    m_busy = false;
    // The first page now; the rest while the window is idle.
    if (m_breaking)
        BreakForAWhile(kBreakStepMilliseconds, true);
}

void CTextViewWnd::BreakForAWhile(int milliseconds, bool firstPage) {
    if (m_busy || !m_breaking || m_content == nullptr)
        return;
    m_busy = true;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    const int64_t lastShown = m_scroll.Position() + m_linesPerPage + 1;
    const int64_t before = LineCount();
    // The first page, and a line more: whether the text goes on past the window decides the
    // scroll bar.
    const int64_t pageLines = m_layoutHeight / m_measure.lineHeight + 1;
    bool repaint = false;
    bool done = false;
    bool stopped = false;
    for (;;) {
        const int64_t maxLines = m_deciding || firstPage ? pageLines + 1 : 0;
        // A stream that cannot be read on shows the lines found so far; it is not asked again.
        if (m_content->BreakSlice(m_measure, m_breakWidth, TEXT_BREAK_SLICE, maxLines, &done) !=
            0) {
            stopped = true;
            break;
        }
        if (m_deciding && (done || m_content->Lines().Count() > pageLines)) {
            m_deciding = false;
            const bool needBar =
                !done ||
                (m_content->Lines().Count() - 1) * int64_t{m_measure.lineHeight} > m_layoutHeight;
            if (needBar) {
                m_content->ResetLayout();
                m_breakWidth -= m_barWidth;
                done = false;
                repaint = true;
            }
            UpdateScrollBar(needBar);
        }
        // The first page is broken whole, however long it takes: it is bounded by the lines a
        // window holds, and a window with nothing to show looks broken.
        if (done || (firstPage && !m_deciding && m_content->Lines().Count() > pageLines) ||
            (!firstPage && std::chrono::steady_clock::now() >= deadline))
            break;
    }
    if (stopped)
        m_deciding = false;
    m_breaking = !stopped && !(done && !m_deciding);
    if (m_breaking && !m_breakTimer) {
        SetTimer(TIMER_BREAK_SLICE, 0);
        m_breakTimer = true;
    } else if (!m_breaking && m_breakTimer) {
        KillTimer(TIMER_BREAK_SLICE);
        m_breakTimer = false;
    }
    if (!m_deciding)
        UpdateScrollBar(m_barShown);
    // Lines that came into the page are painted.
    if (repaint || before <= lastShown)
        Invalidate(FALSE);
    m_busy = false;
}

void CTextViewWnd::OnTimer(UINT_PTR id) {
    if (id == TIMER_BREAK_SLICE)
        BreakForAWhile(kBreakStepMilliseconds, false);
    else
        Default();
}

void CTextViewWnd::OnPaint() {
    CPaintDC dc(this);
    const HGDIOBJ oldFont = BeginTextPaint(dc, m_font);
    const int32_t lineHeight = m_measure.lineHeight;
    const bool empty = lineHeight <= 0 || m_content == nullptr;
    const int64_t first = m_scroll.Position();
    std::string line;
    for (int64_t n = 0; !empty && n <= m_linesPerPage; ++n) {
        if (!GetLineText(first + n, &line))
            break;
        const int32_t y = static_cast<int32_t>(n) * lineHeight;
        int32_t x = 0;
        size_t at = 0;
        while (at < line.size()) {
            if (line[at] == '\t') {
                x += m_measure.tabWidth;
                ++at;
                continue;
            }
            size_t end = line.find('\t', at);
            if (end == std::string::npos)
                end = line.size();
            const int32_t width =
                m_measure.MeasureText(line.data() + at, static_cast<int32_t>(end - at));
            const RECT box = {x, y, x + width, y + lineHeight};
            dc.ExtTextOut(x, y, 0, &box, line.data() + at, static_cast<UINT>(end - at), nullptr);
            x += width;
            at = end;
        }
    }
    if (oldFont != nullptr)
        dc.SelectObject(oldFont);
}

void CTextViewWnd::OnSize(UINT, int, int) {
    UpdateLayout();
    Invalidate(FALSE);
}

void CTextViewWnd::OnVScroll(UINT code, UINT, CWnd* scrollBar) {
    // A child scroll bar's notification goes back to it.
    if (scrollBar != nullptr && scrollBar != this) {
        scrollBar->SendMessage(WM_VSCROLL, code, 0);
        return;
    }
    if ((GetStyle() & WS_VSCROLL) == 0)
        return;
    bool changed = false;
    m_scroll.Scroll(m_hWnd, SB_VERT, static_cast<int>(code), 1, &changed);
    // The user's own move wins over the line kept from before a new layout.
    m_keptPosition = -1;
    if (changed)
        Invalidate(FALSE);
}
