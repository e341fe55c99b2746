// The viewers of documents: each wraps one window (text, hexadecimal dump, rich text, font,
// compiled help), makes it as a child of the host in Attach, moves it with the host and
// destroys it with the viewer.
#pragma once

#include "platform/framework/Dc.h"
#include "platform/framework/WinGdi.h"
#include "platform/win32/WinGlobalMemory.h"
#include "viewers/ui/ContentViewer.h"
#include "viewers/ui/FontPreviewWnd.h"
#include "viewers/ui/HexViewWnd.h"
#include "viewers/ui/HtmlBrowserWnd.h"
#include "viewers/ui/RichTextView.h"
#include "viewers/ui/TextViewWnd.h"

#include <cstdint>
#include <memory>
#include <string>

class CByteStream;
class CChmFile;
class CChmPaneHolder;

// What the document viewers share: only VIEWER_OPENED is used, and SetRect moves the window.
class CDocumentViewer : public CContentViewer {
public:
    [[nodiscard]] HRESULT SetRect(int x, int y, int width, int height) override;

protected:
    virtual CWnd* Window() = 0;
};

class CTextViewer : public CDocumentViewer {
public:
    // Text that LoadTextFile read: the window takes the block.
    CTextViewer(const char* path, GlobalMemoryGuard text, int64_t length);
    // Text too large to hold, shown through its stream (open for reading).
    CTextViewer(const char* path, std::unique_ptr<CByteStream> stream);

    [[nodiscard]] HRESULT Attach(CWnd* host) override;
    [[nodiscard]] HRESULT HasAudio(BOOL* hasAudio) override;
    [[nodiscard]] HRESULT GetInfoText(char* buffer, int size) override;
    const char* GetFilePath() override;
    CTextViewWnd& GetWindow() { return m_window; }

protected:
    ~CTextViewer() override;
    CWnd* Window() override { return &m_window; }

private:
    std::string m_path;
    GlobalMemoryGuard m_text;
    int64_t m_length = 0;
    std::unique_ptr<CByteStream> m_stream;
    CTextViewWnd m_window;
};

class CHexViewer : public CDocumentViewer {
public:
    // Takes the font.
    CHexViewer(std::unique_ptr<CByteStream> stream, HFONT font);

    [[nodiscard]] HRESULT Attach(CWnd* host) override;
    // The file's length: string 221 or 281 with the byte count below 1 KiB, else "%.2fKB",
    // "%.2fMB" or "%.2fGB".
    [[nodiscard]] HRESULT GetInfoText(char* buffer, int size) override;
    const char* GetFilePath() override;
    CHexViewWnd& GetWindow() { return m_window; }

protected:
    ~CHexViewer() override;
    CWnd* Window() override { return &m_window; }

private:
    std::unique_ptr<CByteStream> m_stream;
    CFont m_font;
    CHexViewWnd m_window;
};

class CRichTextViewer : public CDocumentViewer {
public:
    explicit CRichTextViewer(std::unique_ptr<CByteStream> stream);

    [[nodiscard]] HRESULT Attach(CWnd* host) override;
    [[nodiscard]] HRESULT HasAudio(BOOL* hasAudio) override;
    [[nodiscard]] HRESULT GetInfoText(char* buffer, int size) override;
    const char* GetFilePath() override;
    CRichTextView& GetWindow() { return m_window; }

protected:
    ~CRichTextViewer() override;
    CWnd* Window() override { return &m_window; }

private:
    std::unique_ptr<CByteStream> m_stream;
    CRichTextView m_window;
};

class CFontViewer : public CDocumentViewer {
public:
    explicit CFontViewer(std::unique_ptr<CByteStream> stream);

    [[nodiscard]] HRESULT Attach(CWnd* host) override;
    [[nodiscard]] HRESULT GetInfoText(char* buffer, int size) override;
    const char* GetFilePath() override;
    CFontPreviewWnd& GetWindow() { return m_window; }

protected:
    ~CFontViewer() override;
    CWnd* Window() override { return &m_window; }

private:
    std::unique_ptr<CByteStream> m_stream;
    CFontPreviewWnd m_window;
};

// Web pages from a file: the browser window takes the host's id of its centre pane.
class CHtmlViewer : public CDocumentViewer {
public:
    explicit CHtmlViewer(const char* path);

    [[nodiscard]] HRESULT Attach(CWnd* host) override;
    const char* GetFilePath() override;
    CHtmlBrowserWnd& GetWindow() { return m_window; }

protected:
    ~CHtmlViewer() override;
    CWnd* Window() override { return &m_window; }

private:
    std::string m_path;
    CHtmlBrowserWnd m_window;
};

class CChmViewer : public CContentViewer {
public:
    explicit CChmViewer(const char* path);

    [[nodiscard]] HRESULT SetRect(int x, int y, int width, int height) override;
    [[nodiscard]] HRESULT Attach(CWnd* host) override;
    CChmPaneHolder& GetPanes() { return *m_panes; }
    const CChmFile& GetFile() const { return *m_file; }

protected:
    ~CChmViewer() override;

private:
    std::string m_path;
    // Held apart so that the storage's declarations stay out of the viewers' header.
    std::unique_ptr<CChmFile> m_file;
    std::unique_ptr<CChmPaneHolder> m_panes;
};
