// The batch rename tool: a folder's files renamed by a name pattern, with a live preview of every
// new name beside the current one.
#pragma once

#include "editing/ui/BatchDlg.h"
#include "editing/ui/BatchFileListCtrl.h"
#include "ui/controls/NumericEditCtrl.h"

#include <cstdint>
#include <string>

// What the rename dialog remembers when it is closed with Close, until the program ends.
struct RenameSettings {
    DWORD skipMask = 0;
    int extensionFlag = 0;
    int caseChange = 0;
    std::string pattern;
};
RenameSettings& LastRenameSettings();

// The file list with a second column for the new name, and no pictures.
class CBatchRenameListCtrl : public CBatchFileListCtrl {
protected:
    void PreSubclassWindow() override;
};

class CBatchRenameDlg : public CBatchDlg {
    DECLARE_MESSAGE_MAP()
public:
    explicit CBatchRenameDlg(CWnd* parent = nullptr);

    void RefreshList() override;
    // Writes every row's new name into its second column.
    void RunPreview();

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void RememberSettings() override;

    void OnSkipHidden();
    void OnSkipReadOnly();
    void OnSkipSystem();
    void OnSkipTemporary();
    void OnStartChange();
    void OnExtensionClick();
    void OnCaseChange();
    void OnPatternChange();
    void OnFindChange();
    void OnReplaceChange();
    LRESULT OnFileCountChanged(WPARAM, LPARAM);

private:
    void ToggleSkip(DWORD attribute);
    std::string ItemText(int id) const;

    CBatchRenameListCtrl m_list;
    CCharFilterEditCtrl m_patternEdit;
    CCharFilterEditCtrl m_findEdit;
    CCharFilterEditCtrl m_replaceEdit;
    CNumericEditCtrl m_startEdit;
    std::string m_pattern;
    std::string m_find;
    std::string m_replace;
    uint32_t m_start = 0;
    DWORD m_skipMask = 0;
    int m_extensionFlag = 0;
    int m_caseChange = 0;
    // Set while the dialog fills its own controls, whose change messages are no edits.
    int m_updating = 0;
};
