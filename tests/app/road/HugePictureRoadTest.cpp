// The user's road with pictures too large to hold: a PNG whose header claims 30000 x 30000
// pixels over a few bytes, and a valid one of that size, chosen in the file list with the keys.
// The window answers the window manager's pings all along, the program's memory stays small,
// the lying file says why it shows nothing and the large one shows.
#include "tests/app/road/RoadJourney.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>

namespace {
namespace huge_picture_road_test {

namespace fs = std::filesystem;
using namespace road_journey;

constexpr uint32_t kSide = 30000;

void PutBe32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

std::string Chunk(const char* type, const std::string& data) {
    std::string chunk;
    PutBe32(chunk, static_cast<uint32_t>(data.size()));
    const std::string body = type + data;
    chunk += body;
    PutBe32(chunk, static_cast<uint32_t>(
                       crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    return chunk;
}

std::string Header(uint8_t colourType) {
    std::string ihdr;
    PutBe32(ihdr, kSide);
    PutBe32(ihdr, kSide);
    ihdr += std::string{8, static_cast<char>(colourType), 0, 0, 0};
    return "\x89PNG\r\n\x1a\n" + Chunk("IHDR", ihdr);
}

// 68 bytes: an RGB header of 30000 x 30000 pixels and three bytes of image data.
std::string LyingPng() {
    Bytef packed[64];
    uLongf packedSize = sizeof packed;
    const Bytef zeros[3] = {};
    EXPECT_EQ(compress2(packed, &packedSize, zeros, sizeof zeros, 9), Z_OK);
    return Header(2) +
           Chunk("IDAT", std::string(reinterpret_cast<const char*>(packed), packedSize)) +
           Chunk("IEND", "");
}

// Raw deflate of rows of one palette index, ended by a full flush: byte-aligned and free of
// references behind it, so that copies of it follow one another in one deflate stream.
std::string DeflatedRows(uint8_t index, uint32_t rows, uLong* adler) {
    std::string raw;
    for (uint32_t r = 0; r < rows; ++r) {
        raw += '\0'; // no filter
        raw.append(kSide, static_cast<char>(index));
    }
    *adler = adler32(1, reinterpret_cast<const Bytef*>(raw.data()), uInt(raw.size()));
    z_stream stream = {};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string packed(deflateBound(&stream, raw.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(raw.data());
    stream.avail_in = uInt(raw.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = uInt(packed.size());
    EXPECT_EQ(deflate(&stream, Z_FULL_FLUSH), Z_OK);
    packed.resize(packed.size() - stream.avail_out);
    deflateEnd(&stream);
    return packed;
}

// A valid 30000 x 30000 palette PNG of red and blue bands 1000 rows high, as tightly packed as
// deflate goes (under a megabyte), made in a moment from two compressed bands.
void WriteBandedPng(const fs::path& path) {
    constexpr uint32_t kBand = 1000;
    uLong adlers[2];
    const std::string bands[2] = {DeflatedRows(0, kBand, &adlers[0]),
                                  DeflatedRows(1, kBand, &adlers[1])};
    const uLong bandBytes = uLong(kBand) * (kSide + 1);
    std::string data = "\x78\xda";
    uLong adler = 1;
    for (uint32_t band = 0; band < kSide / kBand; ++band) {
        data += bands[band % 2];
        adler = adler32_combine(adler, adlers[band % 2], bandBytes);
    }
    data += std::string("\x03\x00", 2); // the last block: empty, fixed codes
    PutBe32(data, static_cast<uint32_t>(adler));
    std::string file = Header(3) + Chunk("PLTE", std::string("\xff\x00\x00\x00\x00\xff", 6));
    for (size_t at = 0; at < data.size(); at += 1 << 18)
        file += Chunk("IDAT", data.substr(at, 1 << 18));
    file += Chunk("IEND", "");
    std::ofstream(path, std::ios::binary) << file;
}

// The window manager's question whether a window still answers (_NET_WM_PING), asked as the
// window manager asks it, with the answer the toolkit sends back to the root window.
class Pinger {
public:
    explicit Pinger(const std::string& id)
        : m_connection(xcb_connect(nullptr, nullptr)),
          m_window(static_cast<xcb_window_t>(std::strtoul(id.c_str(), nullptr, 10))) {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_protocols = Atom("WM_PROTOCOLS");
        m_ping = Atom("_NET_WM_PING");
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }
    ~Pinger() { xcb_disconnect(m_connection); }
    // The milliseconds the answer took, or -1 when none came within the limit.
    int Ping(int limit) {
        const uint32_t stamp = ++m_stamp;
        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = m_window;
        event.type = m_protocols;
        event.data.data32[0] = m_ping;
        event.data.data32[1] = stamp;
        event.data.data32[2] = m_window;
        const auto sent = std::chrono::steady_clock::now();
        xcb_send_event(m_connection, 0, m_window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(m_connection);
        for (;;) {
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - sent)
                                    .count();
            if (waited > limit)
                return -1;
            while (xcb_generic_event_t* got = xcb_poll_for_event(m_connection)) {
                bool answer = false;
                if ((got->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
                    const auto* message = reinterpret_cast<xcb_client_message_event_t*>(got);
                    answer = message->data.data32[0] == m_ping && message->data.data32[1] == stamp;
                }
                std::free(got);
                if (answer)
                    return static_cast<int>(waited);
            }
            Wait(2);
        }
    }
    // The resident memory of the window's process in megabytes (-1 when it cannot be read).
    long ResidentMegabytes() {
        const xcb_atom_t pidAtom = Atom("_NET_WM_PID");
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, m_window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        long pid = -1;
        if (reply != nullptr && xcb_get_property_value_length(reply) == 4)
            pid = *static_cast<uint32_t*>(xcb_get_property_value(reply));
        std::free(reply);
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0)
                return std::stol(line.substr(6)) / 1024;
        return -1;
    }

private:
    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return atom;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_window;
    xcb_window_t m_root = 0;
    xcb_atom_t m_protocols = XCB_ATOM_NONE, m_ping = XCB_ATOM_NONE;
    uint32_t m_stamp = 0;
};

TEST_F(UsersRoad, PicturesTooLargeToHoldKeepTheWindowAnsweringAndTheMemorySmall) {
    // In the home folder itself, which the tree's click lists: a folder of them would be
    // previewed as a book of their thumbnails on the way in.
    const fs::path pictures = Home();
    std::ofstream(pictures / "a-lying.png", std::ios::binary) << LyingPng();
    ASSERT_EQ(fs::file_size(pictures / "a-lying.png"), 68u);
    WriteBandedPng(pictures / "b-huge.png");
    ASSERT_LT(fs::file_size(pictures / "b-huge.png"), 1u << 20);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    Pinger pinger(m_window.id);
    ASSERT_GE(pinger.Ping(5000), 0) << "the window answers no ping at all";
    const ScreenRect centre = m_layout.Centre();

    // The lying file, the list's first row: the preview says why it stays empty, at once.
    const std::vector<Band> first = FocusListFirstRow();
    ASSERT_EQ(first.size(), 1u) << ScreenPicture();
    const ScreenRect middle = {centre.x + 10, centre.CentreY() - 20, centre.width - 20, 40};
    EXPECT_TRUE(
        WaitForShot(middle, [&](const ScreenShot& shot) { return DarkPixels(shot, middle) > 40; }))
        << "the preview shows no reason for the lying file; " << ScreenPicture();
    EXPECT_LT(pinger.Ping(2000), 500);
    RunProgram({"import", "-window", "root", TestTempDir() + "/huge-road-lying.png"});

    // The large one, the next row: while it is read the window answers every ping within half
    // a second and the program stays small; then its red and blue bands show.
    Keys({"Down"});
    int slowest = 0;
    long largest = 0;
    bool shown = false;
    const auto start = std::chrono::steady_clock::now();
    while (!shown && std::chrono::steady_clock::now() - start < std::chrono::seconds(90)) {
        const int took = pinger.Ping(5000);
        slowest = took < 0 ? 5000 : std::max(slowest, took);
        largest = std::max(largest, pinger.ResidentMegabytes());
        const ScreenShot shot = TakeShot(centre);
        shown = Share(shot, centre, 'R') > 0.2 && Share(shot, centre, 'B') > 0.2;
        Wait(200);
    }
    EXPECT_TRUE(shown) << "the large picture never showed; " << ScreenPicture();
    EXPECT_LT(slowest, 500) << "a ping waited " << slowest << " ms";
    EXPECT_LT(largest, 400) << "the program held " << largest << " MB";
    std::printf("[ ROAD     ] slowest ping %d ms, largest resident size %ld MB\n", slowest,
                largest);
    RunProgram({"import", "-window", "root", TestTempDir() + "/huge-road-shown.png"});
    ASSERT_NO_FATAL_FAILURE(ExpectRunning("after the large picture"));
}

} // namespace huge_picture_road_test
} // namespace
