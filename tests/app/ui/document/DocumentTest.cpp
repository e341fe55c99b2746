// The document in the running program: opening files (and refusing what is no image), the
// status text, saving in every writable format with options and metadata, saves that fail or
// are cancelled, and the recent-file list.
#include "app/AppHelpers.h"
#include "app/Settings.h"
#include "app/ui/LoadImageFile.h"
#include "core/AppServices.h"
#include "core/ErrorCodes.h"
#include "core/PagedRowBuffer.h"
#include "core/RasterImage.h"
#include "formats/FileTypeDetection.h"
#include "formats/FormatRegistry.h"
#include "platform/framework/CommonDialogs.h"
#include "platform/win32/WinError.h"
#include "resources/ResourceIds.h"
#include "tests/app/ui/document/DocumentTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetAccess.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {
namespace document_test {

namespace fs = std::filesystem;

class DocumentTest : public ProgramFixture {
protected:
    std::string Folder() {
        if (m_folder.empty()) {
            m_folder = UniqueTestPath("-files");
            fs::create_directories(m_folder);
        }
        return m_folder;
    }
    std::string Picture(const std::string& name, int width = 32, int height = 24,
                        bool alpha = false) {
        std::string path = Folder() + "/" + name;
        EXPECT_TRUE(WritePattern(path, width, height, alpha));
        return path;
    }
    std::set<std::string> Listing(const std::string& folder) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }
    std::string m_folder;
};

// A reader line "{convert} <words> <coder>:-" as a job of an ImageMagick batch that writes what
// the line prints into out; "{in}" within a word stands for the file read.
MagickJob ConvertLineJob(const std::string& line, const std::string& in, const std::string& out) {
    std::vector<std::string> words = SplitWords(line);
    MagickJob job{{}, words.back().substr(0, words.back().find(':') + 1) + out};
    for (size_t i = 1; i + 1 < words.size(); ++i) {
        std::string word = words[i];
        if (const size_t at = word.find("{in}"); at != std::string::npos)
            word.replace(at, 4, in);
        job.words.Add(word);
    }
    return job;
}

// Presses OK in an options dialog after act has set its controls.
ModalScript::Action PressOk(std::function<void(HWND)> act = {}) {
    return [act](ModalRun& run) {
        if (act)
            act(run.handle);
        ClickButton(run.handle, IDOK);
    };
}

// Every open is a step of the trace: a long session keeps only the latest of them.
TEST_F(DocumentTest, TheTraceKeepsTheLatestStepsOfALongSession) {
    std::string path = Picture("again.png", 4, 4);
    const size_t opens = CImagoroApp::TRACE_STEPS_KEPT + 20;
    for (size_t i = 0; i < opens; ++i)
        m_app->Note("open " + std::to_string(i));
    ASSERT_TRUE(Open(path));
    EXPECT_EQ(m_app->Trace().size(), CImagoroApp::TRACE_STEPS_KEPT);
    EXPECT_EQ(m_app->Trace().back(), "open " + path);
    EXPECT_EQ(m_app->Trace().front(),
              "open " + std::to_string(opens - CImagoroApp::TRACE_STEPS_KEPT + 1));
}

TEST_F(DocumentTest, OpeningShowsThePictureAndItsSize) {
    std::string path = Picture("photo.png", 32, 24);
    ASSERT_TRUE(Open(path));
    ASSERT_NE(Doc()->GetImage(), nullptr);
    EXPECT_EQ(Doc()->GetPathName(), path);
    EXPECT_EQ(StatusText(), "32x24x24");
    EXPECT_FALSE(Doc()->IsModified());
    EXPECT_EQ(Frame()->GetViewMode(), FRAME_MODE_EDIT);
    EXPECT_EQ(ImagePixels(Doc()->GetImage()), MagickPixels(path, "rgb"));
    EXPECT_EQ(m_app->Trace().back(), "open " + path);

    // Through the open dialog.
    std::string other = Picture("other.png", 10, 7, true);
    Script().Expect(MODAL_FILE_DIALOG, [&](ModalRun& run) {
        auto* dialog = static_cast<CFileDialog*>(run.window);
        dialog->SetFileNameBoxText(other.c_str());
        dialog->PressOK();
    });
    Command(ID_FILE_OPEN);
    EXPECT_EQ(Doc()->GetPathName(), other);
    // Alpha is not counted in the bits.
    EXPECT_EQ(StatusText(), "10x7x24");
}

TEST_F(DocumentTest, WhatIsNoPictureIsRefusedAndThePreviousPictureStays) {
    std::string good = Picture("good.png");
    ASSERT_TRUE(Open(good));
    CRasterImage* before = Doc()->GetImage();
    const std::string status = StatusText();

    std::string folder = Folder();
    std::string damaged = FileBytes(good);
    std::memset(&damaged[16], 0, 4); // an image width of 0
    ASSERT_TRUE(WriteWholeFile(folder + "/damaged.png", damaged));
    ASSERT_TRUE(WriteWholeFile(folder + "/empty.png", ""));
    ASSERT_TRUE(WriteWholeFile(folder + "/notes.png", "These are notes, not a picture.\n"));
    // Bytes of no image format under a name that says nothing: detection finds no reader.
    std::string noise(4096, '\0');
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    ASSERT_TRUE(WriteWholeFile(folder + "/noise", noise));
    ASSERT_TRUE(WriteWholeFile(folder + "/vanished.png", "x"));
    fs::remove(folder + "/vanished.png");
    fs::create_directories(folder + "/album.png");
    ASSERT_EQ(::mkfifo((folder + "/pipe.png").c_str(), 0600), 0);
    const std::vector<std::string> refused = {
        folder + "/damaged.png", folder + "/empty.png", folder + "/notes.png", folder + "/noise",
        folder + "/vanished.png", folder + "/album.png", folder + "/pipe.png", "/dev/zero",
        // A regular file whose reads fail (memory that is not mapped): unreadable even for the
        // superuser.
        "/proc/self/mem"};
    for (const std::string& path : refused) {
        SCOPED_TRACE(path);
        CRasterImage* loaded = reinterpret_cast<CRasterImage*>(&loaded);
        EXPECT_NE(LoadImageFile(&loaded, PIXEL_RGB, path.c_str(), nullptr, -1, nullptr, nullptr),
                  0u);
        EXPECT_EQ(loaded, nullptr);
        Script().ExpectMessageBox(IDOK);
        EXPECT_FALSE(Open(path));
        EXPECT_TRUE(Script().Done()) << "no message";
        EXPECT_EQ(Doc()->GetImage(), before);
        EXPECT_EQ(Doc()->GetPathName(), good);
        EXPECT_EQ(StatusText(), status);
    }
    // Each message names its file, then the reason.
    ASSERT_EQ(Script().messageBoxTexts.size(), refused.size());
    for (size_t i = 0; i < refused.size(); ++i)
        EXPECT_EQ(Script().messageBoxTexts[i].rfind("An error occurred while reading the file \"" +
                                                        fs::path(refused[i]).filename().string() +
                                                        "\"\n",
                                                    0),
                  0u)
            << Script().messageBoxTexts[i];
    EXPECT_EQ(Script().messageBoxTexts[4],
              "An error occurred while reading the file \"vanished.png\"\nThe file cannot be "
              "found.");
    // A folder is refused by the open itself, with access denied.
    EXPECT_EQ(Script().messageBoxTexts[5],
              "An error occurred while reading the file \"album.png\"\nAccess is denied.");
}

TEST_F(DocumentTest, AWindowAsksTheReaderForAllPages) {
    std::string path = Picture("pages.png");
    CRasterImage* image = nullptr;
    ASSERT_EQ(LoadImageFile(&image, PIXEL_RGB, path.c_str(), nullptr, -1, Frame(), nullptr), 0u);
    EXPECT_EQ(image->loadFlags & LOADFLAG_ALL_PAGES, LOADFLAG_ALL_PAGES);
    delete image;
    ASSERT_EQ(LoadImageFile(&image, PIXEL_RGB, path.c_str(), nullptr, -1, nullptr, nullptr), 0u);
    EXPECT_EQ(image->loadFlags & LOADFLAG_ALL_PAGES, 0);
    delete image;
    // The hint names the format without looking at the content.
    EXPECT_NE(LoadImageFile(&image, PIXEL_RGB, path.c_str(), "bmp", -1, nullptr, nullptr), 0u);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(LoadImageFile(nullptr, PIXEL_RGB, path.c_str(), nullptr, -1, nullptr, nullptr), 87u);
}

TEST_F(DocumentTest, APictureTooLargeForTheMemoryItNeedsIsRefusedWithItsSize) {
    std::string good = Picture("good.png");
    ASSERT_TRUE(Open(good));
    CRasterImage* before = Doc()->GetImage();
    const std::string big = Picture("big.png", 300, 200);
    // Rows of 300 RGB pixels are 900 bytes; 200 of them need 180,000.
    struct Case {
        uint64_t available;
        bool opens;
    } const cases[] = {{179999, false}, {180000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available);
        CRasterImage* image = nullptr;
        PictureMemoryRefusal refusal;
        ForEditingLoad load;
        load.pixelFormat = PIXEL_RGB;
        load.available = c.available;
        const uint32_t code = LoadImageFileForEditing(&image, big.c_str(), load, &refusal);
        EXPECT_EQ(code == 0, c.opens) << code;
        EXPECT_EQ(image != nullptr, c.opens);
        delete image;
        EXPECT_EQ(refusal.width, c.opens ? 0 : 300);
        EXPECT_EQ(refusal.height, c.opens ? 0 : 200);
        EXPECT_EQ(refusal.needed, c.opens ? 0u : 180000u);
    }

    // Through the document, on a machine with little to give: the message says how large the
    // picture is and what it needs, and the picture before stays.
    SetPagingSwitch(0);
    SetAvailableMemoryOverride(100000);
    Script().ExpectMessageBox(IDOK);
    EXPECT_FALSE(Open(big));
    SetAvailableMemoryOverride(0);
    SetPagingSwitch(1);
    ASSERT_TRUE(Script().Done()) << "no message";
    EXPECT_EQ(Script().messageBoxTexts.back(),
              "\"big.png\" is a picture of 300 x 200 pixels. It needs 175.78KB of memory to be "
              "edited, more than the 97.66KB this computer can give it now.");
    EXPECT_EQ(Doc()->GetImage(), before);
    EXPECT_EQ(Doc()->GetPathName(), good);
}

TEST_F(DocumentTest, TheStatusTextMarksAPictureThatIsNotSaved) {
    ASSERT_EQ(Doc()->SetImage(MakePatternImage(PictureKind::Grey, 9, 5), FALSE, nullptr), 1);
    EXPECT_EQ(StatusText(), "9x5x8 (*)");
    EXPECT_TRUE(Doc()->GetPathName().empty());
    std::string path = Folder() + "/grey.pgm";
    ASSERT_TRUE(Doc()->DoSave(path.c_str(), TRUE));
    EXPECT_EQ(StatusText(), "9x5x8");
    EXPECT_EQ(Doc()->GetPathName(), path);
    EXPECT_FALSE(Doc()->IsModified());
    Doc()->OnNewDocument();
    EXPECT_EQ(StatusText(), "");
}

// Every format the program writes: saved through the document and read back by a reader that is
// not the program's wherever one exists.
TEST_F(DocumentTest, EveryWritableFormatReadsBackToTheSamePixels) {
    struct Case {
        const char* extension;
        PictureKind kind;
        UINT optionsDialog; // 0: the format has no options
        // "magick"; "own" where no other program reads the format; otherwise a shell line that
        // writes the file ({in}) as PNM to its standard output.
        std::string reader;
        // Lossy formats: what the other reader makes of the file is what the program makes of it.
        bool lossy;
    };
    const std::string jpeg = "{convert} -define jpeg:dct-method=ifast {in} ppm:-";
    const std::string jpeg2000 = "opj_decompress -quiet -i {in} -o {in}.ppm && cat {in}.ppm";
    const Case cases[] = {
        {"bmp", PictureKind::Rgb, IDD_BMP_OPTIONS, "magick", false},
        {"gif", PictureKind::Palette, IDD_GIF_OPTIONS, "magick", false},
        // The program decodes with the fast transform, as the other reader is told to.
        {"jpg", PictureKind::Rgb, IDD_JPEG_OPTIONS, jpeg, true},
        {"msp", PictureKind::Bilevel, 0, "own", false},
        {"pcx", PictureKind::Rgb, 0, "magick", false},
        // "[0]": the reader would take what follows the last row for a further image.
        {"pix", PictureKind::Rgb, 0, "{convert} pix:{in}[0] ppm:-", false},
        {"png", PictureKind::RgbAlpha, IDD_PNG_OPTIONS, "magick", false},
        {"ppm", PictureKind::Rgb, 0, "magick", false},
        // ImageMagick misreads run-length Sun files; netpbm's reader does not.
        {"ras", PictureKind::Rgb, 0, "rasttopnm {in}", false},
        {"sgi", PictureKind::Rgb, 0, "magick", false},
        {"tga", PictureKind::Rgb, IDD_TGA_OPTIONS, "magick", false},
        {"tif", PictureKind::RgbAlpha, IDD_TIFF_OPTIONS, "magick", false},
        {"wbmp", PictureKind::Bilevel, 0, "magick", false},
        {"cut", PictureKind::Palette, 0, "magick", false},
        {"jp2", PictureKind::Rgb, 0, jpeg2000, true},
        {"j2k", PictureKind::Rgb, 0, jpeg2000, true},
        {"pic", PictureKind::Rgb, 0, "own", false},
        {"rle", PictureKind::Rgb, 0, "rletopnm {in}", false},
        {"xbm", PictureKind::Bilevel, 0, "magick", false},
    };
    // The other readers' pixels come from one start of ImageMagick after the last save.
    struct Reading {
        const char* extension;
        std::string expected;
        size_t pixels;
    };
    std::vector<Reading> readings;
    MagickBatch magick;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        ASSERT_EQ(Doc()->SetImage(MakePatternImage(c.kind, 37, 21), FALSE, nullptr), 1);
        const bool alpha = c.kind == PictureKind::RgbAlpha;
        std::string expected = ImagePixels(Doc()->GetImage(), alpha);
        const std::string path = Folder() + "/saved." + c.extension;
        if (c.optionsDialog != 0)
            Script().ExpectDialog(c.optionsDialog, PressOk());
        ASSERT_TRUE(Doc()->DoSave(path.c_str(), TRUE));
        ASSERT_TRUE(Script().Done());
        EXPECT_EQ(StatusText().find("(*)"), std::string::npos);

        CRasterImage* back = nullptr;
        ASSERT_EQ(LoadImageFile(&back, PIXEL_RGB, path.c_str(), nullptr, -1, nullptr, nullptr), 0u);
        const std::string own = ImagePixels(back, alpha);
        delete back;
        if (c.lossy)
            expected = own;
        if (c.reader == "own") {
            EXPECT_TRUE(own == expected) << "the pixels differ";
        } else if (c.reader == "magick") {
            readings.push_back(
                {c.extension, expected, magick.Pixels(path, alpha ? "rgba" : "rgb")});
        } else {
            const std::string pnm = path + ".pnm";
            if (c.reader.starts_with("{convert} ")) {
                magick.Add(ConvertLineJob(c.reader, path, pnm));
            } else {
                const ToolRun run = RunShellLine("(" + FillShellLine(c.reader, {{"{in}", path}}) +
                                                 ") > " + ShellQuote(pnm));
                ASSERT_TRUE(run.Succeeded()) << run.Describe();
            }
            readings.push_back({c.extension, expected, magick.Pixels(pnm, "rgb")});
        }
    }
    ASSERT_TRUE(magick.Run());
    for (const Reading& r : readings) {
        SCOPED_TRACE(r.extension);
        EXPECT_TRUE(magick.Pixels(r.pixels) == r.expected) << "the pixels differ";
    }
}

TEST_F(DocumentTest, OptionsChosenInTheirDialogsAreInTheFiles) {
    struct Case {
        const char* extension;
        UINT dialog;
        std::function<void(HWND)> choose;
        Argv command; // prints what tells the option, given the file
        std::string expected;
    };
    const Case cases[] = {
        {"jpg", IDD_JPEG_OPTIONS, [](HWND d) { SetDlgItemText(d, IDC_JPEG_QUALITY_EDIT, "50"); },
         Argv{tool::kIdentify, "-format", "%Q"}, "50"},
        {"png", IDD_PNG_OPTIONS, [](HWND d) { ClickButton(d, IDC_PNG_INTERLACE_ADAM7); },
         Argv{tool::kIdentify, "-format", "%[interlace]"}, "PNG"},
        {"tif", IDD_TIFF_OPTIONS, [](HWND d) { ClickButton(d, IDC_TIFF_LZW); },
         Argv{tool::kTiffinfo}, "Compression Scheme: LZW"},
        {"tga", IDD_TGA_OPTIONS, [](HWND d) { CheckDlgButton(d, IDC_TGA_RLE, BST_CHECKED); },
         Argv{tool::kIdentify, "-format", "%C"}, "RLE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        ASSERT_EQ(Doc()->SetImage(MakePatternImage(PictureKind::Rgb, 40, 30), FALSE, nullptr), 1);
        const std::string path = Folder() + "/options." + c.extension;
        Script().ExpectDialog(c.dialog, PressOk(c.choose));
        ASSERT_TRUE(Doc()->DoSave(path.c_str(), TRUE));
        const std::string output = RunToolChecked(Argv(c.command).Add(path));
        EXPECT_NE(output.find(c.expected), std::string::npos) << output;
    }
    // A refused options dialog saves nothing and says nothing.
    const std::string path = Folder() + "/refused.png";
    Script().ExpectDialog(IDD_PNG_OPTIONS,
                          [](ModalRun& run) { ClickButton(run.handle, IDCANCEL); });
    EXPECT_FALSE(Doc()->DoSave(path.c_str(), TRUE));
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(DocumentTest, AJpegSavedWithItsMetadataKeepsItsValues) {
    const std::string original = Picture("tagged.jpg", 64, 48);
    RunToolChecked(Argv{tool::kExiftool}
                       .Options("-q -overwrite_original -Make=Orvalix -Model='Test Camera' "
                                "-DateTimeOriginal='2021:02:03 04:05:06' -ExposureTime=1/250 "
                                "-GPSLatitude=48.1375 -GPSLatitudeRef=N -GPSLongitude=11.575 "
                                "-GPSLongitudeRef=E -IPTC:Keywords=harbour "
                                "-IPTC:Caption-Abstract='At dusk' -XMP-dc:Title='Evening'")
                       .Add(original));
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(Open(original));
    const std::string copy = Folder() + "/copy.jpg";
    Script().ExpectDialog(IDD_JPEG_OPTIONS, PressOk([](HWND d) {
                              CheckDlgButton(d, IDC_SAVE_METADATA, BST_CHECKED);
                          }));
    ASSERT_TRUE(Doc()->DoSave(copy.c_str(), FALSE));
    EXPECT_EQ(Doc()->GetPathName(), original) << "a copy does not become the document's file";
    const std::string tags = "-Make -Model -DateTimeOriginal -ExposureTime -GPSLatitude "
                             "-GPSLongitude -Keywords -Caption-Abstract -Title";
    const std::string before =
        RunToolChecked(Argv{tool::kExiftool, "-n", "-s", "-s"}.Options(tags).Add(original));
    const std::string after =
        RunToolChecked(Argv{tool::kExiftool, "-n", "-s", "-s"}.Options(tags).Add(copy));
    EXPECT_EQ(after, before);
    EXPECT_NE(before.find("GPSLatitude: 48.1375"), std::string::npos) << before;
}

TEST_F(DocumentTest, TurnsFlipsAndSizesFitTheSavedTagsAndOtherwiseTheyStayAsRead) {
    // A portrait taken with the camera on its side: stored lying, its tag says to turn it.
    const std::string lying = Picture("lying.jpg", 64, 48);
    const std::string untagged = Picture("untagged.jpg", 64, 48);
    RunToolChecked(Argv{tool::kExiftool}
                       .Options("-q -overwrite_original -Make=Orvalix -ExifImageWidth=64 "
                                "-ExifImageHeight=48")
                       .Add(lying)
                       .Add(untagged));
    RunToolChecked(
        Argv{tool::kExiftool}.Options("-q -overwrite_original -Orientation#=6").Add(lying));
    ASSERT_FALSE(HasFailure());
    struct Case {
        const char* name;
        const std::string* source;
        std::vector<UINT> commands; // ID_IMAGE_SIZE halves the picture
        const char* extension;
        const char* expected; // Orientation, Exif width and height as exiftool reads them
    };
    const Case cases[] = {
        {"nothing done", &lying, {}, "jpg", "6\t64\t48"},
        {"a quarter turn", &lying, {ID_IMAGE_ROTATE_RIGHT}, "jpg", "1\t48\t64"},
        {"a turn the other way", &lying, {ID_IMAGE_ROTATE_LEFT}, "jpg", "1\t48\t64"},
        {"a flip", &lying, {ID_IMAGE_FLIP}, "jpg", "1\t64\t48"},
        {"a mirror", &lying, {ID_IMAGE_MIRROR}, "jpg", "1\t64\t48"},
        {"half a turn", &lying, {ID_IMAGE_ROTATE_180}, "jpg", "1\t64\t48"},
        {"a turn undone", &lying, {ID_IMAGE_ROTATE_RIGHT, ID_EDIT_UNDO}, "jpg", "6\t64\t48"},
        {"a new size", &lying, {ID_IMAGE_SIZE}, "jpg", "6\t32\t24"},
        {"a new size, then a turn",
         &lying,
         {ID_IMAGE_SIZE, ID_IMAGE_ROTATE_LEFT},
         "jpg",
         "1\t24\t32"},
        {"a turn of a picture without the tag",
         &untagged,
         {ID_IMAGE_ROTATE_RIGHT},
         "jpg",
         "-\t48\t64"},
        // The TIFF writer always stores the picture upright.
        {"a new size, as TIFF", &lying, {ID_IMAGE_SIZE}, "tif", "1\t32\t24"},
    };
    Argv read{tool::kExiftool, "-n", "-T", "-Orientation", "-ExifImageWidth", "-ExifImageHeight"};
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Open(*c.source));
        for (UINT command : c.commands) {
            if (command == ID_IMAGE_SIZE)
                Script().ExpectDialog(IDD_IMAGE_SIZE, [this](ModalRun& run) {
                    // The height follows the width: the aspect is kept.
                    HWND width = GetDlgItem(run.handle, IDC_SIZE_WIDTH);
                    SetWindowText(width, "");
                    TypeText(width, std::to_string(Doc()->GetImage()->width / 2));
                    ClickButton(run.handle, IDOK);
                });
            Command(command);
        }
        const std::string copy = Folder() + "/saved" + std::to_string(++number) + "." + c.extension;
        Script().ExpectDialog(
            std::string(c.extension) == "jpg" ? IDD_JPEG_OPTIONS : IDD_TIFF_OPTIONS,
            PressOk([](HWND d) { CheckDlgButton(d, IDC_SAVE_METADATA, BST_CHECKED); }));
        ASSERT_TRUE(Doc()->DoSave(copy.c_str(), FALSE));
        read.Add(copy);
    }
    const std::string output = RunToolChecked(read);
    size_t at = 0;
    for (const Case& c : cases) {
        const size_t end = output.find('\n', at);
        EXPECT_EQ(output.substr(at, end - at), c.expected) << c.name;
        at = end == std::string::npos ? end : end + 1;
    }
    // What was read stays as it was.
    EXPECT_EQ(RunToolChecked(Argv{tool::kExiftool, "-n", "-s3", "-Orientation"}.Add(lying)), "6\n");
}

TEST_F(DocumentTest, APictureWithAlphaAsksForAFormatThatCanHoldIt) {
    // Targa files hold alpha, but the program's writer does not write it.
    const std::string photo = Picture("photo.tga", 12, 8, true);
    ASSERT_TRUE(Open(photo));
    CRasterImage* image = Doc()->GetImage();
    ASSERT_EQ(image->hasAlpha, 1);
    const std::string before = FileBytes(photo);
    std::vector<std::string> patterns;
    std::string nameBox, title;
    Script().Expect(MODAL_FILE_DIALOG, [&](ModalRun& run) {
        auto* dialog = static_cast<CFileDialog*>(run.window);
        title = dialog->m_ofn.lpstrTitle;
        int i = 0;
        for (const char* f = dialog->m_ofn.lpstrFilter; *f != '\0'; f += std::strlen(f) + 1, ++i)
            if (i % 2 == 1)
                patterns.push_back(f);
        nameBox = dialog->GetFileNameBoxText();
        dialog->PressCancel();
    });
    Command(ID_FILE_SAVE);
    EXPECT_EQ(title, "Save As");
    ASSERT_FALSE(patterns.empty());
    for (const std::string& pattern : patterns) {
        // The first extension of each entry names a format whose writer takes the picture.
        std::string extension = pattern.substr(2, pattern.find(';') - 2);
        FormatEntry entry;
        GetFormatEntry(&entry, GetFileTypeFromExtension(extension.c_str(), nullptr));
        EXPECT_TRUE(entry.Save != nullptr && entry.CanSave(image)) << pattern;
    }
    // The file's own name, with the first listed format's extension.
    std::string first = patterns[0].substr(2, patterns[0].find(';') - 2);
    EXPECT_EQ(nameBox, "photo." + first);
    EXPECT_EQ(FileBytes(photo), before);
    EXPECT_EQ(Doc()->GetPathName(), photo);
}

TEST_F(DocumentTest, ASaveThatCannotWriteKeepsTheOldFileAndLeavesNothingBehind) {
    // A folder nobody may write into: without write permission, and for the superuser, who
    // writes anyway, immutable.
    const std::string locked = Folder() + "/locked";
    fs::create_directories(locked);
    const std::string old = locked + "/old.ppm";
    ASSERT_TRUE(WriteWholeFile(old, "P6\n1 1\n255\nabc"));
    ::chmod(locked.c_str(), 0555);
    const bool superuser = ::geteuid() == 0;
    if (superuser) {
        RunToolChecked({"chattr", "+i", locked});
        ASSERT_FALSE(HasFailure());
    }
    ASSERT_EQ(Doc()->SetImage(MakePatternImage(PictureKind::Rgb, 20, 10), FALSE, nullptr), 1);
    Script().ExpectMessageBox(IDOK);
    EXPECT_FALSE(Doc()->DoSave(old.c_str(), TRUE));
    EXPECT_EQ(FileBytes(old), "P6\n1 1\n255\nabc");
    EXPECT_EQ(Listing(locked), (std::set<std::string>{"old.ppm"}));
    EXPECT_NE(StatusText().find("(*)"), std::string::npos);
    if (superuser)
        RunToolChecked({"chattr", "-i", locked});
    ::chmod(locked.c_str(), 0755);

    // A disk that fills up: a child saves under a file-size limit of 4 KiB, so every write past
    // it fails.
    const std::string full = Folder() + "/full";
    fs::create_directories(full);
    const std::string kept = full + "/kept.ppm";
    ASSERT_TRUE(WriteWholeFile(kept, "P6\n1 1\n255\nxyz"));
    const std::string child =
        (fs::read_symlink("/proc/self/exe").parent_path() / "document_limit_child").string();
    RunToolChecked({child, kept, "4096"}, ErrorOutput::Merged);
    EXPECT_EQ(FileBytes(kept), "P6\n1 1\n255\nxyz");
    EXPECT_EQ(Listing(full), (std::set<std::string>{"kept.ppm"}));
}

TEST_F(DocumentTest, ACancelledSaveKeepsTheOldFileAndSaysNothing) {
    const std::string folder = Folder() + "/cancel";
    fs::create_directories(folder);
    const std::string old = folder + "/old.ppm";
    ASSERT_TRUE(WriteWholeFile(old, "the old picture"));
    ASSERT_EQ(Doc()->SetImage(MakePatternImage(PictureKind::Rgb, 1200, 900), FALSE, nullptr), 1);
    // Esc in the view while the save runs: the first chance the pump gives. (The format has no
    // options dialog, whose own loop would see the key first.)
    QWidget* view = WidgetFromWindow(View()->m_hWnd);
    auto pressEscLater = [view] {
        QTimer::singleShot(0, [view] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(view, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(view, &release);
        });
    };
    pressEscLater();
    EXPECT_FALSE(Doc()->DoSave(old.c_str(), TRUE));
    EXPECT_TRUE(Script().messageBoxTexts.empty()) << "a cancel says nothing";
    EXPECT_EQ(FileBytes(old), "the old picture");
    EXPECT_EQ(Listing(folder), (std::set<std::string>{"old.ppm"}));
    EXPECT_NE(StatusText().find("(*)"), std::string::npos);

    // The same file chosen in the save dialog and replaced after asking: the failed save deletes
    // only a file it made, and this one it did not.
    Script().Expect(MODAL_FILE_DIALOG, [&](ModalRun& run) {
        auto* dialog = static_cast<CFileDialog*>(run.window);
        DWORD index = 1;
        for (const char* f = dialog->m_ofn.lpstrFilter; *f != '\0'; f += std::strlen(f) + 1) {
            f += std::strlen(f) + 1;
            if (std::string(f).find("*.ppm") != std::string::npos)
                break;
            ++index;
        }
        dialog->SelectFilter(index);
        dialog->SetFileNameBoxText(old.c_str());
        pressEscLater();
        dialog->PressOK();
    });
    Script().ExpectMessageBox(IDYES);
    EXPECT_FALSE(Doc()->DoSave(nullptr, TRUE));
    EXPECT_TRUE(Script().Done());
    ASSERT_EQ(Script().messageBoxTexts.size(), 1u) << "only the question whether to replace";
    EXPECT_EQ(FileBytes(old), "the old picture");
    EXPECT_EQ(Listing(folder), (std::set<std::string>{"old.ppm"}));
    EXPECT_TRUE(Doc()->GetPathName().empty());
}

TEST_F(DocumentTest, TheRecentFilesOutliveARestartAndAFileThatWentIsDropped) {
    const std::string first = Picture("first.png"), second = Picture("second.png");
    ASSERT_TRUE(Open(first));
    ASSERT_TRUE(Open(second));
    StopApp();
    // The saved settings name the scan and capture folders, which a start makes: they go into
    // the test's own folder rather than beside the test program.
    char keyPath[160];
    AppSettings settings;
    std::snprintf(settings.registryCompany, sizeof settings.registryCompany, "Tessaro");
    SettingsKeyPath(&settings, keyPath, sizeof keyPath);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, keyPath, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    for (const char* name : {"ScanFolder", "SnapFolder"})
        ASSERT_EQ(WriteRegistryString(key, name, (Folder() + "/" + name).c_str()), ERROR_SUCCESS);
    RegCloseKey(key);
    StartApp();
    CRecentFileList* recent = m_app->GetRecentFileList();
    ASSERT_NE(recent, nullptr);
    ASSERT_EQ(recent->GetCount(), 2);
    EXPECT_EQ(recent->GetAt(0), second);
    EXPECT_EQ(recent->GetAt(1), first);
    BOOL enabled = FALSE;
    ASSERT_TRUE(Frame()->MenuBar().GetItemState(ID_FILE_MRU_FILE2, &enabled, nullptr));
    EXPECT_TRUE(enabled);

    Command(ID_FILE_MRU_FILE2);
    EXPECT_EQ(Doc()->GetPathName(), first);
    EXPECT_EQ(recent->GetAt(0), first) << "the file opened last comes first";

    fs::remove(second);
    Script().ExpectMessageBox(IDOK);
    Command(ID_FILE_MRU_FILE2);
    EXPECT_EQ(Doc()->GetPathName(), first);
    ASSERT_EQ(recent->GetCount(), 1);
    EXPECT_EQ(recent->GetAt(0), first);
    EXPECT_TRUE(Frame()->MenuBar().GetItemState(ID_FILE_MRU_FILE2, &enabled, nullptr));
    EXPECT_FALSE(enabled);
}

TEST_F(DocumentTest, AModifiedPictureIsOfferedForSavingBeforeAnotherOpens) {
    const std::string next = Picture("next.png");
    ASSERT_EQ(Doc()->SetImage(MakePatternImage(PictureKind::Rgb, 8, 8), FALSE, nullptr), 1);
    Doc()->SetModifiedFlag(TRUE);
    ASSERT_TRUE(Doc()->IsModified());
    // Cancel keeps it; No lets it go.
    Script().ExpectMessageBox(IDCANCEL);
    EXPECT_FALSE(Open(next));
    EXPECT_TRUE(Doc()->GetPathName().empty());
    Script().ExpectMessageBox(IDNO);
    EXPECT_TRUE(Open(next));
    EXPECT_EQ(Doc()->GetPathName(), next);
    EXPECT_EQ(Script().messageBoxTexts[0], "Save changes to Untitled?");

    // So it is before a new document and before the window closes.
    Doc()->GetImage()->savedFlag = 0;
    Doc()->SetModifiedFlag(TRUE);
    Script().ExpectMessageBox(IDCANCEL);
    Command(ID_FILE_NEW);
    EXPECT_EQ(Doc()->GetPathName(), next);
    Script().ExpectMessageBox(IDCANCEL);
    Frame()->SendMessage(WM_CLOSE);
    ASSERT_TRUE(IsWindow(Frame()->m_hWnd));
    EXPECT_EQ(Script().messageBoxTexts.back(), "Save changes to next.png?");
}

TEST_F(DocumentTest, ACameraRawPictureKeepsItsMarkUntilASaveSucceeds) {
    ASSERT_EQ(Doc()->SetImage(MakePatternImage(PictureKind::Rgb, 16, 12), FALSE, nullptr), 1);
    CRasterImage* image = Doc()->GetImage();
    image->rawDecoded = 1;
    // A save that fails keeps the mark: the picture is still the camera's.
    Script().ExpectDialog(IDD_PNG_OPTIONS, PressOk());
    Script().ExpectMessageBox(IDOK);
    EXPECT_FALSE(Doc()->DoSave((Folder() + "/missing/raw.png").c_str(), TRUE));
    EXPECT_EQ(image->rawDecoded, 1);
    // Such a picture is not saved as TIFF: the dialog asks for another format.
    const std::string png = Folder() + "/developed.png";
    Script().Expect(MODAL_FILE_DIALOG, [&](ModalRun& run) {
        auto* dialog = static_cast<CFileDialog*>(run.window);
        // The PNG entry of the list, as a person picks it.
        DWORD index = 1;
        for (const char* f = dialog->m_ofn.lpstrFilter; *f != '\0'; f += std::strlen(f) + 1) {
            f += std::strlen(f) + 1;
            if (std::string(f) == "*.png")
                break;
            ++index;
        }
        dialog->SelectFilter(index);
        dialog->SetFileNameBoxText(png.c_str());
        dialog->PressOK();
    });
    Script().ExpectDialog(IDD_PNG_OPTIONS, PressOk());
    EXPECT_TRUE(Doc()->DoSave((Folder() + "/raw.tif").c_str(), TRUE));
    EXPECT_EQ(Doc()->GetPathName(), png);
    EXPECT_EQ(image->rawDecoded, 0);
    EXPECT_FALSE(fs::exists(Folder() + "/raw.tif"));
}

TEST_F(DocumentTest, ASaveNameTooLongForItsBufferIsRefusedNotCut) {
    ASSERT_EQ(Doc()->SetImage(MakePatternImage(PictureKind::Rgb, 16, 12), FALSE, nullptr), 1);
    const std::string longName = Folder() + "/" + std::string(300, 'n') + ".png";
    std::string offered;
    Script().Expect(MODAL_FILE_DIALOG, [&](ModalRun& run) {
        auto* dialog = static_cast<CFileDialog*>(run.window);
        offered = dialog->GetFileNameBoxText();
        dialog->SetFileNameBoxText(longName.c_str());
        EXPECT_FALSE(dialog->PressOK());
        dialog->PressCancel();
    });
    Script().ExpectMessageBox(IDOK);
    EXPECT_FALSE(Doc()->DoSave(nullptr, TRUE));
    EXPECT_EQ(Script().messageBoxTexts.at(0), "The file name is too long.");
    EXPECT_EQ(offered, "") << "a picture without a name offers none";
    EXPECT_TRUE(Listing(Folder()).empty());
}

} // namespace document_test
} // namespace
