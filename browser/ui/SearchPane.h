// The search pane, tabbed with the folder tree: three grids of criteria (general, file,
// catalogue) stacked above a Search button. Search turns the grids into a search that the file
// list shows like a folder; the file list's back and forward return to earlier searches.
#pragma once

#include "platform/framework/Dialog.h"
#include "platform/framework/FrameWnd.h"
#include "platform/framework/PropertyGrid.h"
#include "search/SearchCriteria.h"
#include "ui/controls/PanelStackWnd.h"

#include <string>

class CSearchPane;

// The panel below the grids: the Search button, centred. Enter and the button search; Esc does
// nothing.
class CSearchButtonDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit CSearchButtonDlg(CSearchPane* pane) : m_pane(pane) {}

    void OnOK() override;
    void OnCancel() override {}
    // The panel is a dialog inside windows that are none, so no outer dialog takes its Enter and
    // Esc: it answers them itself.
    BOOL PreTranslateMessage(MSG* message) override;
    void OnSize(UINT type, int cx, int cy);

private:
    CSearchPane* m_pane;
};

class CSearchPane : public CDockablePane {
    DECLARE_DYNAMIC(CSearchPane)
    DECLARE_MESSAGE_MAP()
public:
    // The grids' and the stack's control ids.
    static constexpr UINT kStackId = 1000;
    static constexpr UINT kGeneralGridId = 1001;
    static constexpr UINT kFileGridId = 1002;
    static constexpr UINT kCatalogGridId = 1003;

    CSearchPane();
    ~CSearchPane() override;

    // The file list that shows the searches.
    void SetFileList(HWND fileList) { m_fileList = fileList; }

    // The criteria of the grids' current values; FALSE when memory ran out (nothing is kept).
    [[nodiscard]] BOOL BuildCriteria(SearchCriteria& criteria);
    // The Search command: a search controller made from the grids goes to the file list.
    void OnSearch();

    CMFCPropertyGridCtrl& GeneralGrid() { return m_generalGrid; }
    CMFCPropertyGridCtrl& FileGrid() { return m_fileGrid; }
    CMFCPropertyGridCtrl& CatalogGrid() { return m_catalogGrid; }
    CPanelStackWnd& Stack() { return m_stack; }
    CSearchButtonDlg& ButtonPanel() { return m_buttons; }

protected:
    int OnCreate(LPCREATESTRUCT create);
    void OnSize(UINT type, int cx, int cy);
    LRESULT OnContextMenu(WPARAM wParam, LPARAM lParam);

private:
    [[nodiscard]] BOOL CreateGrid(CMFCPropertyGridCtrl& grid, UINT id);
    [[nodiscard]] BOOL AddProperties();
    void FitGridToRows(CMFCPropertyGridCtrl& grid);

    CMFCPropertyGridCtrl m_generalGrid;
    CMFCPropertyGridCtrl m_fileGrid;
    CMFCPropertyGridCtrl m_catalogGrid;
    CSearchButtonDlg m_buttons;
    CPanelStackWnd m_stack;
    std::string m_trueText;
    std::string m_falseText;
    HWND m_fileList = nullptr;

    // The properties, owned by their grids.
    CMFCPropertyGridProperty* m_names = nullptr;
    CMFCPropertyGridProperty* m_contentText = nullptr;
    CMFCPropertyGridProperty* m_contentMode = nullptr;
    CMFCPropertyGridProperty* m_wholeWords = nullptr;
    CMFCPropertyGridProperty* m_matchCase = nullptr;
    CMFCPropertyGridProperty* m_folders = nullptr;
    CMFCPropertyGridProperty* m_subfolders = nullptr;
    CMFCPropertyGridProperty* m_size = nullptr;
    CMFCPropertyGridProperty* m_created = nullptr;
    CMFCPropertyGridProperty* m_modified = nullptr;
    CMFCPropertyGridProperty* m_accessed = nullptr;
    CMFCPropertyGridProperty* m_attributes = nullptr;
    CMFCPropertyGridProperty* m_kind = nullptr;
    CMFCPropertyGridProperty* m_caption = nullptr;
    CMFCPropertyGridProperty* m_author = nullptr;
    CMFCPropertyGridProperty* m_subject = nullptr;
    CMFCPropertyGridProperty* m_notes = nullptr;
    CMFCPropertyGridProperty* m_keywords = nullptr;
    CMFCPropertyGridProperty* m_rating = nullptr;
};
