// Sounds from memory: the resource library's sounds play, damaged or foreign forms are refused
// before anything plays.
#include "platform/framework/Sound.h"

#include "platform/framework/WinApp.h"
#include "platform/win32/WinResource.h"
#include "resources/ResourceIds.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/FrameworkTestSupport.h"

#include <string>

namespace {
namespace sound_test {

// Checks which in-memory sounds PlaySound accepts by pairing its return value with the change in
// GetPlaySoundCount, first for a sound from the resources and then for small WAVE images built by
// Wave.
class SoundTest : public FrameworkTest {};

// A WAVE file of 16-bit mono PCM with the given samples bytes; sizes as stated.
std::string Wave(uint32_t riffSize, uint16_t tag, uint16_t bits, uint32_t dataSize,
                 const std::string& samples) {
    // With 8 sample bytes a truthful riffSize is 44: 4 for "WAVE", 24 for the format chunk, 8 for
    // the data header and 8 samples.
    Bytes bytes;
    bytes.Add("RIFF").U32(riffSize).Add("WAVE");
    // The rate fields stay those of 16-bit mono (8000 * 2 = 16000 bytes a second) whatever bits
    // says.
    bytes.Add("fmt ").U32(16).U16(tag).U16(1).U32(8000).U32(16000).U16(2).U16(bits);
    bytes.Add("data").U32(dataSize).Add(samples);
    return bytes;
}

TEST_F(SoundTest, WavesFromMemoryPlayAndDamagedOnesAreRefused) {
    const ResBlob* turn = FindBlobResource(AfxGetResourceHandle(), RES_SOUND, IDR_PAGE_TURN_SOUND);
    ASSERT_NE(turn, nullptr);
    const int before = GetPlaySoundCount();
    EXPECT_TRUE(PlaySound(reinterpret_cast<LPCSTR>(turn->data), nullptr, SND_MEMORY | SND_ASYNC));
    EXPECT_EQ(GetPlaySoundCount(), before + 1);
    // A null sound asks for playback to stop, and that counts as success.
    EXPECT_TRUE(PlaySound(nullptr, nullptr, 0));

    const std::string samples(8, '\0');
    struct Case {
        const char* name;
        std::string file;
        DWORD flags;
        bool plays;
    };
    // Each refused row differs from the first in a single argument, so a failure points at one
    // check.
    const Case kCases[] = {
        {"plain PCM", Wave(44, 1, 16, 8, samples), SND_MEMORY | SND_ASYNC, true},
        {"waiting for the end", Wave(44, 1, 16, 8, samples), SND_MEMORY, false},
        {"not from memory", Wave(44, 1, 16, 8, samples), SND_ASYNC, false},
        {"data beyond the file", Wave(44, 1, 16, 4096, samples), SND_MEMORY | SND_ASYNC, false},
        {"a RIFF size past the limit", Wave(0x7FFFFFF0, 1, 16, 8, samples), SND_MEMORY | SND_ASYNC,
         false},
        {"compressed", Wave(44, 2, 16, 8, samples), SND_MEMORY | SND_ASYNC, false},
        {"24-bit", Wave(44, 1, 24, 8, samples), SND_MEMORY | SND_ASYNC, false},
    };
    for (const Case& c : kCases) {
        const int count = GetPlaySoundCount();
        // PlaySound is given no length, so the sizes inside the header are all it can judge the
        // buffer by.
        EXPECT_EQ(PlaySound(c.file.data(), nullptr, c.flags) != FALSE, c.plays) << c.name;
        EXPECT_EQ(GetPlaySoundCount() - count, c.plays ? 1 : 0) << c.name;
    }
}

} // namespace sound_test
} // namespace
