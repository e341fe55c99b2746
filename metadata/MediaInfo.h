// What the media viewer and the audio and video information pages show about a file besides
// playing it: the ID3v1 tag of MP3 files, durations as hours, minutes and seconds, and the
// stream facts (channels, rate, bits, frame rate, picture size) that GStreamer's discoverer
// finds.
#pragma once

#include "core/ErrorCodes.h"
#include "platform/win32/WinResult.h"
#include "platform/win32/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CByteStream;
class CancelToken;

// Reads the stream's last 128 bytes into buffer (opening the stream for reading under its name
// when it is not open). 0 when they begin with the ID3v1 marker, ERR_NO_ID3V1_TAG when not, 87
// for a null buffer or a size below 128, or the stream's error when 128 bytes cannot be read.
[[nodiscard]] DWORD ReadId3v1Tag(uint8_t* buffer, size_t size, CByteStream* stream);

struct Id3v1Fields {
    std::string title, artist, album, year, comment; // UTF-8
};
// The fields of a 128-byte tag: from byte 3, title 30 bytes, artist 30, album 30, year 4 and
// comment 28 (the comment's last two bytes may hold a track number and are not read). Each ends
// at its first NUL or its field's end. Text that is not UTF-8 is taken as ISO 8859-1, the tag's
// own character set.
void ParseId3v1Fields(const uint8_t* tag, Id3v1Fields* fields);

// "%d:%d:%d": hours, minutes of the hour and seconds of the minute of the low 32 bits of seconds,
// at most size characters with the NUL.
void FormatSecondsHMS(char* buffer, size_t size, int64_t seconds);

// The player's volume, in hundredths of a decibel from -10000 (silence) to 0 (full), as the
// linear gain of an audio output (0 to 1), and back.
double VolumeToGain(int32_t volume);
int32_t GainToVolume(double gain);

// Where a video of videoWidth x videoHeight pixels is drawn in a rectangle of width x height:
// scaled up or down to fit it whole, keeping its aspect ratio (a 16.16 scale, truncated), and
// centred. The whole rectangle when the video's size is not known.
struct VideoPlacement {
    int32_t x, y, width, height;
};
VideoPlacement FitVideoRect(int32_t width, int32_t height, int32_t videoWidth, int32_t videoHeight);

struct MediaFacts {
    bool hasAudio = false;
    bool hasVideo = false;
    int64_t durationSeconds = -1;
    int32_t channels = -1;
    int32_t sampleRate = -1;
    int32_t bitsPerSample = -1; // 0 for compressed audio, which has no sample width of its own
    int32_t framesPerSecond = -1;
    int32_t width = -1;
    int32_t height = -1;
};

// GStreamer's start, once for the process. The first call brings GStreamer's plugin registry up
// to date, which on a new profile (or after plugins changed) runs its plugin scanner as a child
// process and waits for it, seconds; then it loads the audio sinks' plugins, asking each sound
// server once whether it is there. Any thread but the interface thread: later calls wait for
// the first to end and give its answer.
[[nodiscard]] bool StartGStreamer();

// The facts of the first audio and the first video stream of the file at path, read on the
// calling thread (GStreamer started first: never the interface thread). S_OK; E_INVALIDARG;
// E_FAIL when GStreamer cannot read it as media (or does not answer within timeoutSeconds);
// VFW_E_NO_AUDIO_OR_VIDEO when it holds neither; E_ABORT when the token (or none) is set: at once
// before the reading starts, else once it has ended (within the timeout), for GStreamer's
// discoverer cannot be stopped halfway without the risk of a deadlock of its own.
[[nodiscard]] HRESULT ReadMediaFacts(const char* path, MediaFacts* facts,
                                     const CancelToken* cancel = nullptr,
                                     int32_t timeoutSeconds = 10);
