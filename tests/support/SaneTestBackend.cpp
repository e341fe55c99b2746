#include "tests/support/SaneTestBackend.h"

#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

std::string UseSaneTestBackend(const std::vector<std::string>& testConfLines) {
    const std::string folder = UniqueTestPath("-sane");
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(WriteWholeFile(folder + "/dll.conf", "test\n"));
    if (!testConfLines.empty()) {
        std::string conf;
        for (const std::string& line : testConfLines)
            conf += line + "\n";
        EXPECT_TRUE(WriteWholeFile(folder + "/test.conf", conf));
    }
    setenv("SANE_CONFIG_DIR", (folder + ":").c_str(), 1);
    return folder;
}

std::vector<std::string> SanePatternSettings(const std::vector<std::string>& more) {
    // The system's test.conf with a pattern in place of solid black, and a small page.
    std::vector<std::string> lines = {"number_of_devices 2",
                                      "mode Gray",
                                      "depth 8",
                                      "hand-scanner false",
                                      "three-pass false",
                                      "three-pass-order RGB",
                                      "resolution_min 1.0",
                                      "resolution_max 1200.0",
                                      "resolution_quant 1.0",
                                      "resolution 50.0",
                                      "test-picture \"Color pattern\"",
                                      "read-status-code \"Default\"",
                                      "geometry_min 0.0",
                                      "geometry_max 200.0",
                                      "geometry_quant 1.0",
                                      "tl_x 0.0",
                                      "tl_y 0.0",
                                      "br_x 40.0",
                                      "br_y 30.0"};
    for (const std::string& line : more) {
        // A later setting of the same key replaces the earlier one.
        const std::string key = line.substr(0, line.find(' '));
        std::erase_if(lines, [&](const std::string& l) { return l.substr(0, l.find(' ')) == key; });
        lines.push_back(line);
    }
    return lines;
}

ScanimagePicture FileRgb(const std::string& path) {
    ScanimagePicture picture;
    const ToolRun size = RunProgram({tool::kIdentify, "-format", "%w %h", path});
    EXPECT_TRUE(size.Succeeded()) << size.Describe();
    if (!size.Succeeded() ||
        std::sscanf(size.out.c_str(), "%d %d", &picture.width, &picture.height) != 2)
        return picture;
    const ToolRun pixels = RunProgram({tool::kConvert, path, "-depth", "8", "rgb:-"});
    EXPECT_TRUE(pixels.Succeeded()) << pixels.Describe();
    picture.rgb = pixels.out;
    return picture;
}

std::string ScanimagePnm(const std::string& device, const std::string& options) {
    const std::string pnm = UniqueTestPath(".pnm");
    const ToolRun scan = RunShellLine(std::string(tool::kScanimage) + " -d " + ShellQuote(device) +
                                      " --format=pnm " + options + " | " + tool::kPamdepth +
                                      " 255 > " + ShellQuote(pnm));
    EXPECT_TRUE(scan.Succeeded()) << scan.Describe();
    return scan.Succeeded() ? pnm : std::string();
}

ScanimagePicture ScanimageRgb(const std::string& device, const std::string& options) {
    const std::string pnm = ScanimagePnm(device, options);
    return pnm.empty() ? ScanimagePicture{} : FileRgb(pnm);
}
