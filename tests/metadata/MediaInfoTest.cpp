/*
 * Checks the reading of ID3v1 tags, the text form of durations, the player's volume and letterbox
 * arithmetic, and the facts read from whole media files. Tags are built in memory and written
 * behind filler bytes, while the media files are made on the spot by sox and ffmpeg, so those
 * tools and ffprobe must be installed. ffprobe's answers are the yardstick for the facts. The last
 * test times one full reading and then cancels further readings at points spread over that time.
 */
#include "metadata/MediaInfo.h"

#include "core/CancelToken.h"
#include "core/FileByteStream.h"
#include "platform/win32/Win32.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace media_info_test {

// A 128-byte ID3v1 tag with the given fields, each cut to its width and padded with NULs.
std::string Tag(const std::string& title, const std::string& artist, const std::string& album,
                const std::string& year, const std::string& comment) {
    // Three signature bytes, text fields of 30 + 30 + 30 + 4 + 30 and one genre byte make the 128.
    std::string tag = "TAG";
    // Only the first element names std::pair: the list's type is deduced from it, and the bare
    // braces after it are converted to that type.
    for (const auto& [text, width] :
         {std::pair{title, 30}, {artist, 30}, {album, 30}, {year, 4}, {comment, 30}}) {
        std::string field = text.substr(0, static_cast<size_t>(width));
        field.resize(static_cast<size_t>(width), '\0');
        tag += field;
    }
    tag += '\x0C'; // genre
    return tag;
}

TEST(ReadId3v1Tag, FieldsAndAnswers) {
    const std::string path = UniqueTestPath(".mp3");
    // A title that fills its 30 bytes, a comment whose last two bytes are a track number, a
    // Latin-1 artist.
    ASSERT_TRUE(WriteWholeFile(path, std::string(500, 'x') +
                                         Tag(std::string(30, 'T'), "Caf\xE9", "Album", "1999",
                                             std::string(28, 'c') + std::string("\0\x07", 2))));
    // Opened and closed again on purpose: the stream then knows its file name but is not open when
    // ReadId3v1Tag gets it.
    CFileByteStream stream;
    ASSERT_EQ(stream.Open(path.c_str(), GENERIC_READ), 1);
    ASSERT_EQ(stream.Close(), 1);
    uint8_t tag[128];
    // The stream is opened under its name when it is not open.
    ASSERT_EQ(ReadId3v1Tag(tag, sizeof tag, &stream), 0u);
    Id3v1Fields fields;
    ParseId3v1Fields(tag, &fields);
    // The title has no NUL of its own, so the parser must stop at the field's width or the artist
    // would run into it.
    EXPECT_EQ(fields.title, std::string(30, 'T'));
    // The single byte E9 is not valid UTF-8, so it is taken as Latin-1 and comes out as the two
    // bytes C3 A9.
    EXPECT_EQ(fields.artist, "Caf\xC3\xA9");
    EXPECT_EQ(fields.album, "Album");
    EXPECT_EQ(fields.year, "1999");
    // The text ends at the NUL in byte 28, so the track number 7 behind it does not show up in the
    // comment.
    EXPECT_EQ(fields.comment, std::string(28, 'c'));

    // UTF-8 text stays as it is.
    std::string utf8Tag = Tag("\xC3\xA9t\xC3\xA9", "", "", "", "");
    ParseId3v1Fields(reinterpret_cast<const uint8_t*>(utf8Tag.data()), &fields);
    EXPECT_EQ(fields.title, "\xC3\xA9t\xC3\xA9");

    const std::string untagged = UniqueTestPath(".mp3");
    ASSERT_TRUE(WriteWholeFile(untagged, std::string(300, 'x')));
    CFileByteStream plain;
    ASSERT_EQ(plain.Open(untagged.c_str(), GENERIC_READ), 1);
    // The file is longer than a tag, but its last 128 bytes do not begin with "TAG".
    EXPECT_EQ(ReadId3v1Tag(tag, sizeof tag, &plain), ERR_NO_ID3V1_TAG);
    // The parameter error wins even though this stream has no tag to find. A buffer of 127 bytes
    // is one short of a whole tag.
    EXPECT_EQ(ReadId3v1Tag(tag, 127, &plain), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ReadId3v1Tag(nullptr, 128, &plain), ERROR_INVALID_PARAMETER);
    // Three bytes that spell the signature are still no tag: a file shorter than 128 bytes gives
    // the end-of-file error, not ERR_NO_ID3V1_TAG.
    const std::string tiny = UniqueTestPath(".mp3");
    ASSERT_TRUE(WriteWholeFile(tiny, "TAG"));
    CFileByteStream small;
    ASSERT_EQ(small.Open(tiny.c_str(), GENERIC_READ), 1);
    EXPECT_EQ(ReadId3v1Tag(tag, sizeof tag, &small), ERROR_HANDLE_EOF);
}

TEST(FormatSecondsHMS, Cases) {
    char text[32];
    // Parts are not padded with zeros, and hours run on past 24 and 99: 3723 is 1 * 3600 + 2 * 60
    // + 3. Only the low 32 bits of the seconds count, so 2^32 + 61 reads as 61, one minute and one
    // second.
    const std::pair<int64_t, const char*> cases[] = {{3723, "1:2:3"},
                                                     {0, "0:0:0"},
                                                     {59, "0:0:59"},
                                                     {360000, "100:0:0"},
                                                     {(int64_t{1} << 32) + 61, "0:1:1"}};
    for (const auto& [seconds, expected] : cases) {
        FormatSecondsHMS(text, sizeof text, seconds);
        EXPECT_STREQ(text, expected) << seconds;
    }
    // Room for three characters and the NUL: the text is cut and still terminated.
    FormatSecondsHMS(text, 4, 3723);
    EXPECT_STREQ(text, "1:2");
}

TEST(MediaPlayerMath, VolumeAndLetterbox) {
    // Volumes are hundredths of a decibel, so the gain is 10^(volume / 2000): -2000 gives 0.1. By
    // that formula -10000 would be 0.00001, but it and all below it count as silence, exactly 0.
    EXPECT_EQ(VolumeToGain(-10000), 0.0);
    EXPECT_EQ(VolumeToGain(-20000), 0.0);
    EXPECT_EQ(VolumeToGain(0), 1.0);
    EXPECT_NEAR(VolumeToGain(-2000), 0.1, 1e-9);  // -20 dB
    EXPECT_NEAR(VolumeToGain(-600), 0.501, 1e-3); // -6 dB, about half
    // Each volume must come back exactly, so the small error of the power and the logarithm must
    // not push the result to the neighbouring integer.
    for (int32_t volume : {-10000, -4000, -2000, -600, -1, 0})
        EXPECT_EQ(GainToVolume(VolumeToGain(volume)), volume) << volume;
    // A gain of 0 has no logarithm and maps to the floor. A gain of 2 would be about +602 and is
    // capped at 0.
    EXPECT_EQ(GainToVolume(0.0), -10000);
    EXPECT_EQ(GainToVolume(2.0), 0);

    struct Case {
        int32_t width, height, videoWidth, videoHeight;
        VideoPlacement placement;
    };
    // The smaller of the two scales wins and the rest is split evenly: 800x480 allows 2.5 and 2,
    // so the video is 640 wide with (800 - 640) / 2 = 80 on the left. Scaling 1920 to 100 gives
    // 3413 in 16.16 after truncation; 1920 * 3413 / 65536 is just under 100 and becomes 99, 1080
    // becomes 56, and y is (100 - 56) / 2 = 22.
    const Case cases[] = {
        {640, 480, 320, 240, {0, 0, 640, 480}},  // scaled up, same shape
        {800, 480, 320, 240, {80, 0, 640, 480}}, // bars left and right
        {640, 600, 320, 240, {0, 60, 640, 480}}, // bars above and below
        {100, 100, 1920, 1080, {0, 22, 99, 56}}, // scaled down, 16.16 truncated
        {300, 200, 0, 0, {0, 0, 300, 200}},      // size not known
    };
    for (const Case& c : cases) {
        const VideoPlacement got = FitVideoRect(c.width, c.height, c.videoWidth, c.videoHeight);
        EXPECT_EQ(got.x, c.placement.x) << c.width << "x" << c.height;
        EXPECT_EQ(got.y, c.placement.y) << c.width << "x" << c.height;
        EXPECT_EQ(got.width, c.placement.width) << c.width << "x" << c.height;
        EXPECT_EQ(got.height, c.placement.height) << c.width << "x" << c.height;
    }
}

// ffprobe's view of a file's streams: one map of key to value per stream.
std::vector<std::map<std::string, std::string>> Probe(const std::string& path) {
    const std::string out =
        RunToolChecked(Argv{"ffprobe"}
                           .Options("-v error -show_entries stream=codec_type,channels,sample_rate,"
                                    "bits_per_sample,width,height,avg_frame_rate -of compact=p=0")
                           .Add(path));
    std::vector<std::map<std::string, std::string>> streams;
    std::istringstream lines(out);
    std::string line;
    // With p=0 a line has no section name in front and holds one stream as key=value pairs parted
    // by '|', such as codec_type=video|width=320. Each pair is cut at its first '='.
    while (std::getline(lines, line)) {
        std::map<std::string, std::string> values;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '|'))
            values[field.substr(0, field.find('='))] = field.substr(field.find('=') + 1);
        streams.push_back(values);
    }
    return streams;
}

TEST(ReadMediaFacts, AgreeWithFfprobe) {
    const std::string folder = UniqueTestPath("-media");
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    RunToolChecked(Argv{"sox", "-n"}
                       .Options("-r 22050 -c 2 -b 16")
                       .Add(folder + "/a.wav")
                       .Options("synth 3 sine 440"));
    RunToolChecked(Argv{"ffmpeg", "-v", "error", "-i", folder + "/a.wav"}
                       .Options("-c:a libmp3lame -write_id3v1 1")
                       .Add(folder + "/b.mp3"));
    RunToolChecked(Argv{"ffmpeg"}
                       .Options("-v error -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i "
                                "sine=frequency=300:sample_rate=44100 -t 2 -c:v mpeg4 -c:a mp2 "
                                "-ac 1")
                       .Add(folder + "/v.avi"));
    RunToolChecked(Argv{"ffmpeg"}
                       .Options("-v error -f lavfi -i testsrc=size=176x144:rate=30 -t 2 "
                                "-c:v mpeg1video")
                       .Add(folder + "/m.mpg"));
    // Stops here if making the files has recorded a failure, rather than blaming the reader for a
    // missing file.
    ASSERT_FALSE(HasFailure());
    for (const char* name : {"a.wav", "b.mp3", "v.avi", "m.mpg"}) {
        const std::string path = folder + "/" + name;
        MediaFacts facts;
        ASSERT_EQ(ReadMediaFacts(path.c_str(), &facts), S_OK) << name;
        // MediaFacts has room for one audio and one video stream, so only the first of each kind
        // is compared. The flags also tell at the end which kinds the facts should report.
        bool sawAudio = false, sawVideo = false;
        for (const auto& stream : Probe(path)) {
            if (stream.at("codec_type") == "audio" && !sawAudio) {
                sawAudio = true;
                EXPECT_EQ(facts.channels, std::stoi(stream.at("channels"))) << name;
                EXPECT_EQ(facts.sampleRate, std::stoi(stream.at("sample_rate"))) << name;
                // Only raw samples have a width of their own.
                if (std::string(name) == "a.wav") {
                    EXPECT_EQ(facts.bitsPerSample, std::stoi(stream.at("bits_per_sample")));
                }
            } else if (stream.at("codec_type") == "video" && !sawVideo) {
                sawVideo = true;
                EXPECT_EQ(facts.width, std::stoi(stream.at("width"))) << name;
                EXPECT_EQ(facts.height, std::stoi(stream.at("height"))) << name;
                const std::string rate = stream.at("avg_frame_rate");
                // The rate is a fraction such as 25/1. The facts hold it rounded to the nearest
                // integer: 30000/1001 is 29.97, and adding 0.5 before the cast gives 30.
                const double fps = std::stod(rate.substr(0, rate.find('/'))) /
                                   std::stod(rate.substr(rate.find('/') + 1));
                EXPECT_EQ(facts.framesPerSecond, static_cast<int32_t>(fps + 0.5)) << name;
            }
        }
        EXPECT_EQ(facts.hasAudio, sawAudio) << name;
        EXPECT_EQ(facts.hasVideo, sawVideo) << name;
        // The files last 2 or 3 seconds. The range leaves room for a duration that is estimated or
        // cut to whole seconds.
        EXPECT_GE(facts.durationSeconds, 1) << name;
        EXPECT_LE(facts.durationSeconds, 3) << name;
    }

    const std::string text = folder + "/notes.txt";
    ASSERT_TRUE(WriteWholeFile(text, "these are not media at all\n"));
    MediaFacts facts;
    EXPECT_TRUE(FAILED(ReadMediaFacts(text.c_str(), &facts)));
    EXPECT_FALSE(facts.hasAudio || facts.hasVideo);
    EXPECT_EQ(ReadMediaFacts(nullptr, &facts), E_INVALIDARG);
    // A reader whose token is set stops without facts: a media file's viewer that goes.
    CancelToken cancel;
    cancel.Cancel();
    // The path is that of a file read without error above, so only the token can cause this
    // failure.
    EXPECT_EQ(ReadMediaFacts((folder + "/v.avi").c_str(), &facts, &cancel), E_ABORT);
    EXPECT_FALSE(facts.hasAudio || facts.hasVideo);
}

// A reader whose viewer goes while GStreamer reads the file: cancelled at moments spread over a
// whole reading, each reader ends (the discoverer stopped halfway could wait forever on its own
// streaming thread).
TEST(ReadMediaFacts, ACancelAtAnyMomentOfTheReadingEndsIt) {
    const std::string path = UniqueTestPath(".wav");
    RunToolChecked(
        Argv{"sox", "-n"}.Options("-r 22050 -c 2 -b 16").Add(path).Options("synth 3 sine 440"));
    MediaFacts facts;
    const auto started = std::chrono::steady_clock::now();
    // An undisturbed reading comes first: it shows that the file is readable and gives the time
    // over which the cancels are spread.
    ASSERT_EQ(ReadMediaFacts(path.c_str(), &facts), S_OK);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - started)
                           .count();
    constexpr int kMoments = 60;
    for (int moment = 0; moment < kMoments; ++moment) {
        // Shared ownership, captured by value in the thread: a detached reader may outlive this
        // round or the whole test, and its token and results must live as long as it does.
        auto cancel = std::make_shared<CancelToken>();
        auto ended = std::make_shared<std::atomic<bool>>(false);
        auto answer = std::make_shared<std::atomic<HRESULT>>(S_OK);
        // Left to itself if it never ends: a thread waiting forever is not joined.
        std::thread([path, cancel, ended, answer] {
            MediaFacts read;
            // The answer is stored before ended is set, so whoever sees ended as true reads the
            // final answer.
            answer->store(ReadMediaFacts(path.c_str(), &read, cancel.get()));
            ended->store(true);
        }).detach();
        // Moment 0 cancels at once and moment 59 close to the end: with a whole reading of 120000
        // us, moment 30 waits 60000 us.
        std::this_thread::sleep_for(std::chrono::microseconds(whole * moment / kMoments));
        cancel->Cancel();
        const auto cancelled = std::chrono::steady_clock::now();
        // Polls with a deadline instead of joining, so that a reader that hangs becomes a failed
        // assertion and not a hung test.
        while (!ended->load() && std::chrono::steady_clock::now() - cancelled <
                                     std::chrono::milliseconds(ScaledTestTime(15000)))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(ended->load())
            << "a reader cancelled " << whole * moment / kMoments << " us in never ended";
        // Both answers are right, since the reading may finish just before the cancel reaches it.
        // Any other code would mean that the cancel was reported as a fault of the file.
        EXPECT_TRUE(answer->load() == E_ABORT || answer->load() == S_OK) << moment;
    }
}

} // namespace media_info_test
} // namespace
