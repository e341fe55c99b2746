/*
 * Lets the user place one overlay over a base image and watch the result. The owner sets the
 * images and m_placement before the run; the control handlers then write each change straight into
 * m_placement and call Recompose, so OnOK has only to validate. SetupPreview makes the reduced
 * images and the composite once, and Recompose redraws that composite from them, translating pixel
 * positions by m_zoom. m_updating is raised while code fills the controls, so that the edits'
 * change messages are not taken for the user's input.
 */
#include "editing/ui/OverlayPlacementDlg.h"

#include "core/RasterImage.h"
#include "editing/ui/DialogLists.h"
#include "platform/framework/DataExchange.h"
#include "platform/framework/MessageWait.h"
#include "platform/framework/ScreenDepth.h"
#include "processing/RegionCopy.h"
#include "processing/Resample.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int32_t kUnitPixels = 0;
constexpr int32_t kUnitPercent = 1;
constexpr int32_t kLargestSide = 30000;

// At least one pixel remains: a side of 3 at zoom 0.1 rounds to 0 and becomes 1.
int32_t Scaled(int32_t side, float zoom) {
    return std::max<int32_t>(1,
                             static_cast<int32_t>(std::lround(static_cast<double>(side) * zoom)));
}

// A new image in the source's layout at the size, resampled from it; null when any step fails.
ImagePtr ResampledCopy(const CRasterImage* source, int32_t width, int32_t height) {
    ImagePtr image(CreateRasterImage(0));
    if (image == nullptr)
        return nullptr;
    if (CopyImageLayout(image.get(), const_cast<CRasterImage*>(source)) != 0 ||
        image->Create(width, height) == 0 ||
        ResizeImage(image.get(), source, GetOverlayInterpolation(), nullptr) != 0)
        return nullptr;
    return image;
}

// A pixel position of the base image as a position on the reduced preview; the far-edge sense of
// a negative position is kept.
int32_t PreviewPosition(int32_t position, int32_t baseSide, int32_t compositeSide, float zoom) {
    // Aligns the centres of the two pixel grids. With sides 1000 and 500 at zoom 0.5 the shift is
    // (999 - 998) / 2 = 0.5, so position 101 gives 50.5 - 0.5 = 50.
    const double centreShift = ((baseSide - 1) - static_cast<double>(compositeSide - 1) / zoom) / 2;
    const double scaled = std::fabs(static_cast<double>(position)) * zoom - centreShift;
    const auto v = std::max<int64_t>(0, std::llround(scaled));
    const auto clamped = static_cast<int32_t>(std::min<int64_t>(v, kLargestSide));
    if (position >= 0)
        return clamped;
    // Zero has no sign, so a far-edge position that shrinks to 0 becomes -1; otherwise the overlay
    // would jump to the near edge.
    return clamped == 0 ? -1 : -clamped;
}

} // namespace

BEGIN_MESSAGE_MAP(COverlayPlacementDlg, CDialog)
ON_CBN_SELCHANGE(IDC_PLACE_X_UNIT, OnXUnit)
ON_CBN_SELCHANGE(IDC_PLACE_Y_UNIT, OnYUnit)
ON_CBN_SELCHANGE(IDC_PLACE_DIRECTION, OnDirection)
ON_EN_CHANGE(IDC_PLACE_X, OnXChange)
ON_EN_CHANGE(IDC_PLACE_Y, OnYChange)
ON_EN_CHANGE(IDC_PLACE_ANGLE, OnAngleChange)
ON_EN_CHANGE(IDC_PLACE_OPACITY, OnOpacityChange)
ON_BN_CLICKED(IDC_PLACE_SHRINK, OnShrink)
END_MESSAGE_MAP()

COverlayPlacementDlg::COverlayPlacementDlg(CWnd* parent)
    : CDialog(IDD_OVERLAY_PLACEMENT, parent), m_placement(OverlayDefaultPlacement) {
    m_placement.image = nullptr;
}

COverlayPlacementDlg::~COverlayPlacementDlg() {
    FreePreviewImages();
}

void COverlayPlacementDlg::FreePreviewImages() {
    m_composite.reset();
    m_reducedBase.reset();
    m_reducedOverlay.reset();
}

void COverlayPlacementDlg::GetPlacement(OverlayItem* out) const {
    if (out == nullptr)
        return;
    *out = m_placement;
    // The image is left out, so the caller has to put in its own before composing. Opacity 50
    // becomes 50 * 255 / 100 = 127.
    out->image = nullptr;
    out->opacity = m_placement.opacity * 255 / 100;
}

void COverlayPlacementDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_OVERLAY_PREVIEW, m_preview);
    DDX_Control(dx, IDC_PLACE_OPACITY, m_opacityEdit);
    DDX_Control(dx, IDC_PLACE_ANGLE, m_angleEdit);
    DDX_Control(dx, IDC_PLACE_Y, m_yEdit);
    DDX_Control(dx, IDC_PLACE_X, m_xEdit);
}

BOOL COverlayPlacementDlg::OnInitDialog() {
    // Raised before the base class attaches the edits and before any value is set, and lowered
    // only when every control is filled.
    m_updating = 1;
    CDialog::OnInitDialog();
    FillDialogList(m_hWnd, IDC_PLACE_X_UNIT, {IDS_UNIT_PIXELS, IDS_UNIT_PERCENT});
    FillDialogList(m_hWnd, IDC_PLACE_Y_UNIT, {IDS_UNIT_PIXELS, IDS_UNIT_PERCENT});
    FillDialogList(m_hWnd, IDC_PLACE_DIRECTION, {IDS_TURN_CLOCKWISE, IDS_TURN_COUNTERCLOCKWISE});
    SendDlgItemMessage(IDC_PLACE_X_UNIT, CB_SETCURSEL,
                       m_placement.xIsPercent != 0 ? kUnitPercent : kUnitPixels, 0);
    SendDlgItemMessage(IDC_PLACE_Y_UNIT, CB_SETCURSEL,
                       m_placement.yIsPercent != 0 ? kUnitPercent : kUnitPixels, 0);
    // The stored units start unknown, so each edit gets its type, range and value here.
    ChangeUnit(true);
    ChangeUnit(false);
    CheckDlgButton(IDC_PLACE_SHRINK, m_placement.shrinkToFit != 0 ? BST_CHECKED : BST_UNCHECKED);
    // The edit holds only the size of the turn and the list its sign: -30 shows as 30 with the
    // first entry, clockwise.
    m_negativeAngle = m_placement.angle < 0 ? 1 : 0;
    SendDlgItemMessage(IDC_PLACE_DIRECTION, CB_SETCURSEL, m_placement.angle >= 0 ? 1 : 0, 0);
    const uint32_t lowest = 0;
    const uint32_t fullTurn = 360;
    m_angleEdit.SetValueType(NUMERIC_INT16, 0);
    m_angleEdit.SetRange(&lowest, &fullTurn);
    const auto angle = static_cast<uint32_t>(std::abs(m_placement.angle));
    m_angleEdit.SetValue(&angle);
    const uint32_t opaque = 100;
    m_opacityEdit.SetValueType(NUMERIC_INT8, 0);
    m_opacityEdit.SetRange(&lowest, &opaque);
    const auto opacity = static_cast<uint32_t>(std::clamp(m_placement.opacity, 0, 100));
    m_opacityEdit.SetValue(&opacity);
    {
        CWaitCursor wait;
        // Comes last: until it has made m_composite, the Recompose calls from ChangeUnit return at
        // once, and its own call draws the finished placement.
        SetupPreview();
    }
    m_updating = 0;
    return TRUE;
}

// Switches one axis to the unit chosen in its list: converts the position, gives the edit the new
// type, range and value, and records the unit. Without a selection CB_GETCURSEL gives CB_ERR,
// which like an unchanged unit changes nothing.
void COverlayPlacementDlg::ChangeUnit(bool across) {
    const int32_t baseSide = m_baseImage != nullptr && m_limit != 0
                                 ? (across ? m_baseImage->width : m_baseImage->rowCount)
                                 : kLargestSide;
    const int32_t overlaySide = m_overlayImage != nullptr
                                    ? (across ? m_overlayImage->width : m_overlayImage->rowCount)
                                    : -1;
    const auto unit = static_cast<int32_t>(
        SendDlgItemMessage(across ? IDC_PLACE_X_UNIT : IDC_PLACE_Y_UNIT, CB_GETCURSEL, 0, 0));
    int32_t& stored = across ? m_xUnit : m_yUnit;
    if ((unit != kUnitPixels && unit != kUnitPercent) || unit == stored)
        return;
    int64_t v = across ? m_placement.x : m_placement.y;
    // On the first call stored is still -1: the number is already in the placement's own unit and
    // must not be converted.
    if (m_keepValues == 0 && overlaySide > 0 && stored != -1) {
        const int64_t free = int64_t{baseSide} - overlaySide;
        if (unit == kUnitPixels) {
            // A percentage is a share of the free room. With a base of 1000 and an overlay of 200
            // pixels the room is 800, so 25 percent gives (20000 + 50) / 100 = 200.
            v = (free * v + 50) / 100;
        } else if (free == 0) {
            v = 0;
        } else {
            // Half the free room, rounded down, so that the nearest percentage is found.
            const int64_t half = free >= 0 ? free / 2 : -((-free + 1) / 2);
            // The way back: 200 of 800 gives (400 + 20000) / 800 = 25. A negative position counts
            // from the far edge, so -200 is first turned into 600 and gives 75.
            v = (half + (v < 0 ? v + free : v) * 100) / free;
        }
    }
    CNumericEditCtrl& edit = across ? m_xEdit : m_yEdit;
    // Restored rather than cleared at the end, because OnInitDialog calls this with the flag
    // already raised.
    const int32_t saved = m_updating;
    m_updating = 1;
    if (unit == kUnitPercent) {
        // A kept number or a position outside the free room can exceed the range: 500 pixels kept
        // as a percentage becomes 100.
        v = std::clamp<int64_t>(v, 0, 100);
        const uint32_t lowest = 0;
        const uint32_t highest = 100;
        edit.SetValueType(NUMERIC_INT8, 0);
        edit.SetRange(&lowest, &highest);
        const auto value = static_cast<uint32_t>(v);
        edit.SetValue(&value);
    } else {
        v = std::clamp<int64_t>(v, -baseSide, baseSide);
        const int32_t lowest = -baseSide;
        const int32_t highest = baseSide;
        edit.SetValueType(NUMERIC_INT16, 1);
        edit.SetRange(&lowest, &highest);
        const auto value = static_cast<int32_t>(v);
        edit.SetValue(&value);
    }
    if (across) {
        m_placement.xIsPercent = unit == kUnitPercent ? 1 : 0;
        m_placement.x = static_cast<int32_t>(v);
    } else {
        m_placement.yIsPercent = unit == kUnitPercent ? 1 : 0;
        m_placement.y = static_cast<int32_t>(v);
    }
    stored = unit;
    Recompose();
    m_updating = saved;
}

void COverlayPlacementDlg::OnXUnit() {
    ChangeUnit(true);
}

void COverlayPlacementDlg::OnYUnit() {
    ChangeUnit(false);
}

// An edit can report a change while the dialog is still being built, before DDX_Control has
// attached it, hence the window test here and in the other edit handlers. An unchanged number
// skips the recomposition.
void COverlayPlacementDlg::OnXChange() {
    if (m_updating != 0 || m_xEdit.m_hWnd == nullptr)
        return;
    int32_t value = 0;
    m_xEdit.GetValue(&value);
    if (value != m_placement.x) {
        m_placement.x = value;
        Recompose();
    }
}

void COverlayPlacementDlg::OnYChange() {
    if (m_updating != 0 || m_yEdit.m_hWnd == nullptr)
        return;
    int32_t value = 0;
    m_yEdit.GetValue(&value);
    if (value != m_placement.y) {
        m_placement.y = value;
        Recompose();
    }
}

void COverlayPlacementDlg::OnOpacityChange() {
    if (m_updating != 0 || m_opacityEdit.m_hWnd == nullptr)
        return;
    uint32_t value = 0;
    m_opacityEdit.GetValue(&value);
    if (static_cast<int32_t>(value) != m_placement.opacity) {
        m_placement.opacity = static_cast<int32_t>(value);
        Recompose();
    }
}

void COverlayPlacementDlg::ReadAngle() {
    uint32_t value = 0;
    m_angleEdit.GetValue(&value);
    const int32_t angle =
        m_negativeAngle != 0 ? -static_cast<int32_t>(value) : static_cast<int32_t>(value);
    if (angle != m_placement.angle) {
        m_placement.angle = angle;
        Recompose();
    }
}

void COverlayPlacementDlg::OnAngleChange() {
    if (m_updating != 0 || m_angleEdit.m_hWnd == nullptr)
        return;
    ReadAngle();
}

void COverlayPlacementDlg::OnDirection() {
    m_negativeAngle = SendDlgItemMessage(IDC_PLACE_DIRECTION, CB_GETCURSEL, 0, 0) == 0 ? 1 : 0;
    if (m_updating == 0)
        ReadAngle();
}

void COverlayPlacementDlg::OnShrink() {
    if (m_updating != 0)
        return;
    // Toggles instead of reading the button, so flag and check mark agree only because
    // OnInitDialog set the mark from the flag.
    m_placement.shrinkToFit = m_placement.shrinkToFit != 0 ? 0 : 1;
    Recompose();
}

void COverlayPlacementDlg::OnOK() {
    if (!m_xEdit.Validate() || !m_yEdit.Validate() || !m_angleEdit.Validate() ||
        !m_opacityEdit.Validate())
        return;
    CDialog::OnOK();
}

void COverlayPlacementDlg::SetupPreview() {
    FreePreviewImages();
    if (m_baseImage == nullptr)
        return;
    float zoom = m_preview.GetFitZoom(m_baseImage, FALSE);
    if (zoom != 1.0f) {
        m_reducedBase = ResampledCopy(m_baseImage, Scaled(m_baseImage->width, zoom),
                                      Scaled(m_baseImage->rowCount, zoom));
        bool reduced = m_reducedBase != nullptr;
        if (reduced && m_overlayImage != nullptr) {
            m_reducedOverlay = ResampledCopy(m_overlayImage, Scaled(m_overlayImage->width, zoom),
                                             Scaled(m_overlayImage->rowCount, zoom));
            reduced = m_reducedOverlay != nullptr;
        }
        // Base and overlay must share one scale, so if either reduction fails both are dropped and
        // the preview works on the full-size images at zoom 1.
        if (!reduced) {
            m_reducedBase.reset();
            m_reducedOverlay.reset();
            zoom = 1.0f;
        }
    }
    ImagePtr composite(CreateRasterImage(0));
    if (composite == nullptr)
        return;
    if (CopyImageLayout(composite.get(), const_cast<CRasterImage*>(m_baseImage)) != 0 ||
        composite->Create(Scaled(m_baseImage->width, zoom), Scaled(m_baseImage->rowCount, zoom)) ==
            0)
        return;
    // Stored only when complete; after an earlier return m_composite is null and Recompose does
    // nothing. Image and zoom are set together because Recompose relies on both.
    m_composite = std::move(composite);
    m_zoom = zoom;
    m_preview.m_mode = PREVIEW_MODE_PAN;
    m_preview.SetImage(m_composite.get(), 1.0f, FALSE);
    Recompose();
}

void COverlayPlacementDlg::Recompose() {
    if (m_composite == nullptr)
        return;
    // A copy, because the preview's image, scaled position and 0..255 opacity must not reach
    // m_placement.
    OverlayItem item = m_placement;
    item.image = const_cast<CRasterImage*>(m_reducedOverlay != nullptr ? m_reducedOverlay.get()
                                                                       : m_overlayImage);
    item.xOffset = 0;
    item.yOffset = 0;
    item.opacity = m_placement.opacity * 255 / 100;
    if (m_zoom != 0) {
        // Percentages mean the same at every scale; only pixel positions are translated.
        if (item.xIsPercent == 0)
            item.x = PreviewPosition(item.x, m_baseImage->width, m_composite->width, m_zoom);
        if (item.yIsPercent == 0)
            item.y = PreviewPosition(item.y, m_baseImage->rowCount, m_composite->rowCount, m_zoom);
    }
    const CRasterImage* base = m_reducedBase != nullptr ? m_reducedBase.get() : m_baseImage;
    // The base is laid down afresh each time, which wipes the overlay drawn by the previous call.
    if (base->width == m_composite->width && base->rowCount == m_composite->rowCount)
        (void)CopyImageRegion(m_composite.get(), 0, 0, base->width, base->rowCount, base, 0, 0,
                              nullptr);
    else
        (void)ResizeImage(m_composite.get(), base, GetOverlayInterpolation(), nullptr);
    // A failed composition shows the base alone; the placement itself is still right.
    if (item.image != nullptr)
        (void)ComposeOverlays(m_composite.get(), &item, 1, 0, nullptr);
    m_preview.RebuildPreview(ScreenColorDepth(), TRUE);
}
