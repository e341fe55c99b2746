// The batch conversion tool: the source and output page and the conversion page in one sheet,
// whose job loads each listed picture, runs the conversion's steps and writes the result.
#pragma once

#include "editing/BatchLoad.h"
#include "editing/ui/BatchProcessPage.h"
#include "editing/ui/BatchSelectFilesPage.h"
#include "editing/ui/MyPropertySheet.h"

#include <memory>

class CBatchProcessSheet : public CMyPropertySheet {
    DECLARE_DYNAMIC(CBatchProcessSheet)
    DECLARE_MESSAGE_MAP()
public:
    explicit CBatchProcessSheet(LPCSTR caption, CWnd* parent = nullptr, UINT selectPage = 0);
    ~CBatchProcessSheet() override;

    bool CollectJob(WizardJob* job) override;
    void EndJob(WizardJob* job) override;

    CSelectFilesPage m_selectPage;
    CBatchProcessPage m_processPage;

protected:
    LRESULT OnSheetValues(WPARAM wParam, LPARAM lParam);

private:
    // A job's parameters: a block from calloc with the steps it holds.
    struct JobParamsDeleter {
        void operator()(ConvertJobParams* params) const;
    };
    // The records of the job under way, made by CollectJob and freed by EndJob.
    std::unique_ptr<ConvertJobParams, JobParamsDeleter> m_params;
    std::unique_ptr<LoadContext> m_context;
};
