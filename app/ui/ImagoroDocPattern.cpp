// The document's pattern fill: the pattern editor's colour, pattern and opacity painted over a
// copy of the image, within its selection.
#include "app/ui/ErrorReport.h"
#include "app/ui/ImagoroApp.h"
#include "app/ui/ImagoroDoc.h"
#include "app/ui/MainFrame.h"
#include "app/ui/StatusBarProgress.h"
#include "core/RasterImage.h"
#include "editing/ui/PatternEdit.h"
#include "processing/ColorValue.h"

// Asks for the fill in a dialog, paints it into a duplicate and hands that to ReplaceImage only
// when both the copying and the filling returned zero, so a failure leaves the document's image as
// it was.
void CImagoroDoc::OnPatternFill() {
    if (m_image == nullptr)
        return;
    const CImagoroApp* app = GetImagoroApp();
    CPatternEditDlg dialog(GetFrame(),
                           app != nullptr ? app->m_settings.prefs.backgroundColor : 0xFFFFFF);
    if (dialog.DoModal() != IDOK)
        return;
    CRasterImage* image = m_image;
    const int32_t selected =
        image->selection.height >= 0 ? image->selection.height : image->rowCount;
    CStatusBarProgress sink;
    // One progress run covers both passes: copying 100 rows and filling a selection 40 rows high
    // makes 140 steps. A negative selection height counts all the rows twice.
    sink.Begin(image->rowCount + selected);
    CRasterImage* result = nullptr;
    int code = DuplicateImage(&result, image, &sink);
    if (code == 0) {
        ColorValue colour;
        dialog.GetColorValue(&colour);
        code = FillImageRect(result, 0, 0, result->width, result->rowCount, &colour,
                             dialog.GetPattern(), dialog.m_opacity, &sink);
    }
    sink.End();
    if (code != 0) {
        delete result;
        ReportError(static_cast<uint32_t>(code));
        return;
    }
    ReplaceImage(result);
}
