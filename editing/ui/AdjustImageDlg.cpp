#include "editing/ui/AdjustImageDlg.h"

IMPLEMENT_DYNAMIC(CAdjustImageDlg, CDialog)
IMPLEMENT_DYNAMIC(CFilterDlg, CDialog)

CAdjustImageDlg::CAdjustImageDlg(UINT templateId, ImageOperationFn operation, CWnd* parent)
    : CDialog(templateId, parent), m_operation(operation) {}

CAdjustImageDlg::~CAdjustImageDlg() {
    EndLivePreview();
}

void CAdjustImageDlg::SetDocument(CImagePreviewHost* document) {
    m_document = document;
    m_image = document != nullptr ? document->GetPreviewImage() : nullptr;
}

INT_PTR CAdjustImageDlg::DoModal() {
    INT_PTR result = CDialog::DoModal();
    // Cancel, Esc, the close box and a failed run all end here; after OK the document's new
    // image replaces the preview anyway.
    EndLivePreview();
    return result;
}

void CAdjustImageDlg::UpdatePreview() {
    if (m_document == nullptr || m_operation == nullptr)
        return;
    if (m_preview == 0) {
        EndLivePreview();
        return;
    }
    m_document->PreviewInViews(m_operation, GetParams());
    m_previewShown = true;
}

void CAdjustImageDlg::EndLivePreview() {
    if (!m_previewShown || m_document == nullptr)
        return;
    m_previewShown = false;
    m_document->EndPreviewInViews();
}

CFilterDlg::CFilterDlg(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}

void CFilterDlg::SetDocument(CImagePreviewHost* document) {
    m_document = document;
    m_image = document != nullptr ? document->GetPreviewImage() : nullptr;
}
