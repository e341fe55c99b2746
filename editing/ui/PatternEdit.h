// The pattern editor of the document's fill command: a 32 x 32 two-level pattern drawn on an
// enlarged canvas with a pen, a flood fill, a line, a rectangle and an ellipse in black or
// white, the fill colour and the opacity; patterns are saved to and loaded from pattern files.
#pragma once

#include "editing/PatternFile.h"
#include "platform/framework/Dc.h"
#include "platform/framework/Dialog.h"
#include "platform/framework/ImageList.h"
#include "platform/framework/StdControls.h"
#include "processing/ColorValue.h"
#include "ui/controls/ColorSwatchCtrl.h"
#include "ui/controls/NumericEditCtrl.h"

#include <cstdint>

// The canvas tools. The pixel tool is the first point of a pen stroke.
constexpr int PATTERN_TOOL_PIXEL = 0;
constexpr int PATTERN_TOOL_PEN = 1;
constexpr int PATTERN_TOOL_FILL = 2;
constexpr int PATTERN_TOOL_LINE = 3;
constexpr int PATTERN_TOOL_RECTANGLE = 4;
constexpr int PATTERN_TOOL_ELLIPSE = 5;

constexpr COLORREF PATTERN_INK_BLACK = 0x000000;
constexpr COLORREF PATTERN_INK_WHITE = 0xFFFFFF;

// The enlarged pattern. The pattern lives in a one-bit bitmap (set bits white), drawn into
// through GDI as the mouse moves.
class CPatternCanvasCtrl : public CStatic {
    DECLARE_MESSAGE_MAP()
public:
    ~CPatternCanvasCtrl() override;

    // Makes the bitmap (cleared) with its pens and brushes. FALSE when the bitmap cannot be
    // made; such a canvas draws nothing.
    [[nodiscard]] BOOL CreateCanvas(int width, int height);
    // Puts the pattern (PATTERN_BYTES) on the canvas.
    void SetPattern(const uint8_t* pattern);
    // Reads the canvas back into pattern (PATTERN_BYTES); FALSE when it cannot be read.
    [[nodiscard]] BOOL GetPattern(uint8_t* pattern);

    // The enlargement for the client size, at least 1; the canvas rectangle (frame included)
    // and the inner rectangle that shows the pattern. FALSE without a canvas size.
    int GetZoom() const;
    BOOL GetCanvasRect(RECT* canvas, RECT* inner) const;

    int m_tool = PATTERN_TOOL_PEN;
    COLORREF m_color = PATTERN_INK_BLACK;
    HCURSOR m_canvasCursor = nullptr;

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    LRESULT OnNcHitTest(CPoint) { return HTCLIENT; }
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnCancelMode();
    LRESULT OnSetCursorMessage(WPARAM wParam, LPARAM lParam);

private:
    // Draws the client point with the current tool and repaints.
    void Draw(CPoint point);
    POINT ToPattern(CPoint point) const;
    // The rubber-band forms of the shapes, drawn inverted: drawing one twice leaves no trace.
    void InvertLine(POINT from, POINT to);
    void DrawBox(POINT a, POINT b, bool inverted);
    void DrawShape(POINT to);

    int m_width = 0;
    int m_height = 0;
    CBitmap m_bitmap;
    CDC m_memory;
    HGDIOBJ m_previousBitmap = nullptr;
    POINT m_start = {};
    POINT m_last = {};
    CPen m_whitePen;
    CPen m_blackPen;
    CBrush m_whiteBrush;
    CBrush m_blackBrush;
    CBrush m_hollowBrush;
    int m_drawing = 0;
    int m_cancel = 0;
    int m_shapeShown = 0;
    HCURSOR m_arrowCursor = nullptr;
};

// The tool choice: rows of a picture and a text, the row's tool kept as its item data.
class CImageListComboBox : public CComboBox {
public:
    // Loads the tool pictures; FALSE when they are missing.
    [[nodiscard]] BOOL LoadImages();
    void AddTools();
    void MeasureItem(MEASUREITEMSTRUCT* measure);
    void DrawItem(DRAWITEMSTRUCT* draw);
    // Shows the rows as drawn.
    void RenderRows();

    int m_tool = PATTERN_TOOL_PEN;

private:
    CImageList m_images;
};

// The ink choice: black or white.
class CPatternComboBox : public CComboBox {
public:
    void AddInks();
    void MeasureItem(MEASUREITEMSTRUCT* measure);
    void DrawItem(DRAWITEMSTRUCT* draw);
    void RenderRows();

    COLORREF m_color = PATTERN_INK_BLACK;
};

class CPatternEditDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    // startColor: the fill colour the swatch starts at (the preferences' background colour).
    explicit CPatternEditDlg(CWnd* parent = nullptr, COLORREF startColor = 0xFFFFFF);

    // The swatch colour as an opaque 8-bit RGB value.
    void GetColorValue(ColorValue* value) const;
    // The canvas read into the dialog's pattern (when it is there to read), as the fill takes it.
    const FillPattern* GetPattern();
    // 0 to 255; set by OK.
    int32_t m_opacity = 255;

    CPatternCanvasCtrl m_canvas;
    CImageListComboBox m_toolCombo;
    CPatternComboBox m_inkCombo;
    CNumericEditCtrl m_opacityEdit;
    CColorSwatchCtrl m_colorSwatch;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnToolChange();
    void OnInkChange();
    void OnLoad();
    void OnSave();

private:
    COLORREF m_startColor;
    // Rows top first, each a little-endian word whose bit x is column x.
    uint8_t m_pattern[PATTERN_BYTES];
    FillPattern m_fillPattern = {};
};

// The canvas cursor of a tool (the process's own; not destroyed by its users).
HCURSOR LoadPatternToolCursor(int tool);
// Opacity in percent (0 to 100) to 0..255 and back, truncated.
int32_t PatternOpacityFromPercent(uint32_t percent);
uint32_t PatternPercentFromOpacity(int32_t opacity);
