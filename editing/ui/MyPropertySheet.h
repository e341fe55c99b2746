// The frame of the batch tools: a property sheet whose OK and Apply run a job collected from
// its pages on a worker, under a progress dialog, and offer the error log when a file failed.
// OK and Apply follow the pages' validity (UM_PAGE_VALIDITY_CHANGED), not their modified marks.
#pragma once

#include "editing/WizardJob.h"
#include "platform/framework/PropertySheet.h"

class CMyPropertySheet : public CPropertySheet {
    DECLARE_MESSAGE_MAP()
public:
    explicit CMyPropertySheet(LPCSTR caption, CWnd* parent = nullptr, UINT selectPage = 0);

    // Fills the job from the pages; false for no run.
    virtual bool CollectJob(WizardJob* job);
    // Frees what CollectJob allocated; called after every CollectJob.
    virtual void EndJob(WizardJob* job);

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // False when the active page refused to be left: the click is then handled and ends.
    [[nodiscard]] bool RunWizardJob();
    LRESULT OnPageValidityChanged(WPARAM wParam, LPARAM lParam);
};
