/*
 * Plays one WAVE file from memory at a time through a Qt audio sink. PlaySound has ParseWave find
 * the format and the samples inside the caller's memory, stops the previous sound, then copies the
 * samples into a buffer from which the sink reads while it plays. The sink and its buffer live in
 * one static object between calls.
 */
#include "platform/framework/Sound.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QByteArray>
#include <QMediaDevices>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Counts each accepted sound before the device is looked up, so sounds that play to nothing are
// included.
std::atomic<int> g_playCount{0};

// The largest WAVE file taken from memory.
constexpr uint32_t kLargestSound = 64u << 20;

// Puts the little-endian value together byte by byte, so the pointer needs no alignment.
uint32_t ReadU32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t ReadU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

struct WaveData {
    QAudioFormat format;
    const uint8_t* samples = nullptr;
    uint32_t length = 0;
};

// The PCM format and samples of a RIFF WAVE file, every chunk checked against the file's size;
// false for anything but 8- or 16-bit PCM.
bool ParseWave(const uint8_t* file, WaveData* wave) {
    if (std::memcmp(file, "RIFF", 4) != 0 || std::memcmp(file + 8, "WAVE", 4) != 0)
        return false;
    const uint32_t riffSize = ReadU32(file + 4);
    if (riffSize < 4 || riffSize > kLargestSound)
        return false;
    // The size field leaves out the first 8 bytes, hence the addition. The sums are 64-bit because
    // a chunk may claim almost 4 GB, which would wrap a 32-bit offset past the check below.
    const uint64_t end = uint64_t{riffSize} + 8;
    bool haveFormat = false;
    for (uint64_t at = 12; at + 8 <= end;) {
        const uint8_t* chunk = file + at;
        const uint64_t size = ReadU32(chunk + 4);
        if (at + 8 + size > end)
            return false;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            const uint16_t tag = ReadU16(chunk + 8);
            const uint16_t channels = ReadU16(chunk + 10);
            const uint32_t rate = ReadU32(chunk + 12);
            const uint16_t bits = ReadU16(chunk + 22);
            if (tag != 1 || channels < 1 || channels > 8 || rate < 1000 || rate > 192000 ||
                (bits != 8 && bits != 16))
                return false;
            wave->format.setSampleRate(static_cast<int>(rate));
            wave->format.setChannelCount(channels);
            wave->format.setSampleFormat(bits == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            wave->samples = chunk + 8;
            wave->length = static_cast<uint32_t>(size);
        }
        // Chunks start at even offsets, so an odd size is followed by a pad byte: a chunk of 5
        // bytes advances by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return haveFormat && wave->samples != nullptr;
}

// The one sound that plays; a new one replaces it.
struct Playing {
    std::unique_ptr<QAudioSink> sink;
    std::unique_ptr<QBuffer> buffer;
    void Stop() {
        if (sink != nullptr)
            sink->stop();
        // The sink goes before the buffer, because it reads from the buffer until it is stopped.
        sink.reset();
        buffer.reset();
    }
};

Playing& Current() {
    static Playing playing;
    return playing;
}

} // namespace

BOOL PlaySound(LPCSTR sound, HMODULE, DWORD flags) {
    if (sound == nullptr) {
        Current().Stop();
        return TRUE;
    }
    // Both bits must be set; further bits are ignored.
    if ((flags & (SND_MEMORY | SND_ASYNC)) != (SND_MEMORY | SND_ASYNC))
        return FALSE;
    WaveData wave;
    if (!ParseWave(reinterpret_cast<const uint8_t*>(sound), &wave))
        return FALSE;
    Playing& playing = Current();
    // Stopping comes after parsing, so a refused file leaves the earlier sound playing.
    playing.Stop();
    g_playCount.fetch_add(1);
    // Without an audio device the sound plays to nothing.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() || !device.isFormatSupported(wave.format))
        return TRUE;
    playing.buffer = std::make_unique<QBuffer>();
    // setData copies the samples, so the caller's memory may go after the return. It must come
    // before open, as an open QBuffer ignores it.
    playing.buffer->setData(reinterpret_cast<const char*>(wave.samples),
                            static_cast<qsizetype>(wave.length));
    playing.buffer->open(QIODevice::ReadOnly);
    playing.sink = std::make_unique<QAudioSink>(device, wave.format);
    playing.sink->start(playing.buffer.get());
    return TRUE;
}

int GetPlaySoundCount() {
    return g_playCount.load();
}
