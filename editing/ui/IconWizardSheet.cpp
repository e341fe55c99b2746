#include "editing/ui/IconWizardSheet.h"

#include "platform/framework/WinApp.h"
#include "resources/ResourceIds.h"

#include <new>
#include <string>

namespace {

// The longest description or pattern the select page takes for a fixed format.
constexpr size_t kFormatTextMax = 79;

} // namespace

CIconSheet::CIconSheet(LPCSTR caption, CWnd* parent, UINT selectPage)
    : CMyPropertySheet(caption, parent, selectPage) {
    AddPage(&m_selectPage);
    AddPage(&m_iconPage);
    // Icons are the one output: the page offers only this pair and never builds its own list.
    for (UINT id : {IDS_ICON_FILTER_NAME, IDS_ICON_FILTER_PATTERN}) {
        std::string text;
        if (AfxLoadString(id, text) && !text.empty()) {
            if (text.size() > kFormatTextMax)
                text.resize(kFormatTextMax);
            (void)m_selectPage.m_formatPairs.Insert(-1, text.c_str()); // counted below
        }
    }
    if (m_selectPage.m_formatPairs.count != 2)
        m_selectPage.m_formatPairs.Clear(); // the page then stays invalid
    m_selectPage.m_fixedFormats = 1;
}

CIconSheet::~CIconSheet() {
    m_selectPage.RememberChoices();
}

bool CIconSheet::CollectJob(WizardJob* job) {
    auto params = std::unique_ptr<IconJobParams>(new (std::nothrow) IconJobParams);
    if (params == nullptr)
        return false;
    params->existsMode = m_selectPage.m_existsMode;
    int32_t tolerance = 0;
    if (const ColorValue* transparent = m_iconPage.GetTransparentColor(&tolerance)) {
        params->hasTransparent = true;
        params->transparent = *transparent;
    }
    params->tolerance = tolerance;
    params->formats = m_iconPage.GetIconFormats(&params->formatCount);
    auto context = std::unique_ptr<LoadContext>(new (std::nothrow) LoadContext);
    if (context == nullptr)
        return false;
    context->allPages = 1;
    context->alpha = 1;
    context->metadata = 0;
    context->imageFunction = WriteIconForPage;
    context->parameters = params.get();
    context->cancel = job->cancel;

    job->sourceFolder = m_selectPage.m_sourceFolder.c_str();
    job->outputRoot = m_selectPage.m_outputFolder.c_str();
    job->extensionPatterns = &m_selectPage.m_patterns;
    job->fileFunction = LoadAndDispatch;
    job->endFunction = FinishLoadJob;
    job->context = context.get();
    // Listed folders count here: each is made into icons with its whole subtree.
    (void)m_selectPage.CollectListedItems(job->files, job->folders); // an empty run is harmless
    m_params = std::move(params);
    m_context = std::move(context);
    return true;
}

void CIconSheet::EndJob(WizardJob*) {
    // The format entries stay the export page's.
    m_context.reset();
    m_params.reset();
}
