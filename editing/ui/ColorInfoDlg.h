// An image at its own size in a pick-mode preview with the colour under the pointer and the
// colour last clicked; the caller reads the picked colour after OK.
#pragma once

#include "editing/ui/ImagePreviewCtrl.h"
#include "platform/framework/Dialog.h"
#include "processing/ColorValue.h"

// The model of a colour value that holds no colour: nothing was picked.
constexpr int32_t NO_COLOR = 11;

// The text of a colour: "L:%d" for grey, "R:%d G:%d B:%d" for RGB, each in its own depth; a
// two-level or palette value as its 8-bit RGB; empty for anything else.
std::string ColorValueText(const ColorValue& value);

class CColorInfoDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit CColorInfoDlg(CWnd* parent = nullptr);

    void SetImage(const CRasterImage* image);
    void SetColorValue(const ColorValue* value);

    CImagePreviewCtrl m_preview;
    ColorValue m_color; // the picked colour; NO_COLOR for none

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    LRESULT OnPickColor(WPARAM pressed, LPARAM point);
    void ShowPicked();
    const CRasterImage* m_image = nullptr;
};
