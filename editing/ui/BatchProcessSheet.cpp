/*
 * Joins the two pages of the batch conversion and turns their choices into a job. A colour depth
 * picked on the second page arrives as UM_SHEET_VALUES and refills the format list on the first.
 * CollectJob builds the parameter block and the load context, keeps both in members and lends the
 * job pointers to them and to the first page's strings; EndJob releases the two records.
 */
#include "editing/ui/BatchProcessSheet.h"

#include "core/FileType.h"
#include "core/StringList.h"
#include "formats/FileTypeDetection.h"
#include "formats/FormatRegistry.h"
#include "formats/ui/ExportDlg.h"

#include <cstdlib>
#include <new>

IMPLEMENT_DYNAMIC(CBatchProcessSheet, CMyPropertySheet)

BEGIN_MESSAGE_MAP(CBatchProcessSheet, CMyPropertySheet)
ON_MESSAGE(UM_SHEET_VALUES, OnSheetValues)
END_MESSAGE_MAP()

CBatchProcessSheet::CBatchProcessSheet(LPCSTR caption, CWnd* parent, UINT selectPage)
    : CMyPropertySheet(caption, parent, selectPage) {
    AddPage(&m_selectPage);
    AddPage(&m_processPage);
}

CBatchProcessSheet::~CBatchProcessSheet() {
    // This runs in the destructor's body, while the page member still exists.
    m_selectPage.RememberChoices();
}

// The conversion page changed the kind of picture written: only formats that can store it are
// offered.
LRESULT CBatchProcessSheet::OnSheetValues(WPARAM wParam, LPARAM lParam) {
    const auto format = static_cast<PixelFormat>(wParam);
    // Undoes the packing done in OnDepth: 0x80000 gives 8 bits and an alpha flag of 0.
    const auto bits = static_cast<int32_t>((lParam >> 16) & 0xFFFF);
    const auto alpha = static_cast<int32_t>(lParam & 0xFFFF);
    m_selectPage.m_pixelFormat = format;
    m_selectPage.m_bitsPerChannel = bits;
    m_selectPage.m_alpha = alpha;
    m_selectPage.RefillOutputFormats(format, bits, alpha);
    return 0;
}

// The job's cancel token is copied from it here, so it must be set before this call.
bool CBatchProcessSheet::CollectJob(WizardJob* job) {
    // The block must start zeroed: an early return runs JobParamsDeleter, which then finds null
    // steps and a count of 0.
    std::unique_ptr<ConvertJobParams, JobParamsDeleter> owned(
        static_cast<ConvertJobParams*>(std::calloc(1, sizeof(ConvertJobParams))));
    ConvertJobParams* params = owned.get();
    if (params == nullptr)
        return false;
    const FileType type = GetFileTypeFromExtension(m_selectPage.m_extension, nullptr);
    // Options never opened are the ones their dialog starts with, which keep the sources'
    // metadata: the writers' own defaults would drop every camera's tags.
    if (m_selectPage.m_saveOptions == nullptr)
        m_selectPage.m_saveOptions = NewStartingSaveOptions(type, nullptr);
    params->output.extension = m_selectPage.m_extension;
    params->output.existsMode = m_selectPage.m_existsMode;
    // The options stay with the page; JobParamsDeleter does not free them.
    params->output.saveOptions = m_selectPage.m_saveOptions;
    FormatEntry entry{};
    GetFormatEntry(&entry, type);
    params->output.save = entry.Save;
    params->output.cancel = job->cancel;
    if (m_processPage.BuildBatchSteps(&params->steps, &params->stepCount) != 0)
        return false;
    std::unique_ptr<LoadContext> context(new (std::nothrow) LoadContext);
    if (context == nullptr)
        return false;
    // Only these writers store the source's metadata.
    context->metadata = type == FILETYPE_JPEG || type == FILETYPE_TIFF ? 1 : 0;
    context->imageFunction = RunBatchPipeline;
    context->parameters = params;
    context->cancel = job->cancel;
    // A failure before this point leaves the members as they were. Moving the owners does not move
    // the records, so context->parameters stays valid.
    m_params = std::move(owned);
    m_context = std::move(context);

    // The job borrows these strings, so they must not change while it runs.
    job->sourceFolder = m_selectPage.m_sourceFolder.c_str();
    job->outputRoot = m_selectPage.m_outputFolder.c_str();
    job->extensionPatterns = &m_selectPage.m_patterns;
    job->fileFunction = LoadAndDispatch;
    job->context = m_context.get();
    job->endFunction = FinishLoadJob;
    return m_selectPage.CollectListedItems(job->files, job->folders) != 0;
}

void CBatchProcessSheet::JobParamsDeleter::operator()(ConvertJobParams* params) const {
    // The steps go first, because their pointer lives in the block freed next.
    FreeBatchSteps(params->steps, params->stepCount);
    std::free(params);
}

void CBatchProcessSheet::EndJob(WizardJob*) {
    // The job's functions work on these records, so the run must be over by now.
    m_params.reset();
    m_context.reset();
}
