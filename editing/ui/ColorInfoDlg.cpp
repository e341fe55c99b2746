/*
 * Shows a picture in a preview and writes the colour under the pointer and the last picked colour
 * as text. The preview sends UM_PICK_COLOR for both; OnPickColor reads the pixel from the image
 * and chooses the text field. The picked colour stays in m_color, which a caller can also preset.
 */
#include "editing/ui/ColorInfoDlg.h"

#include "platform/framework/DataExchange.h"
#include "resources/ResourceIds.h"

#include <cstdio>

std::string ColorValueText(const ColorValue& value) {
    ColorValue shown = value;
    // Bilevel and palette values are turned into 8-bit RGB to be shown; if that fails the text
    // stays empty.
    if (value.model == PIXEL_BILEVEL || value.model == PIXEL_PALETTE) {
        shown = ColorValue();
        shown.model = PIXEL_RGB;
        shown.bits = 8;
        if (ConvertColorValue(&shown, &value) != 0)
            shown.model = NO_COLOR;
    }
    char text[64] = "";
    // The member value holds the grey level in a grey colour and the blue part in an RGB one.
    if (shown.model == PIXEL_GREY)
        std::snprintf(text, sizeof text, "L:%d", shown.value);
    else if (shown.model == PIXEL_RGB)
        std::snprintf(text, sizeof text, "R:%d G:%d B:%d", shown.red, shown.green, shown.value);
    return text;
}

BEGIN_MESSAGE_MAP(CColorInfoDlg, CDialog)
ON_MESSAGE(UM_PICK_COLOR, OnPickColor)
END_MESSAGE_MAP()

CColorInfoDlg::CColorInfoDlg(CWnd* parent) : CDialog(IDD_COLOR_INFO, parent) {
    m_color.model = NO_COLOR;
    m_color.bits = 0;
}

void CColorInfoDlg::SetImage(const CRasterImage* image) {
    m_image = image;
    m_preview.m_mode = PREVIEW_MODE_PICK;
    m_preview.SetImage(image, 1.0f, TRUE);
}

void CColorInfoDlg::SetColorValue(const ColorValue* value) {
    if (value != nullptr)
        m_color = *value;
}

void CColorInfoDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_FILTER_PREVIEW, m_preview);
}

BOOL CColorInfoDlg::OnInitDialog() {
    if (!CDialog::OnInitDialog())
        return FALSE;
    m_preview.m_mode = PREVIEW_MODE_PICK;
    // Given again here because SetImage may have run before the preview had its window.
    m_preview.SetImage(m_image, 1.0f, FALSE);
    m_preview.SetZoom(1.0f, TRUE);
    ShowPicked();
    return TRUE;
}

void CColorInfoDlg::ShowPicked() {
    // A picked value without a colour leaves the text it had.
    if (m_color.model == NO_COLOR)
        return;
    ::SetDlgItemText(m_hWnd, IDC_COLOR_PICKED, ColorValueText(m_color).c_str());
}

LRESULT CColorInfoDlg::OnPickColor(WPARAM pressed, LPARAM point) {
    const auto* at = reinterpret_cast<const POINT*>(point);
    if (at == nullptr)
        return 0;
    ColorValue value;
    // A point without a readable pixel empties the hovered text; when picked, it clears m_color
    // but leaves the picked text.
    if (GetPixelColor(&value, m_image, at->x, at->y) != 0)
        value.model = NO_COLOR;
    if (pressed == 1) {
        m_color = value;
        ShowPicked();
    } else {
        ::SetDlgItemText(m_hWnd, IDC_COLOR_HOVERED, ColorValueText(value).c_str());
    }
    return 0;
}
