/*
 * Shows documents through child windows of a host. A viewer is constructed around a path, a stream
 * or a block of text and makes no window until Attach, which checks its arguments, creates the
 * window if there is none yet, loads the content and then sets VIEWER_OPENED. The text, web page
 * and compiled help viewers return at once when that flag is set, while the hexadecimal, rich text
 * and font viewers clear it and load again. Viewers own their streams and files and lend them to
 * the windows as plain pointers, so the destructors destroy the windows first.
 */
#include "viewers/ui/DocumentViewers.h"

#include "core/ByteStream.h"
#include "platform/framework/WinApp.h"
#include "resources/ResourceIds.h"
#include "viewers/ChmFile.h"
#include "viewers/ui/ChmPaneHolder.h"

#include <cstdio>
#include <string>
#include <utility>

namespace {

// The name a stream was opened under, to open it again: for an archive item, its extracted
// copy.
const char* OpenedName(CByteStream* stream) {
    return stream->name != nullptr ? stream->name : stream->GetName();
}

// The browser has the id of the host's centre pane, as the system's browser control had.
constexpr UINT HTML_BROWSER_ID = 0xE900;

} // namespace

HRESULT CDocumentViewer::SetRect(int x, int y, int width, int height) {
    CWnd* window = Window();
    // Before Attach has made the window there is nothing to move, so an early layout call gets
    // E_FAIL.
    if (window->m_hWnd == nullptr)
        return E_FAIL;
    // SWP_NOZORDER makes the null window argument ignored and keeps the stacking order;
    // SWP_NOACTIVATE leaves the activation where it is during a layout.
    window->SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

// A null path becomes an empty string, since std::string must not be built from null; GetFilePath
// then returns "" and not null.
CTextViewer::CTextViewer(const char* path, GlobalMemoryGuard text, int64_t length)
    : m_path(path != nullptr ? path : ""), m_text(std::move(text)), m_length(length) {}

// m_length stays 0 on this route; GetInfoText asks the window for the length instead.
CTextViewer::CTextViewer(const char* path, std::unique_ptr<CByteStream> stream)
    : m_path(path != nullptr ? path : ""), m_stream(std::move(stream)) {}

CTextViewer::~CTextViewer() {
    if (m_window.m_hWnd != nullptr)
        m_window.DestroyWindow();
}

HRESULT CTextViewer::Attach(CWnd* host) {
    // The first Attach moved m_text into the window, so a second one would have nothing left to
    // give it.
    if (m_stateFlags & VIEWER_OPENED)
        return S_OK;
    if (host == nullptr || host->m_hWnd == nullptr)
        return E_INVALIDARG;
    if (m_window.m_hWnd == nullptr && !m_window.Create(host, VIEWER_WINDOW_ID))
        return E_FAIL;
    // Each constructor fills either m_text or m_stream. With neither, for example after a null
    // stream, the last branch reports E_INVALIDARG, and the window made above stays until the
    // destructor.
    if (m_text) {
        if (!m_window.SetText(std::move(m_text), m_length))
            return E_FAIL;
    } else if (m_stream != nullptr) {
        if (m_window.SetStream(m_stream.get()) != 0)
            return E_FAIL;
    } else {
        return E_INVALIDARG;
    }
    m_stateFlags |= VIEWER_OPENED;
    return S_OK;
}

HRESULT CTextViewer::HasAudio(BOOL* hasAudio) {
    if (hasAudio != nullptr)
        *hasAudio = FALSE;
    return E_NOTIMPL;
}

HRESULT CTextViewer::GetInfoText(char* buffer, int size) {
    const HRESULT cleared = ClearInfoBuffer(buffer, size);
    if (FAILED(cleared))
        return cleared;
    if (!(m_stateFlags & VIEWER_OPENED))
        return E_FAIL;
    // The text is the bare number, such as "1500", cut to the buffer if it is too long. The cast
    // gives %lld the type it expects.
    std::snprintf(buffer, static_cast<size_t>(size), "%lld",
                  static_cast<long long>(m_window.GetTextLength()));
    return S_OK;
}

const char* CTextViewer::GetFilePath() {
    return m_path.c_str();
}

CHexViewer::CHexViewer(std::unique_ptr<CByteStream> stream, HFONT font)
    : m_stream(std::move(stream)) {
    // m_font takes the handle over and the window draws with the same one. m_window is declared
    // after m_font, so it is destroyed before the font.
    m_font.Attach(font);
    m_window.SetFont(font);
}

CHexViewer::~CHexViewer() {
    if (m_window.m_hWnd != nullptr)
        m_window.DestroyWindow();
}

HRESULT CHexViewer::Attach(CWnd* host) {
    // Cleared first, so that after a failed reload GetInfoText returns E_FAIL and not the length
    // of the earlier content.
    m_stateFlags &= ~VIEWER_OPENED;
    if (host == nullptr || host->m_hWnd == nullptr || m_stream == nullptr)
        return E_INVALIDARG;
    if (m_window.m_hWnd == nullptr && !m_window.Create(host, VIEWER_WINDOW_ID))
        return E_FAIL;
    // SetStream answers 0 for success, the reverse of the BOOL style calls nearby.
    if (m_window.SetStream(m_stream.get()) != 0)
        return E_FAIL;
    m_stateFlags |= VIEWER_OPENED;
    return S_OK;
}

HRESULT CHexViewer::GetInfoText(char* buffer, int size) {
    const HRESULT cleared = ClearInfoBuffer(buffer, size);
    if (FAILED(cleared))
        return cleared;
    if (!(m_stateFlags & VIEWER_OPENED))
        return E_FAIL;
    const int64_t length = m_window.Rows().Length();
    const auto out = static_cast<size_t>(size);
    // Each limit belongs to the larger unit: 1536 bytes give "1.50KB", and exactly 1048576 give
    // "1.00MB". Lengths 0 and 1 share one string. If the string does not load, the buffer stays as
    // ClearInfoBuffer left it and the result is still S_OK.
    if (length < 1024) {
        std::string format;
        if (AfxLoadString(length <= 1 ? IDS_SIZE_ONE_BYTE : IDS_SIZE_BYTES, format))
            std::snprintf(buffer, out, format.c_str(), static_cast<int>(length));
    } else if (length < (int64_t{1} << 20)) {
        std::snprintf(buffer, out, "%.2fKB", static_cast<double>(length) / 1024);
    } else if (length < (int64_t{1} << 30)) {
        std::snprintf(buffer, out, "%.2fMB", static_cast<double>(length) / (1 << 20));
    } else {
        std::snprintf(buffer, out, "%.2fGB", static_cast<double>(length) / (1 << 30));
    }
    return S_OK;
}

const char* CHexViewer::GetFilePath() {
    return m_stream != nullptr ? m_stream->GetName() : nullptr;
}

CRichTextViewer::CRichTextViewer(std::unique_ptr<CByteStream> stream)
    : m_stream(std::move(stream)) {}

CRichTextViewer::~CRichTextViewer() {
    if (m_window.m_hWnd != nullptr)
        m_window.DestroyWindow();
}

HRESULT CRichTextViewer::Attach(CWnd* host) {
    m_stateFlags &= ~VIEWER_OPENED;
    if (host == nullptr || host->m_hWnd == nullptr || m_stream == nullptr)
        return E_INVALIDARG;
    if (m_window.m_hWnd == nullptr && !m_window.Create(host, VIEWER_WINDOW_ID))
        return E_FAIL;
    // A second Attach loads the file again: the stream was closed after the first.
    if (!m_stream->IsOpen() && !m_stream->Open(OpenedName(m_stream.get()), GENERIC_READ))
        return E_FAIL;
    // Loading starts at the first byte wherever an earlier reader left the stream.
    if (!m_stream->Seek(0, 0))
        return E_FAIL;
    // The result is kept until after Close, so that the stream is closed on success and on failure
    // alike. Nonzero means loaded.
    const int loaded = m_window.LoadRtf(m_stream.get());
    (void)m_stream->Close(); // read only: its close has nothing to say
    if (!loaded)
        return E_FAIL;
    m_stateFlags |= VIEWER_OPENED;
    return S_OK;
}

HRESULT CRichTextViewer::HasAudio(BOOL* hasAudio) {
    if (hasAudio != nullptr)
        *hasAudio = FALSE;
    return E_NOTIMPL;
}

HRESULT CRichTextViewer::GetInfoText(char* buffer, int size) {
    // There is no text to give for this kind of document, so the result of clearing the buffer is
    // the whole answer.
    return ClearInfoBuffer(buffer, size);
}

const char* CRichTextViewer::GetFilePath() {
    return m_stream != nullptr ? m_stream->GetName() : nullptr;
}

CFontViewer::CFontViewer(std::unique_ptr<CByteStream> stream) : m_stream(std::move(stream)) {}

CFontViewer::~CFontViewer() {
    // The window lets go of the stream it does not own before the stream goes.
    if (m_window.m_hWnd != nullptr)
        m_window.DestroyWindow();
}

HRESULT CFontViewer::Attach(CWnd* host) {
    m_stateFlags &= ~VIEWER_OPENED;
    if (host == nullptr || host->m_hWnd == nullptr || m_stream == nullptr)
        return E_INVALIDARG;
    // The window starts without any area and shows nothing until SetRect gives it one.
    const RECT empty = {0, 0, 0, 0};
    if (m_window.m_hWnd == nullptr &&
        !m_window.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL, empty, host, VIEWER_WINDOW_ID))
        return E_FAIL;
    if (m_window.OpenFont(m_stream.get(), 0, 0, 0) != 0)
        return E_FAIL;
    m_stateFlags |= VIEWER_OPENED;
    return S_OK;
}

HRESULT CFontViewer::GetInfoText(char* buffer, int size) {
    return ClearInfoBuffer(buffer, size);
}

const char* CFontViewer::GetFilePath() {
    return m_stream != nullptr ? m_stream->GetName() : nullptr;
}

CHtmlViewer::CHtmlViewer(const char* path) : m_path(path != nullptr ? path : "") {}

CHtmlViewer::~CHtmlViewer() {
    // Stop runs whether or not Attach ever made a window, and comes before the window is
    // destroyed.
    m_window.Stop();
    if (m_window.m_hWnd != nullptr)
        m_window.DestroyWindow();
}

HRESULT CHtmlViewer::Attach(CWnd* host) {
    if (m_stateFlags & VIEWER_OPENED)
        return S_OK;
    if (host == nullptr || host->m_hWnd == nullptr || m_path.empty())
        return E_INVALIDARG;
    RECT client;
    host->GetClientRect(&client);
    if (m_window.m_hWnd == nullptr &&
        !m_window.Create(WS_CHILD | WS_VISIBLE, client, host, HTML_BROWSER_ID))
        return E_FAIL;
    // A failed navigation leaves the flag clear but keeps the window, so the next Attach tries
    // again in the same window.
    const HRESULT result = m_window.Navigate(m_path.c_str());
    if (SUCCEEDED(result))
        m_stateFlags |= VIEWER_OPENED;
    return result;
}

const char* CHtmlViewer::GetFilePath() {
    return m_path.c_str();
}

CChmViewer::CChmViewer(const char* path)
    : m_path(path != nullptr ? path : ""), m_file(std::make_unique<CChmFile>()),
      m_panes(std::make_unique<CChmPaneHolder>()) {}

CChmViewer::~CChmViewer() {
    // The panes go first: the topic view reads from the file.
    m_panes->Destroy();
}

HRESULT CChmViewer::SetRect(int x, int y, int width, int height) {
    // The splitter exists once Attach has created the panes; until then there is nothing to lay
    // out.
    if (m_panes->Splitter() == nullptr)
        return E_FAIL;
    m_panes->SetRect(x, y, width, height);
    return S_OK;
}

HRESULT CChmViewer::Attach(CWnd* host) {
    if (m_stateFlags & VIEWER_OPENED)
        return S_OK;
    if (host == nullptr || host->m_hWnd == nullptr || m_path.empty())
        return E_INVALIDARG;
    if (m_panes->Splitter() == nullptr &&
        !m_panes->Create(host, -1, RUNTIME_CLASS(CHtmlHelpTab), RUNTIME_CLASS(CQZHtmlView)))
        return E_FAIL;
    // The panes exist before the file is opened. If Open fails they stay, and the next Attach
    // reuses them because Splitter() is no longer null.
    const HRESULT opened = m_file->Open(m_path.c_str());
    if (FAILED(opened))
        return opened;
    // Pane 0 holds the contents tree and pane 1 the topic view. The casts give null for a missing
    // pane or one of another class; that part is then skipped and Attach still succeeds.
    auto* contents = dynamic_cast<CHtmlHelpTab*>(m_panes->Splitter()->GetPane(0));
    auto* view = dynamic_cast<CQZHtmlView*>(m_panes->Splitter()->GetPane(1));
    if (contents != nullptr) {
        FillContentsTree(&contents->Tree(), nullptr, m_file->Contents());
        if (view != nullptr && view->m_hWnd != nullptr) {
            contents->Tree().SetView(view);
            // The view needs its file before ShowTopic asks it to show the first topic.
            view->SetFile(m_file.get());
            m_file->ShowTopic(m_file->DefaultTopic(), view);
        }
    }
    m_stateFlags |= VIEWER_OPENED;
    return S_OK;
}
