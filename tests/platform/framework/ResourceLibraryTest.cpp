// The resource library as the program loads it.
#include "platform/win32/WinResource.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"

#include <cctype>
#include <cstring>
#include <set>

namespace {
namespace resource_library_test {

// Checks the strings, dialogs, menus, pictures, cursors and sounds of the module that
// AfxGetResourceHandle returns. Some tests use loading calls such as LoadString and LoadCursor;
// others walk the arrays of the ResourceTable or the records the Find functions return, so a bad
// entry shows up without its dialog or menu being opened. An ASSERT ends a test when a resource it
// goes on to read is missing, while the EXPECTs in the loops let one run report several bad
// entries. The tests keep no results for each other, so their order does not matter.
class ResourceLibraryTest : public FrameworkTest {
protected:
    HINSTANCE Module() const { return AfxGetResourceHandle(); }
};

TEST_F(ResourceLibraryTest, StringsLoadCutToTheBuffer) {
    char buffer[64];
    EXPECT_GT(LoadString(Module(), IDS_OUT_OF_RANGE, buffer, sizeof buffer), 0);
    EXPECT_NE(std::strstr(buffer, "%s"), nullptr);
    char small[4];
    // The result counts characters without the terminator: a buffer of 4 holds 3 and the closing
    // zero.
    EXPECT_EQ(LoadString(Module(), IDS_APP_TITLE, small, sizeof small), 3);
    EXPECT_STREQ(small, "Orv");
    // An unknown id gives 0 and also empties the buffer, which still held the text of the first
    // load.
    EXPECT_EQ(LoadString(Module(), 4711, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
}

// Pieces of the program add their strings and templates side by side; an id given twice would
// silently show one piece's text in the other.
TEST_F(ResourceLibraryTest, EveryStringAndTemplateIdIsGivenOnce) {
    const ResourceTable* table = GetResourceTable(Module());
    ASSERT_NE(table, nullptr);
    std::set<unsigned> strings;
    for (uint32_t i = 0; i < table->stringCount; ++i)
        EXPECT_TRUE(strings.insert(table->strings[i].id).second)
            << "string " << table->strings[i].id << " given twice";
    // Strings and templates are looked up separately, so the same number may occur once in each
    // set.
    std::set<unsigned> dialogs;
    for (uint32_t i = 0; i < table->dialogCount; ++i)
        EXPECT_TRUE(dialogs.insert(table->dialogs[i].id).second)
            << "template " << table->dialogs[i].id << " given twice";
}

TEST_F(ResourceLibraryTest, EveryDialogControlHasAKnownClassAndEveryTemplateFitsItsControls) {
    const ResourceTable* table = GetResourceTable(Module());
    ASSERT_NE(table, nullptr);
    // A template that uses a further window class needs its name added here, spelled exactly as in
    // the template.
    const std::set<std::string> classes = {"Button",
                                           "Edit",
                                           "Static",
                                           "ComboBox",
                                           "ListBox",
                                           "SysListView32",
                                           "SysTreeView32",
                                           "msctls_updown32",
                                           "msctls_progress32",
                                           "SysDateTimePick32",
                                           "msctls_hotkey32",
                                           "ORVALIXProgressCtrl",
                                           "OrvalixImagePreview"};
    for (uint32_t d = 0; d < table->dialogCount; ++d) {
        const ResDialogTemplate& dialog = table->dialogs[d];
        // Started afresh for each template: two dialogs may use the same control id, one dialog
        // may not.
        std::set<unsigned> ids;
        for (uint16_t i = 0; i < dialog.itemCount; ++i) {
            const ResDialogItem& item = dialog.items[i];
            EXPECT_TRUE(classes.count(item.className)) << dialog.id << ": " << item.className;
            // Touching the edge is allowed: a control at x 100 with width 50 just fits a template
            // 150 wide.
            EXPECT_LE(item.x + item.cx, dialog.cx) << dialog.id << " control " << item.id;
            EXPECT_LE(item.y + item.cy, dialog.cy) << dialog.id << " control " << item.id;
            // Labels that no code addresses share IDC_STATIC, so it may repeat.
            if (item.id != IDC_STATIC) {
                EXPECT_TRUE(ids.insert(item.id).second)
                    << dialog.id << " repeats control " << item.id;
            }
        }
    }
}

TEST_F(ResourceLibraryTest, PicturesIconsCursorsAndSoundsLoad) {
    const ResBlob* about = FindBlobResource(Module(), RES_BITMAP, IDB_ABOUT);
    ASSERT_NE(about, nullptr);
    BITMAPINFOHEADER header;
    // The picture's data starts directly with the info header, with no file header before it.
    // Copying it out avoids relying on the alignment of the bytes.
    std::memcpy(&header, about->data, sizeof header);
    EXPECT_EQ(header.biBitCount, 8) << "the About picture brings its own palette";
    // For 8 bits a biClrUsed of 0 would also mean 256 colours, but the test wants the number
    // written out.
    EXPECT_EQ(header.biClrUsed, 256u);

    const ResToolBar* toolBar = FindToolBarResource(Module(), IDR_MAINFRAME);
    ASSERT_NE(toolBar, nullptr);
    int images = 0;
    // A command of 0 takes a place in the bar but has no picture in the strip. Five entries with
    // two zeros make 3 images, so with buttons 16 wide the strip must be 48 wide.
    for (uint16_t i = 0; i < toolBar->count; ++i)
        images += toolBar->commands[i] != 0;
    const ResBlob* strip = FindBlobResource(Module(), RES_BITMAP, IDR_MAINFRAME);
    ASSERT_NE(strip, nullptr);
    std::memcpy(&header, strip->data, sizeof header);
    EXPECT_EQ(header.biWidth, images * toolBar->buttonWidth);

    HICON icon = LoadIcon(Module(), MAKEINTRESOURCE(IDR_MAINFRAME));
    ASSERT_NE(icon, nullptr);
    DestroyIcon(icon);
    for (unsigned id : {IDC_PICK_WINDOW, IDC_PICK_SCROLLING}) {
        HCURSOR cursor = LoadCursor(Module(), MAKEINTRESOURCE(id));
        ASSERT_NE(cursor, nullptr) << id;
        POINT hotSpot;
        GetIconHotSpot(cursor, &hotSpot);
        EXPECT_EQ(hotSpot.x, 15);
        EXPECT_EQ(hotSpot.y, 15);
        DestroyCursor(cursor);
    }
    for (unsigned id : {IDR_SHUTTER_SOUND, IDR_PAGE_TURN_SOUND}) {
        const ResBlob* sound = FindBlobResource(Module(), RES_SOUND, id);
        ASSERT_NE(sound, nullptr) << id;
        // A RIFF file has its tag at byte 0, a four-byte size at 4 and the form type at 8.
        EXPECT_EQ(std::memcmp(sound->data, "RIFF", 4), 0);
        EXPECT_EQ(std::memcmp(sound->data + 8, "WAVE", 4), 0);
    }
}

TEST_F(ResourceLibraryTest, MenusAreWellFormedAndAcceleratorsNameMenuCommands) {
    for (unsigned id : {IDR_MAINFRAME, IDR_METADATA_MENU}) {
        const ResMenu* menu = FindMenuResource(Module(), id);
        ASSERT_NE(menu, nullptr) << id;
        // Every popup's items end with an end mark, and the top level ends with one too.
        int depth = 0;
        // Holds, for each popup still open, whether the popup itself carried the end mark; its
        // size always equals depth.
        std::vector<bool> popupOpen;
        for (uint16_t i = 0; i < menu->itemCount; ++i) {
            const ResMenuItem& item = menu->items[i];
            if (item.flags & RES_MENU_POPUP) {
                popupOpen.push_back((item.flags & RES_MENU_END) != 0);
                ++depth;
                continue;
            }
            // The flags do not change in here, so the breaks end the loop. Take File, Open, Exit
            // with end mark, Help with end mark, About with end mark, where File and Help are
            // popups. Exit closes File and stops, as File was not last. About closes Help, which
            // was last, so the top level ends too and depth is 0.
            while (item.flags & RES_MENU_END) {
                if (depth == 0)
                    break;
                --depth;
                bool parentWasLast = popupOpen.back();
                popupOpen.pop_back();
                if (!parentWasLast)
                    break;
            }
        }
        EXPECT_EQ(depth, 0) << "menu " << id << " leaves a popup open";
    }
    const ResAcceleratorTable* accelerators = FindAcceleratorResource(Module(), IDR_MAINFRAME);
    ASSERT_NE(accelerators, nullptr);
    // The loop above has already asserted that this menu exists.
    const ResMenu* menu = FindMenuResource(Module(), IDR_MAINFRAME);
    for (uint16_t a = 0; a < accelerators->count; ++a) {
        bool found = false;
        for (uint16_t i = 0; i < menu->itemCount; ++i)
            found |= menu->items[i].id == accelerators->entries[a].command;
        EXPECT_TRUE(found) << accelerators->entries[a].command;
    }
}

// The items of one menu level, as the menu bar builds them: a popup's items follow it, the last
// item of a level carries the end mark. Each level's texts are collected separately.
void CollectMenuLevels(const ResMenu* menu, uint16_t* index,
                       std::vector<std::vector<std::string>>* levels) {
    std::vector<std::string> texts;
    while (*index < menu->itemCount) {
        // All levels of the recursion advance the same index, so after a popup the caller goes on
        // behind the popup's items.
        const ResMenuItem& item = menu->items[(*index)++];
        if (item.text != nullptr)
            texts.push_back(item.text);
        if (item.flags & RES_MENU_POPUP)
            CollectMenuLevels(menu, index, levels);
        // Tested after the recursion, because a popup that is last in its level still has its own
        // items to be read first.
        if (item.flags & RES_MENU_END)
            break;
    }
    // Inner levels are stored before the one that holds them: a bar of File and Help yields File's
    // items, Help's items, then the bar.
    levels->push_back(texts);
}

TEST_F(ResourceLibraryTest, TheItemsOfAMenuHaveKeysOfTheirOwn) {
    // Two items of one menu with the same underlined letter make the letter only move between
    // them: neither can be chosen by its key.
    const ResourceTable* table = GetResourceTable(Module());
    ASSERT_NE(table, nullptr);
    for (uint32_t m = 0; m < table->menuCount; ++m) {
        const ResMenu* menu = &table->menus[m];
        std::vector<std::vector<std::string>> levels;
        uint16_t index = 0;
        // One call takes in a whole menu; should items follow the end mark of the top level, they
        // are collected as a further level. Each call consumes at least one item, so the loop
        // ends.
        while (index < menu->itemCount)
            CollectMenuLevels(menu, &index, &levels);
        for (const auto& level : levels) {
            // One map for each level, since the same letter may serve again in another popup.
            std::map<char, std::string> owners;
            for (const std::string& text : level) {
                const size_t mark = text.find('&');
                // Skips texts without a mark, a mark with nothing after it, and a doubled one,
                // which stands for a literal ampersand.
                if (mark == std::string::npos || mark + 1 >= text.size() || text[mark + 1] == '&')
                    continue;
                // Keys ignore case: "&Save" and "Re&set" both claim s.
                const char key = static_cast<char>(std::tolower(text[mark + 1]));
                // When the key is taken, emplace keeps the earlier text, so the message can name
                // both items.
                auto [at, added] = owners.emplace(key, text);
                EXPECT_TRUE(added)
                    << "menu " << menu->id << ": \"" << text << "\" and \"" << at->second << "\"";
            }
        }
    }
}

} // namespace resource_library_test
} // namespace
