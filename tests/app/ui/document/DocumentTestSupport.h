// What the document and view tests share: the running program (application object, frame,
// document and view) started afresh for each test with settings of its own, pictures with a
// known pattern written by ImageMagick, and pixels read back by ImageMagick or from the view.
#pragma once

#include "app/ui/ImagoroApp.h"
#include "app/ui/ImagoroDoc.h"
#include "app/ui/ImagoroView.h"
#include "app/ui/MainFrame.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"

#include <gtest/gtest.h>

#include <QImage>

#include <memory>
#include <string>
#include <vector>

class CRasterImage;

// The pattern of the test pictures: every pixel differs from its neighbours in every channel.
uint8_t PatternRed(int x, int y);
uint8_t PatternGreen(int x, int y);
uint8_t PatternBlue(int x, int y);
uint8_t PatternAlpha(int x, int y);
// Writes a picture of the pattern in the format of path's extension (with an alpha channel
// when asked); false when ImageMagick failed.
bool WritePattern(const std::string& path, int width, int height, bool alpha = false);
// The file's pixels as ImageMagick decodes them: 8-bit "rgb" or "rgba", rows top-down; empty
// on failure. The extra options go before the output (for example "-sample 200%").
std::string MagickPixels(const std::string& file, const std::string& layout,
                         const std::string& extra = "");
// WritePattern and MagickPixels for several files and options in one start of ImageMagick: the
// pictures and pixels asked for are made when Run runs them all, in the order they were asked
// for (so pixels may be asked of a picture written before them).
class MagickBatch {
public:
    // Writes the pattern's PAM now and converts it into path when the batch runs.
    void WritePattern(const std::string& path, int width, int height, bool alpha = false);
    // Any other conversion.
    void Add(MagickJob job) { m_jobs.push_back(std::move(job)); }
    // The file's pixels as MagickPixels gives them, once the batch has run: the index for Pixels.
    size_t Pixels(const std::string& file, const std::string& layout,
                  const std::string& extra = "");
    // Runs every conversion; false (a test failure) when one failed.
    bool Run();
    // The pixels of the request of that index; empty when they were not made.
    std::string Pixels(size_t index) const;

private:
    std::vector<MagickJob> m_jobs;
    std::vector<std::string> m_pixelFiles;
};
// An image's pixels in the same order (palette, grey and bilevel expanded).
std::string ImagePixels(CRasterImage* image, bool alpha = false);
// The kinds of image the tests make.
enum class PictureKind { Rgb, RgbAlpha, Grey, Palette, Bilevel };
// A new image of the pattern (palette images index a 256-colour palette, bilevel ones a
// checkerboard of irregular squares), owned by the caller.
CRasterImage* MakePatternImage(PictureKind kind, int width, int height);

// A picture of the view's client area as it paints now.
QImage GrabView(CImagoroView* view);
// The picture's pixels of a rectangle as "rgb" bytes.
std::string QImagePixels(const QImage& image, int x, int y, int width, int height);

// A test that runs the program: the application object started as the program starts it, with
// the frame, the document and the view; each test has settings of its own.
class ProgramFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;
    // Starts the application object (again) with the current settings folder and arguments.
    void StartApp(const std::vector<std::string>& arguments = {});
    // Closes the frame and ends the application object, as the program's end does.
    void StopApp();
    void Command(UINT id);
    // Opens the file through the application, as the open dialog would.
    bool Open(const std::string& path);

    CImagoroDoc* Doc() const;
    CImagoroView* View() const;
    CMainFrame* Frame() const { return m_frame; }
    std::string StatusText() const;

    std::unique_ptr<CImagoroApp> m_app;
    CMainFrame* m_frame = nullptr;
    std::string m_config;
    std::vector<std::string> m_arguments;
    std::vector<char*> m_argv;
};
