// The image overlay dialog driven as a user would: files added through the open dialog (a
// damaged one reported and left out), removed and placed, and the list turned into items in
// the target's colour model.
#include "editing/ui/ImageOverlayDlg.h"

#include "editing/EditingHost.h"
#include "editing/ui/OverlayPlacementDlg.h"
#include "platform/framework/CommonDialogs.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/ImageFactory.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {
namespace image_overlay_dlg_test {

// What the application would show and open: the codes reported and the path the open dialog
// hands back.
std::vector<uint32_t> g_reported;
std::string g_chosenPath;

class ImageOverlayDlgTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        g_reported.clear();
        saved = GetEditingHostCalls();
        GetEditingHostCalls().reportError = [](uint32_t code) {
            g_reported.push_back(code);
            return 0;
        };
        GetEditingHostCalls().runOpenFileDialog = [](char* path, size_t size, StringList*, DWORD,
                                                     UINT, int32_t*) -> INT_PTR {
            if (g_chosenPath.size() >= size)
                return IDCANCEL;
            std::memcpy(path, g_chosenPath.c_str(), g_chosenPath.size() + 1);
            return IDOK;
        };
    }
    void TearDown() override {
        GetEditingHostCalls() = saved;
        OverlayDefaultPlacement = {nullptr, 50, 0, 1, 50, 0, 1, 0, 0, 100};
        FrameworkTest::TearDown();
    }
    EditingHostCalls saved;
};

void SelectRow(HWND dialog, int row) {
    LVITEM state = {};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = row >= 0 ? LVIS_SELECTED | LVIS_FOCUSED : 0;
    SendDlgItemMessage(dialog, IDC_OVERLAY_LIST, LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                       reinterpret_cast<LPARAM>(&state));
}

bool Enabled(HWND dialog, int id) {
    return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
}

std::string RowText(HWND dialog, int row) {
    char text[512] = {};
    LVITEM item = {};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendDlgItemMessage(dialog, IDC_OVERLAY_LIST, LVM_GETITEMTEXT, static_cast<WPARAM>(row),
                       reinterpret_cast<LPARAM>(&item));
    return text;
}

// A 40 x 20 red picture kept as a palette PNG by ImageMagick.
std::string WritePalettePng() {
    const std::string path = UniqueTestPath(".png");
    RunToolChecked({tool::kConvert, "-size", "40x20", "xc:red", "PNG8:" + path});
    return path;
}

// A PNG signature and header whose data then breaks off.
std::string WriteDamagedPng() {
    const std::string path = UniqueTestPath(".png");
    static const unsigned char bytes[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0,  0, 0,
                                          13,   'I', 'H', 'D', 'R',  0,    0,    0,    40, 0, 0};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    return path;
}

TEST_F(ImageOverlayDlgTest, AddRemoveAndPlaceThroughTheDialog) {
    const std::string good = WritePalettePng();
    const std::string damaged = WriteDamagedPng();
    ImagePtr target = MakeImage(PIXEL_RGB, 0, 200, 100);
    CImageOverlayDlg dialog;
    dialog.m_targetImage = target.get();
    Script().ExpectDialog(IDD_IMAGE_OVERLAY, [&](ModalRun& run) {
        HWND handle = run.handle;
        EXPECT_FALSE(Enabled(handle, IDOK)) << "nothing to lay over yet";
        EXPECT_FALSE(Enabled(handle, IDC_OVERLAY_REMOVE));
        EXPECT_FALSE(Enabled(handle, IDC_OVERLAY_PLACE));

        // The damaged file is reported and adds nothing.
        g_chosenPath = damaged;
        ClickButton(handle, IDC_OVERLAY_ADD);
        ASSERT_EQ(g_reported.size(), 1u);
        EXPECT_NE(g_reported[0], 0u);
        EXPECT_TRUE(dialog.Entries().empty());
        EXPECT_EQ(SendDlgItemMessage(handle, IDC_OVERLAY_LIST, LVM_GETITEMCOUNT, 0, 0), 0);
        EXPECT_FALSE(Enabled(handle, IDOK));

        // Two good ones, each a row showing its path.
        g_chosenPath = good;
        ClickButton(handle, IDC_OVERLAY_ADD);
        ClickButton(handle, IDC_OVERLAY_ADD);
        EXPECT_EQ(g_reported.size(), 1u);
        ASSERT_EQ(dialog.Entries().size(), 2u);
        EXPECT_EQ(RowText(handle, 1), good);
        EXPECT_TRUE(Enabled(handle, IDOK));

        // Remove needs a row; the first goes.
        SelectRow(handle, 0);
        EXPECT_TRUE(Enabled(handle, IDC_OVERLAY_REMOVE));
        EXPECT_TRUE(Enabled(handle, IDC_OVERLAY_PLACE));
        ClickButton(handle, IDC_OVERLAY_REMOVE);
        EXPECT_EQ(dialog.Entries().size(), 1u);
        EXPECT_EQ(SendDlgItemMessage(handle, IDC_OVERLAY_LIST, LVM_GETITEMCOUNT, 0, 0), 1);

        // Placing the remaining row: the placement dialog moves its picture over the target,
        // starting from the default; the choice goes into the entry and the default.
        SelectRow(handle, 0);
        Script().ExpectDialog(IDD_OVERLAY_PLACEMENT, [](ModalRun& placement) {
            auto* place = dynamic_cast<COverlayPlacementDlg*>(placement.window);
            ASSERT_NE(place, nullptr);
            ASSERT_NE(place->m_overlayImage, nullptr);
            EXPECT_EQ(place->m_overlayImage->width, 40);
            EXPECT_EQ(place->m_placement.x, 50);
            // Across in pixels: 50 percent of the 160 free pixels.
            HWND unit = GetDlgItem(placement.handle, IDC_PLACE_X_UNIT);
            SendMessage(unit, CB_SETCURSEL, 0, 0);
            SendMessage(placement.handle, WM_COMMAND, MAKEWPARAM(IDC_PLACE_X_UNIT, CBN_SELCHANGE),
                        reinterpret_cast<LPARAM>(unit));
            EXPECT_EQ(WindowText(GetDlgItem(placement.handle, IDC_PLACE_X)), "80");
            SetDlgItemText(placement.handle, IDC_PLACE_Y, "10");
            SetDlgItemText(placement.handle, IDC_PLACE_ANGLE, "90");
            ClickButton(placement.handle, IDOK);
        });
        ClickButton(handle, IDC_OVERLAY_PLACE);
        EXPECT_EQ(dialog.Entries()[0]->placement.x, 80);
        EXPECT_EQ(dialog.Entries()[0]->placement.xIsPercent, 0u);
        EXPECT_EQ(dialog.Entries()[0]->placement.y, 10);
        EXPECT_EQ(dialog.Entries()[0]->placement.angle, 90);

        // With no row chosen the target shows every overlay and nothing moves.
        SelectRow(handle, -1);
        Script().ExpectDialog(IDD_OVERLAY_PLACEMENT, [](ModalRun& placement) {
            auto* place = dynamic_cast<COverlayPlacementDlg*>(placement.window);
            ASSERT_NE(place, nullptr);
            EXPECT_EQ(place->m_overlayImage, nullptr);
            EXPECT_EQ(place->m_placement.y, 10) << "the default follows the last placement";
            ClickButton(placement.handle, IDCANCEL);
        });
        SendMessage(handle, WM_COMMAND, MAKEWPARAM(IDC_OVERLAY_PLACE, BN_CLICKED),
                    reinterpret_cast<LPARAM>(GetDlgItem(handle, IDC_OVERLAY_PLACE)));
        ClickButton(handle, IDOK);
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(OverlayDefaultPlacement.y, 10) << "OK keeps the placement for the next overlay";

    // The palette picture comes out as RGB, turned now (its angle 0, its sides swapped) or
    // left for composing to turn.
    OverlayItem* items = nullptr;
    int32_t count = 0;
    ASSERT_EQ(dialog.LoadOverlayImages(&items, &count, 1), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(items[0].image->pixelFormat, PIXEL_RGB);
    EXPECT_EQ(dialog.Entries()[0]->image->pixelFormat, PIXEL_PALETTE);
    EXPECT_EQ(items[0].angle, 0);
    EXPECT_EQ(items[0].image->width, 20);
    EXPECT_EQ(items[0].image->rowCount, 40);
    EXPECT_EQ(items[0].opacity, 255);
    EXPECT_NEAR(items[0].xOffset, 10, 1) << "the turned picture keeps the unturned one's centre";
    EXPECT_EQ(items[0].yOffset, 0) << "a percentage needs no offset";
    FreeOverlayItems(items, count);
    ASSERT_EQ(dialog.LoadOverlayImages(&items, &count, 0), 0);
    EXPECT_EQ(items[0].angle, 90);
    EXPECT_EQ(items[0].image->width, 40);
    FreeOverlayItems(items, count);
}

// An overlay already in the target's colour model is only copied; missing pieces give 87.
TEST_F(ImageOverlayDlgTest, LoadOverlayImagesCopiesAndRefusesMissingPieces) {
    const std::string good = WritePalettePng();
    ImagePtr paletteTarget = MakeImage(PIXEL_PALETTE, 0, 10, 10);
    CImageOverlayDlg dialog;
    OverlayItem* items = nullptr;
    int32_t count = 0;
    EXPECT_EQ(dialog.LoadOverlayImages(&items, &count, 1), 87) << "no target";
    dialog.m_targetImage = paletteTarget.get();
    EXPECT_EQ(dialog.LoadOverlayImages(&items, &count, 1), 87) << "no entries";
    ASSERT_EQ(dialog.AddOverlayFile(good.c_str()), 0u);
    EXPECT_EQ(dialog.LoadOverlayImages(nullptr, &count, 1), 87);
    ASSERT_EQ(dialog.LoadOverlayImages(&items, &count, 1), 0);
    ASSERT_EQ(count, 1);
    EXPECT_NE(items[0].image, dialog.Entries()[0]->image.get());
    EXPECT_EQ(items[0].image->pixelFormat, PIXEL_PALETTE);
    EXPECT_EQ(PackedRows(items[0].image), PackedRows(dialog.Entries()[0]->image.get()));
    FreeOverlayItems(items, count);
}

} // namespace image_overlay_dlg_test
} // namespace
