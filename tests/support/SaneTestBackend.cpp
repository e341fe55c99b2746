/*
 * Builds configuration folders for SANE and turns scans into pixels that a test can compare. The
 * slow listing extends the folder made for the test backend, and the latest folder built is the
 * one this process and its children use. The unanswering host has to outlive the listings that
 * rely on it, because its two open sockets keep the queue full. A scan goes through a shell pipe
 * into a PNM file, which ImageMagick then reads as raw pixels. Failures are noted without stopping
 * the test, so callers still get a value back.
 */
#include "tests/support/SaneTestBackend.h"

#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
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
    // The variable stays set after the return; a later call replaces it with its own folder.
    setenv("SANE_CONFIG_DIR", (folder + ":").c_str(), 1);
    return folder;
}

CUnansweringSaneHost::CUnansweringSaneHost() {
    const servent* service = ::getservbyname("sane-port", "tcp");
    // The service entry holds its port in network byte order already, so only the fallback is
    // converted.
    const uint16_t port = service != nullptr ? static_cast<uint16_t>(service->s_port) : htons(6566);
    // An address of 127/8 of the test's own: tests beside it take others.
    const unsigned seed = static_cast<unsigned>(::getpid());
    for (unsigned attempt = 0; attempt < 64 && m_address.empty(); ++attempt) {
        const unsigned pick = seed * 64 + attempt;
        const std::string address = "127." + std::to_string(1 + (pick >> 16) % 250) + "." +
                                    std::to_string((pick >> 8) & 255) + "." +
                                    std::to_string(1 + pick % 250);
        sockaddr_in at = {};
        at.sin_family = AF_INET;
        at.sin_port = port;
        ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A queue of one, taken at once by a connection of the host's own: the kernel then
        // drops every later attempt, which waits for its timeout.
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The order matters: the filler can connect only once the listener listens, and as nothing
        // accepts it, its connection stays queued. A taken address fails at bind, and the next one
        // is tried with new sockets.
        if (listener >= 0 && filler >= 0 &&
            ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
            ::listen(listener, 0) == 0 &&
            ::connect(filler, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) {
            // From here the object owns both sockets, and the break skips the closing below.
            m_listener = listener;
            m_filler = filler;
            m_address = address;
            break;
        }
        if (listener >= 0)
            ::close(listener);
        if (filler >= 0)
            ::close(filler);
    }
    EXPECT_FALSE(m_address.empty()) << "no loopback address took SANE's port: " << errno;
}

CUnansweringSaneHost::~CUnansweringSaneHost() {
    // Both are still -1 when no attempt succeeded.
    if (m_filler >= 0)
        ::close(m_filler);
    if (m_listener >= 0)
        ::close(m_listener);
}

std::string UseSlowSaneListing(const CUnansweringSaneHost& host, int seconds, bool testBackend,
                               const std::vector<std::string>& testConfLines) {
    const std::string folder = UseSaneTestBackend(testConfLines);
    // Replaces the dll.conf that the call above has just written, so it has to come after that
    // call.
    EXPECT_TRUE(WriteWholeFile(folder + "/dll.conf", testBackend ? "net\ntest\n" : "net\n"));
    EXPECT_TRUE(
        WriteWholeFile(folder + "/net.conf", "connect_timeout = " + std::to_string(seconds) + "\n" +
                                                 host.Address() + "\n"));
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
        // Whole keys are compared: "resolution 100.0" removes "resolution 50.0" but leaves
        // "resolution_min 1.0". Of two added lines with one key, the last stays.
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
    // The raw output is three bytes a pixel with no header, 3600 for 40 by 30, which is why the
    // size is asked for separately.
    const ToolRun pixels = RunProgram({tool::kConvert, path, "-depth", "8", "rgb:-"});
    EXPECT_TRUE(pixels.Succeeded()) << pixels.Describe();
    picture.rgb = pixels.out;
    return picture;
}

std::string ScanimagePnm(const std::string& device, const std::string& options) {
    const std::string pnm = UniqueTestPath(".pnm");
    // The device is quoted as one word, while the options go in as written for the shell to split,
    // so a value with spaces needs its own quotes.
    const ToolRun scan = RunShellLine(std::string(tool::kScanimage) + " -d " + ShellQuote(device) +
                                      " --format=pnm " + options + " | " + tool::kPamdepth +
                                      " 255 > " + ShellQuote(pnm));
    EXPECT_TRUE(scan.Succeeded()) << scan.Describe();
    return scan.Succeeded() ? pnm : std::string();
}

ScanimagePicture ScanimageRgb(const std::string& device, const std::string& options) {
    const std::string pnm = ScanimagePnm(device, options);
    // A failed scan gives a picture of size 0 by 0 without starting ImageMagick, so it isn't
    // reported a second time as an unreadable file.
    return pnm.empty() ? ScanimagePicture{} : FileRgb(pnm);
}
