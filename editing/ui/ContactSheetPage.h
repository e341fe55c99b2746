// The contact sheet tool's sheet and its settings page: the sheet's layout, the cells, the
// background and four texts (header, footer, caption and the sheets' file name), collected into
// the record the sheet job reads on the worker.
#pragma once

#include "core/ImagePtr.h"
#include "editing/ContactSheet.h"
#include "editing/ui/BatchSelectFilesPage.h"
#include "editing/ui/MyPropertySheet.h"
#include "platform/framework/PropertySheet.h"
#include "ui/controls/ColorSwatchCtrl.h"
#include "ui/controls/NumericEditCtrl.h"

#include <cstdint>
#include <memory>
#include <string>

constexpr int CONTACT_TEXT_HEADER = 0;
constexpr int CONTACT_TEXT_FOOTER = 1;
constexpr int CONTACT_TEXT_CAPTION = 2;
constexpr int CONTACT_TEXT_FILE_NAME = 3;
constexpr int CONTACT_NUMERIC_FIELDS = 13;

// One of the page's texts; the file name has neither font nor colour nor alignment.
struct ContactTextElement {
    std::string text;
    GdiObjectPtr font; // the page's own
    COLORREF colour = 0;
    int alignment = 1;
};

class CThumbnailPage : public CPropertyPage {
    DECLARE_MESSAGE_MAP()
public:
    CThumbnailPage();
    ~CThumbnailPage() override;
    CThumbnailPage(const CThumbnailPage&) = delete;
    CThumbnailPage& operator=(const CThumbnailPage&) = delete;

    // The settings' values by field, in the order of the page's numeric fields.
    uint32_t m_values[CONTACT_NUMERIC_FIELDS];
    int m_keepProportions = 1;
    int m_transparentCells = 1;
    COLORREF m_frameColour = 0;
    COLORREF m_cellColour = 0xFFFFFF;
    COLORREF m_sheetColour = 0xFFFFFF;
    int m_backgroundMode = CONTACT_BACKGROUND_STRETCH;
    int m_fillOrder = CONTACT_FILL_ACROSS;
    std::string m_backgroundPath;
    int m_shownElement = CONTACT_TEXT_HEADER;
    ContactTextElement m_texts[4];
    // The background picture loaded for the last job.
    ImagePtr m_background;

    // The value of a numeric field by its control id.
    uint32_t Value(UINT id) const;

protected:
    BOOL OnInitDialog() override;
    BOOL OnKillActive() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnElementChange();
    void OnAlignmentChange();
    void OnFont();
    void OnBrowse();
    LRESULT OnQueryPageValid(WPARAM, LPARAM);

private:
    void ShowElement(int element);
    void StoreShownText();
    void StoreChoices();

    CNumericEditCtrl m_fields[CONTACT_NUMERIC_FIELDS];
    CColorSwatchCtrl m_frameSwatch;
    CColorSwatchCtrl m_cellSwatch;
    CColorSwatchCtrl m_sheetSwatch;
    std::string m_textLabel;
    std::string m_nameLabel;
    int m_guard = 0;
};

class CContactSheet : public CMyPropertySheet {
public:
    explicit CContactSheet(LPCSTR caption, CWnd* parent = nullptr, UINT selectPage = 0);
    ~CContactSheet() override;

    bool CollectJob(WizardJob* job) override;
    void EndJob(WizardJob* job) override;

    CSelectFilesPage m_selectPage;
    CThumbnailPage m_thumbnailPage;

private:
    std::unique_ptr<ContactSheetJob> m_job;
};
