// The batch conversion's steps and pipeline over real files: sizes, resampling and rotation
// against ImageMagick, a palette per image, overlays and a border where they belong, metadata
// kept, and a whole job over a small tree.
#include "editing/BatchProcess.h"

#include "core/AppServices.h"
#include "core/CancelToken.h"
#include "core/ErrorCodes.h"
#include "core/ErrorMessages.h"
#include "core/FileByteStream.h"
#include "core/StringList.h"
#include "editing/BatchLoad.h"
#include "editing/EditingHost.h"
#include "editing/WizardJob.h"
#include "editing/ui/AdjustDialogs.h"
#include "editing/ui/BatchProcessSheet.h"
#include "editing/ui/TextOverlayDlg.h"
#include "formats/FormatRegistry.h"
#include "formats/SaveOptions.h"
#include "formats/jpeg/JpegCodec.h"
#include "formats/ui/ExportDlg.h"
#include "platform/win32/Win32.h"
#include "platform/win32/WinResource.h"
#include "processing/Resample.h"
#include "processing/ToneAdjust.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/ImageFactory.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {
namespace batch_process_test {

int32_t LinearFilter() {
    return RESAMPLE_LINEAR;
}

class BatchProcessTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        SetResampleFilterSource(LinearFilter);
    }
    void TearDown() override {
        SetResampleFilterSource(nullptr);
        GetEditingHostCalls().backgroundColour = nullptr;
        FrameworkTest::TearDown();
    }
};

// Runs the settings' steps over each source as the conversion's job does, writing into folder.
// The log's bytes.
std::string Convert(BatchProcessSettings& settings, const std::vector<std::string>& sources,
                    const std::string& folder, const char* extension,
                    const void* saveOptions = nullptr, int metadata = 0) {
    ::mkdir(folder.c_str(), 0755);
    // As a run of the tool has it: every step polls the run's token.
    CancelToken cancel;
    ConvertJobParams params{};
    params.output.cancel = &cancel;
    params.output.extension = extension;
    params.output.existsMode = OUTPUT_OVERWRITE;
    params.output.saveOptions = saveOptions;
    EXPECT_EQ(BuildBatchSteps(&settings, &params.steps, &params.stepCount), 0);
    LoadContext context;
    context.metadata = metadata;
    context.imageFunction = RunBatchPipeline;
    context.parameters = &params;
    context.cancel = &cancel;
    const std::string logPath = folder + ".log";
    HANDLE log = CreateFile(logPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    for (const std::string& source : sources)
        (void)LoadAndDispatch(folder.c_str(), source.c_str(), &context, log); // the log tells
    CloseHandle(log);
    FreeBatchSteps(params.steps, params.stepCount);
    return FileBytes(logPath);
}

std::vector<int32_t> StepKinds(BatchProcessSettings& settings) {
    BatchStep* steps = nullptr;
    int32_t count = 0;
    EXPECT_EQ(BuildBatchSteps(&settings, &steps, &count), 0);
    std::vector<int32_t> kinds;
    for (int32_t i = 0; i < count; ++i)
        kinds.push_back(steps[i].kind);
    FreeBatchSteps(steps, count);
    return kinds;
}

// "name value..." lines of one identify over many files, by file name.
std::map<std::string, std::string> Identify(const std::string& format,
                                            const std::vector<std::string>& files) {
    Argv argv{tool::kIdentify, "-format", "%f " + format + "\n"};
    for (const std::string& file : files)
        argv.Add(file);
    ToolRun run = RunProgram(argv);
    EXPECT_TRUE(run.Succeeded()) << run.Describe();
    std::map<std::string, std::string> values;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t space = line.find(' ');
        values[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return values;
}

// PSNR in dB of two pictures of one size (100 for identical ones).
double Psnr(const std::string& a, const std::string& b) {
    ToolRun run = RunProgram({tool::kCompare, "-metric", "PSNR", a, b, "null:"});
    // compare exits 1 when the pictures differ; 2 is an error.
    EXPECT_NE(run.status, 2) << run.Describe();
    if (run.err.rfind("inf", 0) == 0)
        return 100.0;
    return std::atof(run.err.c_str());
}

TEST_F(BatchProcessTest, StepsFollowTheSettingsInRunningOrder) {
    CBrightnessContrastDlg adjustment;
    struct Case {
        const char* name;
        void (*set)(BatchProcessSettings&);
        std::vector<int32_t> kinds;
    };
    static OverlayItem item{};
    const Case cases[] = {
        {"nothing set: only the colour depth",
         [](BatchProcessSettings&) {},
         {BATCH_STEP_COLOR_DEPTH}},
        {"overlays on without items make no step",
         [](BatchProcessSettings& s) { s.overlaysOn = 1; },
         {BATCH_STEP_COLOR_DEPTH}},
        {"everything, overlays before the border",
         [](BatchProcessSettings& s) {
             s.resizeOn = s.rotateOn = s.borderOn = s.overlaysOn = 1;
             s.adjustmentKind = ADJUST_DESATURATE;
             s.imageItems = &item;
             s.imageItemCount = 1;
         },
         {BATCH_STEP_ADJUSTMENT, BATCH_STEP_RESIZE, BATCH_STEP_ROTATE, BATCH_STEP_OVERLAYS,
          BATCH_STEP_BORDER, BATCH_STEP_COLOR_DEPTH}},
        {"the border before the overlays",
         [](BatchProcessSettings& s) {
             s.borderOn = s.overlaysOn = 1;
             s.overlaysBeforeBorder = 0;
             s.textItems = &item;
             s.textItemCount = 1;
         },
         {BATCH_STEP_BORDER, BATCH_STEP_OVERLAYS, BATCH_STEP_COLOR_DEPTH}},
    };
    for (const Case& c : cases) {
        BatchProcessSettings settings;
        c.set(settings);
        EXPECT_EQ(StepKinds(settings), c.kinds) << c.name;
    }

    // A palette target without a count asks for 256 colours made per image, in the page too;
    // the rotation's angle turns clockwise as a negative one.
    BatchProcessSettings settings;
    settings.colorTarget = PIXEL_PALETTE;
    settings.paletteSource = 0;
    settings.rotateOn = 1;
    settings.direction = 1;
    settings.angle = 30;
    settings.adjustmentKind = ADJUST_BRIGHTNESS_CONTRAST;
    settings.adjustmentRecord = adjustment.GetParams();
    BatchStep* steps = nullptr;
    int32_t count = 0;
    ASSERT_EQ(BuildBatchSteps(&settings, &steps, &count), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(settings.colorCount, 256);
    EXPECT_EQ(settings.paletteSource, 1);
    // The adjustment works on the dialog's own record, not a copy of it.
    EXPECT_EQ(reinterpret_cast<AdjustmentStepParams*>(steps[0].parameter)->record,
              adjustment.GetParams());
    EXPECT_EQ(static_cast<int32_t>(static_cast<intptr_t>(steps[1].parameter)), -30);
    auto* depth = reinterpret_cast<ColorDepthParams*>(steps[2].parameter);
    EXPECT_EQ(depth->mapper.palette, settings.palette);
    EXPECT_EQ(depth->mapper.count, 256);
    FreeBatchSteps(steps, count);
}

TEST_F(BatchProcessTest, ResizesAndTurnsAsImageMagickDoes) {
    const std::string dir = UniqueTestPath(".resize");
    ::mkdir(dir.c_str(), 0755);
    const std::string plasma = dir + "/plasma.png";
    const std::string wide = dir + "/wide.png";
    const std::string dot = dir + "/dot.png";
    const std::string card = dir + "/card.png";
    RunMagickBatchChecked({
        {Argv{"-size", "240x160", "-seed", "7", "plasma:fractal"}.Options("-blur 0x2"), plasma},
        {Argv{"-size", "1000x500", "xc:gray"}, wide},
        {Argv{"-size", "1x1", "xc:red"}, dot},
        {Argv{"-size", "300x200", "xc:blue"}, card},
        {Argv{plasma}.Options("-filter Triangle -resize 50%"), dir + "/half-magick.png"},
        // ImageMagick turns clockwise for a positive angle; the middle of both results is
        // compared, since the two round the turned picture's bounds differently.
        {Argv{plasma}.Options("-background black -rotate -30 +repage -gravity center -crop "
                              "120x80+0+0 +repage"),
         dir + "/turned-magick.png"},
    });

    BatchProcessSettings half;
    half.resizeOn = 1;
    half.width = half.height = 50;
    EXPECT_EQ(Convert(half, {plasma}, dir + "/half", "png"), "");
    EXPECT_GT(Psnr(dir + "/half/plasma.png", dir + "/half-magick.png"), 35.0);

    BatchProcessSettings turned;
    turned.rotateOn = 1;
    turned.angle = 30;
    EXPECT_EQ(Convert(turned, {plasma}, dir + "/turned", "png"), "");
    RunMagickBatchChecked(
        {{Argv{dir + "/turned/plasma.png"}.Options("-gravity center -crop 120x80+0+0 +repage"),
          dir + "/turned-middle.png"}});
    EXPECT_GT(Psnr(dir + "/turned-middle.png", dir + "/turned-magick.png"), 30.0);

    struct Case {
        const char* name;
        std::string source;
        ResizeStepParams resize; // width, in percent, height, in percent, keep proportions
        const char* size;
    };
    const Case cases[] = {
        {"the smaller factor wins", wide, {50, 1, 200, 0, 1}, "400 200"},
        {"1 percent of one pixel stays one pixel", dot, {1, 1, 1, 1, 1}, "1 1"},
        {"sides set apart", card, {90, 0, 250, 1, 0}, "90 500"},
        {"a pixel box keeps the proportions", card, {150, 0, 150, 0, 1}, "150 100"},
        {"no option: converted only in format", card, {0, 0, 0, 0, -1}, "300 200"},
    };
    std::vector<std::string> outputs;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        BatchProcessSettings settings;
        settings.resizeOn = c.resize.keepProportions >= 0;
        settings.width = c.resize.width;
        settings.widthInPercent = c.resize.widthInPercent;
        settings.height = c.resize.height;
        settings.heightInPercent = c.resize.heightInPercent;
        settings.keepProportions = c.resize.keepProportions;
        const std::string folder = dir + "/case" + std::to_string(i);
        EXPECT_EQ(Convert(settings, {c.source}, folder, "bmp"), "") << c.name;
        const std::string name = c.source.substr(c.source.rfind('/') + 1);
        outputs.push_back(folder + "/" + name.substr(0, name.size() - 3) + "bmp");
    }
    const std::vector<std::string> sizes = [&] {
        std::vector<std::string> all;
        Argv argv{tool::kIdentify, "-format", "%w %h\n"};
        for (const std::string& output : outputs)
            argv.Add(output);
        ToolRun run = RunProgram(argv);
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);)
            all.push_back(line);
        return all;
    }();
    ASSERT_EQ(sizes.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(sizes[i], cases[i].size) << cases[i].name;
}

TEST_F(BatchProcessTest, SixteenColoursMakeAPaletteForEachPicture) {
    const std::string dir = UniqueTestPath(".palette");
    ::mkdir(dir.c_str(), 0755);
    const std::string warm = dir + "/warm.png";
    const std::string cold = dir + "/cold.png";
    RunMagickBatchChecked({{Argv{"-size", "64x64", "gradient:red-yellow"}, warm},
                           {Argv{"-size", "64x64", "gradient:blue-cyan"}, cold}});
    BatchProcessSettings settings;
    settings.colorTarget = PIXEL_PALETTE;
    settings.colorCount = 16;
    settings.paletteSource = 1;
    EXPECT_EQ(Convert(settings, {warm, cold}, dir + "/out", "png"), "");
    const auto found = Identify("%k %[fx:mean.r>0.9] %[fx:mean.b>0.9]",
                                {dir + "/out/warm.png", dir + "/out/cold.png"});
    // Colours above 1 but at most 16 each; the cold picture keeps its blue, which the warm
    // picture's palette has none of.
    auto colours = [&](const std::string& name) { return std::atoi(found.at(name).c_str()); };
    EXPECT_GT(colours("warm.png"), 1);
    EXPECT_LE(colours("warm.png"), 16);
    EXPECT_GT(colours("cold.png"), 1);
    EXPECT_LE(colours("cold.png"), 16);
    EXPECT_EQ(found.at("warm.png").substr(found.at("warm.png").find(' ') + 1), "1 0");
    EXPECT_EQ(found.at("cold.png").substr(found.at("cold.png").find(' ') + 1), "0 1");
}

TEST_F(BatchProcessTest, OverlaysAndBorderLandWhereTheOrderPutsThem) {
    // A text typed into the overlay dialog as a user would, rendered for the page's 300 by 300
    // stand-in picture; a blue square at the top left.
    CTextOverlayDlg textDialog;
    Script().ExpectDialog(IDD_TEXT_OVERLAY, [](ModalRun& run) {
        HWND handle = run.window->m_hWnd;
        SetDlgItemText(handle, IDC_TEXT_EDIT, "HH");
        ClickButton(handle, IDC_OVERLAY_ADD);
        ClickButton(handle, IDOK);
    });
    textDialog.m_limit = 1;
    ASSERT_EQ(textDialog.DoModal(), IDOK);
    auto white = MakeSampledImage({PIXEL_RGB, 0, 8, {}}, 300, 300,
                                  [](int32_t, int32_t, int32_t) -> uint32_t { return 255; });
    OverlayItem* textItems = nullptr;
    int32_t textCount = 0;
    ASSERT_EQ(textDialog.RenderTextOverlays(&textItems, &textCount, white.get()), 0);
    OverlayItem square{};
    square.image =
        MakeSampledImage({PIXEL_RGB, 0, 8, {}}, 20, 20,
                         [](int32_t, int32_t, int32_t c) -> uint32_t { return c == 0 ? 255 : 0; })
            .release();
    square.opacity = 255;

    const std::string dir = UniqueTestPath(".overlay");
    ::mkdir(dir.c_str(), 0755);
    const std::string source = dir + "/white.png";
    RunMagickBatchChecked({{Argv{"-size", "200x100", "xc:white"}, source}});
    std::vector<std::string> outputs;
    for (int before : {1, 0}) {
        BatchProcessSettings settings;
        settings.borderOn = 1;
        settings.border = {10, 10, 10, 10, 1, {}};
        settings.border.colour.red = 255; // blue, green stay 0
        settings.overlaysOn = 1;
        settings.overlaysBeforeBorder = before;
        settings.textItems = textItems;
        settings.textItemCount = textCount;
        settings.imageItems = &square;
        settings.imageItemCount = 1;
        const std::string folder = dir + (before ? "/before" : "/after");
        EXPECT_EQ(Convert(settings, {source}, folder, "png"), "");
        outputs.push_back(folder + "/white.png");
    }
    // The corner, just inside the border, further in, the size, and whether the middle
    // holds the dark text.
    ToolRun run = RunShellLine(FillShellLine(
        "for f in {a} {b}; do {convert} \"$f\" -format '%[pixel:p{0,0}] %[pixel:p{10,10}] "
        "%[pixel:p{25,25}] %w %h ' +write info: -gravity center -crop 40x20+0+0 -format "
        "'%[fx:minima.r<0.5]\\n' info:; done",
        {{"{a}", outputs[0]}, {"{b}", outputs[1]}}));
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    // Before the border the square sits inside it, at (10, 10) to (29, 29); after, over it.
    EXPECT_EQ(run.out, "srgb(255,0,0) srgb(0,0,255) srgb(0,0,255) 220 120 1\n"
                       "srgb(0,0,255) srgb(0,0,255) srgb(255,255,255) 220 120 1\n");
    FreeOverlayItems(textItems, textCount);
    delete square.image;
}

TEST_F(BatchProcessTest, JpegAndTiffKeepTheSourceMetadata) {
    const std::string dir = UniqueTestPath(".meta");
    ::mkdir(dir.c_str(), 0755);
    const std::string jpeg = dir + "/photo.jpg";
    const std::string tiff = dir + "/scan.tif";
    RunMagickBatchChecked({{Argv{"-size", "64x48", "gradient:red-blue"}, jpeg},
                           {Argv{"-size", "64x48", "gradient:green-blue"}, tiff}});
    RunToolChecked({tool::kExiftool, "-q", "-overwrite_original", "-Artist=Batch Person",
                    "-ImageDescription=kept", jpeg, tiff});
    BatchProcessSettings settings;
    settings.resizeOn = 1; // the written picture is not the loaded one
    settings.width = settings.height = 50;
    const JpegSaveOptions jpegOptions = {7, 85, 0};
    const TiffSaveOptions tiffOptions = {1, 7};
    EXPECT_EQ(Convert(settings, {jpeg, tiff}, dir + "/jpeg", "jpg", &jpegOptions, 1), "");
    EXPECT_EQ(Convert(settings, {jpeg, tiff}, dir + "/tiff", "tif", &tiffOptions, 1), "");
    ToolRun run = RunProgram({tool::kExiftool, "-q", "-s3", "-f", "-Artist", "-ImageDescription",
                              "-ImageWidth", dir + "/jpeg/photo.jpg", dir + "/jpeg/scan.jpg",
                              dir + "/tiff/photo.tif", dir + "/tiff/scan.tif"});
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    std::string expected;
    for (int i = 0; i < 4; ++i)
        expected += "Batch Person\nkept\n32\n";
    EXPECT_EQ(run.out, expected);
}

// A camera's picture stored sideways (Orientation 6: turn it clockwise to show it), turned
// upright by the batch or resized: the written file's tags describe the written picture, as
// exiftool reads them, in JPEG and in TIFF. A turned JPEG is stored as it is to be shown
// (Orientation 1), one only resized keeps its Orientation; the TIFF writer always stores its
// rows top-left and says so. The Exif pixel sizes are the written ones.
TEST_F(BatchProcessTest, TurnedAndResizedPicturesCarryTagsThatFitThem) {
    const std::string dir = UniqueTestPath(".fit");
    ::mkdir(dir.c_str(), 0755);
    const std::string camera = dir + "/camera.jpg";
    RunMagickBatchChecked({{Argv{"-size", "80x60", "gradient:red-blue"}, camera}});
    RunToolChecked({tool::kExiftool, "-q", "-overwrite_original", "-Orientation#=6",
                    "-ExifImageWidth=80", "-ExifImageHeight=60", "-Artist=Camera Person", camera});
    const JpegSaveOptions jpegOptions = {0xFFFFFFFFu, 90, 0};
    const TiffSaveOptions tiffOptions = {1, 0xFFFFFFFFu};
    struct Case {
        const char* name;
        void (*set)(BatchProcessSettings&);
        // Exif width and height, the file's width and height, the artist.
        const char* tags;
        const char* jpegOrientation;
    };
    const Case cases[] = {
        {"turned upright",
         [](BatchProcessSettings& s) {
             s.rotateOn = 1;
             s.direction = 1; // clockwise
             s.angle = 90;
         },
         "60\n80\n60\n80\nCamera Person\n", "1\n"},
        {"resized to half",
         [](BatchProcessSettings& s) {
             s.resizeOn = 1;
             s.width = s.height = 50;
         },
         "40\n30\n40\n30\nCamera Person\n", "6\n"},
    };
    Argv exiftool{tool::kExiftool,
                  "-q",
                  "-n",
                  "-s3",
                  "-f",
                  "-Orientation",
                  "-ExifImageWidth",
                  "-ExifImageHeight",
                  "-ImageWidth",
                  "-ImageHeight",
                  "-Artist"};
    std::string expected;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        BatchProcessSettings settings;
        c.set(settings);
        const std::string folder = dir + "/case" + std::to_string(i);
        BatchProcessSettings again = settings;
        EXPECT_EQ(Convert(settings, {camera}, folder + "-jpeg", "jpg", &jpegOptions, 1), "")
            << c.name;
        EXPECT_EQ(Convert(again, {camera}, folder + "-tiff", "tif", &tiffOptions, 1), "") << c.name;
        exiftool.Add(folder + "-jpeg/camera.jpg");
        exiftool.Add(folder + "-tiff/camera.tif");
        expected += c.jpegOrientation + std::string(c.tags) + "1\n" + c.tags;
    }
    ToolRun run = RunProgram(exiftool);
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    EXPECT_EQ(run.out, expected);
}

void ChooseEntry(HWND page, int comboId, const char* prefix) {
    HWND combo = GetDlgItem(page, comboId);
    const auto entry = SendMessage(combo, CB_FINDSTRING, static_cast<WPARAM>(-1),
                                   reinterpret_cast<LPARAM>(prefix));
    ASSERT_GE(entry, 0) << prefix;
    SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(entry), 0);
    SendMessage(page, WM_COMMAND, MAKEWPARAM(comboId, CBN_SELCHANGE),
                reinterpret_cast<LPARAM>(combo));
}

std::vector<std::string> g_offeredLogs;

// The whole tool over a small tree: the listed file and the listed folder converted to PNG at
// half size into a mirrored tree, the damaged picture logged and the log offered, the folders
// remembered for the next sheet of the run.
TEST_F(BatchProcessTest, SheetConvertsATreeAndLogsTheDamagedFile) {
    const std::string root = UniqueTestPath(".tree");
    const std::string source = root + "/photos";
    const std::string output = root + "/out";
    for (const std::string& folder : {root, source, source + "/trip", output})
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0) << folder;
    RunMagickBatchChecked({{Argv{"-size", "40x20", "xc:red"}, "BMP3:" + source + "/a.bmp"},
                           {Argv{"-size", "60x30", "xc:blue"}, "BMP3:" + source + "/trip/b.bmp"}});
    ASSERT_TRUE(
        WriteWholeFile(source + "/trip/damaged.bmp", FileBytes(source + "/a.bmp").substr(0, 30)));
    g_batchSourceFolder = source;
    g_batchOutputFolder = output;
    g_batchFilterIndex = 0;
    g_offeredLogs.clear();
    // The file-type lists come from the resource library, as the program sets at start.
    SetAppStringSource([](uint32_t id) { return FindStringResource(GetResourceModule(), id); });
    GetEditingHostCalls().showBatchLog = [](const char* path, CWnd*) {
        g_offeredLogs.push_back(FileBytes(path));
    };
    {
        CBatchProcessSheet sheet("Batch Conversion");
        Script().ExpectDialog(IDD_SELECT_FILES, [&](ModalRun& run) {
            HWND select = sheet.m_selectPage.m_hWnd;
            ChooseEntry(select, IDC_SELECT_FILTER, "Windows Bitmap");
            if (IsDlgButtonChecked(select, IDC_SELECT_SUBFOLDERS) == 0)
                ClickButton(select, IDC_SELECT_SUBFOLDERS);
            ChooseEntry(select, IDC_SELECT_FORMAT, "PNG");
            ASSERT_TRUE(sheet.SetActivePage(1));
            HWND page = sheet.m_processPage.m_hWnd;
            ClickButton(page, IDC_BATCH_RESIZE);
            SetDlgItemText(page, IDC_BATCH_WIDTH, "50");
            SetDlgItemText(page, IDC_BATCH_HEIGHT, "50");
            ASSERT_TRUE(IsWindowEnabled(GetDlgItem(run.handle, IDOK)));
            Script().ExpectDialog(IDD_BATCH_PROGRESS, [](ModalRun&) {});
            ClickButton(run.handle, IDOK);
        });
        EXPECT_EQ(sheet.DoModal(), IDOK);
    }
    ToolRun found =
        RunShellLine(FillShellLine("cd {out} && find . -type f | sort", {{"{out}", output}}));
    EXPECT_EQ(found.out, "./a.png\n./trip/b.png\n");
    EXPECT_EQ(Identify("%w %h", {output + "/a.png", output + "/trip/b.png"}),
              (std::map<std::string, std::string>{{"a.png", "20 10"}, {"b.png", "30 15"}}));
    ASSERT_EQ(g_offeredLogs.size(), 1u);
    const std::string damaged = source + "/trip/damaged.bmp\n";
    EXPECT_EQ(g_offeredLogs[0].substr(0, damaged.size()), damaged);
    EXPECT_EQ(std::count(g_offeredLogs[0].begin(), g_offeredLogs[0].end(), '\n'), 2);
    // The next sheet of this run starts from the same folders.
    EXPECT_EQ(g_batchSourceFolder, source);
    EXPECT_EQ(g_batchOutputFolder, output);
    GetEditingHostCalls().showBatchLog = nullptr;
    SetAppStringSource(nullptr);
    g_batchSourceFolder.clear();
    g_batchOutputFolder.clear();
}

// A new profile's conversion of a camera's JPEG to JPEG or TIFF, its options never opened: the
// written files keep the source's Exif (its Orientation in the JPEG), IPTC and XMP, as exiftool
// reads them.
TEST_F(BatchProcessTest, ANewProfilesConversionWithOptionsUnopenedKeepsTheTags) {
    const std::string root = UniqueTestPath(".tags");
    const std::string source = root + "/camera";
    for (const std::string& folder : {root, source})
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0) << folder;
    RunMagickBatchChecked({{Argv{"-size", "40x30", "gradient:red-blue"}, source + "/photo.jpg"}});
    RunToolChecked({tool::kExiftool, "-q", "-overwrite_original", "-Make=SheetCam",
                    "-Orientation#=6", "-IPTC:Keywords=kept", "-XMP:Subject=walked",
                    source + "/photo.jpg"});
    g_saveMetadataChoice = -1; // the box never used in this run
    g_batchSourceFolder = source;
    g_batchFilterIndex = 0;
    SetAppStringSource([](uint32_t id) { return FindStringResource(GetResourceModule(), id); });
    struct Case {
        const char* format;
        const char* written;
        const char* tags; // the TIFF writer stores its rows top-left and says so
    };
    const Case cases[] = {{"JPEG (", "/jpeg/photo.jpg", "SheetCam\n6\nkept\nwalked\n"},
                          {"TIFF", "/tiff/photo.tif", "SheetCam\n1\nkept\nwalked\n"}};
    Argv exiftool{tool::kExiftool, "-q",           "-n",        "-s3",     "-f",
                  "-Make",         "-Orientation", "-Keywords", "-Subject"};
    std::string expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string output = root + std::string(c.written).substr(0, 5);
        ASSERT_EQ(::mkdir(output.c_str(), 0755), 0);
        g_batchOutputFolder = output;
        CBatchProcessSheet sheet("Batch Conversion");
        Script().ExpectDialog(IDD_SELECT_FILES, [&](ModalRun& run) {
            ChooseEntry(sheet.m_selectPage.m_hWnd, IDC_SELECT_FILTER, "JPEG (");
            ChooseEntry(sheet.m_selectPage.m_hWnd, IDC_SELECT_FORMAT, c.format);
            Script().ExpectDialog(IDD_BATCH_PROGRESS, [](ModalRun&) {});
            ClickButton(run.handle, IDOK);
        });
        EXPECT_EQ(sheet.DoModal(), IDOK);
        exiftool.Add(root + c.written);
        expected += c.tags;
    }
    ToolRun run = RunProgram(exiftool);
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    EXPECT_EQ(run.out, expected);
    SetAppStringSource(nullptr);
    g_batchSourceFolder.clear();
    g_batchOutputFolder.clear();
}

// A TIFF of a picture whose rows differ, written by the program's own writer (ImageMagick takes
// tens of seconds over a picture this large).
void WriteLargeTiff(const std::string& path, int32_t width, int32_t height, int32_t compression) {
    ImagePtr image = MakeFilledImage(ImageSpec(PIXEL_RGB), width, height, [](int32_t y, int32_t i) {
        return static_cast<uint8_t>((y * 7 + i * 3 + ((i * i) >> 9)) & 0xFF);
    });
    ASSERT_NE(image, nullptr);
    FormatEntry entry{};
    GetFormatEntry(&entry, FILETYPE_TIFF);
    ASSERT_NE(entry.Save, nullptr);
    const TiffSaveOptions options = {compression, 0};
    CFileByteStream stream;
    ASSERT_TRUE(stream.Open(path.c_str(), GENERIC_WRITE));
    ASSERT_EQ(entry.Save(&stream, image.get(), &options, nullptr), 0u);
    ASSERT_TRUE(stream.Close());
}

// A progressive JPEG of a picture with fine detail everywhere, written by the program's own
// writer: decoding it takes most of its time inside libjpeg before the first row comes.
void WriteLargeProgressiveJpeg(const std::string& path, int32_t side) {
    ImagePtr image = MakeFilledImage(ImageSpec(PIXEL_RGB), side, side, [](int32_t y, int32_t i) {
        const uint32_t noise = (static_cast<uint32_t>(i) * 2654435761u ^ y * 40503u) >> 25;
        return static_cast<uint8_t>((y * 7 + i * 3 + ((i * i) >> 9) + noise) & 0xFF);
    });
    ASSERT_NE(image, nullptr);
    const JpegSaveOptions options = {0, 98, 1};
    CFileByteStream stream;
    ASSERT_TRUE(stream.Open(path.c_str(), GENERIC_WRITE));
    ASSERT_EQ(SaveJpegImage(&stream, image.get(), &options, nullptr), 0u);
    ASSERT_TRUE(stream.Close());
}

// The processor time of the whole process, in milliseconds.
int64_t ProcessProcessorMs() {
    timespec now = {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// Cancel reaches the file under way, not only the gap after it: a run over one large picture,
// cancelled while the picture is read, resized or written, ends after a moment's work and
// leaves nothing in the output folder (a writer stopped half way takes its unfinished file with
// it). A progressive JPEG is decoded and encoded almost whole inside libjpeg, and a TIFF of one
// strip decodes its strip before the first row: the cancel reaches inside those too.
TEST_F(BatchProcessTest, CancelInsideALargeFileEndsItWithinASecondAndWritesNothing) {
    enum class When {
        PathShown,     // the worker has just named the file: the read is under way
        AfterPath,     // a little after it, nothing written yet: the steps are under way
        OutputAppears, // a file has appeared in the output folder: the writer is under way
        OutputGrows,   // it holds more than its headers: the writer's last pass is under way
    };
    enum class Source { Tiff, TiffOneStrip, ProgressiveJpeg };
    struct Case {
        const char* what;
        int32_t side;             // of the square picture
        int32_t compression;      // its Compression tag
        const char* resizePixels; // the width and the height a resize step asks, or none
        const char* format;
        When when;
        Source source = Source::Tiff;
        bool progressive = false; // the JPEG output's option
    };
    const Case cases[] = {
        {"read", 6000, 5, nullptr, "Windows Bitmap", When::PathShown},
        {"resized", 300, 1, "8000", "Windows Bitmap", When::AfterPath},
        {"written", 5000, 1, nullptr, "PNG", When::OutputAppears},
        {"read from one strip", 8000, 5, nullptr, "Windows Bitmap", When::PathShown,
         Source::TiffOneStrip},
        {"read progressively", 6000, 0, nullptr, "Windows Bitmap", When::PathShown,
         Source::ProgressiveJpeg},
        {"written progressively", 6000, 1, nullptr, "JPEG (", When::OutputGrows, Source::Tiff,
         true},
    };
    RegisterSaveOptionsHandlers();
    SetAppStringSource([](uint32_t id) { return FindStringResource(GetResourceModule(), id); });
    SetResampleFilterSource([] { return RESAMPLE_CUBIC; });
    const std::string root = UniqueTestPath(".cancel");
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = root + "/" + c.what;
        const std::string output = root + "/" + c.what + "-out";
        for (const std::string& folder : {source, output})
            ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        const std::string file =
            source + (c.source == Source::ProgressiveJpeg ? "/large.jpg" : "/large.tif");
        if (c.source == Source::ProgressiveJpeg) {
            ASSERT_NO_FATAL_FAILURE(WriteLargeProgressiveJpeg(file, c.side));
        } else if (c.source == Source::TiffOneStrip) {
            ASSERT_NO_FATAL_FAILURE(WriteLargeTiff(source + "/strips.tif", c.side, c.side, 1));
            RunToolChecked(Argv{tool::kTiffcp, "-c", "lzw", "-r", std::to_string(c.side),
                                source + "/strips.tif", file});
            std::filesystem::remove(source + "/strips.tif");
        } else {
            ASSERT_NO_FATAL_FAILURE(WriteLargeTiff(file, c.side, c.side, c.compression));
        }
        g_batchSourceFolder = source;
        g_batchOutputFolder = output;
        g_batchFilterIndex = 1000; // beyond the list: the last entry, all files
        auto outputEntries = [&] {
            std::string names;
            for (const auto& entry : std::filesystem::directory_iterator(output))
                names += entry.path().filename().string() + " ";
            return names;
        };
        auto outputBytes = [&] {
            uintmax_t bytes = 0;
            std::error_code ignored;
            for (const auto& entry : std::filesystem::directory_iterator(output))
                bytes += std::filesystem::file_size(entry.path(), ignored);
            return bytes;
        };
        ULONGLONG cancelled = 0;
        int64_t processorAtCancel = 0;
        std::string writtenAtCancel;
        {
            CBatchProcessSheet sheet("Batch Conversion");
            Script().ExpectDialog(IDD_SELECT_FILES, [&](ModalRun& run) {
                ChooseEntry(sheet.m_selectPage.m_hWnd, IDC_SELECT_FORMAT, c.format);
                if (c.progressive) {
                    Script().ExpectDialog(IDD_JPEG_OPTIONS, [](ModalRun& options) {
                        ClickButton(options.handle, IDC_JPEG_PROGRESSIVE);
                        ClickButton(options.handle, IDOK);
                    });
                    ClickButton(sheet.m_selectPage.m_hWnd, IDC_SELECT_OPTIONS);
                }
                if (c.resizePixels != nullptr) {
                    ASSERT_TRUE(sheet.SetActivePage(1));
                    HWND page = sheet.m_processPage.m_hWnd;
                    ClickButton(page, IDC_BATCH_RESIZE);
                    for (int unit : {IDC_BATCH_WIDTH_UNIT, IDC_BATCH_HEIGHT_UNIT})
                        ChooseEntry(page, unit, "pixels");
                    SetDlgItemText(page, IDC_BATCH_WIDTH, c.resizePixels);
                    SetDlgItemText(page, IDC_BATCH_HEIGHT, c.resizePixels);
                }
                Script().ExpectDialog(IDD_BATCH_PROGRESS, [&](ModalRun& progress) {
                    const ULONGLONG start = GetTickCount64();
                    ULONGLONG named = 0;
                    auto reached = [&] {
                        if (named == 0 &&
                            WindowText(GetDlgItem(progress.handle, IDC_FILE_PROGRESS_NAME)) == file)
                            named = GetTickCount64();
                        switch (c.when) {
                        case When::PathShown:
                            return named != 0;
                        case When::AfterPath:
                            return named != 0 && GetTickCount64() - named >= 50;
                        case When::OutputAppears:
                            return !outputEntries().empty();
                        case When::OutputGrows:
                            return outputBytes() > (256u << 10);
                        }
                        return false;
                    };
                    while (!reached() &&
                           GetTickCount64() - start < static_cast<ULONGLONG>(ScaledTestTime(60000)))
                        PumpFor(1);
                    writtenAtCancel = outputEntries();
                    processorAtCancel = ProcessProcessorMs();
                    cancelled = GetTickCount64();
                    ClickButton(progress.handle, IDCANCEL);
                });
                ClickButton(run.handle, IDOK);
            });
            EXPECT_EQ(sheet.DoModal(), IDOK);
        }
        const ULONGLONG took = GetTickCount64() - cancelled;
        const int64_t processor = ProcessProcessorMs() - processorAtCancel;
        // The work the run did after Cancel is the program's to bound; the time it took on a
        // busy machine is the scheduler's too (a few milliseconds of work stretched to seconds
        // at a load of 20 on 8 processors), and only a run that never stops overruns this.
        EXPECT_LT(processor, ScaledTestTime(300))
            << "the run went on working for " << processor << " ms of processor time after Cancel";
        EXPECT_LT(took, static_cast<ULONGLONG>(ScaledTestTime(10000)))
            << "the run went on for " << took << " ms after Cancel";
        if (c.when == When::AfterPath) {
            EXPECT_EQ(writtenAtCancel, "") << "the writer had started before the cancel";
        } else if (c.when == When::OutputAppears || c.when == When::OutputGrows) {
            EXPECT_NE(writtenAtCancel, "");
        }
        EXPECT_EQ(outputEntries(), "") << "a cancelled file left output behind";
        std::filesystem::remove_all(source);
    }
    SetAppStringSource(nullptr);
    g_batchSourceFolder.clear();
    g_batchOutputFolder.clear();
}

} // namespace batch_process_test
} // namespace
