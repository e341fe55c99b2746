// The IPTC page's grid: the fields of a file shown in their groups and drawn, the user's edits
// made through the grid's own editors, lists and date dialog, and the edited block written into
// a JPEG file that exiftool and exiv2 read back; rows the user left alone keep their bytes.
#include "metadata/ui/IptcPropertyCtrl.h"

#include "core/Arrays.h"
#include "core/FileByteStream.h"
#include "metadata/MetadataFile.h"
#include "metadata/MetadataReader.h"
#include "metadata/ui/MetaDateTimeDlg.h"
#include "metadata/ui/MetadataPropertyItems.h"
#include "platform/framework/ContextMenuManager.h"
#include "resources/ResourceIds.h"
#include "tests/metadata/IptcTestSupport.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/PropertyGridInput.h"
#include "tests/support/WidgetAccess.h"
#include "tests/support/ZoneGuard.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {
namespace iptc_property_ctrl_test {

constexpr UINT kGridId = 1029;

int Row(uint32_t dataset) {
    return FindIptcRow(dataset);
}

// The pane's side: the commands it is sent and the kind of file it shows.
class GridOwner : public CMetadataGridOwner {
public:
    // Commands are kept in the order they arrive, so a test can check both their number and their
    // content.
    void OnMetadataCommand(int grid, UINT id) override { commands.emplace_back(grid, id); }
    int GetShownFileType() const override { return fileType; }

    std::vector<std::pair<int, UINT>> commands;
    // Starts as one of the two types (4 and 13) for which the context menu test expects enabled
    // commands.
    int fileType = 4;
};

// A record holding only an IPTC block, as a reader leaves it.
struct IptcRecord : OwnedRecord {
    // The block is copied into malloc memory, so the record does not point into the string it was
    // given, which is often a temporary.
    explicit IptcRecord(const std::string& block) {
        iptc = static_cast<uint8_t*>(std::malloc(block.size()));
        std::memcpy(iptc, block.data(), block.size());
        iptcLength = uint32_t(block.size());
        partsPresent = META_IPTC;
    }
};

// What the pane does with the grid's list when it saves: the grid's datasets, then the
// application datasets the grid does not show as they were read, the other records unchanged.
std::string BlockWithEdits(CIptcPropertyCtrl& grid) {
    IptcDatasetList list;
    // The list is built in the encoding the grid reports for the data it read, so edited text
    // matches the character set already declared in the block.
    EXPECT_TRUE(grid.BuildIptcList(&list, grid.IsUtf8()));
    if (list.list == nullptr)
        return {};
    // The pointer leads to the grid's own data, which is only read here. Its application list is
    // null when nothing of that kind was read, hence the test in the loop.
    const IptcData* read = grid.GetIptcData();
    for (int32_t i = 0; read->lists[1] != nullptr && i < read->lists[1]->count; ++i) {
        auto* item = static_cast<const IptcDataset*>(RecordArrayAt(read->lists[1], i));
        // Datasets the grid shows are already in the list with their current values; adding the
        // ones read would write them twice, old beside new.
        if (!IsIptcGridDataset(item->dataset)) {
            EXPECT_GE(RecordArrayInsert(list.list, list.list->count, item), 0);
        }
    }
    // A shallow copy: the other lists are still shared with the grid, and only the application
    // list is replaced. That is why the copy itself is never freed, just the new list and the
    // block, and the grid's data stays as it was.
    IptcData copy = *read;
    copy.lists[1] = list.list;
    uint8_t* block = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(BuildIptcBlock(&block, &length, &copy), 0u);
    std::string bytes(reinterpret_cast<char*>(block), length);
    std::free(block);
    FreeIptcDatasetList(&list);
    return bytes;
}

// Every test starts with a grid that fills a 360 by 760 window and reports to a recording owner.
// The helpers drive it with clicks and key events, so edits take the same path as a user's.
class IptcPropertyCtrlTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        ASSERT_TRUE(CreateOwnerWindow(window, "Pane", 360, 760));
        ASSERT_TRUE(grid.Create(WS_VISIBLE | WS_TABSTOP, CRect(0, 0, 360, 760), &window, kGridId));
        grid.SetMetadataOwner(&owner);
    }
    // The grid is destroyed before the window that is its parent.
    void TearDown() override {
        grid.DestroyWindow();
        window.DestroyWindow();
        FrameworkTest::TearDown();
    }

    // Tests name a row by its IPTC dataset number; the row index is looked up from it.
    CMFCPropertyGridProperty* Property(uint32_t dataset) {
        return grid.GetRowProperty(uint32_t(Row(dataset)));
    }
    QWidget* GridWidget() { return WidgetFromWindow(grid.m_hWnd); }
    void Click(CPoint at) { ClickGrid(grid, at); }
    CPoint ValuePoint(CMFCPropertyGridProperty* property) {
        // The row has to be scrolled into view first, because the point is worked out from where
        // the row stands now.
        grid.EnsureVisible(property);
        return GridValuePoint(grid, property);
    }
    // Types into the row's in-place editor as a user does, then presses Enter.
    void TypeInto(CMFCPropertyGridProperty* property, const std::string& text) {
        // The click opens the editor that the rest works on. A failed ASSERT leaves only this
        // helper, not the test that called it.
        Click(ValuePoint(property));
        ASSERT_TRUE(property->IsInPlaceEditing()) << property->GetName();
        auto* editor =
            qobject_cast<QLineEdit*>(WidgetFromWindow(property->GetInPlaceWnd()->m_hWnd));
        ASSERT_NE(editor, nullptr);
        // With the old text selected, the first letter typed replaces it instead of being added to
        // it.
        editor->selectAll();
        // Each letter is sent as text with key code 0, so letters outside ASCII need no key of
        // their own.
        for (QChar letter : QString::fromStdString(text)) {
            QKeyEvent type(QEvent::KeyPress, 0, Qt::NoModifier, QString(letter));
            QApplication::sendEvent(editor, &type);
        }
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(editor, &enter);
    }
    // Opens the row's list and picks an entry as a user does.
    void Choose(CMFCPropertyGridProperty* property, int option) {
        // The click on the value may already bring up the list; if there is no combo box yet, a
        // second click on the row's button opens it.
        Click(ValuePoint(property));
        CComboBox* combo = property->GetComboWnd();
        if (combo == nullptr) {
            Click(CPoint(property->GetButtonRect().CenterPoint()));
            combo = property->GetComboWnd();
        }
        ASSERT_NE(combo, nullptr) << property->GetName();
        auto* box = qobject_cast<QComboBox*>(WidgetFromWindow(combo->m_hWnd));
        ASSERT_NE(box, nullptr);
        box->setCurrentIndex(option);
        // Qt emits activated only for a user's choice, not for setCurrentIndex, so it is emitted
        // by hand to have the choice taken as a user's.
        Q_EMIT box->activated(option);
        PumpFor(10);
    }

    CWnd window;
    CIptcPropertyCtrl grid;
    GridOwner owner;
};

TEST_F(IptcPropertyCtrlTest, ShowsTheFieldsInSixGroupsAndDrawsGroupsAndFilledCells) {
    // In a POSIX zone text the sign is reversed: "XXX-1" is one hour east of UTC. Times are thus
    // shown an hour later than they are held, whatever zone the machine is in.
    ZoneGuard zone("XXX-1");
    // The escape sequence in dataset 1:90 declares the text as UTF-8. Keywords come as two
    // datasets, while the by-line is a single one with a comma inside.
    IptcRecord record(IptcDatasetBytes(1, 90, "\x1B%G") + App(25, "a") + App(25, "b") +
                      App(10, "5") + App(15, "fin") + App(80, "Doe, John") + App(55, "20110315") +
                      App(60, "140500+0100") + App(30, "20110316") +
                      App(120, "Caf\xC3\xA9 at dusk"));
    ASSERT_TRUE(grid.ShowMetadata(&record));
    ASSERT_EQ(grid.GetPropertyCount(), 6);
    const char* groups[] = {"Description", "Keywords", "Categories", "Credit", "Origin"};
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(grid.GetProperty(i)->GetName(), groups[i]);
    EXPECT_TRUE(grid.IsUtf8());
    // Repeated values are joined with " ,", and a comma inside one value is shown the same way.
    // The shown text therefore cannot tell one by-line "Doe, John" from two by-lines "Doe" and
    // "John".
    EXPECT_EQ(Property(25)->GetValue().text, "a ,b");
    EXPECT_EQ(Property(80)->GetValue().text, "Doe ,John");
    EXPECT_EQ(Property(120)->GetValue().text, "Caf\xC3\xA9 at dusk");
    EXPECT_EQ(Property(10)->GetValue().text, "5 (normal)");
    // The row's data is the zero-based place in the list, so urgency 5 has 4.
    EXPECT_EQ(Property(10)->GetData(), DWORD_PTR(4));
    // The code was stored in lower case, "fin", and still finds its entry.
    EXPECT_EQ(Property(15)->GetValue().text, "Economy, Business and Finance");
    EXPECT_EQ(Property(15)->GetData(), DWORD_PTR(3));
    auto* created = static_cast<CMetaDateTimeProp*>(Property(55));
    EXPECT_EQ(created->GetValue().text, "2011-03-15 14:05:00");
    EXPECT_TRUE(created->IsTimeValid());
    // The text is local time but the held time is UTC: 14:05 at +01:00 is 13:05.
    EXPECT_EQ(created->GetTime().wHour, 13);
    // The release date came without its time, and the row stays empty instead of showing half a
    // value.
    EXPECT_EQ(Property(30)->GetValue().text, "");
    EXPECT_EQ(Property(5)->GetValue().text, "");
    // Option and date rows are never typed into.
    EXPECT_FALSE(Property(10)->IsAllowEdit());
    EXPECT_FALSE(Property(15)->IsAllowEdit());
    EXPECT_TRUE(Property(55)->HasButton());

    // Drawn: a group's row is shaded across the grid, a filled cell holds ink, an empty one none.
    QImage image = GridWidget()->grab().toImage();
    // Counts the pixels of the value column that are more than 80 grey levels darker than the
    // row's background. The background is sampled near the right end, where these short values
    // leave the cell blank, and the insets keep the cell's borders out of the count.
    auto inkIn = [&](CMFCPropertyGridProperty* property) {
        const CRect row = property->GetRect();
        const QRgb background = image.pixel(image.width() - 30, (row.top + row.bottom) / 2);
        int ink = 0;
        for (int y = row.top + 2; y < row.bottom - 2; ++y)
            for (int x = grid.GetLeftColumnWidth() + 4; x < image.width() - 24; ++x)
                ink += qGray(image.pixel(x, y)) < qGray(background) - 80 ? 1 : 0;
        return ink;
    };
    ASSERT_FALSE(image.isNull());
    const CRect groupRow = grid.GetProperty(0)->GetRect();
    const CRect firstRow = Property(120)->GetRect();
    // Both shades are taken at the same distance from the right edge, so only the kind of row
    // differs.
    const QRgb groupShade = image.pixel(image.width() - 30, (groupRow.top + groupRow.bottom) / 2);
    const QRgb cellShade = image.pixel(image.width() - 30, (firstRow.top + firstRow.bottom) / 2);
    EXPECT_NE(groupShade, cellShade);
    EXPECT_GT(inkIn(Property(25)), 10);
    EXPECT_GT(inkIn(Property(120)), 10);
    // The record has no dataset 105, so its cell has to be blank.
    EXPECT_EQ(inkIn(Property(105)), 0);
}

TEST_F(IptcPropertyCtrlTest, UserEditsReachTheFileAndUntouchedFieldsKeepTheirBytes) {
    ZoneGuard zone("XXX-1");
    const std::string ppm = UniqueTestPath(".ppm");
    std::string pixels = "P6\n8 8\n255\n";
    // Each of the 64 pixels adds three bytes, red, green and blue, as the binary P6 format wants.
    // The changing values give the JPEG real picture data to compare later.
    for (int i = 0; i < 64; ++i)
        pixels += {char(i * 4), char(255 - i * 4), char(i % 8 * 32)};
    ASSERT_TRUE(WriteWholeFile(ppm, pixels));
    const std::string path = UniqueTestPath(".jpg");
    RunToolChecked({tool::kCjpeg, "-outfile", path, ppm});
    // Fields the grid shows but cannot write back as read: a by-line holding a comma, a date
    // without its time, a category outside the list, an urgency of 9; and one it does not show.
    RunToolChecked(Argv{tool::kExiftool}
                       .Options("-q -overwrite_original -IPTC:CodedCharacterSet=UTF8 "
                                "-IPTC:Keywords=a -IPTC:Keywords=b "
                                "-IPTC:By-line='Doe, John' -IPTC:DateCreated=2011:03:15 "
                                "-IPTC:Category=XYZ -IPTC:Urgency#=9 "
                                "-IPTC:Caption-Abstract='Old caption' "
                                "-IPTC:ContentLocationName=Harbour")
                       .Add(path));
    std::string before;
    ASSERT_TRUE(ReadWholeFile(path, before));
    // FF DA is the JPEG start-of-scan marker. Everything from it to the end is the compressed
    // picture, kept to show later that the save did not touch it.
    const std::string scanBefore = before.substr(before.find("\xFF\xDA"));

    OwnedRecord record(META_TAGS | META_XMP | META_IPTC | META_ICC_PROFILE);
    {
        // The stream's scope ends before the same path is rewritten further down.
        CFileByteStream stream;
        ASSERT_TRUE(stream.Open(path.c_str(), GENERIC_READ));
        ASSERT_EQ(ReadJpegMetadata(&record, &stream), 0u);
    }
    ASSERT_TRUE(grid.ShowMetadata(&record));
    EXPECT_EQ(Property(80)->GetValue().text, "Doe ,John");
    // The date without a time and the urgency outside the list both show as blank, just like
    // absent fields. A save that went by the shown text alone would drop the date.
    EXPECT_EQ(Property(55)->GetValue().text, "");
    EXPECT_EQ(Property(10)->GetValue().text, "");

    // The row keeps the text as typed, but the file gets three keywords: spaces around an item are
    // trimmed and the empty item between the two commas is dropped.
    TypeInto(Property(25), "x, y,,z");
    EXPECT_EQ(Property(25)->GetValue().text, "x, y,,z");
    // The literal is split because a hex escape takes in every hex digit that follows; without the
    // break, the "be" of "benhavn" would become part of the escape.
    TypeInto(Property(120), "K\xC3\xB8"
                            "benhavn harbour");
    TypeInto(Property(90), "Aarhus");
    // Option 1 is the second entry, urgency 2, which replaces the 9 that was in the file.
    Choose(Property(10), 1);
    EXPECT_EQ(Property(10)->GetData(), DWORD_PTR(1));
    // The release date through its button and the date dialog: 2011-03-15 14:05:00 local time.
    Script().ExpectDialog(IDD_META_DATE_TIME, [](ModalRun& run) {
        // The third member of SYSTEMTIME is the day of the week, so the 0 is not the day; 15 is.
        // Both pickers are sent the same full value.
        SYSTEMTIME picked = {2011, 3, 0, 15, 14, 5, 0, 0};
        for (int id : {IDC_META_DATE, IDC_META_TIME})
            ::SendMessage(::GetDlgItem(run.handle, id), DTM_SETSYSTEMTIME, GDT_VALID,
                          reinterpret_cast<LPARAM>(&picked));
        ClickButton(run.handle, IDOK);
    });
    CMFCPropertyGridProperty* release = Property(30);
    // The first click selects the row and the second, on its button, opens the dialog. The dialog
    // is modal, so the script above must be in place before that click: it presses OK while the
    // click is still being handled.
    Click(ValuePoint(release));
    Click(release->GetButtonRect().CenterPoint());
    EXPECT_EQ(release->GetValue().text, "2011-03-15 14:05:00");

    std::string block = BlockWithEdits(grid);
    ASSERT_FALSE(block.empty());
    // The record given to the rewrite holds the IPTC block and no other part.
    OwnedRecord edits(META_IPTC);
    edits.iptc = static_cast<uint8_t*>(std::malloc(block.size()));
    std::memcpy(edits.iptc, block.data(), block.size());
    edits.iptcLength = uint32_t(block.size());
    edits.partsPresent = META_IPTC;
    ASSERT_EQ(RewriteMetadataFile(path.c_str(), FILETYPE_JPEG, &edits, 0), 0u);

    // With -n exiftool prints plain values, so the urgency comes out as the number 2 and not as a
    // phrase. The second run lists the validation warnings.
    std::vector<ExiftoolOutput> outputs = RunExiftoolBatch(
        {Argv{"-j", "-n", "-IPTC:all", path}, Argv{"-validate", "-warning", "-a", "-s3", path}});
    ASSERT_EQ(outputs.size(), 2u);
    const std::string& json = outputs[0].out;
    // The untouched rows have to come back as they were: the by-line as one string and the
    // category with its unlisted code. The release time carries the local offset, 14:05 at +01:00.
    for (const char* expected :
         {"\"Keywords\": [\"x\",\"y\",\"z\"]", "\"By-line\": \"Doe, John\"",
          "\"DateCreated\": \"2011:03:15\"", "\"Category\": \"XYZ\"", "\"Urgency\": 2",
          "\"Caption-Abstract\": \"K\xC3\xB8"
          "benhavn harbour\"",
          "\"City\": \"Aarhus\"", "\"ReleaseDate\": \"2011:03:15\"",
          "\"ReleaseTime\": \"14:05:00+01:00\"", "\"ContentLocationName\": \"Harbour\""})
        EXPECT_NE(json.find(expected), std::string::npos) << expected << "\n" << json;
    // The creation date had no time, and the save must not make one up.
    EXPECT_EQ(json.find("TimeCreated"), std::string::npos) << json;
    EXPECT_EQ(outputs[1].out.find("IPTC"), std::string::npos) << outputs[1].out;

    // exiv2's view: key, type, count, value on each line.
    std::multimap<std::string, std::string> exiv2;
    std::istringstream lines(RunToolChecked({tool::kExiv2, "-pi", path}));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string key, type, count, value;
        // Skipping the blanks before the value lets getline take the rest of the line whole,
        // including the space in "Doe, John".
        words >> key >> type >> count >> std::ws;
        std::getline(words, value);
        exiv2.emplace(key, value);
    }
    auto values = [&](const char* key) {
        std::vector<std::string> found;
        for (auto [at, end] = exiv2.equal_range(key); at != end; ++at)
            found.push_back(at->second);
        return found;
    };
    EXPECT_EQ(values("Iptc.Application2.Keywords"), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(values("Iptc.Application2.Byline"), (std::vector<std::string>{"Doe, John"}));
    EXPECT_EQ(values("Iptc.Application2.ReleaseTime"),
              (std::vector<std::string>{"14:05:00+01:00"}));
    EXPECT_EQ(values("Iptc.Application2.Urgency"), (std::vector<std::string>{"2"}));
    // The block already declared its character set, and rewriting it must not add a second
    // declaration.
    EXPECT_EQ(values("Iptc.Envelope.CharacterSet").size(), 1u);
    std::string after;
    ASSERT_TRUE(ReadWholeFile(path, after));
    EXPECT_EQ(after.substr(after.find("\xFF\xDA")), scanBefore);
}

TEST_F(IptcPropertyCtrlTest, ARowChangedBeforeASaveStaysTheUsersAfterIt) {
    IptcRecord record(App(80, "Doe, John") + App(5, "Harbour"));
    ASSERT_TRUE(grid.ShowMetadata(&record));
    TypeInto(Property(80), "Roe");
    // The save rebuilds the grid's block from what it wrote, as the pane does for the document.
    IptcRecord saved(BlockWithEdits(grid));
    // The old lists are released first, because the parse fills the same structure.
    FreeIptcData(grid.GetIptcData());
    ASSERT_EQ(ParseIptcBlock(grid.GetIptcData(), &saved), 0u);
    // The user puts the first text back: it is the user's text now, not the saved "Roe".
    TypeInto(Property(80), "Doe ,John");
    IptcRecord again(BlockWithEdits(grid));
    ParsedIptc parsed(std::string(reinterpret_cast<char*>(again.iptc), again.iptcLength));
    std::vector<std::string> items;
    // The saved block is parsed again so that the separate datasets can be counted; the text in
    // the row would not show where one ends.
    for (int32_t i = 0; i < parsed.index.lists[1]->count; ++i) {
        auto* item = static_cast<const IptcDataset*>(RecordArrayAt(parsed.index.lists[1], i));
        items.emplace_back(reinterpret_cast<const char*>(item->data), item->size);
    }
    // The text typed last is the same as the one shown for the single by-line at the start. Since
    // the user typed it, it is split at the comma into two datasets and the original bytes are not
    // restored.
    EXPECT_EQ(items, (std::vector<std::string>{"Doe", "John", "Harbour"}));
}

TEST_F(IptcPropertyCtrlTest, ATypedTextTooLongForItsDatasetIsRefused) {
    ASSERT_TRUE(grid.ShowMetadata(nullptr));
    CMFCPropertyGridProperty* keywords = Property(25);
    // A keyword holds at most 64 bytes, and 65 is one too many. The limit applies to each item,
    // not to the whole text: the text accepted further down is 70 characters long.
    TypeInto(keywords, "fine, " + std::string(65, 'k'));
    // A refused text leaves the editor open and the value unchanged, so the user can correct it.
    EXPECT_TRUE(keywords->IsInPlaceEditing());
    EXPECT_EQ(keywords->GetValue().text, "");
    // FALSE closes the editor without taking its text, so the next attempt starts from the empty
    // value.
    grid.EndEditItem(FALSE);
    TypeInto(keywords, "fine, " + std::string(64, 'k'));
    EXPECT_FALSE(keywords->IsInPlaceEditing());
    IptcDatasetList list;
    ASSERT_TRUE(grid.BuildIptcList(&list, FALSE));
    EXPECT_EQ(list.list->count, 3); // the record version and two keywords
    FreeIptcDatasetList(&list);
}

TEST_F(IptcPropertyCtrlTest, ForgettingTheRecordEmptiesTheRowsAndTheData) {
    IptcRecord record(App(5, "Harbour") + App(25, "a"));
    ASSERT_TRUE(grid.ShowMetadata(&record));
    // Shows that the record really filled the list, so that the null after FreeData means
    // something.
    EXPECT_NE(grid.GetIptcData()->lists[1], nullptr);
    grid.FreeData();
    EXPECT_EQ(grid.GetIptcData()->lists[1], nullptr);
    EXPECT_EQ(Property(5)->GetValue().text, "");
    EXPECT_EQ(Property(25)->GetValue().text, "");
    IptcDatasetList list;
    ASSERT_TRUE(grid.BuildIptcList(&list, FALSE));
    EXPECT_EQ(list.list->count, 1); // the record version alone
    FreeIptcDatasetList(&list);
}

TEST_F(IptcPropertyCtrlTest, TheContextMenuSendsItsCommandsToTheOwnerForJpegAndTiffOnly) {
    // The menu manager is shared, so the menu may already be registered by an earlier test; it is
    // added only when it is not.
    ASSERT_TRUE(GetContextMenuManager()->IsMenuRegistered(IDR_METADATA_MENU) ||
                GetContextMenuManager()->AddMenu("Metadata", IDR_METADATA_MENU));
    ASSERT_TRUE(grid.ShowMetadata(nullptr));
    for (int type : {4, 13, 25, 27, -1}) {
        owner.fileType = type;
        std::vector<ContextMenuItem> items =
            GetContextMenuManager()->GetMenuItems(IDR_METADATA_MENU, &grid);
        int commands = 0;
        for (const ContextMenuItem& item : items) {
            // Entries with id 0 carry no command and are left out of the count.
            if (item.id == 0)
                continue;
            ++commands;
            EXPECT_EQ(item.enabled, type == 4 || type == 13) << type << " " << item.id;
        }
        EXPECT_EQ(commands, 5);
    }
    owner.fileType = 4;
    // The timer is started before the click because the menu opens while the click is being
    // handled. It then fires with the menu up, triggers the command and closes the menu so that
    // the click can finish.
    QTimer::singleShot(100, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            ADD_FAILURE() << "no menu";
            return;
        }
        // The action is found by the command id it carries as data, not by its text.
        for (QAction* action : menu->actions())
            if (action->data().toUInt() == ID_METADATA_WRITE_PART)
                action->trigger();
        menu->close();
    });
    // A right click on the grid, as the user gives it.
    const QPointF at(40, 40);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // On release the changed button is still the right one, but no button is held any more, as
        // Qt reports it for a real click.
        QMouseEvent event(type, at, GridWidget()->mapToGlobal(at), Qt::RightButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::RightButton,
                          Qt::NoModifier);
        QApplication::sendEvent(GridWidget(), &event);
    }
    EXPECT_EQ(owner.commands,
              (std::vector<std::pair<int, UINT>>{{kMetadataGridIptc, ID_METADATA_WRITE_PART}}));
}

} // namespace iptc_property_ctrl_test
} // namespace
