// The icon tool's writing: every page of a picture becomes an icon file of the chosen sizes and
// depths, named by the exists mode, with the chosen colour transparent; icotool reads them back.
#include "editing/IconSheet.h"

#include "core/ErrorMessages.h"
#include "editing/BatchLoad.h"
#include "editing/BatchOutput.h"
#include "platform/win32/Win32.h"
#include "platform/win32/WinModule.h"
#include "platform/win32/WinResource.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {
namespace icon_sheet_test {

namespace fs = std::filesystem;

std::set<std::string> FolderNames(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// "<width>x<height>x<depth>" of every entry icotool lists.
std::vector<std::string> ListedEntries(const std::string& icon) {
    ToolRun run = RunProgram({tool::kIcotool, "-l", icon});
    EXPECT_TRUE(run.Succeeded()) << run.Describe();
    std::vector<std::string> entries;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        auto field = [&line](const std::string& key) {
            size_t at = line.find("--" + key + "=");
            if (at == std::string::npos)
                return std::string("?");
            at += key.size() + 3;
            return line.substr(at, line.find(' ', at) - at);
        };
        entries.push_back(field("width") + "x" + field("height") + "x" + field("bit-depth"));
    }
    return entries;
}

// The files of every entry of the icon, as icotool extracts them.
std::vector<std::string> ExtractedEntries(const std::string& icon) {
    std::string folder = UniqueTestPath(".icons");
    fs::create_directories(folder);
    ToolRun extract = RunProgram({tool::kIcotool, "-x", "-o", folder, icon});
    EXPECT_TRUE(extract.Succeeded()) << extract.Describe();
    std::vector<std::string> entries;
    for (const std::string& name : FolderNames(folder))
        entries.push_back(folder + "/" + name);
    return entries;
}

// The alpha of the picture's magenta left band and of its blue middle in every entry file, as
// "<transparent band> <opaque middle>" lines ("0 1" when the key colour became transparent),
// from one start of identify for all of them.
std::vector<std::string> EntryAlphas(const std::vector<std::string>& entries) {
    std::vector<std::string> argv = {tool::kIdentify, "-format",
                                     "%[fx:round(p{w/10,h/2}.a)] %[fx:round(p{w/2,h/2}.a)]\n"};
    argv.insert(argv.end(), entries.begin(), entries.end());
    ToolRun run = RunProgram(argv);
    EXPECT_TRUE(run.Succeeded()) << run.Describe();
    std::vector<std::string> alphas;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        alphas.push_back(line);
    return alphas;
}

TEST(WriteIconForPage, PagesNamesDepthsAndTransparency) {
    // The 4- and 8-bit entries take the standard palettes of the resource library.
    if (GetResourceModule() == nullptr)
        SetResourceModule(LoadLibrary("orvxres.so"));
    ASSERT_NE(GetResourceModule(), nullptr);
    std::string sources = UniqueTestPath(".src");
    fs::create_directories(sources);
    // A blue square on magenta; the TIFF holds three such pages of different sizes.
    auto picture = [](int width, int height, const std::string& path) {
        const std::string square =
            "rectangle " + std::to_string(width / 4) + "," + std::to_string(height / 6) + " " +
            std::to_string(width * 3 / 4 - 1) + "," + std::to_string(height * 5 / 6);
        return MagickJob{Argv{"-size", std::to_string(width) + "x" + std::to_string(height),
                              "xc:magenta", "-fill", "blue", "-draw", square, "-alpha", "off"},
                         path};
    };
    ASSERT_TRUE(RunMagickBatchChecked(
        {picture(40, 30, sources + "/a.png"), picture(40, 30, sources + "/p1.tif"),
         picture(80, 60, sources + "/p2.tif"), picture(20, 16, sources + "/p3.tif")}));
    RunToolChecked({tool::kTiffcp, sources + "/p1.tif", sources + "/p2.tif", sources + "/p3.tif",
                    sources + "/scan.tif"});
    const std::vector<std::string> listed = {sources + "/a.png", sources + "/scan.tif"};
    const IconFormat formats[] = {{16, 16, 4, 0}, {32, 32, 8, 0}, {48, 48, 32, 0}};
    const std::vector<std::string> entries = {"16x16x4", "32x32x8", "48x48x32"};

    struct Case {
        const char* name;
        int mode;
        const char* older; // a file of the output folder before the run, or ""
        bool transparent;
        std::set<std::string> names;
        std::set<std::string> written; // the icons this run made
        std::string log;               // relative to the output folder
    };
    const Case cases[] = {
        {"keep, empty folder: every page has its own name",
         OUTPUT_KEEP_EXISTING,
         "",
         true,
         {"a.ico", "scan.ico", "scan1.ico", "scan2.ico"},
         {"a.ico", "scan.ico", "scan1.ico", "scan2.ico"},
         ""},
        {"keep: a taken name is reported and ends the picture",
         OUTPUT_KEEP_EXISTING,
         "scan.ico",
         true,
         {"a.ico", "scan.ico"},
         {"a.ico"},
         "scan.ico\n" + LoadErrorMessage(ERROR_FILE_EXISTS) + "\n"},
        {"overwrite replaces the older file and keeps every page",
         OUTPUT_OVERWRITE,
         "scan1.ico",
         true,
         {"a.ico", "scan.ico", "scan1.ico", "scan2.ico"},
         {"a.ico", "scan.ico", "scan1.ico", "scan2.ico"},
         ""},
        {"numbered goes past the older file; no colour keeps all opaque",
         OUTPUT_NUMBERED_NAME,
         "scan.ico",
         false,
         {"a.ico", "scan.ico", "scan1.ico", "scan2.ico", "scan3.ico"},
         {"a.ico", "scan1.ico", "scan2.ico", "scan3.ico"},
         ""},
    };
    // Every icon's entries, whose alphas identify reads once the last case has run.
    struct Written {
        std::string what;
        bool transparent;
        size_t entries;
    };
    std::vector<Written> written;
    std::vector<std::string> entryFiles;
    for (const Case& c : cases) {
        std::string out = UniqueTestPath(".out");
        fs::create_directories(out);
        if (c.older[0] != '\0') {
            ASSERT_TRUE(WriteWholeFile(out + "/" + c.older, "older"));
        }
        IconJobParams params;
        params.existsMode = c.mode;
        params.hasTransparent = c.transparent;
        params.transparent.red = 255;
        params.transparent.value = 255; // magenta
        params.formats = formats;
        params.formatCount = 3;
        LoadContext context;
        context.allPages = 1;
        context.alpha = 1;
        context.imageFunction = WriteIconForPage;
        context.parameters = &params;
        std::string logPath = UniqueTestPath(".log");
        HANDLE log = CreateFile(logPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        for (const std::string& source : listed)
            (void)LoadAndDispatch(out.c_str(), source.c_str(), &context, log); // logged
        CloseHandle(log);
        std::string logged = FileBytes(logPath);
        if (!c.log.empty())
            EXPECT_EQ(logged, out + "/" + c.log) << c.name;
        else
            EXPECT_EQ(logged, "") << c.name;
        EXPECT_EQ(FolderNames(out), c.names) << c.name;
        for (const std::string& name : c.written) {
            EXPECT_EQ(ListedEntries(out + "/" + name), entries) << c.name << " " << name;
            const std::vector<std::string> files = ExtractedEntries(out + "/" + name);
            entryFiles.insert(entryFiles.end(), files.begin(), files.end());
            written.push_back({std::string(c.name) + " " + name, c.transparent, files.size()});
        }
    }
    const std::vector<std::string> alphas = EntryAlphas(entryFiles);
    ASSERT_EQ(alphas.size(), entryFiles.size());
    auto alpha = alphas.begin();
    for (const Written& icon : written) {
        const std::vector<std::string> got(alpha, alpha + static_cast<ptrdiff_t>(icon.entries));
        alpha += static_cast<ptrdiff_t>(icon.entries);
        EXPECT_EQ(got, std::vector<std::string>(entries.size(), icon.transparent ? "0 1" : "1 1"))
            << icon.what;
    }
}

// An icon read from the output folder itself would be written over its own source: refused, and
// the source stays as it was.
TEST(WriteIconForPage, NeverReplacesItsOwnSource) {
    std::string folder = UniqueTestPath(".self");
    fs::create_directories(folder);
    const std::string source = folder + "/self.ico";
    RunToolChecked({tool::kConvert, "-size", "32x32", "xc:blue", source});
    const std::string before = FileBytes(source);
    const IconFormat formats[] = {{16, 16, 32, 0}};
    IconJobParams params;
    params.existsMode = OUTPUT_OVERWRITE;
    params.formats = formats;
    params.formatCount = 1;
    LoadContext context;
    context.allPages = 1;
    context.alpha = 1;
    context.imageFunction = WriteIconForPage;
    context.parameters = &params;
    std::string logPath = UniqueTestPath(".log");
    HANDLE log = CreateFile(logPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(LoadAndDispatch(folder.c_str(), source.c_str(), &context, log),
              uint32_t(ERROR_FILE_EXISTS));
    CloseHandle(log);
    EXPECT_EQ(FileBytes(logPath), source + "\n" + LoadErrorMessage(ERROR_FILE_EXISTS) + "\n");
    EXPECT_EQ(FileBytes(source), before);
    EXPECT_EQ(FolderNames(folder), (std::set<std::string>{"self.ico"}));
}

} // namespace icon_sheet_test
} // namespace
