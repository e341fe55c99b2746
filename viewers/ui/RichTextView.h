// The rich-text view: an RTF file shown read-only. The program's RTF reader takes the stream in
// (at most 16 MiB of text) and the document is shown in a Qt text view that wraps its lines at
// the window's edge; this stands where the program would host the system's rich-edit control.
#pragma once

#include "platform/framework/Wnd.h"
#include "viewers/RtfDocument.h"

class CByteStream;
class QTextDocument;
class QTextEdit;

// The document the view shows, built from what the RTF reader read: paragraphs with their
// alignment, indents, spacing and tab stops, runs with their fonts, sizes, styles and colours,
// tables, and pictures decoded by the program's readers.
void FillTextDocument(const RtfDocument& source, QTextDocument* document);

class CRichTextView : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    CRichTextView();
    ~CRichTextView() override;

    // A child window (WS_CHILD, WS_VISIBLE, WS_VSCROLL, WS_HSCROLL, ES_READONLY, ES_MULTILINE)
    // of parent with an empty rectangle. Non-zero on success.
    [[nodiscard]] BOOL Create(CWnd* parent, UINT id);
    // Replaces what the view shows with the RTF document of stream, which must be open for
    // reading only; nothing is left to undo. 1 when the whole stream was taken (up to the text
    // limit), else 0; what was read before a read error stays shown.
    [[nodiscard]] int LoadRtf(CByteStream* stream);

    QTextEdit* Editor() const { return m_editor; }
    QTextDocument* Document() const;

protected:
    int OnCreate(LPCREATESTRUCT create);

private:
    QTextEdit* m_editor = nullptr;
};
