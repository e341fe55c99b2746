// SANE's test backend as the scanner of the tests: SANE_CONFIG_DIR points at a folder of the
// test's own whose dll.conf names only `test` (the trailing colon lets SANE go on to the
// system's folder for anything the test's folder lacks), and scanimage as the oracle of a scan.
#pragma once

#include <string>
#include <vector>

// Writes the folder (with test.conf holding the settings given, when any, in place of the
// system's) and points this process, and the programs it starts, at it. Returns the folder.
std::string UseSaneTestBackend(const std::vector<std::string>& testConfLines = {});

// A SANE network host that never takes a connection, so that SANE's net backend waits out its
// connect_timeout on it whenever it lists devices: a listing as slow as on a machine whose
// backends look for network scanners. It listens at SANE's port on a loopback address of its
// own with its queue already full, so every later connection attempt is dropped unanswered.
class CUnansweringSaneHost {
public:
    CUnansweringSaneHost();
    ~CUnansweringSaneHost();
    CUnansweringSaneHost(const CUnansweringSaneHost&) = delete;
    CUnansweringSaneHost& operator=(const CUnansweringSaneHost&) = delete;
    // Empty (a test failure noted) when no address could be had.
    const std::string& Address() const { return m_address; }

private:
    int m_listener = -1;
    int m_filler = -1;
    std::string m_address;
};

// As UseSaneTestBackend, with the net backend too, pointed at the host with the timeout:
// listing then takes that many seconds. Without the test backend no device is ever found.
std::string UseSlowSaneListing(const CUnansweringSaneHost& host, int seconds, bool testBackend,
                               const std::vector<std::string>& testConfLines = {});

// The test settings that make test:0 scan something worth comparing: the colour pattern.
std::vector<std::string> SanePatternSettings(const std::vector<std::string>& more = {});

// What scanimage scans of the device with the options, as 8-bit "rgb" pixels (16-bit samples
// rounded by netpbm's pamdepth, then read by ImageMagick), with its width and height; empty
// pixels when scanimage failed (a test failure).
struct ScanimagePicture {
    int width = 0;
    int height = 0;
    std::string rgb;
};
ScanimagePicture ScanimageRgb(const std::string& device, const std::string& options);
// The same scan as a PNM file of the test's own, for a test that reads several files in one
// start of ImageMagick; empty when scanimage failed (a test failure).
std::string ScanimagePnm(const std::string& device, const std::string& options);

// A picture file's size and 8-bit "rgb" pixels through ImageMagick.
ScanimagePicture FileRgb(const std::string& path);
