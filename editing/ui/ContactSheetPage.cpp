/*
 * Runs the contact sheet tool's dialog side: a settings page whose members hold the choices, and a
 * sheet that turns them into a job for the worker. Numeric fields, alignment and fonts reach the
 * members as the user changes them; the remaining controls are read when the page is left.
 * CollectJob then works from the members alone, so it also works for a page that was never shown.
 * The job borrows the page's strings and fonts, so these must stay unchanged until EndJob drops
 * the record.
 */
#include "editing/ui/ContactSheetPage.h"

#include "core/FileByteStream.h"
#include "core/StringList.h"
#include "core/ui/PageMessages.h"
#include "editing/EditingHost.h"
#include "editing/ui/ContactSheetText.h"
#include "editing/ui/DialogLists.h"
#include "formats/FileTypeDetection.h"
#include "formats/FileTypeFilters.h"
#include "formats/ImageLoader.h"
#include "platform/framework/CommonDialogs.h"
#include "platform/framework/DataExchange.h"
#include "platform/framework/FontDialog.h"
#include "platform/framework/MessageWait.h"
#include "platform/framework/WinApp.h"
#include "processing/ColorValue.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <new>

namespace {

// One numeric control with its inclusive limits and starting value. A row's index in kFields is
// also its index in m_values and m_fields, so the three must stay in step.
struct NumericField {
    UINT id;
    uint32_t minimum;
    uint32_t maximum;
    uint32_t initial;
};

// In the order of CThumbnailPage::m_values.
constexpr NumericField kFields[CONTACT_NUMERIC_FIELDS] = {
    {IDC_THUMB_LEFT, 0, 255, 5},
    {IDC_THUMB_TOP, 0, 255, 5},
    {IDC_THUMB_RIGHT, 0, 255, 5},
    {IDC_THUMB_BOTTOM, 0, 255, 5},
    {IDC_THUMB_ROWS, 1, 32, 5},
    {IDC_THUMB_COLUMNS, 1, 32, 5},
    {IDC_THUMB_HORIZONTAL_GAP, 0, 64, 10},
    {IDC_THUMB_VERTICAL_GAP, 0, 64, 10},
    {IDC_THUMB_CELL_WIDTH, 1, 255, 100},
    {IDC_THUMB_CELL_HEIGHT, 1, 255, 105},
    {IDC_THUMB_FRAME_WIDTH, 0, 64, 0},
    {IDC_THUMB_SHADOW, 0, 16, 0},
    {IDC_THUMB_OPACITY, 0, 100, 100},
};

// Turns a control id into its row in kFields. The -1 for a foreign id matters: OnCommand uses it
// to pass other controls' notifications on, and Value to answer 0.
int FieldIndex(UINT id) {
    for (int i = 0; i < CONTACT_NUMERIC_FIELDS; ++i)
        if (kFields[i].id == id)
            return i;
    return -1;
}

// Without a selection the control answers CB_ERR, which is -1, so callers test for a negative
// result or raise it to 0.
int ComboSelection(HWND dialog, UINT id) {
    return static_cast<int>(::SendDlgItemMessage(dialog, static_cast<int>(id), CB_GETCURSEL, 0, 0));
}

void SelectInCombo(HWND dialog, UINT id, int index) {
    ::SendDlgItemMessage(dialog, static_cast<int>(id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

std::string DialogText(HWND dialog, UINT id, int limit) {
    // One extra character makes room for the terminating null that the call writes; the returned
    // length leaves it out, so the resize drops it again along with the unused rest.
    std::string text(static_cast<size_t>(limit) + 1, '\0');
    const UINT length = ::GetDlgItemText(dialog, static_cast<int>(id), text.data(), limit + 1);
    text.resize(std::min<size_t>(length, static_cast<size_t>(limit)));
    return text;
}

// The element's alignment as the job stores it: 0 and 2 stand, anything else centres.
int StoredAlignment(int alignment) {
    return alignment == 0 || alignment == 2 ? alignment : 1;
}

// The result holds bare pointers to the element's text and font, so the element must outlive it
// and must not be edited while a job uses it.
ContactSheetText JobText(const ContactTextElement& element) {
    ContactSheetText text;
    text.text = element.text.c_str();
    text.font = element.font.get();
    text.colour = element.colour;
    text.alignment = StoredAlignment(element.alignment);
    text.height = MeasureTemplateHeight(text.text, text.font);
    return text;
}

// The picture at the path as RGB with alpha, or none when the path names nothing readable.
ImagePtr LoadBackground(const std::string& path) {
    if (path.empty())
        return nullptr;
    // The wait cursor stays until the function returns, covering both type detection and decoding.
    CWaitCursor wait;
    CFileByteStream stream;
    if (!stream.Open(path.c_str(), GENERIC_READ))
        return nullptr;
    ImageLoadRequest request;
    request.type = DetectFileType(&stream);
    request.pixelFormat = PIXEL_RGB;
    request.alpha = true;
    LoadedImage loaded;
    if (LoadImageFromStream(&stream, request, &loaded) != 0)
        return nullptr;
    // A member of a local is not moved implicitly on return, so the move is spelled out to hand
    // over ownership.
    return std::move(loaded.image);
}

} // namespace

BEGIN_MESSAGE_MAP(CThumbnailPage, CPropertyPage)
ON_CBN_SELCHANGE(IDC_THUMB_TEXT_ELEMENT, OnElementChange)
ON_CBN_SELCHANGE(IDC_THUMB_ALIGNMENT, OnAlignmentChange)
ON_BN_CLICKED(IDC_THUMB_FONT, OnFont)
ON_BN_CLICKED(IDC_THUMB_IMAGE_BROWSE, OnBrowse)
ON_MESSAGE(UM_QUERY_PAGE_VALID, OnQueryPageValid)
END_MESSAGE_MAP()

CThumbnailPage::CThumbnailPage() : CPropertyPage(IDD_CONTACT_THUMBNAILS) {
    // The values have no initializers in the class, and OnInitDialog runs only once the page is
    // first shown. Filling them here gives CollectJob valid defaults even if the user never opens
    // this page.
    for (int i = 0; i < CONTACT_NUMERIC_FIELDS; ++i)
        m_values[i] = kFields[i].initial;
    // The doubled backslash leaves a literal backslash and n in the template, not a line break
    // character.
    m_texts[CONTACT_TEXT_CAPTION].text = "%f\\n%x";
    m_texts[CONTACT_TEXT_FILE_NAME].text = CONTACT_SHEET_DEFAULT_NAME;
}

CThumbnailPage::~CThumbnailPage() = default;

uint32_t CThumbnailPage::Value(UINT id) const {
    const int i = FieldIndex(id);
    return i >= 0 ? m_values[i] : 0;
}

void CThumbnailPage::DoDataExchange(CDataExchange* dx) {
    for (int i = 0; i < CONTACT_NUMERIC_FIELDS; ++i)
        DDX_Control(dx, static_cast<int>(kFields[i].id), m_fields[i]);
    DDX_Control(dx, IDC_THUMB_FRAME_COLOUR, m_frameSwatch);
    DDX_Control(dx, IDC_THUMB_CELL_COLOUR, m_cellSwatch);
    DDX_Control(dx, IDC_THUMB_SHEET_COLOUR, m_sheetSwatch);
}

BOOL CThumbnailPage::OnInitDialog() {
    // Raised before any control is filled: setting a field's text sends EN_CHANGE, and OnCommand
    // would otherwise read half-initialized fields back into m_values.
    m_guard = 1;
    // The base call runs DoDataExchange, which binds the field and swatch objects to their
    // windows; they can be set up only after it.
    CPropertyPage::OnInitDialog();
    for (int i = 0; i < CONTACT_NUMERIC_FIELDS; ++i) {
        m_fields[i].SetValueType(NUMERIC_INT8, 0);
        m_fields[i].SetRange(&kFields[i].minimum, &kFields[i].maximum);
        m_fields[i].SetValue(&m_values[i]);
    }
    ::CheckDlgButton(m_hWnd, IDC_THUMB_KEEP_PROPORTIONS, m_keepProportions ? BST_CHECKED : 0);
    ::CheckDlgButton(m_hWnd, IDC_THUMB_TRANSPARENT, m_transparentCells ? BST_CHECKED : 0);
    m_frameSwatch.SetColor(m_frameColour);
    m_cellSwatch.SetColor(m_cellColour);
    m_sheetSwatch.SetColor(m_sheetColour);
    FillDialogList(m_hWnd, IDC_THUMB_IMAGE_MODE,
                   {IDS_BACKGROUND_STRETCH, IDS_BACKGROUND_CENTRE, IDS_BACKGROUND_TILE});
    // The position in the list is stored as the mode itself, so the order of the strings above
    // must match the CONTACT_BACKGROUND_ values. The fill order below works the same way.
    SelectInCombo(m_hWnd, IDC_THUMB_IMAGE_MODE, m_backgroundMode);
    FillDialogList(m_hWnd, IDC_THUMB_FILL_ORDER, {IDS_FILL_ACROSS, IDS_FILL_DOWN});
    SelectInCombo(m_hWnd, IDC_THUMB_FILL_ORDER, m_fillOrder);
    // Positions in this list index m_texts, so the order must follow the CONTACT_TEXT_ constants.
    FillDialogList(m_hWnd, IDC_THUMB_TEXT_ELEMENT,
                   {IDS_TEXT_HEADER, IDS_TEXT_FOOTER, IDS_TEXT_CAPTION, IDS_TEXT_FILE_NAME});
    SelectInCombo(m_hWnd, IDC_THUMB_TEXT_ELEMENT, m_shownElement);
    FillDialogList(m_hWnd, IDC_THUMB_ALIGNMENT,
                   {IDS_ALIGN_LEFT, IDS_ALIGN_CENTRE, IDS_ALIGN_RIGHT});
    ::SendDlgItemMessage(m_hWnd, IDC_THUMB_IMAGE_PATH, EM_LIMITTEXT, MAX_PATH - 1, 0);
    ::SetDlgItemText(m_hWnd, IDC_THUMB_IMAGE_PATH, m_backgroundPath.c_str());
    (void)AfxLoadString(IDS_CONTACT_TEXT_LABEL, m_textLabel); // an empty label is harmless
    (void)AfxLoadString(IDS_CONTACT_NAME_LABEL, m_nameLabel);
    // Comes after the labels are loaded and the alignment list is filled, because it uses both.
    ShowElement(m_shownElement);
    m_guard = 0;
    return TRUE;
}

// Numeric fields are handled here, ahead of the message map. While the user types, only the stored
// value follows; the visible text is corrected when the field loses focus. With 40 typed into the
// rows field (1 to 32), m_values holds 32 at once, and on leaving the field the raw 40 differs
// from 32, so 32 is written back.
BOOL CThumbnailPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int field = FieldIndex(LOWORD(wParam));
    if (field >= 0 && (HIWORD(wParam) == EN_CHANGE || HIWORD(wParam) == EN_KILLFOCUS)) {
        CNumericEditCtrl& edit = m_fields[field];
        if (HIWORD(wParam) == EN_CHANGE && !m_guard) {
            edit.GetValue(&m_values[field]); // clamped into the field's range
        } else if (HIWORD(wParam) == EN_KILLFOCUS) {
            uint32_t typed = 0;
            // Text that cannot be read as a number is replaced by the last stored value as well.
            if (!edit.GetRawValue(&typed) || typed != m_values[field]) {
                m_guard = 1;
                edit.SetValue(&m_values[field]);
                m_guard = 0;
            }
        }
        return TRUE;
    }
    return CPropertyPage::OnCommand(wParam, lParam);
}

// Switches the shared text, font and alignment controls to another element. It overwrites the edit
// control without saving it, so StoreShownText must run first if the old text matters.
void CThumbnailPage::ShowElement(int element) {
    m_shownElement = element;
    const bool drawn = element != CONTACT_TEXT_FILE_NAME;
    ::SetDlgItemText(m_hWnd, IDC_THUMB_TEXT_LABEL, (drawn ? m_textLabel : m_nameLabel).c_str());
    // The earlier state is restored rather than cleared, because OnInitDialog calls this with the
    // guard already up and still needs it afterwards.
    const int guard = m_guard;
    m_guard = 1;
    ::SetDlgItemText(m_hWnd, IDC_THUMB_TEXT, m_texts[element].text.c_str());
    m_guard = guard;
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_THUMB_FONT), drawn);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_THUMB_ALIGNMENT), drawn);
    if (drawn)
        SelectInCombo(m_hWnd, IDC_THUMB_ALIGNMENT, m_texts[element].alignment);
}

void CThumbnailPage::StoreShownText() {
    m_texts[m_shownElement].text = DialogText(m_hWnd, IDC_THUMB_TEXT, 4095);
}

void CThumbnailPage::OnElementChange() {
    // The combo already shows the new choice here, but m_shownElement still names the old one, so
    // the edited text lands in the right element. Storing after ShowElement would lose it.
    StoreShownText();
    const int element = ComboSelection(m_hWnd, IDC_THUMB_TEXT_ELEMENT);
    if (element >= 0 && element < 4)
        ShowElement(element);
}

void CThumbnailPage::OnAlignmentChange() {
    if (m_shownElement == CONTACT_TEXT_FILE_NAME)
        return;
    const int alignment = ComboSelection(m_hWnd, IDC_THUMB_ALIGNMENT);
    if (alignment >= 0)
        m_texts[m_shownElement].alignment = alignment;
}

void CThumbnailPage::OnFont() {
    if (m_shownElement == CONTACT_TEXT_FILE_NAME)
        return;
    ContactTextElement& element = m_texts[m_shownElement];
    // The program keeps no default font of its own: the stock interface font stands for it.
    HGDIOBJ start = element.font != nullptr ? element.font.get() : GetStockObject(DEFAULT_GUI_FONT);
    LOGFONT initial{};
    (void)GetObject(start, sizeof initial, &initial); // a zero font is the dialog's own choice
    CFontDialog dialog(&initial, CF_SCREENFONTS | CF_EFFECTS, nullptr, this);
    // Seeds the dialog's colour with the element's own; CF_EFFECTS lets the user change it, and
    // the result is read back from the same field.
    dialog.m_cf.rgbColors = element.colour;
    if (dialog.DoModal() != IDOK)
        return;
    LOGFONT chosen{};
    dialog.GetCurrentFont(&chosen);
    element.colour = dialog.m_cf.rgbColors;
    // The page owns the new font and gives up the old one here. If creation fails the element has
    // no font, and the next opening starts from the stock font again.
    element.font.reset(CreateFontIndirect(&chosen));
}

void CThumbnailPage::OnBrowse() {
    EditingHostCalls& host = GetEditingHostCalls();
    if (host.runOpenFileDialog == nullptr)
        return;
    // The list holds its memory from Init to Free, so both ways out below free it.
    StringList filters;
    filters.Init(1024, 64);
    if (const uint32_t code = BuildFileFilters(&filters, FILTER_MASK_ALL_FORMATS, 1); code != 0) {
        filters.Free();
        HostReportError(code);
        return;
    }
    // Static, so the chosen filter is remembered between openings, even across page objects.
    static int32_t filterIndex = 0;
    char path[MAX_PATH] = {};
    const INT_PTR answer =
        host.runOpenFileDialog(path, sizeof path, &filters, OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                               IDS_CONTACT_SHEET_CAPTION, &filterIndex);
    filters.Free();
    // Only the edit control changes here; m_backgroundPath follows when the page is left.
    if (answer == IDOK)
        ::SetDlgItemText(m_hWnd, IDC_THUMB_IMAGE_PATH, path);
}

// Reads the controls that are not tracked while they change. A combo without a selection gives -1,
// which becomes 0, the first entry.
void CThumbnailPage::StoreChoices() {
    m_keepProportions = ::IsDlgButtonChecked(m_hWnd, IDC_THUMB_KEEP_PROPORTIONS) == BST_CHECKED;
    m_transparentCells = ::IsDlgButtonChecked(m_hWnd, IDC_THUMB_TRANSPARENT) == BST_CHECKED;
    m_frameColour = m_frameSwatch.GetColor();
    m_cellColour = m_cellSwatch.GetColor();
    m_sheetColour = m_sheetSwatch.GetColor();
    m_backgroundMode = std::max(0, ComboSelection(m_hWnd, IDC_THUMB_IMAGE_MODE));
    m_fillOrder = std::max(0, ComboSelection(m_hWnd, IDC_THUMB_FILL_ORDER));
}

// Last chance to read the controls before another page or the end of the dialog takes over;
// CollectJob sees only what is stored by then.
BOOL CThumbnailPage::OnKillActive() {
    m_backgroundPath = DialogText(m_hWnd, IDC_THUMB_IMAGE_PATH, MAX_PATH - 1);
    StoreShownText();
    StoreChoices();
    return CPropertyPage::OnKillActive();
}

// Any state of the page is acceptable: numbers are clamped as they are typed, and CollectJob
// replaces an empty file name with the default.
LRESULT CThumbnailPage::OnQueryPageValid(WPARAM, LPARAM) {
    return 1;
}

CContactSheet::CContactSheet(LPCSTR caption, CWnd* parent, UINT selectPage)
    : CMyPropertySheet(caption, parent, selectPage) {
    // The order fixes the page numbers that selectPage refers to: 0 is the file selection, 1 the
    // settings.
    AddPage(&m_selectPage);
    AddPage(&m_thumbnailPage);
}

CContactSheet::~CContactSheet() {
    // Runs in the destructor body, while the member page still exists, and so however the sheet
    // was closed.
    m_selectPage.RememberChoices();
}

// Builds the job record from both pages and hooks it into the wizard's job. False means only that
// the record could not be allocated; a background that cannot be loaded or copied just leaves the
// sheet without a picture.
bool CContactSheet::CollectJob(WizardJob* wizardJob) {
    auto job = std::unique_ptr<ContactSheetJob>(new (std::nothrow) ContactSheetJob);
    if (job == nullptr)
        return false;
    CThumbnailPage& page = m_thumbnailPage;
    ContactSheetJob& j = *job;
    j.baseName = page.m_texts[CONTACT_TEXT_FILE_NAME].text;
    if (j.baseName.empty())
        j.baseName = CONTACT_SHEET_DEFAULT_NAME;
    j.output.extension = m_selectPage.m_extension;
    j.output.existsMode = m_selectPage.m_existsMode;
    j.output.saveOptions = m_selectPage.m_saveOptions;
    j.sheetBackground = page.m_sheetColour;
    // Loaded afresh for each run, so a changed path or file takes effect; the previous run's
    // picture is replaced.
    page.m_background = LoadBackground(page.m_backgroundPath);
    if (page.m_background != nullptr) {
        CRasterImage* copy = nullptr;
        // The job owns its copy, so the page's picture stays for the next run.
        if (DuplicateImage(&copy, page.m_background.get(), nullptr) == 0)
            j.backgroundImage.reset(copy);
    }
    j.backgroundMode = page.m_backgroundMode;
    // Scales percent to 0..255, rounding down: 100 gives 255 and 50 gives 12750 / 100 = 127.
    j.backgroundOpacity = static_cast<int>(page.Value(IDC_THUMB_OPACITY) * 255 / 100);
    j.header = JobText(page.m_texts[CONTACT_TEXT_HEADER]);
    j.footer = JobText(page.m_texts[CONTACT_TEXT_FOOTER]);
    j.caption = JobText(page.m_texts[CONTACT_TEXT_CAPTION]);
    j.leftMargin = static_cast<int>(page.Value(IDC_THUMB_LEFT));
    j.topMargin = static_cast<int>(page.Value(IDC_THUMB_TOP));
    j.rightMargin = static_cast<int>(page.Value(IDC_THUMB_RIGHT));
    j.bottomMargin = static_cast<int>(page.Value(IDC_THUMB_BOTTOM));
    j.rows = static_cast<int>(page.Value(IDC_THUMB_ROWS));
    j.columns = static_cast<int>(page.Value(IDC_THUMB_COLUMNS));
    j.horizontalGap = static_cast<int>(page.Value(IDC_THUMB_HORIZONTAL_GAP));
    j.verticalGap = static_cast<int>(page.Value(IDC_THUMB_VERTICAL_GAP));
    j.fillOrder = page.m_fillOrder;
    j.cellWidth = static_cast<int>(page.Value(IDC_THUMB_CELL_WIDTH));
    j.cellHeight = static_cast<int>(page.Value(IDC_THUMB_CELL_HEIGHT));
    j.keepProportions = page.m_keepProportions;
    j.cellBackground =
        page.m_transparentCells ? CONTACT_CELL_TRANSPARENT : int64_t{page.m_cellColour};
    j.frameWidth = static_cast<int>(page.Value(IDC_THUMB_FRAME_WIDTH));
    j.frameColour = page.m_frameColour;
    j.shadowSize = static_cast<int>(page.Value(IDC_THUMB_SHADOW));
    j.drawText = DrawSheetText;
    j.cancel = wizardJob->cancel;

    wizardJob->sourceFolder = m_selectPage.m_sourceFolder.c_str();
    wizardJob->outputRoot = m_selectPage.m_outputFolder.c_str();
    wizardJob->fileFunction = PlaceContactThumbnail;
    wizardJob->endFunction = FinishContactSheet;
    // A bare pointer to the record. Moving the unique_ptr into m_job below does not move the
    // record itself, so the pointer holds until EndJob.
    wizardJob->context = job.get();
    // Only listed files are placed: listed folders take no part in a contact sheet.
    (void)m_selectPage.CollectListedItems(wizardJob->files, nullptr); // an empty run is harmless
    // The count is known only after CollectListedItems has filled the list.
    j.fileCount = wizardJob->files->count;
    m_job = std::move(job);
    return true;
}

// Destroys the record behind wizardJob->context, so the worker must be done with it before this
// call.
void CContactSheet::EndJob(WizardJob*) {
    m_job.reset();
}
