// The dialogs behind the buttons of the search pane's size, date and attribute properties. Each
// edits its record in place on OK; Cancel leaves it as it was.
#pragma once

#include "platform/framework/Dialog.h"
#include "search/SearchCriteriaText.h"
#include "ui/controls/NumericEditCtrl.h"

#include <cstdint>

class CFileSizeDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    CFileSizeDlg(SizeCriterion* criterion, CWnd* parent);

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

protected:
    void OnConjunctionChange();

private:
    SizeCriterion* m_criterion;
    CNumericEditCtrl m_firstValue;
    CNumericEditCtrl m_secondValue;
};

class CFileDateDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    // label: the string that names the time edited (created, modified or accessed).
    CFileDateDlg(DateEntry* entry, UINT label, CWnd* parent);

    BOOL OnInitDialog() override;
    void OnOK() override;

protected:
    void OnConjunctionChange();

private:
    DateEntry* m_entry;
    UINT m_label;
};

class CFileAttributesDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    // shownSet: 0 shows the required set first, 1 the excluded set.
    CFileAttributesDlg(uint32_t* required, uint32_t* excluded, int shownSet, CWnd* parent);

    BOOL OnInitDialog() override;
    void OnOK() override;

protected:
    void OnSetChange();

private:
    void ShowSet(int set);
    void StoreShownSet();

    uint32_t* m_required;
    uint32_t* m_excluded;
    uint32_t m_sets[2];
    int m_shownSet;
};
