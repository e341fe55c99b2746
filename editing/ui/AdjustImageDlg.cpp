/*
 * Runs two families of modal dialogs whose values sit in edits and sliders managed by m_fields.
 * SetDocument supplies the image before DoModal; OnInitDialog then lets the derived class prepare
 * its controls, sets up the fields and asks for a first preview. A changed edit or a settled
 * slider leads to UpdatePreview, which in one family sends the operation and its parameters to the
 * document's views and in the other computes in a preview control inside the dialog. OK validates,
 * confirms and stores the preview setting that later dialogs start with.
 */
#include "editing/ui/AdjustImageDlg.h"

#include "core/RasterImage.h"
#include "editing/ui/FilterPreviewCtrl.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <cstring>

IMPLEMENT_DYNAMIC(CAdjustImageDlg, CDialog)
IMPLEMENT_DYNAMIC(CFilterDlg, CDialog)

namespace {

// 0 or 1, off at program start. Dialogs of both families read it when constructed and write it on
// OK.
int32_t g_sharedPreview = 0;

// The control ids of every edit of both families.
constexpr UINT kFirstEditId = 1000;
// An edit with an id outside this range would not reach OnValueEditChange through the message
// maps.
constexpr UINT kLastEditId = 1999;

void ShowPreviewBox(HWND dialog, int32_t checked, int32_t offered) {
    // A template may lack the box; there is then nothing to show.
    HWND box = ::GetDlgItem(dialog, IDC_LIVE_PREVIEW);
    if (box == nullptr)
        return;
    ::SendMessage(box, BM_SETCHECK, checked != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
    ::EnableWindow(box, offered != 0);
    ::ShowWindow(box, offered != 0 ? SW_SHOW : SW_HIDE);
}

int32_t PreviewBoxChecked(HWND dialog) {
    return ::IsDlgButtonChecked(dialog, IDC_LIVE_PREVIEW) == BST_CHECKED ? 1 : 0;
}

} // namespace

int32_t GetSharedPreviewSetting() {
    return g_sharedPreview;
}

void SetSharedPreviewSetting(int32_t on) {
    g_sharedPreview = on != 0 ? 1 : 0;
}

// Without an image the 8-bit limit applies.
int32_t LargestLevel(const CRasterImage* image) {
    return image != nullptr && image->bitsPerChannel > 8 ? 65535 : 255;
}

// ---------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CAdjustImageDlg, CDialog)
ON_CONTROL_RANGE(EN_CHANGE, kFirstEditId, kLastEditId, OnValueEditChange)
ON_MESSAGE(UM_PREVIEW_CHANGED, OnSliderMoved)
ON_MESSAGE(UM_SLIDER_CHANGED, OnSliderSettled)
ON_BN_CLICKED(IDC_LIVE_PREVIEW, OnPreviewClicked)
END_MESSAGE_MAP()

CAdjustImageDlg::CAdjustImageDlg(UINT templateId, ImageOperationFn operation, CWnd* parent)
    : CDialog(templateId, parent), m_preview(GetSharedPreviewSetting()), m_operation(operation) {}

CAdjustImageDlg::~CAdjustImageDlg() {
    EndLivePreview();
}

int CAdjustImageDlg::SetDocument(CImagePreviewHost* document) {
    if (document == nullptr)
        return 0;
    // The image pointer is fetched once, and InitControls reads it, so this has to happen before
    // DoModal. A null document leaves an earlier one in place.
    m_document = document;
    m_image = document->GetPreviewImage();
    return 1;
}

void CAdjustImageDlg::SetPreviewAvailable(int32_t available) {
    m_previewAvailable = available != 0 ? 1 : 0;
    // Before the window exists the value is just kept; OnInitDialog applies it.
    if (m_hWnd != nullptr)
        ShowPreviewBox(m_hWnd, m_preview, m_previewAvailable);
}

void CAdjustImageDlg::SetParams(const void* record, int32_t size) {
    void* params = GetParams();
    // A record of another size is ignored silently, as it cannot be of this dialog's type. memmove
    // lets the caller pass the dialog's own record.
    if (params == nullptr || record == nullptr || size != GetParamsSize())
        return;
    std::memmove(params, record, static_cast<size_t>(size));
}

INT_PTR CAdjustImageDlg::DoModal() {
    INT_PTR result = CDialog::DoModal();
    // Whatever ended the run other than OK (Cancel, Esc, the close box), the record leaves in
    // the form it had before.
    if (result != IDOK)
        Revert();
    // Cancel, Esc, the close box and a failed run all end here; after OK the document's new
    // image replaces the preview anyway.
    EndLivePreview();
    return result;
}

void CAdjustImageDlg::DoDataExchange(CDataExchange* dx) {
    m_fields.Bind(dx);
}

BOOL CAdjustImageDlg::OnInitDialog() {
    if (!CDialog::OnInitDialog())
        return FALSE;
    ShowPreviewBox(m_hWnd, m_preview, m_previewAvailable);
    {
        // Writing to the edits sends EN_CHANGE straight back to this dialog, so both calls run
        // under the guard. InitControls comes first because it may change the types and limits of
        // the fields. The inner block ends the guard before the first preview.
        CUpdateGuard guard(m_fields.updating);
        InitControls();
        m_fields.SetUp();
    }
    UpdatePreview();
    return TRUE;
}

void CAdjustImageDlg::OnOK() {
    // A failed check leaves the dialog open. Confirm follows UpdateData so that it sees the final
    // values, and the shared setting is written on this path alone, so Cancel does not touch it.
    if (!m_fields.Validate() || !UpdateData(TRUE))
        return;
    Confirm();
    SetSharedPreviewSetting(m_preview);
    EndDialog(IDOK);
}

void CAdjustImageDlg::UpdatePreview() {
    if (m_document == nullptr || m_operation == nullptr)
        return;
    if (m_preview == 0) {
        EndLivePreview();
        return;
    }
    // PreviewParams is used instead of GetParams because dialogs that hold display units hand out
    // a copy in the kernel's form.
    m_document->PreviewInViews(m_operation, PreviewParams());
    m_previewShown = true;
}

void CAdjustImageDlg::EndLivePreview() {
    if (!m_previewShown || m_document == nullptr)
        return;
    // Cleared first, so a later call, such as the destructor's after DoModal, returns early.
    m_previewShown = false;
    m_document->EndPreviewInViews();
}

void CAdjustImageDlg::OnValueEditChange(UINT id) {
    if (m_fields.OnEditChange(id))
        UpdatePreview();
}

LRESULT CAdjustImageDlg::OnSliderMoved(WPARAM value, LPARAM slider) {
    // Follows the drag without asking for a preview; that waits for OnSliderSettled.
    m_fields.OnSliderMoved(reinterpret_cast<HWND>(slider), static_cast<int>(value));
    return 0;
}

LRESULT CAdjustImageDlg::OnSliderSettled(WPARAM, LPARAM slider) {
    // Null means the slider belongs to no field of this dialog.
    if (m_fields.BySlider(reinterpret_cast<HWND>(slider)) != nullptr)
        UpdatePreview();
    return 0;
}

void CAdjustImageDlg::OnPreviewClicked() {
    m_preview = PreviewBoxChecked(m_hWnd);
    if (m_preview != 0) {
        UpdatePreview();
    } else if (m_document != nullptr) {
        // The views show the unchanged image again, whether or not a preview was drawn.
        m_previewShown = false;
        m_document->EndPreviewInViews();
    }
}

// ---------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CFilterDlg, CDialog)
ON_CONTROL_RANGE(EN_CHANGE, kFirstEditId, kLastEditId, OnValueEditChange)
ON_MESSAGE(UM_PREVIEW_CHANGED, OnSliderMoved)
ON_MESSAGE(UM_SLIDER_CHANGED, OnSliderSettled)
ON_MESSAGE(UM_PREVIEW_REFRESH, OnPreviewRefresh)
ON_BN_CLICKED(IDC_LIVE_PREVIEW, OnPreviewClicked)
END_MESSAGE_MAP()

CFilterDlg::CFilterDlg(UINT templateId, CWnd* parent)
    : CDialog(templateId, parent), m_preview(GetSharedPreviewSetting()),
      m_previewCtrl(std::make_unique<CFilterPreviewCtrl>()) {}

// Defined here because unique_ptr needs the control's complete type to delete it.
CFilterDlg::~CFilterDlg() = default;

int CFilterDlg::SetDocument(CImagePreviewHost* document) {
    if (document == nullptr)
        return 0;
    m_document = document;
    m_image = document->GetPreviewImage();
    return 1;
}

void CFilterDlg::DoDataExchange(CDataExchange* dx) {
    // Attaches the control during CDialog::OnInitDialog, so the calls that follow there find its
    // window.
    DDX_Control(dx, IDC_FILTER_PREVIEW, *m_previewCtrl);
    m_fields.Bind(dx);
}

BOOL CFilterDlg::OnInitDialog() {
    if (!CDialog::OnInitDialog())
        return FALSE;
    ShowPreviewBox(m_hWnd, m_preview, 1);
    m_previewCtrl->StartPanning();
    m_previewCtrl->SetImage(m_image, 1.0f, TRUE);
    m_previewCtrl->SetShowFiltered(m_preview);
    {
        CUpdateGuard guard(m_fields.updating);
        InitControls();
        m_fields.SetUp();
    }
    UpdatePreview();
    return TRUE;
}

void CFilterDlg::OnOK() {
    if (!ValidateFields() || !UpdateData(TRUE))
        return;
    Confirm();
    SetSharedPreviewSetting(m_preview);
    EndDialog(IDOK);
}

void CFilterDlg::UpdatePreview() {
    if (m_preview == 0)
        return;
    // Zeroed on each call, so bytes that GetParams leaves alone are 0. The record must fit into
    // FILTER_PARAMS_BUFFER bytes; the alignment allows for 8-byte members.
    alignas(8) uint8_t params[FILTER_PARAMS_BUFFER] = {};
    GetParams(params);
    m_previewCtrl->ComputeFilteredPreview(GetFilterFunction(), params);
}

void CFilterDlg::OnValueEditChange(UINT id) {
    if (m_fields.OnEditChange(id))
        UpdatePreview();
}

LRESULT CFilterDlg::OnSliderMoved(WPARAM value, LPARAM slider) {
    m_fields.OnSliderMoved(reinterpret_cast<HWND>(slider), static_cast<int>(value));
    return 0;
}

LRESULT CFilterDlg::OnSliderSettled(WPARAM, LPARAM slider) {
    if (m_fields.BySlider(reinterpret_cast<HWND>(slider)) != nullptr)
        UpdatePreview();
    return 0;
}

LRESULT CFilterDlg::OnPreviewRefresh(WPARAM, LPARAM control) {
    // Refresh requests from another control are ignored.
    if (reinterpret_cast<HWND>(control) == m_previewCtrl->m_hWnd)
        UpdatePreview();
    return 0;
}

void CFilterDlg::OnPreviewClicked() {
    m_preview = PreviewBoxChecked(m_hWnd);
    // Switches what the control shows; UpdatePreview does the computing at the next edit, settled
    // slider or refresh request.
    m_previewCtrl->SetShowFiltered(m_preview);
}
