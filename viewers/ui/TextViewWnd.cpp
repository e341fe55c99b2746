#include "viewers/ui/TextViewWnd.h"

#include "core/ui/DialogHelpers.h"
#include "platform/framework/MessageWait.h"

#include <algorithm>
#include <utility>

namespace {

// The pieces whose widths are kept, and the longest piece kept.
constexpr size_t kCachedPieces = 65536;
constexpr int32_t kCachedPieceBytes = 64;

// The idle step that breaks the next slice of a streamed text.
constexpr UINT_PTR TIMER_BREAK_SLICE = 1;

// A line without its line end (CR, LF, CR LF or CR CR LF).
size_t LengthWithoutLineEnd(const char* text, size_t length) {
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r'))
        --length;
    return length;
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
    m_widths.clear();
    SIZE space = {0, 0};
    if (!GetTextExtentPoint32(m_dc, " ", 1, &space) || space.cx < 1)
        space.cx = 8;
    spaceWidth = space.cx;
    tabWidth = 4 * spaceWidth;
    lineHeight = space.cy;
}

int32_t CDcTextMeasure::MeasureText(const char* text, int32_t length) const {
    const bool cached = length > 0 && length <= kCachedPieceBytes;
    if (cached) {
        const auto found = m_widths.find(std::string(text, static_cast<size_t>(length)));
        if (found != m_widths.end())
            return found->second;
    }
    SIZE size = {0, 0};
    GetTextExtentPoint32(m_dc, text, length, &size);
    if (cached) {
        if (m_widths.size() >= kCachedPieces)
            m_widths.clear();
        m_widths.emplace(std::string(text, static_cast<size_t>(length)), size.cx);
    }
    return size.cx;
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
    m_text.Reset();
    m_textLength = 0;
    m_streamed.reset();
    m_lines.Reset();
}

int CTextViewWnd::SetText(GlobalMemoryGuard text, int64_t length) {
    if (!text)
        return 0;
    CWaitCursor wait;
    FreeText();
    m_text = std::move(text);
    m_textLength = std::max<int64_t>(length, 0);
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
    m_streamed = std::move(streamed);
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
    return m_streamed != nullptr ? m_streamed->TextEnd() : m_textLength;
}

int64_t CTextViewWnd::LineCount() const {
    return m_streamed != nullptr ? m_streamed->Lines().Count() : m_lines.Count();
}

bool CTextViewWnd::LayoutComplete() const {
    return m_streamed == nullptr || m_streamed->Done();
}

bool CTextViewWnd::GetLineText(int64_t index, std::string* text) {
    if (index < 0 || index >= LineCount())
        return false;
    if (m_streamed != nullptr) {
        if (m_streamed->ReadLine(index, text) != 0)
            return false;
    } else {
        const int64_t begin = m_lines.At(index);
        const int64_t end = index + 1 < m_lines.Count() ? m_lines.At(index + 1) : begin;
        const char* base = static_cast<const char*>(GlobalLock(m_text.Get()));
        if (base == nullptr)
            return false;
        text->assign(base + begin, static_cast<size_t>(end - begin));
        GlobalUnlock(m_text.Get());
    }
    text->resize(LengthWithoutLineEnd(text->data(), text->size()));
    return true;
}

void CTextViewWnd::UpdateScrollBar(bool shown) {
    m_barShown = shown;
    m_scroll.Set(m_hWnd, SB_VERT, shown, LineCount(), m_linesPerPage, m_scroll.Position());
}

void CTextViewWnd::UpdateLayout() {
    if (m_busy || m_measure.lineHeight <= 0 || m_hWnd == nullptr)
        return;
    m_busy = true;
    SIZE client;
    SIZE bars;
    const bool fits = GetClientSizeForStyle(m_hWnd, GetStyle(), &client, &bars) != 0;
    m_linesPerPage = std::max(1, static_cast<int>(client.cy / m_measure.lineHeight));
    if (m_streamed != nullptr) {
        LayoutStreamed(client.cx, client.cy, bars.cx, fits);
    } else if (!fits || !m_text) {
        m_lines.Reset();
        UpdateScrollBar(false);
    } else {
        const char* text = static_cast<const char*>(GlobalLock(m_text.Get()));
        int64_t height = 0;
        bool needBar = false;
        if (text != nullptr) {
            // Without memory the lines found so far are kept and shown.
            (void)BreakLines(m_measure, client.cx, client.cy, text, m_textLength, &m_lines,
                             &height);
            // The text is taller than the window: broken again beside the scroll bar.
            if (height > client.cy) {
                needBar = true;
                (void)BreakLines(m_measure, client.cx - bars.cx, -1, text, m_textLength, &m_lines,
                                 &height);
            }
            GlobalUnlock(m_text.Get());
        }
        UpdateScrollBar(needBar);
    }
    m_busy = false;
}

void CTextViewWnd::LayoutStreamed(int32_t width, int32_t height, int32_t barWidth, bool fits) {
    m_streamed->ResetLayout();
    if (!fits) {
        UpdateScrollBar(false);
        return;
    }
    // The first pass assumes no scroll bar: as many lines as the window holds, and one more.
    bool done = false;
    const int64_t pageLines = height / m_measure.lineHeight + 1;
    while (!done && m_streamed->Lines().Count() <= pageLines) {
        if (m_streamed->BreakSlice(m_measure, width, TEXT_BREAK_SLICE, pageLines + 1, &done) != 0)
            break;
    }
    const bool needBar =
        !done || (m_streamed->Lines().Count() - 1) * int64_t{m_measure.lineHeight} > height;
    if (needBar) {
        m_streamed->ResetLayout();
        m_streamedWidth = width - barWidth;
        done = false;
        while (!done && m_streamed->Lines().Count() <= pageLines) {
            if (m_streamed->BreakSlice(m_measure, m_streamedWidth, TEXT_BREAK_SLICE, pageLines + 1,
                                       &done) != 0)
                break;
        }
    }
    UpdateScrollBar(needBar);
    // The rest is broken while the window is idle.
    if (!m_streamed->Done() && !m_breakTimer) {
        SetTimer(TIMER_BREAK_SLICE, 0);
        m_breakTimer = true;
    }
}

void CTextViewWnd::ContinueStreamedBreaking() {
    bool done = true;
    DWORD error = 0;
    if (m_streamed != nullptr && !m_busy)
        error = m_streamed->BreakSlice(m_measure, m_streamedWidth, TEXT_BREAK_SLICE, 0, &done);
    // A stream that cannot be read on shows the lines found so far; it is not asked again.
    if (m_streamed == nullptr || done || error != 0 || m_streamed->Done()) {
        KillTimer(TIMER_BREAK_SLICE);
        m_breakTimer = false;
    }
    if (m_streamed != nullptr)
        UpdateScrollBar(m_barShown);
}

void CTextViewWnd::OnTimer(UINT_PTR id) {
    if (id == TIMER_BREAK_SLICE)
        ContinueStreamedBreaking();
    else
        Default();
}

void CTextViewWnd::OnPaint() {
    CPaintDC dc(this);
    const HGDIOBJ oldFont = BeginTextPaint(dc, m_font);
    const int32_t lineHeight = m_measure.lineHeight;
    const bool empty = lineHeight <= 0 || (!m_text && m_streamed == nullptr);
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
    if (changed)
        Invalidate(FALSE);
}
