// The icon tool's sheet: the batch tools' source and output page, then the icon export page
// that chooses the entries and the transparent colour every icon of the run gets.
#pragma once

#include "editing/BatchLoad.h"
#include "editing/IconSheet.h"
#include "editing/ui/BatchSelectFilesPage.h"
#include "editing/ui/ExportIcon.h"
#include "editing/ui/MyPropertySheet.h"

#include <memory>

class CIconSheet : public CMyPropertySheet {
public:
    explicit CIconSheet(LPCSTR caption, CWnd* parent = nullptr, UINT selectPage = 0);
    ~CIconSheet() override;

    bool CollectJob(WizardJob* job) override;
    void EndJob(WizardJob* job) override;

    CSelectFilesPage m_selectPage;
    CExportIconPage m_iconPage;

private:
    std::unique_ptr<IconJobParams> m_params;
    std::unique_ptr<LoadContext> m_context;
};
