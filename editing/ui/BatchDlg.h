// What batch rename and batch file times share: the folder, the file filter with its recent
// texts, and the names of the rows the user left in the folder's file list.
#pragma once

#include "core/StringList.h"
#include "editing/ui/BatchRename.h"
#include "platform/framework/Dialog.h"
#include "platform/framework/StdControls.h"

#include <string>
#include <vector>

// The recent filter texts of batch rename and file times, most recent first, at most 20.
std::vector<std::string>& BatchRecentFilters();
// Puts text first in the recent filters: an equal text (case ignored) elsewhere goes, the list
// keeps 19 others. An empty text changes nothing.
void RememberBatchFilter(const std::string& text);

// Every row's name (at most 259 bytes; a longer one names no file here and is left out) into
// names, in row order.
void CollectListedNames(const CListCtrl& list, StringList* names);

class CBatchDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    CBatchDlg(UINT templateId, CWnd* parent);

    // Refills the list from the folder.
    virtual void RefreshList() {}

    const std::string& Folder() const { return m_folder; }
    const StringList& Patterns() const { return m_patterns; }

protected:
    BOOL OnInitDialog() override;
    // What command 8 remembers beyond the folder and the filter.
    virtual void RememberSettings() {}
    void OnBrowse();
    void OnFilterEdit();
    void OnFilterSelect();
    void OnCloseCommand();
    void ParseFilter(const std::string& text);
    // Runs callback over m_names in the folder. With a catalogue that has the folder, the
    // context's catalogue and folder fields are set and the batch is one transaction, held under
    // the catalogue's lock from the folder's lookup to the commit.
    void RunOverNames(BatchFileCallback callback, void* context, sqlite3** catalogField,
                      int64_t* folderField);

    std::string m_folder;
    StringList m_names;
    StringList m_patterns;
};
