// The bases of the adjustment and filter dialogs: what the document runs them through, and the
// live preview the adjustment dialogs show in the document's views while they are open.
#pragma once

#include "platform/framework/Dialog.h"

#include <cstdint>

class CRasterImage;
class CProgressSink;

typedef int (*ImageOperationFn)(CRasterImage* destination, const CRasterImage* source,
                                const void* params, CProgressSink* sink);
typedef int (*ImageFilterFn)(CRasterImage* destination, const CRasterImage* source, int flags,
                             const void* params, CProgressSink* progress);

// The document as the dialogs see it: its image, and its views' preview of an operation.
class CImagePreviewHost {
public:
    virtual ~CImagePreviewHost() = default;
    virtual CRasterImage* GetPreviewImage() const = 0;
    // Shows op applied to the views' own copies of what they show; the image stays as it is.
    virtual void PreviewInViews(ImageOperationFn op, const void* params) = 0;
    virtual int EndPreviewInViews() = 0;
};

class CAdjustImageDlg : public CDialog {
    DECLARE_DYNAMIC(CAdjustImageDlg)
public:
    CAdjustImageDlg(UINT templateId, ImageOperationFn operation, CWnd* parent = nullptr);
    ~CAdjustImageDlg() override;

    // Set while the dialog shows its live preview in the views.
    int32_t m_preview = 0;

    // The dialog takes the document and its current image.
    void SetDocument(CImagePreviewHost* document);
    // The address of the parameter record of the dialog's operation.
    virtual void* GetParams() = 0;
    ImageOperationFn GetOperation() const { return m_operation; }
    // However the dialog ends, the views show the document's image again afterwards.
    INT_PTR DoModal() override;
    // Shows the operation with the current parameters in the views while the preview is on;
    // with it off, ends a preview shown before.
    void UpdatePreview();

protected:
    void EndLivePreview();
    CImagePreviewHost* m_document = nullptr;
    CRasterImage* m_image = nullptr;
    ImageOperationFn m_operation = nullptr;
    bool m_previewShown = false;
};

class CFilterDlg : public CDialog {
    DECLARE_DYNAMIC(CFilterDlg)
public:
    explicit CFilterDlg(UINT templateId, CWnd* parent = nullptr);

    // Set when the dialog shows its before-and-after preview.
    int32_t m_preview = 0;

    void SetDocument(CImagePreviewHost* document);
    // Writes the parameter record of the dialog's filter into the caller's buffer.
    virtual void GetParams(void* out) = 0;
    virtual ImageFilterFn GetFilterFunction() = 0;

protected:
    CImagePreviewHost* m_document = nullptr;
    CRasterImage* m_image = nullptr;
};
