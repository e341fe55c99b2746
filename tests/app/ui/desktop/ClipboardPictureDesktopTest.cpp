// Pictures on the desktop's clipboard with another program on it: the program's copy read by
// xclip as PNG and as BMP, and xclip's PNG read back as a DIB, on an X server of the test's own.
#include "app/ui/ClipboardImageCodec.h"
#include "core/ImagePtr.h"
#include "core/RasterImage.h"
#include "platform/framework/ClipboardBridge.h"
#include "platform/framework/WinUser.h"
#include "processing/ImageToDib.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServerSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {
namespace clipboard_picture_desktop_test {

// xclip beside the test's event loop, which must answer its requests while it runs.
std::string RunXclip(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {tool::kXclip, "-selection", "clipboard"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ToolProcess process;
    if (!process.Start(argv))
        return {};
    EXPECT_TRUE(WaitFor([&] { return !process.Running(); })) << "xclip did not end";
    return process.Out();
}

std::string WriteFile(const std::string& bytes, const char* suffix) {
    const std::string path = UniqueTestPath(suffix);
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
}

// A file's pixels as 8-bit RGB, top row first, by ImageMagick.
std::string MagickRgb(const std::string& path) {
    ToolRun run = RunProgram({tool::kConvert, path, "-depth", "8", "rgb:-"});
    EXPECT_TRUE(run.Succeeded()) << run.Describe();
    return run.out;
}

// An image's pixels as 8-bit RGB, top row first.
std::string ImageRgb(CRasterImage* image) {
    std::string rgb;
    const uint8_t* bits = image->LockBits();
    const int step = image->hasAlpha ? 4 : 3;
    for (int y = 0; y < image->rowCount; ++y) {
        const int row = image->IsBottomUp() ? image->rowCount - 1 - y : y;
        const uint8_t* pixel = bits + int64_t{row} * image->rowBytes;
        for (int x = 0; x < image->width; ++x, pixel += step)
            rgb += {static_cast<char>(pixel[2]), static_cast<char>(pixel[1]),
                    static_cast<char>(pixel[0])};
    }
    (void)image->UnlockBits(); // the rows were only read
    return rgb;
}

// The microseconds a thread has waited for a processor while ready to run, from the scheduler's
// own account (the second figure of /proc/<process>/task/<thread>/schedstat); 0 when unknown.
int64_t RunQueueWaitUs(pid_t process, pid_t thread) {
    std::string schedstat;
    if (process <= 0 || !ReadWholeFile("/proc/" + std::to_string(process) + "/task/" +
                                           std::to_string(thread) + "/schedstat",
                                       schedstat))
        return 0;
    long long ran = 0, waited = 0;
    std::istringstream(schedstat) >> ran >> waited;
    return waited / 1000;
}

class ClipboardPictureDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QCoreApplication::instance(), nullptr)
            << "the test needs a process of its own for its X application";
        const std::string display = m_server.Start();
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        ::setenv("DISPLAY", display.c_str(), 1);
        static int argc = 3;
        static char name[] = "clipboard-picture-test", option[] = "-platform", platform[] = "xcb";
        static char* argv[] = {name, option, platform, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        InstallClipboardBridge();
        InstallClipboardImageCodec();
    }
    void TearDown() override {
        // The next test starts from an empty clipboard either way.
        (void)OleSetClipboard(nullptr);
        RemoveClipboardBridge();
        m_app.reset(); // before the server goes
    }

    XServer m_server;
    std::unique_ptr<QApplication> m_app;
};

TEST_F(ClipboardPictureDesktopTest, ACopiedPictureReachesAnotherProgramAsPngAndBmp) {
    // A picture ImageMagick makes, read through the program's PNG reader and copied.
    const std::string source = UniqueTestPath(".png");
    ASSERT_TRUE(RunProgram({tool::kConvert, "-size", "13x7", "gradient:red-blue", "-depth", "8",
                            "PNG24:" + source})
                    .Succeeded());
    std::string png;
    {
        FILE* file = std::fopen(source.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            png.append(buffer, got);
        std::fclose(file);
    }
    std::string dib;
    ASSERT_TRUE(ClipboardPngToDib(png, &dib));
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, dib.size());
    std::memcpy(GlobalLock(block), dib.data(), dib.size());
    GlobalUnlock(block);
    ASSERT_NE(SetClipboardData(CF_DIB, block), nullptr);
    ASSERT_TRUE(CloseClipboard());

    const std::string expected = MagickRgb(source);
    ASSERT_EQ(expected.size(), 13u * 7 * 3);
    // The forms are made off the interface thread and offered as they come.
    std::string targets;
    EXPECT_TRUE(WaitFor([&] {
        targets = RunXclip({"-o", "-t", "TARGETS"});
        return targets.find("image/png") != std::string::npos;
    })) << targets;
    EXPECT_NE(targets.find("image/bmp"), std::string::npos) << targets;
    EXPECT_EQ(MagickRgb(WriteFile(RunXclip({"-o", "-t", "image/png"}), ".png")), expected);
    EXPECT_EQ(MagickRgb(WriteFile(RunXclip({"-o", "-t", "image/bmp"}), ".bmp")), expected);
}

TEST_F(ClipboardPictureDesktopTest, AnotherProgramsPngIsReadAsADib) {
    const std::string source = UniqueTestPath(".png");
    ASSERT_TRUE(RunProgram({tool::kConvert, "-size", "9x5", "plasma:fractal", "-depth", "8",
                            "PNG24:" + source})
                    .Succeeded());
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
    ToolProcess xclip;
    ASSERT_TRUE(xclip.Start(
        {tool::kXclip, "-selection", "clipboard", "-quiet", "-i", "-t", "image/png", source}));
    // The state of the paste commands follows once the change is seen, without asking xclip.
    EXPECT_TRUE(WaitFor([] { return IsClipboardFormatAvailable(CF_DIB) != FALSE; }))
        << "the picture never showed as a DIB";
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(CF_DIB);
    ImagePtr image(CreateRasterImage(0));
    const bool read = data != nullptr && DibToImage(image.get(), data, nullptr) == 0;
    CloseClipboard();
    ASSERT_TRUE(read);
    EXPECT_EQ(ImageRgb(image.get()), MagickRgb(source));
    xclip.Stop(SIGTERM);
}

// A large picture's BMP (48 MB) read by another program: the window's loop turns all the while.
// The toolkit handed such a form over in pieces of the X server's largest request (16 MB), each
// written out in one turn of the interface thread's loop while the server took it in, tens of
// milliseconds a piece on a quiet machine.
TEST_F(ClipboardPictureDesktopTest, ALargePicturesBmpGoesInPiecesWhileTheLoopTurns) {
    constexpr int32_t kSide = 4096;
    constexpr size_t kRow = size_t{kSide} * 3;
    std::string dib(40 + kRow * kSide, '\0');
    const int32_t header[] = {40, kSide, kSide};
    std::memcpy(dib.data(), header, sizeof header);
    const uint16_t planesAndBits[] = {1, 24};
    std::memcpy(dib.data() + 12, planesAndBits, sizeof planesAndBits);
    for (size_t i = 40; i < dib.size(); ++i)
        dib[i] = static_cast<char>((i * 7) >> 4);
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, dib.size());
    ASSERT_NE(block, nullptr);
    std::memcpy(GlobalLock(block), dib.data(), dib.size());
    GlobalUnlock(block);
    ASSERT_NE(SetClipboardData(CF_DIB, block), nullptr);
    ASSERT_TRUE(CloseClipboard());
    std::string targets;
    ASSERT_TRUE(WaitFor([&] {
        targets = RunXclip({"-o", "-t", "TARGETS"});
        return targets.find("image/bmp") != std::string::npos;
    })) << targets;

    ToolProcess xclip;
    ASSERT_TRUE(xclip.Start({tool::kXclip, "-selection", "clipboard", "-o", "-t", "image/bmp"}));
    // A turn's time less what this thread and the X server (which takes in what the turn writes)
    // waited for a processor: on a busy machine they wait for reasons outside the program.
    const pid_t self = ::getpid();
    const pid_t thread = static_cast<pid_t>(::syscall(SYS_gettid));
    auto waited = [&] {
        return RunQueueWaitUs(self, thread) + RunQueueWaitUs(m_server.Pid(), m_server.Pid());
    };
    int64_t longest = 0, longestWall = 0;
    QElapsedTimer whole;
    whole.start();
    while (xclip.Running() && whole.elapsed() < ScaledTestTime(60000)) {
        QElapsedTimer turn;
        const int64_t waitedBefore = waited();
        turn.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const int64_t wall = turn.elapsed();
        const int64_t held = wall - (waited() - waitedBefore) / 1000;
        if (held > longest) {
            longest = held;
            longestWall = wall;
        }
    }
    ASSERT_FALSE(xclip.Running()) << "xclip did not end";
    EXPECT_LT(longest, ScaledTestTime(40)) << "a turn of the loop took " << longestWall
                                           << " ms, of which the program held " << longest;
    // The BMP file: its 14-byte header, then the DIB as it was copied.
    const std::string& bmp = xclip.Out();
    ASSERT_EQ(bmp.size(), 14 + dib.size());
    EXPECT_EQ(bmp.compare(0, 2, "BM"), 0);
    EXPECT_TRUE(bmp.compare(14, std::string::npos, dib) == 0) << "the pixels differ";
}

} // namespace clipboard_picture_desktop_test
} // namespace
