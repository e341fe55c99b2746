// The search pane: its grids and panel, what their values make of a search, the buttons'
// dialogs, Esc and Enter in the panel, and a search shown in a real file list with its history.
#include "browser/ui/SearchPane.h"

#include "browser/ui/FileListCtrl.h"
#include "browser/ui/FileListPane.h"
#include "browser/ui/SearchCriteriaProperties.h"
#include "browser/ui/SearchFolderController.h"
#include "platform/win32/WinFile.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetAccess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {
namespace search_pane_test {

namespace fs = std::filesystem;

// Puts a real file list and a search pane side by side in one host window, so that a test can set
// values in the pane, start a search and read the rows it brings. Each test gets fresh windows,
// and the test's folder, if it made one, goes with them.
class SearchPaneTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        // Set before the pane exists, since the date cases below count on the month coming first:
        // 2/3/2013 is the third of February.
        SetShortDatePicture(nullptr);
        host = CreateWindowEx(0, "#32770", "host", WS_POPUP | WS_VISIBLE, 0, 0, 700, 600, nullptr,
                              nullptr, nullptr, nullptr);
        ASSERT_NE(host, nullptr);
        // The file list is created first because the search pane is given its window handle before
        // its own creation.
        files = std::make_unique<CFileListPane>();
        ASSERT_TRUE(files->Create("Files", CWnd::FromHandle(host), RECT{0, 0, 400, 600}, TRUE, 1002,
                                  WS_CHILD | WS_VISIBLE));
        files->SetWindowPos(nullptr, 400, 0, 300, 600, SWP_NOZORDER);
        pane = std::make_unique<CSearchPane>();
        pane->SetFileList(files->List().m_hWnd);
        ASSERT_TRUE(pane->Create("Search", CWnd::FromHandle(host), RECT{0, 0, 260, 600}, TRUE, 1004,
                                 WS_CHILD | WS_VISIBLE));
        pane->SetWindowPos(nullptr, 0, 0, 260, 600, SWP_NOZORDER);
    }
    void TearDown() override {
        // The windows are destroyed while their C++ objects still exist, then the objects go, and
        // the host that is parent to both goes last. The null checks matter when an assertion in
        // SetUp stopped it halfway, as TearDown runs even then.
        if (pane != nullptr && pane->m_hWnd != nullptr)
            pane->DestroyWindow();
        if (files != nullptr && files->m_hWnd != nullptr)
            files->DestroyWindow();
        pane.reset();
        files.reset();
        DestroyWindow(host);
        // Only tests that search on disk set a folder; for the others the path is empty and there
        // is nothing to remove.
        if (!folder.empty())
            fs::remove_all(folder);
        FrameworkTest::TearDown();
    }

    // The property of a grid by its name string.
    CMFCPropertyGridProperty* Property(UINT nameId) {
        std::string name;
        AfxLoadString(nameId, name);
        for (CMFCPropertyGridCtrl* grid :
             {&pane->GeneralGrid(), &pane->FileGrid(), &pane->CatalogGrid()})
            for (int i = 0; i < grid->GetPropertyCount(); ++i)
                if (name == grid->GetProperty(i)->GetName())
                    return grid->GetProperty(i);
        ADD_FAILURE() << "no property " << nameId;
        return nullptr;
    }
    void Set(UINT nameId, const char* value) { Property(nameId)->SetValue(value); }

    // The names of the rows the file list shows, once its listing shows the expected ones (or
    // after five seconds).
    std::set<std::string> Listed(const std::set<std::string>& expected) {
        // The search fills the list while messages are pumped, so the rows are read again after
        // each short pump until they match. On a timeout the last names read are returned, and the
        // caller's comparison then shows the difference. As the result is a set, neither row order
        // nor duplicates are noticed.
        CFileListCtrl& list = files->List();
        QElapsedTimer timer;
        timer.start();
        std::set<std::string> names;
        do {
            PumpFor(5);
            names.clear();
            // The qualified call takes the row count of the base list control, not one that the
            // file list may define itself.
            for (int i = 0; i < list.CListCtrl::GetItemCount(); ++i)
                names.insert(list.GetItemText(i, 0));
        } while (names != expected && timer.elapsed() < ScaledTestTime(5000));
        return names;
    }

    HWND host = nullptr;
    std::unique_ptr<CFileListPane> files;
    std::unique_ptr<CSearchPane> pane;
    // Stays empty unless a test creates files; TearDown deletes everything below it.
    fs::path folder;
};

// Checks the pane as it stands after creation, before any value is set: rows, defaults, the stack
// of sections, the place of the button and finally the painted picture.
TEST_F(SearchPaneTest, TheGridsHoldTheirRowsInOrderSizedToShowThemAllAboveTheButton) {
    struct Grid {
        CMFCPropertyGridCtrl* grid;
        UINT id;
        std::vector<UINT> names;
    } grids[] = {
        {&pane->GeneralGrid(),
         CSearchPane::kGeneralGridId,
         {IDS_SEARCH_NAMES, IDS_SEARCH_CONTENT_TEXT, IDS_SEARCH_CONTENT_MODE,
          IDS_SEARCH_WHOLE_WORDS, IDS_SEARCH_MATCH_CASE, IDS_SEARCH_FOLDERS,
          IDS_SEARCH_SUBFOLDERS}},
        {&pane->FileGrid(),
         CSearchPane::kFileGridId,
         {IDS_SEARCH_SIZE, IDS_SEARCH_CREATED, IDS_SEARCH_MODIFIED, IDS_SEARCH_ACCESSED,
          IDS_SEARCH_ATTRIBUTES, IDS_SEARCH_KIND}},
        {&pane->CatalogGrid(),
         CSearchPane::kCatalogGridId,
         {IDS_SEARCH_CAPTION, IDS_SEARCH_AUTHOR, IDS_SEARCH_SUBJECT, IDS_SEARCH_NOTES,
          IDS_SEARCH_KEYWORDS, IDS_SEARCH_RATING}},
    };
    for (const Grid& g : grids) {
        EXPECT_EQ(g.grid->GetDlgCtrlID(), static_cast<int>(g.id));
        // An assertion, because the loop below would otherwise index rows that do not exist.
        ASSERT_EQ(g.grid->GetPropertyCount(), static_cast<int>(g.names.size())) << g.id;
        for (size_t i = 0; i < g.names.size(); ++i) {
            std::string name;
            AfxLoadString(g.names[i], name);
            EXPECT_EQ(g.grid->GetProperty(static_cast<int>(i))->GetName(), name) << g.id;
        }
        CRect rect;
        g.grid->GetClientRect(&rect);
        // The height must be exact: a grid of six rows is six row heights tall, with neither a
        // hidden row nor empty space below the last one.
        EXPECT_EQ(rect.Height(), g.grid->GetRowHeight() * g.grid->GetPropertyCount()) << g.id;
    }
    // Defaults: the first choice of the fixed lists, TRUE for the three flags, the rest empty.
    EXPECT_EQ(Property(IDS_SEARCH_CONTENT_MODE)->GetValue().text, "Search the text");
    EXPECT_EQ(Property(IDS_SEARCH_KIND)->GetValue().text, "Any kind");
    EXPECT_EQ(Property(IDS_SEARCH_WHOLE_WORDS)->FormatProperty(), "Yes");
    // The content mode takes only its listed choices, while the rating also accepts typed text.
    // That is why the criteria test below has a case for a rating that is no choice.
    EXPECT_FALSE(Property(IDS_SEARCH_CONTENT_MODE)->IsAllowEdit());
    EXPECT_TRUE(Property(IDS_SEARCH_RATING)->IsAllowEdit());
    EXPECT_EQ(Property(IDS_SEARCH_RATING)->GetOptionCount(), 7);
    for (UINT id : {IDS_SEARCH_FOLDERS, IDS_SEARCH_SIZE, IDS_SEARCH_CREATED, IDS_SEARCH_ATTRIBUTES})
        EXPECT_TRUE(Property(id)->HasButton()) << id;
    EXPECT_FALSE(Property(IDS_SEARCH_NAMES)->HasButton());

    // The stack: the general grid, the file and catalogue grids under their captions, the panel.
    CPanelStackWnd& stack = pane->Stack();
    EXPECT_EQ(stack.GetDlgCtrlID(), static_cast<int>(CSearchPane::kStackId));
    ASSERT_EQ(stack.GetSectionCount(), 4);
    // A null caption stands for a section without a caption, as for the first grid and the button
    // panel. It is compared as a pointer, the others as text.
    const char* captions[] = {nullptr, "File", "Catalogue", nullptr};
    CWnd* dialogs[] = {&pane->GeneralGrid(), &pane->FileGrid(), &pane->CatalogGrid(),
                       &pane->ButtonPanel()};
    for (int i = 0; i < 4; ++i) {
        const PanelSection* section = stack.GetSection(i);
        EXPECT_EQ(section->dialog, dialogs[i]) << i;
        EXPECT_EQ(section->collapsed, 0) << i;
        if (captions[i] == nullptr)
            EXPECT_EQ(section->caption, nullptr) << i;
        else
            EXPECT_STREQ(section->caption, captions[i]) << i;
    }
    // The button sits in the middle of its panel.
    CRect panel;
    CRect button;
    pane->ButtonPanel().GetClientRect(&panel);
    // The window rectangle is in screen coordinates and has to be brought into those of the panel
    // before the two can be compared.
    pane->ButtonPanel().GetDlgItem(IDOK)->GetWindowRect(&button);
    pane->ButtonPanel().ScreenToClient(&button);
    // Left plus right is twice the centre, so it equals the width when the button is centred. One
    // pixel is allowed for odd remainders: a button from 20 to 80 in a panel 101 wide gives 100
    // against 101.
    EXPECT_LE(std::abs((button.left + button.right) - panel.Width()), 1);
    EXPECT_LE(std::abs((button.top + button.bottom) - panel.Height()), 1);

    // What the user sees: the captions' bands, the rows' names and the button.
    const QImage picture = WidgetFromWindow(pane->m_hWnd)->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    CRect fileGrid;
    pane->FileGrid().GetWindowRect(&fileGrid);
    pane->ScreenToClient(&fileGrid);
    // Three pixels above the grid lies the caption band, three below its top edge the first row.
    // Different colours show that the band is really painted.
    const QColor caption = picture.pixelColor(fileGrid.left + 2, fileGrid.top - 3);
    const QColor grid = picture.pixelColor(fileGrid.right - 3, fileGrid.top + 3);
    EXPECT_NE(caption, grid);
    // Collects the colours from the top of the pane down to the end of the file grid. A pane that
    // painted only flat areas would give very few.
    std::set<QRgb> colours;
    for (int y = 0; y < fileGrid.bottom; ++y)
        for (int x = 0; x < fileGrid.Width(); ++x)
            colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 4u);
}

// Each case sets some values in the pane, builds the criteria and inspects them. Together the
// cases fix how text becomes lists, bytes, packed dates and flags, and which value stands for a
// condition that was not given.
TEST_F(SearchPaneTest, ThePanesValuesBecomeTheSearchCriteria) {
    struct Value {
        UINT property;
        const char* text;
    };
    // The check is a plain function pointer, so its lambdas capture nothing and see only the
    // criteria.
    struct Case {
        const char* what;
        std::vector<Value> values;
        void (*check)(const SearchCriteria& c);
    };
    const Case cases[] = {
        {"defaults",
         {},
         [](const SearchCriteria& c) {
             ASSERT_NE(c.namePatterns, nullptr);
             EXPECT_EQ(c.namePatterns.get()[0], '\0'); // one empty pattern: every name
             EXPECT_EQ(c.contentText, nullptr);
             EXPECT_EQ(c.contentLength, 0);
             EXPECT_EQ(c.contentMode, SEARCH_CONTENT_TEXT);
             EXPECT_TRUE(c.wholeWords);
             EXPECT_TRUE(c.matchCase);
             EXPECT_TRUE(c.includeSubfolders);
             EXPECT_EQ(c.folders, nullptr);
             EXPECT_EQ(c.size.firstOperator, 0u);
             EXPECT_EQ(c.modified.firstOperator, 0u);
             EXPECT_EQ(c.attributesRequired, 0u);
             EXPECT_EQ(c.fileKind, SEARCH_KIND_ANY);
             // Minus one means that the rating is not asked for; zero is a rating of its own, as a
             // later case shows.
             EXPECT_EQ(c.rating, -1);
             EXPECT_FALSE(c.catalogCriteria);
         }},
        {"patterns become a list",
         {{IDS_SEARCH_NAMES, "*.jpg|*.png"}},
         [](const SearchCriteria& c) {
             // Thirteen bytes: each pattern takes five characters and its NUL, and one more NUL
             // closes the list. The explicit length is needed because a plain string comparison
             // would stop after the first pattern.
             EXPECT_EQ(std::string(c.namePatterns.get(), 13), std::string("*.jpg\0*.png\0\0", 13));
         }},
        {"content lowered without match case",
         {{IDS_SEARCH_CONTENT_TEXT, "Cat Ä"}, {IDS_SEARCH_MATCH_CASE, "No"}},
         [](const SearchCriteria& c) {
             // Only the ASCII letter changes; the umlaut keeps its case.
             EXPECT_STREQ(c.contentText.get(), "cat Ä");
             // Counted in bytes: four for "cat " and two for the umlaut in UTF-8.
             EXPECT_EQ(c.contentLength, 6);
             EXPECT_FALSE(c.matchCase);
         }},
        {"content kept with match case",
         {{IDS_SEARCH_CONTENT_TEXT, "Cat"}, {IDS_SEARCH_WHOLE_WORDS, "No"}},
         [](const SearchCriteria& c) {
             EXPECT_STREQ(c.contentText.get(), "Cat");
             EXPECT_FALSE(c.wholeWords);
         }},
        {"the second content mode leaves the text out",
         {{IDS_SEARCH_CONTENT_TEXT, "cat"}, {IDS_SEARCH_CONTENT_MODE, "Leave the text out"}},
         [](const SearchCriteria& c) {
             // The mode wins over the text: "cat" is still in its row, but neither the text nor
             // its length reaches the criteria.
             EXPECT_EQ(c.contentMode, SEARCH_CONTENT_NONE);
             EXPECT_EQ(c.contentText, nullptr);
             EXPECT_EQ(c.contentLength, 0);
         }},
        {"nested folders with sub-folders",
         {{IDS_SEARCH_FOLDERS, "/srv/a/|/srv/a/b"}},
         [](const SearchCriteria& c) {
             ASSERT_NE(c.folders, nullptr);
             // The closing slash is cut off, and /srv/a/b is dropped because the walk through
             // /srv/a reaches it anyway. Keeping it would search that folder twice. Six characters
             // and two NULs make eight bytes.
             EXPECT_EQ(std::string(c.folders.get(), 8), std::string("/srv/a\0\0", 8));
         }},
        {"nested folders without sub-folders",
         {{IDS_SEARCH_FOLDERS, "/srv/a|/srv/a/b"}, {IDS_SEARCH_SUBFOLDERS, "No"}},
         [](const SearchCriteria& c) {
             ASSERT_NE(c.folders, nullptr);
             // Without sub-folders the outer folder no longer covers the inner one, so both stay.
             // The sixteen bytes compared are seven for the first path and nine for the second,
             // each with its NUL.
             EXPECT_EQ(std::string(c.folders.get(), 16), std::string("/srv/a\0/srv/a/b\0\0", 16));
             EXPECT_FALSE(c.includeSubfolders);
         }},
        {"sizes in bytes",
         {{IDS_SEARCH_SIZE, "<= 100KB & > 10"}},
         [](const SearchCriteria& c) {
             // Operators are stored as numbers: in these cases 1 is =, 3 is <=, 4 is > and 5 is
             // >=, and 0 means no condition. The conjunction is 1 for & and 2 for |.
             EXPECT_EQ(c.size.firstOperator, 3u);
             // 100KB is 100 * 1024 bytes. The second value has no unit and is taken as plain
             // bytes.
             EXPECT_EQ(c.size.firstValue, 102400u);
             EXPECT_EQ(c.size.conjunction, 1u);
             EXPECT_EQ(c.size.secondOperator, 4u);
             EXPECT_EQ(c.size.secondValue, 10u);
         }},
        {"dates, month first in this locale",
         {{IDS_SEARCH_MODIFIED, "= 2/3/2013 | = 2/4/2013"}, {IDS_SEARCH_CREATED, ">= 1/31/2020"}},
         [](const SearchCriteria& c) {
             EXPECT_EQ(c.modified.firstOperator, 1u);
             // A date is packed with the day in the low five bits, the month in the four above and
             // the full year from bit nine up. 3 February 2013 is 1030656 + 64 + 3 = 1030723, and
             // a later date always gives a larger number.
             EXPECT_EQ(c.modified.firstDate, (2013u << 9) | (2u << 5) | 3u);
             EXPECT_EQ(c.modified.conjunction, 2u);
             EXPECT_EQ(c.modified.secondDate, (2013u << 9) | (2u << 5) | 4u);
             EXPECT_EQ(c.created.firstOperator, 5u);
             EXPECT_EQ(c.created.firstDate, (2020u << 9) | (1u << 5) | 31u);
             EXPECT_EQ(c.accessed.firstOperator, 0u);
         }},
        {"attributes",
         {{IDS_SEARCH_ATTRIBUTES, "+h-r"}},
         [](const SearchCriteria& c) {
             // Plus asks for an attribute and minus rules it out; the two go into separate masks.
             EXPECT_EQ(c.attributesRequired, FILE_ATTRIBUTE_HIDDEN);
             EXPECT_EQ(c.attributesExcluded, FILE_ATTRIBUTE_READONLY);
         }},
        {"the last kind is one no file has",
         {{IDS_SEARCH_KIND, "No kind"}},
         [](const SearchCriteria& c) { EXPECT_EQ(c.fileKind, SEARCH_KIND_NONE); }},
        {"a kind the list does not hold is any kind",
         {{IDS_SEARCH_KIND, "Sculpture"}},
         [](const SearchCriteria& c) { EXPECT_EQ(c.fileKind, SEARCH_KIND_ANY); }},
        {"catalogue texts: the author is always lowered",
         {{IDS_SEARCH_CAPTION, "Sunset"}, {IDS_SEARCH_AUTHOR, "Doe"}, {IDS_SEARCH_KEYWORDS, "A;b"}},
         [](const SearchCriteria& c) {
             // Match case is on here, so caption and keywords keep their capitals while the author
             // is lowered all the same. The keywords stay one string with their semicolon.
             EXPECT_STREQ(c.caption.get(), "Sunset");
             EXPECT_EQ(c.captionLength, 6);
             EXPECT_STREQ(c.author.get(), "doe");
             EXPECT_STREQ(c.keywords.get(), "A;b");
             EXPECT_EQ(c.subject, nullptr);
             EXPECT_EQ(c.rating, -1);
             EXPECT_TRUE(c.catalogCriteria);
         }},
        {"catalogue texts lowered without match case",
         {{IDS_SEARCH_NOTES, "Beach"}, {IDS_SEARCH_MATCH_CASE, "No"}},
         [](const SearchCriteria& c) {
             EXPECT_STREQ(c.notes.get(), "beach");
             EXPECT_TRUE(c.catalogCriteria);
         }},
        {"rating three",
         {{IDS_SEARCH_RATING, "3"}},
         [](const SearchCriteria& c) {
             EXPECT_EQ(c.rating, 3);
             EXPECT_TRUE(c.catalogCriteria);
         }},
        {"rating none, any case",
         {{IDS_SEARCH_RATING, "NONE"}},
         [](const SearchCriteria& c) { EXPECT_EQ(c.rating, 0); }},
        {"a rating that is no choice is left out",
         {{IDS_SEARCH_RATING, "7"}},
         [](const SearchCriteria& c) {
             EXPECT_EQ(c.rating, -1);
             // A rating that is left out must not turn on the catalogue conditions either, or the
             // search would ask the catalogue for nothing.
             EXPECT_FALSE(c.catalogCriteria);
         }},
    };
    // The rows whose default is empty. The flags and the two fixed lists have defaults of their
    // own and are reset separately.
    const UINT all[] = {IDS_SEARCH_NAMES,    IDS_SEARCH_CONTENT_TEXT, IDS_SEARCH_FOLDERS,
                        IDS_SEARCH_SIZE,     IDS_SEARCH_CREATED,      IDS_SEARCH_MODIFIED,
                        IDS_SEARCH_ACCESSED, IDS_SEARCH_ATTRIBUTES,   IDS_SEARCH_CAPTION,
                        IDS_SEARCH_AUTHOR,   IDS_SEARCH_SUBJECT,      IDS_SEARCH_NOTES,
                        IDS_SEARCH_KEYWORDS, IDS_SEARCH_RATING};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one pane, so each starts by restoring the defaults. Otherwise a "No" for
        // match case would still lower the texts of the next case.
        for (UINT id : all)
            Set(id, "");
        for (UINT id : {IDS_SEARCH_WHOLE_WORDS, IDS_SEARCH_MATCH_CASE, IDS_SEARCH_SUBFOLDERS})
            Set(id, "Yes");
        Set(IDS_SEARCH_CONTENT_MODE, "Search the text");
        Set(IDS_SEARCH_KIND, "Any kind");
        for (const Value& v : c.values)
            Set(v.property, v.text);
        SearchCriteria criteria;
        ASSERT_TRUE(pane->BuildCriteria(criteria));
        c.check(criteria);
    }
}

// Each case opens the dialog of a row with a real click on its button, changes something in it and
// closes it. OK has to write the new text back into the row, Cancel has to leave the old one.
TEST_F(SearchPaneTest, TheButtonsEditTheirValuesInTheirDialogsWhileShownPressed) {
    struct Case {
        UINT property;
        UINT dialog;
        const char* before;
        void (*edit)(HWND dialog);
        int button;
        const char* after;
    };
    const Case cases[] = {
        {IDS_SEARCH_SIZE, IDD_FILE_SIZE, "<= 100KB & > 10",
         [](HWND d) {
             // Selecting an entry by message does not notify the dialog as a user's choice would,
             // so the change notification is sent by hand. Entry 0 takes the conjunction away, and
             // the second condition goes with it.
             SendDlgItemMessage(d, IDC_CRITERION_CONJUNCTION, CB_SETCURSEL, 0, 0);
             SendMessage(d, WM_COMMAND, MAKEWPARAM(IDC_CRITERION_CONJUNCTION, CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(GetDlgItem(d, IDC_CRITERION_CONJUNCTION)));
         },
         IDOK, "<= 100KB"},
        {IDS_SEARCH_ATTRIBUTES, IDD_FILE_ATTRIBUTES, "+h",
         [](HWND d) {
             // Shows that the dialog starts from the row's text: "+h" arrives as a checked box.
             EXPECT_EQ(IsDlgButtonChecked(d, IDC_ATTRIBUTE_HIDDEN), BST_CHECKED);
             CheckDlgButton(d, IDC_ATTRIBUTE_READONLY, BST_CHECKED);
         },
         IDOK, "+h+r"},
        {IDS_SEARCH_MODIFIED, IDD_FILE_DATE, "> 1/2/2013",
         [](HWND d) {
             EXPECT_EQ(WindowText(GetDlgItem(d, IDC_DATE_LABEL)), "Modified:");
             SendDlgItemMessage(d, IDC_CRITERION_FIRST_OPERATOR, CB_SETCURSEL, 0, 0);
         },
         IDOK, "= 1/2/2013"},
        {IDS_SEARCH_ATTRIBUTES, IDD_FILE_ATTRIBUTES, "-d",
         [](HWND d) { CheckDlgButton(d, IDC_ATTRIBUTE_HIDDEN, BST_CHECKED); }, IDCANCEL, "-d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        CMFCPropertyGridProperty* property = Property(c.property);
        property->SetValue(c.before);
        CMFCPropertyGridCtrl* grid = property->GetGrid();
        // The in-place edit has to be open before the click, since the test later expects the new
        // text and the focus in it.
        grid->EditItem(property);
        ASSERT_TRUE(property->IsInPlaceEditing());
        bool pressed = false;
        // Registered before the click, because the dialog runs inside the handling of the mouse
        // messages. The callback runs while it is open, the only time at which the pressed button
        // can be observed.
        Script().ExpectDialog(c.dialog, [&](ModalRun& run) {
            pressed = property->IsButtonDown() != FALSE;
            c.edit(run.handle);
            ClickButton(run.handle, c.button);
        });
        const CPoint at = property->GetButtonRect().CenterPoint();
        grid->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
        grid->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
        // Also fails when no dialog came up, as the flag is then never set.
        EXPECT_TRUE(pressed);
        EXPECT_FALSE(property->IsButtonDown());
        EXPECT_EQ(property->GetValue().text, c.after);
        // The edit shows the new value and has the focus back.
        ASSERT_NE(property->GetInPlaceWnd(), nullptr);
        EXPECT_EQ(WindowText(property->GetInPlaceWnd()->m_hWnd), c.after);
        EXPECT_EQ(GetFocus(), property->GetInPlaceWnd()->m_hWnd);
        // Closes the edit without taking over its text, so that the next case begins with none
        // open.
        grid->EndEditItem(FALSE);
    }
}

// Sends both keys to the button inside the panel, where a dialog would normally close on either of
// them. The pane has to survive Esc, and Enter has to put a search into the file list.
TEST_F(SearchPaneTest, EscInThePanelDoesNothingAndEnterSearchesInTheFileList) {
    folder = UniqueTestPath("-search-keys");
    fs::create_directories(folder / "sub");
    std::ofstream(folder / "a.jpg") << "a";
    // The upper-case extension shows that names match in any case, and the sub-folder that the
    // walk goes down by default. c.png must stay out.
    std::ofstream(folder / "sub" / "b.JPG") << "b";
    std::ofstream(folder / "c.png") << "c";
    Set(IDS_SEARCH_NAMES, "*.jpg");
    Set(IDS_SEARCH_FOLDERS, folder.c_str());
    QWidget* button = WidgetFromWindow(pane->ButtonPanel().GetDlgItem(IDOK)->m_hWnd);
    ASSERT_NE(button, nullptr);
    button->setFocus();
    // The events go straight to the button, so no active window is needed. The short pump lets
    // work that the key has posted take place before the checks.
    auto key = [&](int code) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(button, &press);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
        QApplication::sendEvent(button, &release);
        PumpFor(20);
    };
    key(Qt::Key_Escape);
    EXPECT_TRUE(pane->IsWindowVisible());
    EXPECT_TRUE(pane->ButtonPanel().IsWindowVisible());
    // Esc must not have started a search; this also makes sure that the controller found after
    // Enter is a new one.
    EXPECT_EQ(dynamic_cast<CSearchFolderController*>(files->List().GetController()), nullptr);
    key(Qt::Key_Return);
    auto* search = dynamic_cast<CSearchFolderController*>(files->List().GetController());
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(Listed({"a.jpg", "b.JPG"}), (std::set<std::string>{"a.jpg", "b.JPG"}));
}

TEST_F(SearchPaneTest, EachSearchIsAnEntryOfTheFileListsHistory) {
    folder = UniqueTestPath("-search-history");
    fs::create_directories(folder);
    for (const char* name : {"one.jpg", "two.jpg", "notes.txt"})
        std::ofstream(folder / name) << name;
    Set(IDS_SEARCH_FOLDERS, folder.c_str());
    Set(IDS_SEARCH_NAMES, "*.jpg");
    // Sends the command of the button directly, without a click.
    pane->ButtonPanel().SendMessage(WM_COMMAND, IDOK);
    EXPECT_EQ(Listed({"one.jpg", "two.jpg"}), (std::set<std::string>{"one.jpg", "two.jpg"}));
    // Kept only to compare addresses. The history has to keep this controller while the second
    // search is shown, since going back must bring up the same object.
    CFolderController* first = files->List().GetController();
    Set(IDS_SEARCH_NAMES, "*.txt");
    pane->ButtonPanel().SendMessage(WM_COMMAND, IDOK);
    EXPECT_EQ(Listed({"notes.txt"}), (std::set<std::string>{"notes.txt"}));
    EXPECT_NE(files->List().GetController(), first);
    // Back runs the earlier search again, and sees what changed since.
    std::ofstream(folder / "three.jpg") << "3";
    // The third file was written after the first search had finished, so only a fresh run can list
    // it; kept rows would show two names.
    files->List().SendMessage(WM_COMMAND, ID_LIST_BACK);
    EXPECT_EQ(files->List().GetController(), first);
    EXPECT_EQ(Listed({"one.jpg", "two.jpg", "three.jpg"}),
              (std::set<std::string>{"one.jpg", "two.jpg", "three.jpg"}));
    // Going back must not have cut off the later entry.
    files->List().SendMessage(WM_COMMAND, ID_LIST_FORWARD);
    EXPECT_EQ(Listed({"notes.txt"}), (std::set<std::string>{"notes.txt"}));
}

} // namespace search_pane_test
} // namespace
