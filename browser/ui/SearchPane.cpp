/*
 * Turns three property grids of search criteria into a search that the file list shows like a
 * folder. Creating the pane window builds a scrolling stack with the grids and the button panel in
 * it, and the pane keeps a pointer to each property it adds so that the values can be read back
 * later. The button, or Enter in its panel, ends as an IDOK command to the pane; its handler
 * builds a SearchCriteria from the grids, moves it into a controller and sends that to the file
 * list. The list window must have been set before that, or the controller does not attach and
 * nothing is shown.
 */
#include "browser/ui/SearchPane.h"

#include "browser/ui/SearchCriteriaProperties.h"
#include "browser/ui/SearchFolderController.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinInput.h"
#include "resources/ResourceIds.h"
#include "search/Search.h"
#include "search/SearchCriteriaText.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// The longest TRUE and FALSE texts the grids show.
constexpr size_t kBoolTextLimit = 32;

// Whether the string was found is not reported; LoadChoices therefore tests for an empty text
// itself.
std::string LoadSearchText(UINT id) {
    std::string text;
    AfxLoadString(id, text);
    return text;
}

// The choices of a string, "|" between them; FALSE unless there are exactly count of them.
bool LoadChoices(UINT id, size_t count, std::vector<std::string>& choices) {
    // Choices left over from an earlier call would spoil the count below.
    choices.clear();
    const std::string text = LoadSearchText(id);
    size_t start = 0;
    for (;;) {
        const size_t bar = text.find('|', start);
        // The last choice has no bar behind it, so npos goes through as the length and takes the
        // rest of the text. "A|B|C" gives "A", "B" and "C"; "A|" gives "A" and an empty second
        // choice.
        choices.push_back(text.substr(start, bar == std::string::npos ? bar : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    // An empty text still yields one empty choice, so the count alone would accept it where one
    // choice is expected.
    return !text.empty() && choices.size() == count;
}

// ASCII letters only, as the system code page's lower-casing does here.
void LowerAscii(char* text) {
    // Bytes outside A to Z stay as they are, so multi-byte characters survive and the text keeps
    // its length. CopyCatalogText and BuildCriteria rely on that when they take the length from
    // the text before lowering.
    for (; *text != '\0'; ++text)
        if (*text >= 'A' && *text <= 'Z')
            *text = static_cast<char>(*text - 'A' + 'a');
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal is given no end for b and would read past a
    // shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// The index of the property's choice equal to its value, searched from the last choice down;
// -1 when none is.
int ChoiceIndex(const CMFCPropertyGridProperty* property, bool ignoreCase) {
    // The grid holds the chosen text, not its index, so the index has to be found again by
    // comparing texts. If two choices read the same, the higher index is returned.
    const std::string& value = property->GetValue().text;
    for (int i = property->GetOptionCount() - 1; i >= 0; --i) {
        const std::string option = property->GetOption(i);
        if (ignoreCase ? EqualIgnoringCase(option, value) : option == value)
            return i;
    }
    return -1;
}

// The text of the value is not looked at: a property that does not hold a boolean counts as false.
bool IsTrue(const CMFCPropertyGridProperty* property) {
    return property->GetValue().isBool && property->GetValue().boolValue != FALSE;
}

// A heap copy of a text the criteria will own; false without memory.
bool CopyText(const std::string& text, CriteriaText& out, bool lower) {
    // The copy comes from strdup and so from malloc, as the name pattern list in BuildCriteria
    // does.
    out.reset(strdup(text.c_str()));
    if (out == nullptr)
        return false;
    if (lower)
        LowerAscii(out.get());
    return true;
}

// A catalogue text: kept with its length when not empty.
[[nodiscard]] bool CopyCatalogText(const CMFCPropertyGridProperty* property, bool lower,
                                   CriteriaText& text, int32_t& length) {
    // An empty value is a success that leaves text null and length untouched. BuildCriteria later
    // takes a null text to mean that this field is not searched for.
    const std::string& value = property->GetValue().text;
    if (value.empty())
        return true;
    if (!CopyText(value, text, lower))
        return false;
    length = static_cast<int32_t>(std::min<size_t>(value.size(), INT32_MAX));
    return true;
}

} // namespace

BEGIN_MESSAGE_MAP(CSearchButtonDlg, CDialog)
ON_WM_SIZE()
END_MESSAGE_MAP()

void CSearchButtonDlg::OnOK() {
    // The dialog is not closed here, as the panel has to stay for the next search. The command
    // goes to the pane, whose message map leads IDOK to OnSearch; SendMessage returns after the
    // search has been handed over.
    if (m_pane != nullptr && m_pane->m_hWnd != nullptr)
        m_pane->SendMessage(WM_COMMAND, IDOK);
}

BOOL CSearchButtonDlg::PreTranslateMessage(MSG* message) {
    // Keys typed into the grids have a target window outside this panel and fall through to the
    // base class.
    if (message->message == WM_KEYDOWN &&
        (message->hwnd == m_hWnd || ::IsChild(m_hWnd, message->hwnd))) {
        if (message->wParam == VK_RETURN) {
            OnOK();
            return TRUE;
        }
        // Reporting Esc as handled keeps it from the base class's dialog key handling.
        if (message->wParam == VK_ESCAPE)
            return TRUE;
    }
    return CDialog::PreTranslateMessage(message);
}

void CSearchButtonDlg::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    CWnd* button = GetDlgItem(IDOK);
    if (button == nullptr)
        return;
    CRect rect;
    button->GetWindowRect(&rect);
    // A panel 200 wide with a button 80 wide puts the button at (200 - 80) / 2 = 60. If the panel
    // is narrower than the button, the position stops at 0, so the button's left and top edges
    // stay visible.
    const int x = std::max(0, (cx - rect.Width()) / 2);
    const int y = std::max(0, (cy - rect.Height()) / 2);
    button->SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

IMPLEMENT_DYNAMIC(CSearchPane, CDockablePane)

BEGIN_MESSAGE_MAP(CSearchPane, CDockablePane)
ON_WM_CREATE()
ON_WM_SIZE()
ON_MESSAGE(WM_CONTEXTMENU, OnContextMenu)
ON_COMMAND(IDOK, OnSearch)
END_MESSAGE_MAP()

CSearchPane::CSearchPane() : m_buttons(this) {
    // Both texts are loaded before any window exists, because CreateGrid passes them to the grids
    // during OnCreate. The cut at 32 counts bytes.
    m_trueText = LoadSearchText(IDS_PROPERTY_TRUE).substr(0, kBoolTextLimit);
    m_falseText = LoadSearchText(IDS_PROPERTY_FALSE).substr(0, kBoolTextLimit);
}

// The grids, the panel and the stack are members: they go with the pane.
CSearchPane::~CSearchPane() = default;

// The grid becomes a child of the stack, not of the pane, so the stack window must exist before
// this is called.
BOOL CSearchPane::CreateGrid(CMFCPropertyGridCtrl& grid, UINT id) {
    if (!grid.Create(WS_VISIBLE | WS_TABSTOP, CRect(0, 0, 200, 100), &m_stack, id))
        return FALSE;
    // The grids have neither a header nor a description area.
    grid.SetBoolLabels(m_trueText.c_str(), m_falseText.c_str());
    return TRUE;
}

// The order matters: the stack is the parent of the panel and the grids, the grids must exist
// before they get properties, and their heights follow from the number of properties. Returning -1
// at any step makes the creation of the pane's window fail.
int CSearchPane::OnCreate(LPCREATESTRUCT create) {
    if (CDockablePane::OnCreate(create) == -1)
        return -1;
    if (!m_stack.Create(this, WS_CHILD | WS_VISIBLE | WS_VSCROLL, CRect(0, 0, 200, 400), kStackId))
        return -1;
    m_stack.SetWindowText("Search");
    if (!m_buttons.Create(IDD_SEARCH_BUTTONS, &m_stack))
        return -1;
    if (!CreateGrid(m_fileGrid, kFileGridId) || !CreateGrid(m_catalogGrid, kCatalogGridId) ||
        !CreateGrid(m_generalGrid, kGeneralGridId))
        return -1;
    // Building the captions and properties allocates, and an exception must not leave a window
    // message handler, so running out of memory becomes a failed creation.
    try {
        if (!AddProperties())
            return -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (CMFCPropertyGridCtrl* grid : {&m_generalGrid, &m_fileGrid, &m_catalogGrid})
        FitGridToRows(*grid);
    const std::string fileCaption = LoadSearchText(IDS_SEARCH_FILE_SECTION);
    const std::string catalogCaption = LoadSearchText(IDS_SEARCH_CATALOG_SECTION);
    // Sections are added from top to bottom: general, file, catalogue, button. The general grid
    // and the button panel get no caption.
    if (m_stack.AddSection(&m_generalGrid, -1, "", 0, 0, 0) < 0 ||
        m_stack.AddSection(&m_fileGrid, -1, fileCaption.c_str(), 0, 0, 0) < 0 ||
        m_stack.AddSection(&m_catalogGrid, -1, catalogCaption.c_str(), 0, 0, 0) < 0 ||
        m_stack.AddSection(&m_buttons, -1, "", 0, 0, 1) < 0)
        return -1;
    m_buttons.ShowWindow(SW_SHOW);
    return 0;
}

// Fills the grids in display order, one add per row. The && chain stops at the first failure, and
// a member pointer is set once its grid has accepted the property, so it never points to a
// rejected one.
BOOL CSearchPane::AddProperties() {
    using Property = std::unique_ptr<CMFCPropertyGridProperty>;
    auto text = [](UINT name) {
        return std::make_unique<CMFCPropertyGridProperty>(LoadSearchText(name).c_str(), "");
    };
    // Flags start as true: a new pane searches for whole words, matches case and includes
    // subfolders.
    auto flag = [](UINT name) {
        return std::make_unique<CMFCPropertyGridProperty>(LoadSearchText(name).c_str(), true);
    };
    // A fixed list shows its first choice; the rating's list is offered beside what is typed.
    auto choice = [](UINT name, UINT choices, size_t count, bool editable) {
        std::vector<std::string> texts;
        // An empty Property makes add, and with it the whole chain, fail. The count guards the
        // code that reads choices by index: a translated string with a choice too few or too many
        // would shift their meaning.
        if (!LoadChoices(choices, count, texts))
            return Property();
        auto property = std::make_unique<CMFCPropertyGridProperty>(
            LoadSearchText(name).c_str(), editable ? "" : texts[0].c_str());
        for (const std::string& option : texts)
            property->AddOption(option.c_str(), FALSE);
        property->AllowEdit(editable ? TRUE : FALSE);
        return property;
    };
    auto add = [](CMFCPropertyGridCtrl& grid, Property property,
                  CMFCPropertyGridProperty*& member) {
        // Ownership passes to the grid on success alone; a refused property is still held by the
        // unique_ptr and is deleted on return.
        if (property == nullptr || grid.AddProperty(property.get(), FALSE, FALSE) < 0)
            return false;
        member = property.release(); // the grid owns it now
        return true;
    };
    return add(m_generalGrid, text(IDS_SEARCH_NAMES), m_names) &&
           add(m_generalGrid, text(IDS_SEARCH_CONTENT_TEXT), m_contentText) &&
           add(m_generalGrid,
               choice(IDS_SEARCH_CONTENT_MODE, IDS_SEARCH_CONTENT_MODE_CHOICES, 2, false),
               m_contentMode) &&
           add(m_generalGrid, flag(IDS_SEARCH_WHOLE_WORDS), m_wholeWords) &&
           add(m_generalGrid, flag(IDS_SEARCH_MATCH_CASE), m_matchCase) &&
           add(m_generalGrid,
               std::make_unique<CSelectFolderProperty>(LoadSearchText(IDS_SEARCH_FOLDERS).c_str(),
                                                       ""),
               m_folders) &&
           add(m_generalGrid, flag(IDS_SEARCH_SUBFOLDERS), m_subfolders) &&
           add(m_fileGrid,
               std::make_unique<CFileSizeProperty>(LoadSearchText(IDS_SEARCH_SIZE).c_str(), ""),
               m_size) &&
           add(m_fileGrid,
               std::make_unique<CFileDateProperty>(LoadSearchText(IDS_SEARCH_CREATED).c_str(), "",
                                                   IDS_SEARCH_CREATED_LABEL),
               m_created) &&
           add(m_fileGrid,
               std::make_unique<CFileDateProperty>(LoadSearchText(IDS_SEARCH_MODIFIED).c_str(), "",
                                                   IDS_SEARCH_MODIFIED_LABEL),
               m_modified) &&
           add(m_fileGrid,
               std::make_unique<CFileDateProperty>(LoadSearchText(IDS_SEARCH_ACCESSED).c_str(), "",
                                                   IDS_SEARCH_ACCESSED_LABEL),
               m_accessed) &&
           add(m_fileGrid,
               std::make_unique<CFileAttributesProperty>(
                   LoadSearchText(IDS_SEARCH_ATTRIBUTES).c_str(), ""),
               m_attributes) &&
           add(m_fileGrid, choice(IDS_SEARCH_KIND, IDS_SEARCH_KIND_CHOICES, 6, false), m_kind) &&
           add(m_catalogGrid, text(IDS_SEARCH_CAPTION), m_caption) &&
           add(m_catalogGrid, text(IDS_SEARCH_AUTHOR), m_author) &&
           add(m_catalogGrid, text(IDS_SEARCH_SUBJECT), m_subject) &&
           add(m_catalogGrid, text(IDS_SEARCH_NOTES), m_notes) &&
           add(m_catalogGrid, text(IDS_SEARCH_KEYWORDS), m_keywords) &&
           add(m_catalogGrid, choice(IDS_SEARCH_RATING, IDS_SEARCH_RATING_CHOICES, 7, true),
               m_rating);
}

// Makes the grid just high enough to show its rows without scrolling. With rows 20 high, 7
// properties and a frame of 2, the window becomes 20 * 7 + 2 = 142 high; the width stays.
void CSearchPane::FitGridToRows(CMFCPropertyGridCtrl& grid) {
    CRect window;
    CRect client;
    grid.GetWindowRect(&window);
    grid.GetClientRect(&client);
    const int frame = window.Height() - client.Height();
    grid.SetWindowPos(nullptr, 0, 0, window.Width(),
                      grid.GetRowHeight() * grid.GetPropertyCount() + frame,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    grid.AdjustLayout();
}

void CSearchPane::OnSize(UINT type, int cx, int cy) {
    CDockablePane::OnSize(type, cx, cy);
    // A size message can come before OnCreate has made the stack.
    if (m_stack.m_hWnd != nullptr)
        m_stack.SetWindowPos(nullptr, 0, 0, std::max(cx, 0), std::max(cy, 0),
                             SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CSearchPane::OnContextMenu(WPARAM, LPARAM) {
    return 0; // the pane has no context menu
}

// Reads the grids' values into a fresh criteria object, so nothing of an earlier search remains in
// it. FALSE also comes back before the properties exist. The std::string work can throw
// std::bad_alloc, which the caller has to catch.
BOOL CSearchPane::BuildCriteria(SearchCriteria& criteria) {
    criteria = SearchCriteria();
    if (m_names == nullptr)
        return FALSE;
    // A text the user is still typing counts.
    for (CMFCPropertyGridCtrl* grid : {&m_generalGrid, &m_fileGrid, &m_catalogGrid})
        grid->EndEditItem(TRUE);

    // The patterns, "|" between them, as a list: each "|" and one more at the end become NULs.
    std::string names = m_names->GetValue().text + "|";
    // "*.txt|*.doc" gets a "|" at the end and becomes "*.txt", NUL, "*.doc", NUL; the extra NUL
    // stored below ends the list. An empty field gives two NULs, a list without patterns.
    std::replace(names.begin(), names.end(), '|', '\0');
    criteria.namePatterns.reset(static_cast<char*>(std::malloc(names.size() + 1)));
    if (criteria.namePatterns == nullptr)
        return FALSE;
    // The length is given explicitly because the text now contains NULs, at which a string copy
    // would stop.
    std::memcpy(criteria.namePatterns.get(), names.data(), names.size());
    criteria.namePatterns.get()[names.size()] = '\0';

    // A text that matches no choice gives -1, which is raised to 0, the first choice. The file
    // kind below works the same way.
    criteria.contentMode = std::max(0, ChoiceIndex(m_contentMode, false));
    criteria.wholeWords = IsTrue(m_wholeWords) ? TRUE : FALSE;
    criteria.matchCase = IsTrue(m_matchCase) ? TRUE : FALSE;
    // Lowering the search text once here prepares it for a comparison that ignores case. It also
    // governs the caption, subject and notes below, not just the content text.
    const bool lower = criteria.matchCase == FALSE;
    const std::string& content = m_contentText->GetValue().text;
    // In another content mode the typed text is ignored and contentText stays null.
    if (!content.empty() && criteria.contentMode == SEARCH_CONTENT_TEXT) {
        if (!CopyText(content, criteria.contentText, lower))
            return FALSE;
        criteria.contentLength = static_cast<int32_t>(std::min<size_t>(content.size(), INT32_MAX));
    }

    criteria.includeSubfolders = IsTrue(m_subfolders) ? TRUE : FALSE;
    const std::string& folders = m_folders->GetValue().text;
    // includeSubfolders is set before this because parsing the folder list needs it. With an empty
    // field, folders keeps its default.
    if (!folders.empty())
        criteria.folders.reset(ParseFolderList(folders.c_str(), criteria.includeSubfolders));

    ParseCriterionText(m_size->GetValue().text.c_str(), ParseSizeTerm, &criteria.size);
    // The conversion changes the parsed criterion in place, so it must run once and after the
    // parsing.
    SizeCriterionToBytes(&criteria.size);
    struct DateField {
        CMFCPropertyGridProperty* property;
        DateCriterion* criterion;
    };
    for (const DateField& field :
         {DateField{m_created, &criteria.created}, DateField{m_modified, &criteria.modified},
          DateField{m_accessed, &criteria.accessed}}) {
        // Each field starts from a zeroed entry, so nothing parsed for one date reaches the next.
        DateEntry entry = {};
        ParseCriterionText(field.property->GetValue().text.c_str(), ParseDateTerm, &entry);
        *field.criterion = MakeDateCriterion(entry);
    }
    uint32_t required = 0;
    uint32_t excluded = 0;
    ParseAttributeText(m_attributes->GetValue().text.c_str(), &required, &excluded);
    criteria.attributesRequired = required;
    criteria.attributesExcluded = excluded;
    criteria.fileKind = std::max(0, ChoiceIndex(m_kind, false));

    // The author is always compared ignoring case, so it is always lowered.
    if (!CopyCatalogText(m_caption, lower, criteria.caption, criteria.captionLength) ||
        !CopyCatalogText(m_author, true, criteria.author, criteria.authorLength) ||
        !CopyCatalogText(m_subject, lower, criteria.subject, criteria.subjectLength) ||
        !CopyCatalogText(m_notes, lower, criteria.notes, criteria.notesLength))
        return FALSE;
    const std::string& keywords = m_keywords->GetValue().text;
    // Keywords keep the case they were typed in, whatever the match-case flag says. They stay one
    // text here; the controller's Attach splits them.
    if (!keywords.empty() && !CopyText(keywords, criteria.keywords, false))
        return FALSE;
    // Choices 1 to 5 are the ratings 1 to 5; the last two both mean 0.
    criteria.rating = -1;
    // -1 means no rating was asked for, which differs from 0. The second choice has index 1 and
    // gives 2; indexes 5 and 6 give 0. Typed text that is none of the choices leaves -1.
    if (!m_rating->GetValue().text.empty()) {
        const int index = ChoiceIndex(m_rating, true);
        if (index >= 0)
            criteria.rating = index < 5 ? index + 1 : 0;
    }
    // A rating of 0 is a criterion too, hence the comparison with -1.
    criteria.catalogCriteria = criteria.caption != nullptr || criteria.author != nullptr ||
                                       criteria.subject != nullptr || criteria.notes != nullptr ||
                                       criteria.keywords != nullptr || criteria.rating != -1
                                   ? TRUE
                                   : FALSE;
    return TRUE;
}

// Failures end silently: the file list keeps what it shows, and the criteria or the controller are
// freed on return.
void CSearchPane::OnSearch() {
    SearchCriteria criteria;
    try {
        if (!BuildCriteria(criteria))
            return;
    } catch (const std::bad_alloc&) {
        return;
    }
    std::unique_ptr<CSearchFolderController> controller(
        new (std::nothrow) CSearchFolderController(std::move(criteria)));
    // Attach comes before the message, so the list receives a controller that is ready to use.
    // release() then gives up ownership: from the send on, this code must not touch the
    // controller.
    if (controller == nullptr || !controller->Attach(m_fileList, m_hWnd, nullptr, 0))
        return;
    ::SendMessage(m_fileList, UM_SHOW_FOLDER, 0, reinterpret_cast<LPARAM>(controller.release()));
}
