// The bases of the adjustment and filter dialogs: what the document runs them through, the
// live preview the adjustment dialogs show in the document's views while they are open, and
// the edits and sliders both families bind to their records.
#pragma once

#include "editing/ui/ValueFields.h"
#include "platform/framework/Dialog.h"
#include "processing/ImageFunctions.h"

#include <cstdint>
#include <memory>

class CRasterImage;
class CProgressSink;
class CFilterPreviewCtrl;

// The document as the dialogs see it: its image, and its views' preview of an operation.
class CImagePreviewHost {
public:
    virtual ~CImagePreviewHost() = default;
    virtual CRasterImage* GetPreviewImage() const = 0;
    // Shows op applied to the views' own copies of what they show; the image stays as it is.
    virtual void PreviewInViews(ImageOperationFn op, const void* params) = 0;
    virtual int EndPreviewInViews() = 0;
};

// The one preview switch of both dialog families: off when the program starts, read by every
// dialog as it is made, written back by OK.
int32_t GetSharedPreviewSetting();
void SetSharedPreviewSetting(int32_t on);

// The largest level of an image's channels: 65535 for 16 bits per channel, else 255 (also
// without an image).
int32_t LargestLevel(const CRasterImage* image);

class CAdjustImageDlg : public CDialog {
    DECLARE_DYNAMIC(CAdjustImageDlg)
    DECLARE_MESSAGE_MAP()
public:
    CAdjustImageDlg(UINT templateId, ImageOperationFn operation, CWnd* parent = nullptr);
    ~CAdjustImageDlg() override;

    // Set while the dialog shows its live preview in the views.
    int32_t m_preview = 0;

    // The dialog takes the document and its current image; 0 for no document.
    int SetDocument(CImagePreviewHost* document);
    // The image the ranges are meant for, without a document (the batch page's).
    void SetImage(CRasterImage* image) { m_image = image; }
    // Whether the live-preview box is offered.
    void SetPreviewAvailable(int32_t available);
    // The address of the parameter record of the dialog's operation (none in the base).
    virtual void* GetParams() { return nullptr; }
    // Copies a record of GetParamsSize bytes back (a saved copy).
    virtual void SetParams(const void* record, int32_t size);
    virtual int32_t GetParamsSize() const { return 0; }
    ImageOperationFn GetOperation() const { return m_operation; }
    // However the dialog ends, the views show the document's image again afterwards.
    INT_PTR DoModal() override;
    // Shows the operation with the current parameters in the views while the preview is on;
    // with it off, ends a preview shown before.
    virtual void UpdatePreview();

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    // The record the preview runs with; the dialogs whose record holds other units while
    // shown hand over a converted copy.
    virtual const void* PreviewParams() { return GetParams(); }
    // Fills lists and selects rows once the controls exist, before the values are shown.
    virtual void InitControls() {}
    // OK's step after validation: the record into the kernel's form, remembered values.
    virtual void Confirm() {}
    // The step of every end but OK: the record as it was before the dialog showed.
    virtual void Revert() {}
    void EndLivePreview();

    void OnValueEditChange(UINT id);
    LRESULT OnSliderMoved(WPARAM value, LPARAM slider);
    LRESULT OnSliderSettled(WPARAM, LPARAM slider);
    void OnPreviewClicked();

    CImagePreviewHost* m_document = nullptr;
    CRasterImage* m_image = nullptr;
    int32_t m_previewAvailable = 1;
    ImageOperationFn m_operation = nullptr;
    bool m_previewShown = false;
    CValueFieldSet m_fields;
};

class CFilterDlg : public CDialog {
    DECLARE_DYNAMIC(CFilterDlg)
    DECLARE_MESSAGE_MAP()
public:
    explicit CFilterDlg(UINT templateId, CWnd* parent = nullptr);
    ~CFilterDlg() override;

    // Set when the dialog shows its before-and-after preview.
    int32_t m_preview = 0;

    int SetDocument(CImagePreviewHost* document);
    // Writes the parameter record of the dialog's filter into the caller's buffer (at least
    // FILTER_PARAMS_BUFFER bytes).
    virtual void GetParams(void* out) = 0;
    virtual ImageFilterFn GetFilterFunction() = 0;
    // Filters the preview's visible part with the current parameters while the preview is on.
    virtual void UpdatePreview();
    CFilterPreviewCtrl& PreviewControl() { return *m_previewCtrl; }

    static constexpr size_t FILTER_PARAMS_BUFFER = 108;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    virtual void InitControls() {}
    // OK's step after validation: the values the next dialog starts from.
    virtual void Confirm() {}
    // Validation before Confirm; the convolution dialog's edits clamp as they change.
    virtual bool ValidateFields() { return m_fields.Validate(); }

    void OnValueEditChange(UINT id);
    LRESULT OnSliderMoved(WPARAM value, LPARAM slider);
    LRESULT OnSliderSettled(WPARAM, LPARAM slider);
    LRESULT OnPreviewRefresh(WPARAM, LPARAM control);
    void OnPreviewClicked();

    CImagePreviewHost* m_document = nullptr;
    CRasterImage* m_image = nullptr;
    std::unique_ptr<CFilterPreviewCtrl> m_previewCtrl;
    CValueFieldSet m_fields;
};
