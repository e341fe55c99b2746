/*
 * Turns a parsed RTF document into a QTextDocument and shows it in a read-only QTextEdit hosted
 * inside a child window. LoadRtf has the stream read into an RtfDocument, and FillTextDocument
 * walks its block list in order, finding each paragraph or table by index. DocumentBuilder appends
 * them through one shared cursor, with small converters mapping RTF formats to Qt ones. The editor
 * comes into being in OnCreate, so the window must exist before anything can be loaded.
 */
#include "viewers/ui/RichTextView.h"

#include "core/ByteStream.h"
#include "platform/framework/QtWidgetHost.h"
#include "platform/win32/WinFile.h"
#include "viewers/RtfReader.h"
#include "viewers/ui/DocumentViewInput.h"
#include "viewers/ui/PictureImage.h"

#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextTable>

#include <algorithm>

namespace {

// Twips (1/1440 inch) as pixels of a 96-dpi screen.
qreal TwipsToPixels(int64_t twips) {
    // 1440 / 96 makes 15 twips to a pixel: 720 twips give 48 pixels, and fractions are kept.
    return static_cast<qreal>(twips) / 15.0;
}

// Index 0, an index outside the table and an entry marked automatic all give an invalid QColor.
// CharFormat tests for that and leaves the property unset, so the view's own colours apply.
QColor TableColor(const RtfDocument& source, int32_t index) {
    if (index <= 0 || static_cast<size_t>(index) >= source.colors.size() ||
        source.colors[static_cast<size_t>(index)].automatic)
        return QColor();
    const RtfColor& color = source.colors[static_cast<size_t>(index)];
    return QColor(color.red, color.green, color.blue);
}

// A font index out of range or an empty name leaves the family unset. Sizes come in half points,
// so 24 becomes 12 pt, and the clamp keeps the result between 1 and 1638 pt.
QTextCharFormat CharFormat(const RtfDocument& source, const RtfCharFormat& format) {
    QTextCharFormat result;
    if (format.font >= 0 && static_cast<size_t>(format.font) < source.fonts.size()) {
        const std::string& name = source.fonts[static_cast<size_t>(format.font)].name;
        if (!name.empty())
            result.setFontFamilies(QStringList{QString::fromStdString(name)});
    }
    // Sizes past what a screen can show are a damaged file's; they are held to a readable range.
    result.setFontPointSize(std::clamp(format.halfPoints, 2, 3276) / 2.0);
    result.setFontWeight(format.bold ? QFont::Bold : QFont::Normal);
    result.setFontItalic(format.italic);
    result.setFontUnderline(format.underline);
    result.setFontStrikeOut(format.strike);
    // Just the sign of the baseline counts; the distance of the shift is not carried over.
    if (format.baseline > 0)
        result.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    else if (format.baseline < 0)
        result.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    const QColor color = TableColor(source, format.color);
    if (color.isValid())
        result.setForeground(color);
    const QColor background = TableColor(source, format.background);
    if (background.isValid())
        result.setBackground(background);
    return result;
}

QTextBlockFormat BlockFormat(const RtfParaFormat& format) {
    QTextBlockFormat result;
    switch (format.alignment) {
    case RTF_ALIGN_CENTER:
        result.setAlignment(Qt::AlignHCenter);
        break;
    case RTF_ALIGN_RIGHT:
        result.setAlignment(Qt::AlignRight);
        break;
    case RTF_ALIGN_JUSTIFY:
        result.setAlignment(Qt::AlignJustify);
        break;
    // Left alignment also takes in values that match none of the cases.
    default:
        result.setAlignment(Qt::AlignLeft);
        break;
    }
    // Margins and spacing are held at zero or more, but the first-line indent below may be
    // negative, which makes a hanging indent: left 720 and first -360 give a margin of 48 pixels
    // with the first line starting at 24.
    result.setLeftMargin(std::max<qreal>(TwipsToPixels(format.leftIndent), 0));
    result.setRightMargin(std::max<qreal>(TwipsToPixels(format.rightIndent), 0));
    result.setTextIndent(TwipsToPixels(format.firstIndent));
    result.setTopMargin(std::max<qreal>(TwipsToPixels(format.spaceBefore), 0));
    result.setBottomMargin(std::max<qreal>(TwipsToPixels(format.spaceAfter), 0));
    QList<QTextOption::Tab> tabs;
    for (const RtfTab& tab : format.tabs) {
        QTextOption::TabType type = QTextOption::LeftTab;
        if (tab.kind == RTF_TAB_CENTER)
            type = QTextOption::CenterTab;
        else if (tab.kind == RTF_TAB_RIGHT)
            type = QTextOption::RightTab;
        else if (tab.kind == RTF_TAB_DECIMAL)
            type = QTextOption::DelimiterTab;
        // A decimal tab lines text up at the '.' character; the other kinds need no delimiter and
        // get a null one.
        tabs.append(QTextOption::Tab(TwipsToPixels(tab.position), type,
                                     type == QTextOption::DelimiterTab ? QChar('.') : QChar()));
    }
    if (!tabs.isEmpty())
        result.setTabPositions(tabs);
    return result;
}

// Builds the document at a cursor; the first paragraph goes into the block the cursor stands
// in, each further one into a new block.
class DocumentBuilder {
public:
    // Keeps a reference and a plain pointer, so the source and the document must both outlive the
    // builder.
    DocumentBuilder(const RtfDocument& source, QTextDocument* document)
        : m_source(source), m_document(document) {}

    // A paragraph without runs still sets or inserts its block, which keeps blank lines. A run
    // with a picture index is taken as a picture and its text is ignored. Text is inserted with
    // its own format, so nothing carries over from the run before.
    void AddParagraph(QTextCursor& cursor, const RtfParagraph& paragraph, bool newBlock) {
        if (newBlock)
            cursor.insertBlock(BlockFormat(paragraph.format));
        else
            cursor.setBlockFormat(BlockFormat(paragraph.format));
        for (const RtfRun& run : paragraph.runs) {
            if (run.picture >= 0)
                AddPicture(cursor, run.picture);
            else if (!run.text.empty())
                cursor.insertText(Text(run.text), CharFormat(m_source, run.format));
        }
    }

    void AddTable(QTextCursor& cursor, const RtfTable& table) {
        // The widest row sets the column count; shorter rows leave their last cells empty.
        size_t columns = 0;
        for (const RtfTableRow& row : table.rows)
            columns = std::max(columns, row.cells.size());
        if (columns == 0 || table.rows.empty())
            return;
        QTextTableFormat format;
        format.setCellPadding(2);
        format.setBorder(1);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        const RtfTableRow& first = table.rows.front();
        QList<QTextLength> widths;
        // Cell edges are measured from a common origin, so a width is the distance from the
        // previous edge: edges 1440 and 2880 give two columns of 96 pixels. The minimum of 8
        // pixels keeps a column visible when its edge does not advance.
        int32_t left = 0;
        for (const RtfTableCell& cell : first.cells) {
            widths.append(QTextLength(QTextLength::FixedLength,
                                      std::max<qreal>(TwipsToPixels(cell.rightEdge - left), 8)));
            left = cell.rightEdge;
        }
        // Widths come from the first row alone. If it has fewer cells than the widest row, they
        // are dropped and Qt chooses the column widths.
        if (static_cast<size_t>(widths.size()) == columns)
            format.setColumnWidthConstraints(widths);
        QTextTable* view = cursor.insertTable(static_cast<int>(table.rows.size()),
                                              static_cast<int>(columns), format);
        for (size_t r = 0; r < table.rows.size(); ++r) {
            const RtfTableRow& row = table.rows[r];
            for (size_t c = 0; c < row.cells.size(); ++c) {
                QTextCursor cell =
                    view->cellAt(static_cast<int>(r), static_cast<int>(c)).firstCursorPosition();
                // A new cell already holds one empty block, which its first paragraph fills.
                bool newBlock = false;
                for (const RtfParagraph& paragraph : row.cells[c].paragraphs) {
                    AddParagraph(cell, paragraph, newBlock);
                    newBlock = true;
                }
            }
        }
        // insertTable leaves the cursor in the first cell. Moving to the end puts it in the block
        // after the table; otherwise the next paragraph would land inside the table.
        cursor.movePosition(QTextCursor::End);
    }

private:
    // Qt would start a new block at '\n'. A line separator breaks the line but keeps the paragraph
    // one block, so its spacing is not repeated.
    static QString Text(const std::string& text) {
        QString result = QString::fromStdString(text);
        result.replace(QChar('\n'), QChar(QChar::LineSeparator));
        return result;
    }

    // A picture with a bad index or undecodable data is left out, and the text around it carries
    // on.
    void AddPicture(QTextCursor& cursor, int32_t index) {
        if (index < 0 || static_cast<size_t>(index) >= m_source.pictures.size())
            return;
        const RtfPicture& picture = m_source.pictures[static_cast<size_t>(index)];
        DocumentPicture decoded;
        if (!DecodeDocumentPicture(picture.data.data(), picture.data.size(), &decoded))
            return;
        // This QImage constructor only wraps the decoded pixels, which are gone when the method
        // returns, so copy() gives the resource pixels of its own.
        const QImage image = QImage(decoded.pixels.data(), decoded.width, decoded.height,
                                    decoded.width * 3, QImage::Format_BGR888)
                                 .copy();
        // The name links the image format to the resource, and the picture's index keeps it
        // distinct within the document.
        const QString name = QStringLiteral("rtfpicture:%1").arg(index);
        m_document->addResource(QTextDocument::ImageResource, QUrl(name), image);
        QTextImageFormat format;
        format.setName(name);
        // A missing size falls back to the image's pixel size. Scales are percentages held to 1 to
        // 1000: 1440 twips at 50 give 96 x 50 / 100 = 48 pixels.
        qreal width = picture.width > 0 ? TwipsToPixels(picture.width) : image.width();
        qreal height = picture.height > 0 ? TwipsToPixels(picture.height) : image.height();
        width = width * std::clamp(picture.scaleX, 1, 1000) / 100.0;
        height = height * std::clamp(picture.scaleY, 1, 1000) / 100.0;
        format.setWidth(width);
        format.setHeight(height);
        cursor.insertImage(format);
    }

    const RtfDocument& m_source;
    QTextDocument* m_document;
};

} // namespace

void FillTextDocument(const RtfDocument& source, QTextDocument* document) {
    document->clear();
    QTextCursor cursor(document);
    // Groups the insertions into one edit, so the layout is not updated after each. The loop skips
    // bad blocks with continue, not return, so the matching endEditBlock is always reached.
    cursor.beginEditBlock();
    DocumentBuilder builder(source, document);
    // The document starts with an empty block, and a table leaves one after it: the next
    // paragraph takes that block.
    bool emptyBlock = true;
    for (const RtfBlock& block : source.blocks) {
        if (block.index < 0)
            continue;
        const size_t index = static_cast<size_t>(block.index);
        if (block.isTable) {
            if (index >= source.tables.size())
                continue;
            builder.AddTable(cursor, source.tables[index]);
            emptyBlock = true;
        } else {
            if (index >= source.paragraphs.size())
                continue;
            builder.AddParagraph(cursor, source.paragraphs[index], !emptyBlock);
            emptyBlock = false;
        }
    }
    cursor.endEditBlock();
    document->clearUndoRedoStacks();
}

BEGIN_MESSAGE_MAP(CRichTextView, CWnd)
ON_WM_CREATE()
END_MESSAGE_MAP()

CRichTextView::CRichTextView() = default;

// The window goes while the object is still a CRichTextView; by the time the base destructor runs,
// this class's part is gone.
CRichTextView::~CRichTextView() {
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CRichTextView::Create(CWnd* parent, UINT id) {
    const RECT empty = {0, 0, 0, 0};
    return CWnd::Create(DocumentViewClassName(), "",
                        WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_READONLY |
                            ES_MULTILINE,
                        empty, parent, id);
}

int CRichTextView::OnCreate(LPCREATESTRUCT create) {
    if (CWnd::OnCreate(create) == -1)
        return -1;
    auto* editor = new QTextEdit;
    editor->setReadOnly(true);
    editor->setUndoRedoEnabled(false);
    // Lines wrap at the window's edge.
    editor->setLineWrapMode(QTextEdit::WidgetWidth);
    editor->setFrameShape(QFrame::NoFrame);
    // The pointer kept is the one the host returns. If it is null, -1 makes the window's creation
    // fail.
    m_editor = static_cast<QTextEdit*>(HostQtWidget(m_hWnd, editor));
    return m_editor != nullptr ? 0 : -1;
}

// Null until OnCreate has hosted the editor.
QTextDocument* CRichTextView::Document() const {
    return m_editor != nullptr ? m_editor->document() : nullptr;
}

// The access must equal GENERIC_READ, so a stream opened for writing as well is refused. A refused
// call returns before the clear and leaves the shown document as it was.
int CRichTextView::LoadRtf(CByteStream* stream) {
    if (m_hWnd == nullptr || m_editor == nullptr || stream == nullptr || !stream->IsOpen() ||
        stream->access != GENERIC_READ)
        return 0;
    QTextDocument* document = m_editor->document();
    document->clear();
    document->clearUndoRedoStacks();
    RtfDocument source;
    // The result is not checked until the document has been filled, so a partial read is still
    // shown; zero from the reader becomes 1 for the caller.
    const DWORD result = ReadRtf(stream, &source);
    FillTextDocument(source, document);
    return result == 0 ? 1 : 0;
}
