// The Exif page's grid: groups and rows shown for what a file holds, drawn as such; edits typed
// into the grid stored for the rows the user changed only, and written into the file where
// exiftool reads them; the context menu's commands reaching the page's holder.
#include "metadata/ui/ExifPropertyCtrl.h"

#include "metadata/ui/MetaDateTimeDlg.h"
#include "metadata/ui/MetadataPropertyItems.h"

#include "core/FileByteStream.h"
#include "metadata/ExifTagText.h"
#include "metadata/MetadataFile.h"
#include "metadata/MetadataReader.h"
#include "metadata/MetadataRecord.h"
#include "platform/framework/ContextMenuManager.h"
#include "platform/win32/WinResource.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/PropertyGridInput.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetAccess.h"
#include "tests/support/ZoneGuard.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace exif_property_ctrl_test {

class Holder : public CMetadataGridOwner {
public:
    void OnMetadataCommand(int grid, UINT id) override { commands.emplace_back(grid, id); }
    int GetShownFileType() const override { return fileType; }
    std::vector<std::pair<int, UINT>> commands;
    int fileType = -1;
};

struct OwnedRecord : MetadataRecord {
    OwnedRecord() : MetadataRecord() { partsMask = META_TAGS; }
    ~OwnedRecord() { FreeMetadata(this); }
    OwnedRecord(const OwnedRecord&) = delete;
    OwnedRecord& operator=(const OwnedRecord&) = delete;
};

std::string MakeJpeg(const std::string& exiftoolOptions) {
    std::string ppm = "P6\n8 8\n255\n";
    for (int i = 0; i < 64; ++i)
        ppm += {char(i * 4), char(255 - i * 4), char(i % 8 * 32)};
    std::string ppmPath = UniqueTestPath(".ppm");
    EXPECT_TRUE(WriteWholeFile(ppmPath, ppm));
    std::string path = UniqueTestPath(".jpg");
    RunToolChecked({tool::kCjpeg, "-outfile", path, ppmPath});
    if (!exiftoolOptions.empty())
        RunToolChecked(
            Argv{tool::kExiftool, "-q", "-overwrite_original"}.Options(exiftoolOptions).Add(path));
    return path;
}

void Read(MetadataRecord* record, const std::string& path) {
    CFileByteStream stream;
    ASSERT_TRUE(stream.Open(path.c_str(), GENERIC_READ));
    ASSERT_EQ(ReadMetadata(record, &stream, FILETYPE_JPEG, 0), 0u);
}

std::string Text(UINT id) {
    const char* text = FindStringResource(GetResourceModule(), id);
    return text != nullptr ? text : "";
}

// exiftool's texts of the named tags (-s -s form), by tag name.
std::map<std::string, std::string> ExiftoolTags(const std::string& path, const std::string& tags) {
    std::string out = RunToolChecked(
        Argv{tool::kExiftool, "-s", "-s", "-charset", "UTF8"}.Options(tags).Add(path));
    std::map<std::string, std::string> values;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        size_t colon = line.find(": ");
        if (colon != std::string::npos)
            values[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return values;
}

class ExifPropertyCtrlTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        ASSERT_TRUE(parent.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 2400,
                                    nullptr, nullptr));
        ASSERT_TRUE(grid.Create(WS_VISIBLE | WS_TABSTOP, CRect(0, 0, 380, 2400), &parent, 1001));
        grid.SetMetadataOwner(&holder);
    }
    void TearDown() override {
        grid.DestroyWindow();
        parent.DestroyWindow();
        FrameworkTest::TearDown();
    }
    CMFCPropertyGridProperty* Row(int group, int row) { return grid.GetRowProperty(group, row); }
    std::string Value(int group, int row) { return Row(group, row)->GetValue().text; }
    // Which rows of a group are shown.
    std::vector<int> ShownRows(int group) {
        std::vector<int> rows;
        CMFCPropertyGridProperty* g = grid.GetGroupProperty(group);
        for (int i = 0; i < g->GetSubItemsCount(); ++i)
            if (g->GetSubItem(i)->IsVisible())
                rows.push_back(i);
        return rows;
    }
    // Types text into a row through its in-place editor, as a user does, and ends the edit.
    void Type(CMFCPropertyGridProperty* row, const std::string& text) {
        ASSERT_TRUE(grid.EditItem(row));
        CWnd* editor = row->GetInPlaceWnd();
        ASSERT_NE(editor, nullptr);
        auto* line = qobject_cast<QLineEdit*>(WidgetFromWindow(editor->m_hWnd));
        ASSERT_NE(line, nullptr);
        ASSERT_FALSE(line->isReadOnly());
        line->setText(QString::fromStdString(text));
        ASSERT_TRUE(grid.EndEditItem(TRUE));
    }

    void Click(CPoint at) { ClickGrid(grid, at); }

    CWnd parent;
    CExifPropertyCtrl grid;
    Holder holder;
};

TEST_F(ExifPropertyCtrlTest, WithoutTagsOnlyTheTenEditableRowsShowAndEmpty) {
    EXPECT_EQ(grid.GetRowProperty(0, 0), nullptr) << "rows exist before they are built";
    ASSERT_TRUE(grid.ShowMetadata(nullptr));
    EXPECT_EQ(grid.GetPropertyCount(), 6);
    EXPECT_FALSE(grid.IsHeaderCtrl());
    EXPECT_TRUE(grid.IsVSDotNetLook());
    EXPECT_EQ(ShownRows(0), (std::vector<int>{0, 1}));
    EXPECT_EQ(ShownRows(1), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 17}));
    for (int g = 2; g < 6; ++g)
        EXPECT_FALSE(grid.GetGroupProperty(g)->IsVisible()) << g;
    EXPECT_STREQ(grid.GetGroupProperty(0)->GetName(), Text(35930).c_str());
    EXPECT_STREQ(Row(1, 17)->GetName(), Text(35885).c_str());
    EXPECT_TRUE(Row(0, 0)->IsAllowEdit());
    EXPECT_FALSE(Row(0, 2)->IsAllowEdit());
    // A record holding only an IPTC block shows the same.
    OwnedRecord record;
    ASSERT_TRUE(grid.ShowMetadata(&record));
    EXPECT_EQ(ShownRows(1), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 17}));
    EXPECT_EQ(grid.GetShownRecord(), &record);
}

TEST_F(ExifPropertyCtrlTest, AFilesTagsFillTheirRowsAndTheDrawingShowsGroupsAndValues) {
    ZoneGuard zone("XXX-1");
    std::string path =
        MakeJpeg("-Make=Orvalix -LensModel=Zoom -DateTimeOriginal='2012:10:29 14:05:00' "
                 "-ModifyDate=bad -ExposureTime=1/250 -GPSLatitude=48.855 -GPSLatitudeRef=N");
    OwnedRecord record;
    Read(&record, path);
    ASSERT_TRUE(grid.ShowMetadata(&record));
    EXPECT_EQ(ShownRows(0), (std::vector<int>{0, 1, 6}));
    EXPECT_EQ(Value(0, 0), "Orvalix");
    EXPECT_EQ(Value(0, 6), "Zoom");
    EXPECT_EQ(Value(1, 5), "2012-10-29 14:05:00");
    EXPECT_EQ(Value(2, 0), "1/250 s");
    EXPECT_EQ(Value(4, 2), "48 51'18\"");
    EXPECT_TRUE(grid.GetGroupProperty(2)->IsVisible());
    EXPECT_TRUE(grid.GetGroupProperty(4)->IsVisible());
    EXPECT_FALSE(grid.GetGroupProperty(5)->IsVisible());
    // exiftool writes the Exif and FlashPix versions: the version group shows those rows alone.
    EXPECT_TRUE(grid.GetGroupProperty(3)->IsVisible());
    EXPECT_EQ(ShownRows(3), (std::vector<int>{0, 1}));

    grid.UpdateWindow();
    const QImage picture = WidgetFromWindow(grid.m_hWnd)->grab().toImage();
    const int left = grid.GetLeftColumnWidth();
    auto inkIn = [&](const CRect& band, int from, int to) {
        const QColor background = picture.pixelColor(to - 2, band.top + 1);
        for (int y = band.top + 1; y < band.bottom - 1; ++y)
            for (int x = from; x < to; ++x)
                if (picture.pixelColor(x, y) != background)
                    return true;
        return false;
    };
    const int right = picture.width() - 24;
    // A group row is shaded across the value column; a plain row is not.
    const CRect groupRow = grid.GetGroupProperty(2)->GetRect();
    const CRect plainRow = Row(2, 0)->GetRect();
    ASSERT_GT(groupRow.Height(), 0);
    EXPECT_NE(picture.pixelColor(right, (groupRow.top + groupRow.bottom) / 2),
              picture.pixelColor(right, (plainRow.top + plainRow.bottom) / 2));
    EXPECT_TRUE(inkIn(groupRow, 4, left)) << "the group's name";
    // Filled cells are drawn; an empty editable row shows nothing in its value.
    EXPECT_TRUE(inkIn(plainRow, left + 4, right));
    EXPECT_TRUE(inkIn(Row(0, 0)->GetRect(), left + 4, right));
    EXPECT_FALSE(inkIn(Row(1, 0)->GetRect(), left + 4, right));
    // A hidden row takes no room: the camera group's lens model follows its model.
    EXPECT_EQ(Row(0, 6)->GetRect().top, Row(0, 1)->GetRect().bottom);

    // Showing a file without tags afterwards hides what the first one filled.
    OwnedRecord none;
    ASSERT_TRUE(grid.ShowMetadata(&none));
    EXPECT_EQ(ShownRows(0), (std::vector<int>{0, 1}));
    EXPECT_EQ(Value(0, 0), "");
    EXPECT_FALSE(grid.GetGroupProperty(2)->IsVisible());
}

// The date rows keep their time in UTC and write it back in local time; a row the user left alone
// is not written at all, so a date stays as the file has it even where the zone's rules would
// move it.
TEST_F(ExifPropertyCtrlTest, OnlyTheRowsTheUserEditedAreStoredAndWritten) {
    ZoneGuard zone("XXX-1");
    std::string path =
        MakeJpeg("-Make=Old -Model=Kept -Artist=Someone -Software='Kept \x01 bytes' -ISO=200 "
                 "-DateTimeOriginal='2012:10:29 14:05:00' -CreateDate='2012:10:29 14:05:01' "
                 "-UserComment='Old comment'");
    OwnedRecord record;
    Read(&record, path);
    ASSERT_TRUE(grid.ShowMetadata(&record));
    EXPECT_EQ(Value(1, 1), "Kept \xEF\xBF\xBD bytes") << "a control character is shown replaced";

    Type(Row(0, 0), "Niçoise");
    Type(Row(1, 17), "Grüße");
    Type(Row(1, 3), "");
    // An edit that puts the shown text back is no edit.
    Type(Row(0, 1), "Other");
    Type(Row(0, 1), "Kept");
    // A date row is never typed: its editor is read-only, and the program's clearing drops its
    // time, which writes the tag empty.
    if (grid.EditItem(Row(1, 6))) {
        CWnd* editor = Row(1, 6)->GetInPlaceWnd();
        auto* line = editor != nullptr ? qobject_cast<QLineEdit*>(WidgetFromWindow(editor->m_hWnd))
                                       : nullptr;
        EXPECT_TRUE(line == nullptr || line->isReadOnly());
        grid.EndEditItem(FALSE);
    }
    Row(1, 6)->SetValue("");

    ASSERT_TRUE(grid.StoreEdits(record.tags));
    MetadataTagTable* exif =
        static_cast<MetadataTagTable*>(AddMetadataTag(record.tags, 34665, 0)->value);
    EXPECT_EQ(AddMetadataTag(record.tags, 271, 0)->flags & TAG_INSERTED, 0u);
    EXPECT_EQ(AddMetadataTag(exif, 37510, 0)->count, 8u + 7u + 1u); // code, UTF-8 text, NUL
    EXPECT_EQ(AddMetadataTag(record.tags, 315, 0)->count, 0u);
    EXPECT_EQ(AddMetadataTag(exif, 36868, 0)->count, 0u);

    ASSERT_EQ(RewriteMetadataFile(path.c_str(), FILETYPE_JPEG, &record, 0), 0u);
    // Read back in another zone: the dates left alone are the file's own text.
    ZoneGuard otherZone("CET-1CEST,M3.5.0,M10.5.0/3");
    auto tags = ExiftoolTags(path, "-Make -Model -Artist -Software -ISO -DateTimeOriginal "
                                   "-CreateDate -UserComment");
    EXPECT_EQ(tags["Make"], "Niçoise");
    EXPECT_EQ(tags["Model"], "Kept");
    EXPECT_EQ(tags.count("Artist"), 0u);
    EXPECT_EQ(tags["ISO"], "200");
    EXPECT_EQ(tags["DateTimeOriginal"], "2012:10:29 14:05:00");
    EXPECT_EQ(tags.count("CreateDate"), 0u);
    EXPECT_EQ(tags["UserComment"], "Grüße");
    std::string software;
    ASSERT_TRUE(ReadWholeFile(path, software));
    EXPECT_NE(software.find("Kept \x01 bytes"), std::string::npos)
        << "an unedited row keeps the file's own bytes";
}

// A date picked with the row's button is kept in UTC and written back in local time; the dates
// left alone stay as the file has them.
TEST_F(ExifPropertyCtrlTest, APickedDateIsWrittenInLocalTime) {
    ZoneGuard zone("XXX-1");
    std::string path = MakeJpeg("-ModifyDate='2012:10:29 14:05:00' "
                                "-DateTimeOriginal='2012:10:28 02:30:00'");
    OwnedRecord record;
    Read(&record, path);
    ASSERT_TRUE(grid.ShowMetadata(&record));
    auto* modified = dynamic_cast<CMetaDateTimeProp*>(Row(1, 2));
    ASSERT_NE(modified, nullptr);
    EXPECT_EQ(modified->GetValue().text, "2012-10-29 14:05:00");
    ASSERT_TRUE(modified->IsTimeValid());
    EXPECT_EQ(modified->GetTime().wHour, 13) << "kept in UTC";
    EXPECT_TRUE(modified->HasButton());

    ASSERT_TRUE(grid.EditItem(modified));
    Script().ExpectDialog(IDD_META_DATE_TIME, [](ModalRun& run) {
        EXPECT_EQ(static_cast<CMetaDateTimeDlg*>(run.window)->m_time.wHour, 13);
        qobject_cast<QDateTimeEdit*>(WidgetFromWindow(GetDlgItem(run.handle, IDC_META_DATE)))
            ->setDate(QDate(2013, 1, 2));
        qobject_cast<QDateTimeEdit*>(WidgetFromWindow(GetDlgItem(run.handle, IDC_META_TIME)))
            ->setTime(QTime(3, 4, 5));
        ClickButton(run.handle, IDOK);
    });
    Click(modified->GetButtonRect().CenterPoint());
    EXPECT_TRUE(Script().Done());
    EXPECT_EQ(modified->GetValue().text, "2013-01-02 03:04:05");
    grid.EndEditItem(TRUE);

    ASSERT_TRUE(grid.StoreEdits(record.tags));
    ASSERT_EQ(RewriteMetadataFile(path.c_str(), FILETYPE_JPEG, &record, 0), 0u);
    auto tags = ExiftoolTags(path, "-ModifyDate -DateTimeOriginal");
    EXPECT_EQ(tags["ModifyDate"], "2013:01:02 03:04:05");
    EXPECT_EQ(tags["DateTimeOriginal"], "2012:10:28 02:30:00");
}

TEST_F(ExifPropertyCtrlTest, TheContextMenuSendsItsCommandsToTheHolderForJpegAndTiffOnly) {
    ASSERT_TRUE(grid.ShowMetadata(nullptr));
    if (!GetContextMenuManager()->IsMenuRegistered(IDR_METADATA_MENU)) {
        ASSERT_TRUE(GetContextMenuManager()->AddMenu("Metadata", IDR_METADATA_MENU));
    }
    struct Case {
        int fileType;
        bool enabled;
    };
    for (const Case& c : {Case{4, true}, Case{13, true}, Case{1, false}, Case{-1, false}}) {
        holder.fileType = c.fileType;
        for (const ContextMenuItem& item :
             GetContextMenuManager()->GetMenuItems(IDR_METADATA_MENU, &grid)) {
            if (item.id != 0) {
                EXPECT_EQ(item.enabled, c.enabled) << item.id << " for kind " << c.fileType;
            }
        }
    }
    holder.fileType = 4;
    // A right click opens the real menu; "Write All" chosen in it reaches the holder.
    std::vector<UINT> shown;
    QTimer::singleShot(100, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            ADD_FAILURE() << "no menu";
            return;
        }
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                shown.push_back(action->data().toUInt());
        for (QAction* action : menu->actions())
            if (action->data().toUInt() == ID_METADATA_WRITE_ALL)
                action->trigger();
        menu->close();
    });
    grid.SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(40, 10));
    EXPECT_EQ(shown, (std::vector<UINT>{ID_METADATA_WRITE_PART, ID_METADATA_WRITE_ALL,
                                        ID_METADATA_REMOVE_PART, ID_METADATA_REMOVE_ALL,
                                        ID_METADATA_IMPORT}));
    EXPECT_EQ(holder.commands,
              (std::vector<std::pair<int, UINT>>{{kMetadataGridExif, ID_METADATA_WRITE_ALL}}));
}

// From the keyboard, the menu key and Shift+F10 open the same menu, placed at the selected row
// rather than at the pointer.
TEST_F(ExifPropertyCtrlTest, TheMenuKeyOpensTheMenuAtTheSelectedRow) {
    ASSERT_TRUE(grid.ShowMetadata(nullptr));
    if (!GetContextMenuManager()->IsMenuRegistered(IDR_METADATA_MENU)) {
        ASSERT_TRUE(GetContextMenuManager()->AddMenu("Metadata", IDR_METADATA_MENU));
    }
    holder.fileType = 4;
    grid.SetCurSel(Row(1, 0));
    const CRect row = Row(1, 0)->GetRect();
    POINT rowTop = {row.left, row.top};
    grid.ClientToScreen(&rowTop);
    QWidget* widget = WidgetFromWindow(grid.m_hWnd);
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    for (const Case& c :
         {Case{Qt::Key_Menu, Qt::NoModifier}, Case{Qt::Key_F10, Qt::ShiftModifier}}) {
        bool opened = false;
        QPoint at;
        QTimer::singleShot(100, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr)
                return;
            opened = true;
            at = menu->pos();
            menu->close();
        });
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QApplication::sendEvent(widget, &press);
        PumpFor(300);
        EXPECT_TRUE(opened) << c.key;
        EXPECT_GE(at.x(), rowTop.x) << c.key;
        EXPECT_LT(at.x(), rowTop.x + row.Width()) << c.key;
        EXPECT_GE(at.y(), rowTop.y) << c.key;
        EXPECT_LE(at.y(), rowTop.y + row.Height()) << c.key;
    }
}

} // namespace exif_property_ctrl_test
} // namespace
