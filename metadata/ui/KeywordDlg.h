// The keyword dialog: the user's own keyword list (the keyword file), from which keywords are
// picked for the catalogue's keyword field; new ones are added and old ones deleted on the way.
#pragma once

#include "core/SortedStringSet.h"
#include "platform/framework/Dialog.h"
#include "platform/framework/StdControls.h"

#include <string>

class CKeywordDlg : public CDialog {
    DECLARE_DYNAMIC(CKeywordDlg)
    DECLARE_MESSAGE_MAP()
public:
    explicit CKeywordDlg(CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;

    // The selected keywords joined by ';', in list order; set by OK.
    const std::string& GetResultText() const { return m_resultText; }
    // Set by every addition or deletion: the keyword file needs saving.
    bool IsModified() const { return m_modified; }
    CSortedStringSet& Keywords() { return m_keywords; }
    CListCtrl& List() { return m_list; }

protected:
    void OnEditChange();
    void OnAdd();
    void OnDelete();
    void OnListNotify(NMHDR* header, LRESULT* result);
    void UpdateButtons();

private:
    std::string m_resultText;
    CSortedStringSet m_keywords;
    CListCtrl m_list;
    bool m_modified = false;
    // Mutes the list's selection notices while items are removed.
    bool m_deleting = false;
};

// Splits text at ';' and ',' and adds each piece not yet in the set (case does not count) to the
// set and, with a list view, as a new item at its end (its text and data the set's copy).
void AddKeywordsToSet(CSortedStringSet* set, HWND listView, char* text);

// Fills the dialog's set and list from the keyword file; a missing or malformed file changes
// nothing.
void LoadKeywordFile(CKeywordDlg* dialog, const char* path);
// Writes the dialog's set to the keyword file; 0 or a system error code (nothing half-written
// is left).
[[nodiscard]] uint32_t SaveKeywordFile(CKeywordDlg* dialog, const char* path);
