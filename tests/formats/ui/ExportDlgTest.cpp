// The six save-options dialogs, run headless through the registry's ShowSaveOptions column.
#include "formats/ui/ExportDlg.h"
#include "core/ImagePtr.h"
#include "core/RasterImage.h"
#include "formats/FormatRegistry.h"
#include "formats/SaveOptions.h"
#include "metadata/MetadataRecord.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/ImageFactory.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
namespace export_dlg_test {

// Deleter for records that come from malloc. They are handed over as void pointers, which the
// default deleter cannot destroy, and free matches the malloc these tests use for records of their
// own.
struct FreeRecord {
    void operator()(void* record) const { std::free(record); }
};

// Fixture that runs a save-options dialog without a user. A test first queues a script with
// Script().ExpectDialog, then calls Show: the script checks and clicks the controls while the
// dialog is open, and its last click has to close it so that Show can return. Afterwards the test
// inspects the record.
class ExportDlgTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        RegisterSaveOptionsHandlers();
        // The choice is a global and outlives a test; without the reset an OK in one test would
        // decide how the metadata box starts in the next.
        g_saveMetadataChoice = -1; // a new run of the program
    }
    // Runs the format's options through the registry, as the save command does.
    int Show(FileType type, void** record, int value = 0, CRasterImage* image = nullptr) {
        // A null *record asks for a new record, which the caller must free afterwards; otherwise
        // the dialog starts from the given one and changes it in place. A value of 1 hides the
        // Cancel button.
        FormatEntry entry;
        GetFormatEntry(&entry, type);
        EXPECT_NE(entry.ShowSaveOptions, nullptr) << type;
        return entry.ShowSaveOptions(record, nullptr, value, image);
    }
};

// A 4 x 4 image of the format: one bit for black and white, a palette of eight reds.
ImagePtr ImageOfFormat(int32_t pixelFormat) {
    std::vector<RGBQUAD> palette;
    // The format is part of the loop condition, so other formats get an empty palette. The reds
    // run from 0 to 210 in steps of 30.
    for (int i = 0; pixelFormat == PIXEL_PALETTE && i < 8; ++i)
        palette.push_back(RGBQUAD{static_cast<BYTE>(i * 30), 0, 0, 0});
    return MakeImage(pixelFormat, 0, 4, 4, {}, pixelFormat == PIXEL_BILEVEL ? 1 : 8, palette);
}

TEST_F(ExportDlgTest, EveryDialogRunsWithOkAndCancelAndCanHideCancel) {
    struct Case {
        const char* name;
        FileType type;
        UINT templateId;
        size_t size;
        const void* defaults;
    };
    const Case cases[] = {
        {"BMP", FILETYPE_BMP, IDD_BMP_OPTIONS, sizeof(BmpSaveOptions), &kDefaultBmpSaveOptions},
        {"GIF", FILETYPE_GIF, IDD_GIF_OPTIONS, sizeof(GifSaveOptions), &kDefaultGifSaveOptions},
        {"JPEG", FILETYPE_JPEG, IDD_JPEG_OPTIONS, sizeof(JpegSaveOptions),
         &kDefaultJpegSaveOptions},
        {"PNG", FILETYPE_PNG, IDD_PNG_OPTIONS, sizeof(PngSaveOptions), &kDefaultPngSaveOptions},
        {"Targa", FILETYPE_TGA, IDD_TGA_OPTIONS, sizeof(TgaSaveOptions), &kDefaultTgaSaveOptions},
        {"TIFF", FILETYPE_TIFF, IDD_TIFF_OPTIONS, sizeof(TiffSaveOptions),
         &kDefaultTiffSaveOptions},
    };
    // A picture that lends no metadata: a batch tool's record, made for no picture, keeps the
    // metadata of the sources instead.
    ImagePtr bare = ImageOfFormat(PIXEL_RGB);
    for (const Case& c : cases) {
        for (int pressed : {IDOK, IDCANCEL}) {
            void* record = nullptr;
            // The script is queued before Show because the dialog is modal: Show returns after it
            // has closed. The variables captured by reference are still alive at that point.
            Script().ExpectDialog(c.templateId, [&](ModalRun& run) {
                EXPECT_TRUE(run.window->IsKindOf(RUNTIME_CLASS(CExportDlg))) << c.name;
                EXPECT_STREQ(run.window->GetRuntimeClass()->m_lpszClassName, "CExportDlg")
                    << c.name;
                EXPECT_TRUE(IsWindowVisible(GetDlgItem(run.handle, IDCANCEL))) << c.name;
                ClickButton(run.handle, pressed);
            });
            EXPECT_EQ(Show(c.type, &record, 0, bare.get()), pressed) << c.name;
            std::unique_ptr<void, FreeRecord> owned(record);
            ASSERT_NE(record, nullptr) << c.name << ": a new record is handed back in every case";
            EXPECT_EQ(std::memcmp(record, c.defaults, c.size), 0) << c.name << " " << pressed;
        }
        // Second run with value 1 and no image. The contents are not compared here, since a record
        // made for no picture can differ from the defaults in its metadata mask.
        void* record = nullptr;
        Script().ExpectDialog(c.templateId, [&](ModalRun& run) {
            EXPECT_FALSE(IsWindowVisible(GetDlgItem(run.handle, IDCANCEL)))
                << c.name << ": value 1 hides Cancel";
            ClickButton(run.handle, IDOK);
        });
        EXPECT_EQ(Show(c.type, &record, 1), IDOK);
        std::free(record);
    }
}

TEST_F(ExportDlgTest, GivenRecordsStartTheDialogAndChangeOnlyOnOk) {
    auto* bmp = static_cast<BmpSaveOptions*>(std::malloc(sizeof(BmpSaveOptions)));
    *bmp = {1};
    void* record = bmp;
    Script().ExpectDialog(IDD_BMP_OPTIONS, [](ModalRun& run) {
        EXPECT_EQ(IsDlgButtonChecked(run.handle, IDC_BMP_OS2), 1u);
        // The choice is changed before Cancel, so a dialog that stored each click at once would be
        // caught.
        ClickButton(run.handle, IDC_BMP_WINDOWS);
        ClickButton(run.handle, IDCANCEL);
    });
    EXPECT_EQ(Show(FILETYPE_BMP, &record), IDCANCEL);
    EXPECT_EQ(record, bmp) << "the caller's record is kept";
    EXPECT_EQ(bmp->os2Format, 1) << "Cancel changes nothing";
    Script().ExpectDialog(IDD_BMP_OPTIONS, [](ModalRun& run) {
        ClickButton(run.handle, IDC_BMP_WINDOWS);
        ClickButton(run.handle, IDOK);
    });
    EXPECT_EQ(Show(FILETYPE_BMP, &record), IDOK);
    EXPECT_EQ(bmp->os2Format, 0);
    std::free(bmp);

    auto* tga = static_cast<TgaSaveOptions*>(std::malloc(sizeof(TgaSaveOptions)));
    *tga = {1};
    record = tga;
    Script().ExpectDialog(IDD_TGA_OPTIONS, [](ModalRun& run) {
        // The click toggles the box. Ending at 0 therefore also proves that the dialog started
        // ticked from the given 1.
        ClickButton(run.handle, IDC_TGA_RLE);
        ClickButton(run.handle, IDOK);
    });
    Show(FILETYPE_TGA, &record);
    EXPECT_EQ(tga->rle, 0);
    std::free(tga);
}

TEST_F(ExportDlgTest, PngFilterSetsMapToButtonsAndBack) {
    // checked is the button that must be set when the dialog opens, press the one clicked before
    // OK. The raw value 48 opens with All set, and confirming that stores PNG_FILTER_ALL.
    struct Case {
        int32_t filters;
        int32_t interlaced;
        UINT checked;
        UINT press;
        int32_t storedFilters;
    };
    const Case cases[] = {
        {PNG_FILTER_NONE, 0, IDC_PNG_FILTER_NONE, IDC_PNG_FILTER_PAETH, PNG_FILTER_PAETH},
        {PNG_FILTER_UP, 1, IDC_PNG_FILTER_UP, IDC_PNG_FILTER_UP, PNG_FILTER_UP},
        {48, 0, IDC_PNG_FILTER_ALL, IDC_PNG_FILTER_ALL, PNG_FILTER_ALL},
        {PNG_FILTER_ALL, 0, IDC_PNG_FILTER_ALL, IDC_PNG_FILTER_SUB, PNG_FILTER_SUB},
    };
    for (const Case& c : cases) {
        auto* png = static_cast<PngSaveOptions*>(std::malloc(sizeof(PngSaveOptions)));
        *png = {c.interlaced, c.filters};
        void* record = png;
        Script().ExpectDialog(IDD_PNG_OPTIONS, [&](ModalRun& run) {
            EXPECT_EQ(IsDlgButtonChecked(run.handle, static_cast<int>(c.checked)), 1u) << c.filters;
            EXPECT_EQ(IsDlgButtonChecked(run.handle, c.interlaced ? IDC_PNG_INTERLACE_ADAM7
                                                                  : IDC_PNG_INTERLACE_NONE),
                      1u);
            ClickButton(run.handle, static_cast<int>(c.press));
            ClickButton(run.handle, IDC_PNG_INTERLACE_ADAM7);
            ClickButton(run.handle, IDOK);
        });
        Show(FILETYPE_PNG, &record);
        EXPECT_EQ(png->filters, c.storedFilters) << c.filters;
        EXPECT_EQ(png->interlaced, 1);
        std::free(png);
    }
}

TEST_F(ExportDlgTest, TiffOffersTheCcittSchemesOnlyForBlackAndWhite) {
    // stored is the compression in the record after OK with no scheme button pressed. Group 4 on
    // an RGB picture: its button is disabled, the dialog falls back to no compression and 1 is
    // stored. The unlisted 7 also ends as 1, while 32773 and 32946 come back unchanged.
    struct Case {
        const char* name;
        int32_t pixelFormat;
        bool withImage;
        int32_t compression;
        bool ccittEnabled;
        int32_t stored;
    };
    const Case cases[] = {
        {"Group 4 asked for an RGB image", PIXEL_RGB, true, 4, false, 1},
        {"Group 4 for a bilevel image", PIXEL_BILEVEL, true, 4, true, 4},
        {"no image: every choice", PIXEL_RGB, false, 3, true, 3},
        {"LZW for an RGB image", PIXEL_RGB, true, 5, false, 5},
        {"PackBits kept", PIXEL_RGB, true, 32773, false, 32773},
        {"Deflate kept", PIXEL_RGB, true, 32946, false, 32946},
        {"an unknown scheme shows as none", PIXEL_RGB, true, 7, false, 1},
    };
    for (const Case& c : cases) {
        ImagePtr image = ImageOfFormat(c.pixelFormat);
        auto* tiff = static_cast<TiffSaveOptions*>(std::malloc(sizeof(TiffSaveOptions)));
        *tiff = {c.compression, 0xFFFFFFFFu};
        void* record = tiff;
        Script().ExpectDialog(IDD_TIFF_OPTIONS, [&](ModalRun& run) {
            EXPECT_EQ(IsWindowEnabled(GetDlgItem(run.handle, IDC_TIFF_GROUP3)), c.ccittEnabled)
                << c.name;
            EXPECT_EQ(IsWindowEnabled(GetDlgItem(run.handle, IDC_TIFF_GROUP4)), c.ccittEnabled)
                << c.name;
            // A mask with all bits set shows as a ticked box; the click clears it, and OK has to
            // store a mask of 0.
            EXPECT_EQ(IsDlgButtonChecked(run.handle, IDC_SAVE_METADATA), 1u);
            ClickButton(run.handle, IDC_SAVE_METADATA);
            ClickButton(run.handle, IDOK);
        });
        // Without an image the dialog cannot rule out the black-and-white schemes, so it offers
        // them all; pixelFormat has no effect in that case.
        Show(FILETYPE_TIFF, &record, 0, c.withImage ? image.get() : nullptr);
        EXPECT_EQ(tiff->compression, c.stored) << c.name;
        EXPECT_EQ(tiff->metadataMask, 0u);
        std::free(tiff);
    }
}

TEST_F(ExportDlgTest, GifPicksItsTransparentColourFromAPaletteImageOnly) {
    // clickCell is the palette cell to click, or -1 for no click. Grey and bilevel pictures lose
    // the given index: 5 and 2 both become -1. With a palette, 5 survives without a click, and a
    // click on cell 3 replaces -1 with 3.
    struct Case {
        const char* name;
        int32_t pixelFormat;
        int32_t given;
        int clickCell;
        int32_t stored;
    };
    const Case cases[] = {
        {"grey image: no grid, -1 stored", PIXEL_GREY, 5, -1, -1},
        {"bilevel image", PIXEL_BILEVEL, 2, -1, -1},
        {"palette image keeps the given index", PIXEL_PALETTE, 5, -1, 5},
        {"palette image: a click picks", PIXEL_PALETTE, -1, 3, 3},
    };
    for (const Case& c : cases) {
        ImagePtr image = ImageOfFormat(c.pixelFormat);
        auto* gif = static_cast<GifSaveOptions*>(std::malloc(sizeof(GifSaveOptions)));
        *gif = {0, c.given};
        void* record = gif;
        Script().ExpectDialog(IDD_GIF_OPTIONS, [&](ModalRun& run) {
            auto* dialog = static_cast<CGifExportDlg*>(run.window);
            EXPECT_EQ(dialog->m_grid.GetCount(), c.pixelFormat == PIXEL_PALETTE ? 8 : 0) << c.name;
            if (c.clickCell >= 0) {
                RECT cell;
                ASSERT_TRUE(dialog->m_grid.GetCellRect(c.clickCell, &cell));
                // Press and release at the same point make one click. The coordinates are relative
                // to the grid, and the cell's top left corner belongs to the cell.
                dialog->m_grid.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON,
                                           MAKELPARAM(cell.left, cell.top));
                dialog->m_grid.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(cell.left, cell.top));
            }
            ClickButton(run.handle, IDC_GIF_INTERLACED);
            ClickButton(run.handle, IDOK);
        });
        Show(FILETYPE_GIF, &record, 0, image.get());
        EXPECT_EQ(gif->transparentIndex, c.stored) << c.name;
        EXPECT_EQ(gif->interlaced, 1);
        std::free(gif);
    }
}

TEST_F(ExportDlgTest, JpegQualityFollowsTheSliderAndTheEditAndIsCheckedOnOk) {
    auto* jpeg = static_cast<JpegSaveOptions*>(std::malloc(sizeof(JpegSaveOptions)));
    *jpeg = {0, 60, 1};
    // The record starts with an empty metadata mask, quality 60 and progressive on, so each of the
    // three has to change by the end.
    void* record = jpeg;
    Script().ExpectDialog(IDD_JPEG_OPTIONS, [](ModalRun& run) {
        auto* dialog = static_cast<CJpegExportDlg*>(run.window);
        HWND edit = GetDlgItem(run.handle, IDC_JPEG_QUALITY_EDIT);
        EXPECT_EQ(WindowText(edit), "60");
        EXPECT_EQ(dialog->m_slider.GetPos(), 60);
        EXPECT_EQ(IsDlgButtonChecked(run.handle, IDC_JPEG_PROGRESSIVE), 1u);
        // Dragging the slider to 40 writes 40 into the edit and moves the focus there.
        RECT client;
        dialog->m_slider.GetClientRect(&client);
        // The track's usable span runs from x = 6 to the client width less 7; values are
        // truncated, so the first pixel of 40 is the rounded-up share of 39 steps of 99.
        const int span = client.right - 13;
        // Adding 98 before dividing by 99 rounds up. With a span of 198, (39 * 198 + 98) / 99 is
        // 78, so x is 84. Going back, 78 * 99 / 198 is 39 steps above 1, which is 40, whereas 77
        // pixels give 38.5, cut to 38, which is 39.
        int x = 6 + (39 * span + 98) / 99;
        const int y = client.bottom / 2; // inside the 11-pixel band
        dialog->m_slider.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON,
                                     MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
        dialog->m_slider.SendMessage(WM_LBUTTONUP, 0,
                                     MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
        EXPECT_EQ(WindowText(edit), "40");
        EXPECT_EQ(GetFocus(), edit);
        // Typing 150 moves the slider to 100; OK then refuses the text and stays open.
        SendMessage(edit, EM_SETSEL, 0, -1);
        // The selection covers all the text, so typing replaces 40 instead of adding to it.
        TypeText(edit, "150");
        EXPECT_EQ(WindowText(edit), "150");
        // The slider stops at its maximum while the edit keeps 150, so the two disagree until OK
        // is pressed.
        EXPECT_EQ(dialog->m_slider.GetPos(), 100);
        ClickButton(run.handle, IDOK);
        // The refused OK brings up the message box, leaves the dialog open and puts the nearest
        // allowed value, 100, into the edit.
        EXPECT_TRUE(IsWindow(run.handle));
        EXPECT_EQ(WindowText(edit), "100");
        SendMessage(edit, EM_SETSEL, 0, -1);
        TypeText(edit, "85");
        ClickButton(run.handle, IDC_SAVE_METADATA);
        ClickButton(run.handle, IDC_JPEG_PROGRESSIVE);
        ClickButton(run.handle, IDOK);
    });
    // The answer to the message box is queued up front, because the box appears inside Show,
    // during the script's first OK.
    Script().ExpectMessageBox(IDOK);
    EXPECT_EQ(Show(FILETYPE_JPEG, &record), IDOK);
    EXPECT_EQ(Script().messageBoxTexts.at(0), "Please enter a value between 1 and 100.");
    EXPECT_EQ(jpeg->quality, 85);
    EXPECT_EQ(jpeg->progressive, 0);
    EXPECT_EQ(jpeg->metadataMask, 0xFFFFFFFFu);
    std::free(jpeg);
}

// "Save the picture's metadata" in the JPEG and TIFF dialogs: a new record starts from the
// user's last confirmed choice of the box in this run, and before any from whether the picture
// lends metadata of its file, so that a plain save of a camera's picture keeps its tags. A
// record the caller gives keeps its own choice, and a Cancel leaves the last choice as it was.
TEST_F(ExportDlgTest, TheMetadataBoxStartsFromTheLastChoiceElseFromThePicture) {
    ImagePtr tagged = ImageOfFormat(PIXEL_RGB);
    ImagePtr emptyTable = ImageOfFormat(PIXEL_RGB);
    ImagePtr bare = ImageOfFormat(PIXEL_RGB);
    // The metadata records live on the stack and the images merely point to them, so the test has
    // to undo the link and free the tag tables itself.
    MetadataRecord camera{};
    camera.tags = CreateTagTable();
    camera.partsPresent = META_TAGS;
    // Length 4 is "Cam" and its terminating zero.
    ASSERT_EQ(SetTagValue(AddMetadataTag(camera.tags, 271, 1), FIELD_ASCII, 4, "Cam"), 0u);
    tagged->metadata = &camera;
    // What the properties pane lends for a file without tags.
    MetadataRecord none{};
    none.tags = CreateTagTable();
    // The table is marked as present but holds no tag, so the flag alone must not tick the box.
    none.partsPresent = META_TAGS;
    emptyTable->metadata = &none;
    // lastChoice is -1 for no choice, 0 for an empty box and 1 for a ticked one. The fifth case
    // sets a 0 against a picture with tags, and the 0 wins.
    struct Case {
        const char* name;
        int32_t lastChoice;
        CRasterImage* image;
        bool ticked;
    };
    const Case cases[] = {
        {"a camera's picture, no choice yet", -1, tagged.get(), true},
        {"a picture from a file without tags", -1, emptyTable.get(), false},
        {"a picture lending nothing", -1, bare.get(), false},
        {"no picture (a batch tool's options: its sources lend theirs)", -1, nullptr, true},
        {"the user left the box empty last time", 0, tagged.get(), false},
        {"the user ticked it last time", 1, nullptr, true},
    };
    for (const Case& c : cases) {
        for (FileType type : {FILETYPE_JPEG, FILETYPE_TIFF}) {
            SCOPED_TRACE(std::string(c.name) + (type == FILETYPE_JPEG ? " (JPEG)" : " (TIFF)"));
            g_saveMetadataChoice = c.lastChoice;
            void* record = nullptr;
            Script().ExpectDialog(type == FILETYPE_JPEG ? IDD_JPEG_OPTIONS : IDD_TIFF_OPTIONS,
                                  [&](ModalRun& run) {
                                      EXPECT_EQ(IsDlgButtonChecked(run.handle, IDC_SAVE_METADATA),
                                                c.ticked ? 1u : 0u);
                                      ClickButton(run.handle, IDCANCEL);
                                  });
            EXPECT_EQ(Show(type, &record, 0, c.image), IDCANCEL);
            std::unique_ptr<void, FreeRecord> owned(record);
            const uint32_t mask = type == FILETYPE_JPEG
                                      ? static_cast<JpegSaveOptions*>(record)->metadataMask
                                      : static_cast<TiffSaveOptions*>(record)->metadataMask;
            EXPECT_EQ(mask, c.ticked ? 0xFFFFFFFFu : 0u) << "the record is what the box showed";
            EXPECT_EQ(g_saveMetadataChoice, c.lastChoice) << "a Cancel is no choice";
        }
    }

    // A box left empty on OK is the choice for the next new record of either format, the
    // camera's picture too; a given record keeps its own.
    g_saveMetadataChoice = -1;
    // record starts null here, and the first two dialogs share it: the first run makes it, and the
    // second opens with the mask of 0 it now holds.
    void* record = nullptr;
    Script().ExpectDialog(IDD_JPEG_OPTIONS, [](ModalRun& run) {
        EXPECT_EQ(IsDlgButtonChecked(run.handle, IDC_SAVE_METADATA), 1u);
        ClickButton(run.handle, IDC_SAVE_METADATA);
        ClickButton(run.handle, IDOK);
    });
    EXPECT_EQ(Show(FILETYPE_JPEG, &record, 0, tagged.get()), IDOK);
    EXPECT_EQ(static_cast<JpegSaveOptions*>(record)->metadataMask, 0u);
    EXPECT_EQ(g_saveMetadataChoice, 0);
    Script().ExpectDialog(IDD_JPEG_OPTIONS, [](ModalRun& run) {
        EXPECT_EQ(IsDlgButtonChecked(run.handle, IDC_SAVE_METADATA), 0u);
        ClickButton(run.handle, IDOK);
    });
    EXPECT_EQ(Show(FILETYPE_JPEG, &record, 0, tagged.get()), IDOK);
    std::free(record);
    // Null again, so TIFF makes a new record; it has to start from the 0 that the JPEG dialog
    // left, not from the tags of the picture.
    record = nullptr;
    Script().ExpectDialog(IDD_TIFF_OPTIONS, [](ModalRun& run) {
        EXPECT_EQ(IsDlgButtonChecked(run.handle, IDC_SAVE_METADATA), 0u);
        ClickButton(run.handle, IDC_SAVE_METADATA);
        ClickButton(run.handle, IDOK);
    });
    EXPECT_EQ(Show(FILETYPE_TIFF, &record, 0, tagged.get()), IDOK);
    EXPECT_EQ(static_cast<TiffSaveOptions*>(record)->metadataMask, 0xFFFFFFFFu);
    EXPECT_EQ(g_saveMetadataChoice, 1);
    std::free(record);
    // The links are cleared before the records are freed. The images were declared before the
    // records and are destroyed after them, so a pointer left in place would outlive what it
    // points to.
    tagged->metadata = nullptr;
    emptyTable->metadata = nullptr;
    FreeMetadata(&camera);
    FreeMetadata(&none);
}

} // namespace export_dlg_test
} // namespace
