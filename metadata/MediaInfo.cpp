#include "metadata/MediaInfo.h"

#include "core/ByteStream.h"
#include "core/CancelToken.h"
#include "metadata/IptcData.h"
#include "platform/win32/WinError.h"

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

DWORD ReadId3v1Tag(uint8_t* buffer, size_t size, CByteStream* stream) {
    if (buffer == nullptr || size < 128 || stream == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (!stream->IsOpen() && !stream->Open(stream->GetName(), GENERIC_READ))
        return stream->error != 0 ? stream->error : ERROR_FILE_NOT_FOUND;
    stream->error = 0;
    if (!stream->Seek(-128, 2))
        return stream->error != 0 ? stream->error : ERROR_SEEK;
    const uint32_t got = stream->Read(buffer, 128);
    if (got != 128)
        return stream->error != 0 ? stream->error : ERROR_HANDLE_EOF;
    return std::memcmp(buffer, "TAG", 3) == 0 ? 0 : ERR_NO_ID3V1_TAG;
}

namespace {

// A field up to its first NUL, as UTF-8: ID3v1 text is Latin-1 unless it is valid UTF-8, the
// rule IPTC text follows too.
std::string FieldText(const uint8_t* field, size_t width) {
    const auto* nul = static_cast<const uint8_t*>(std::memchr(field, 0, width));
    const size_t length = nul != nullptr ? static_cast<size_t>(nul - field) : width;
    return DecodeIptcText(nullptr, field, static_cast<uint32_t>(length));
}

} // namespace

void ParseId3v1Fields(const uint8_t* tag, Id3v1Fields* fields) {
    fields->title = FieldText(tag + 3, 30);
    fields->artist = FieldText(tag + 33, 30);
    fields->album = FieldText(tag + 63, 30);
    fields->year = FieldText(tag + 93, 4);
    fields->comment = FieldText(tag + 97, 28);
}

void FormatSecondsHMS(char* buffer, size_t size, int64_t seconds) {
    if (buffer == nullptr || size == 0)
        return;
    const auto low = static_cast<int32_t>(static_cast<uint32_t>(seconds));
    std::snprintf(buffer, size, "%d:%d:%d", low / 3600, low % 3600 / 60, low % 3600 % 60);
}

double VolumeToGain(int32_t volume) {
    if (volume <= -10000)
        return 0.0;
    if (volume >= 0)
        return 1.0;
    return std::pow(10.0, volume / 2000.0);
}

int32_t GainToVolume(double gain) {
    if (!(gain > 0.0))
        return -10000;
    if (gain >= 1.0)
        return 0;
    return static_cast<int32_t>(std::max(-10000.0, std::round(2000.0 * std::log10(gain))));
}

VideoPlacement FitVideoRect(int32_t width, int32_t height, int32_t videoWidth,
                            int32_t videoHeight) {
    if (videoWidth <= 0 || videoHeight <= 0 || width <= 0 || height <= 0)
        return VideoPlacement{0, 0, std::max(width, 0), std::max(height, 0)};
    const int64_t scale =
        std::min(int64_t{height} * 65536 / videoHeight, int64_t{width} * 65536 / videoWidth);
    const auto pictureWidth = static_cast<int32_t>(int64_t{videoWidth} * scale >> 16);
    const auto pictureHeight = static_cast<int32_t>(int64_t{videoHeight} * scale >> 16);
    return VideoPlacement{(width - pictureWidth) / 2, (height - pictureHeight) / 2, pictureWidth,
                          pictureHeight};
}

bool StartGStreamer() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        GError* error = nullptr;
        started = gst_init_check(nullptr, nullptr, &error);
        if (error != nullptr)
            g_error_free(error);
        if (!started)
            return;
        // The first player tries the audio sinks in turn as it is made, on the interface
        // thread: their plugins are loaded here instead, and each sound server is asked here
        // first whether it is there.
        if (GstElement* sink = gst_element_factory_make("autoaudiosink", nullptr)) {
            (void)gst_element_set_state(sink, GST_STATE_READY); // no sink is no sound, not a fault
            (void)gst_element_set_state(sink, GST_STATE_NULL);
            gst_object_unref(sink);
        }
    });
    return started;
}

namespace {

// What the discoverer's signals leave for the thread that runs its context.
struct Discovery {
    GstDiscovererInfo* info = nullptr;
    bool finished = false;
};

void OnDiscovered(GstDiscoverer*, GstDiscovererInfo* info, GError*, gpointer data) {
    auto* discovery = static_cast<Discovery*>(data);
    if (discovery->info == nullptr && info != nullptr)
        discovery->info = static_cast<GstDiscovererInfo*>(g_object_ref(info));
}

void OnFinished(GstDiscoverer*, gpointer data) {
    static_cast<Discovery*>(data)->finished = true;
}

// A main context of the discovery's own, the calling thread's default while it lives: the
// discoverer's signals come through it, and nothing of the interface thread's context runs here.
class CThreadContext {
public:
    CThreadContext() : m_context(g_main_context_new()) {
        g_main_context_push_thread_default(m_context);
    }
    ~CThreadContext() {
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }
    CThreadContext(const CThreadContext&) = delete;
    CThreadContext& operator=(const CThreadContext&) = delete;
    GMainContext* Get() const { return m_context; }

private:
    GMainContext* m_context;
};

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GFree {
    void operator()(gchar* text) const { g_free(text); }
};

HRESULT FactsOf(GstDiscovererInfo* info, MediaFacts* facts) {
    if (info == nullptr || gst_discoverer_info_get_result(info) != GST_DISCOVERER_OK)
        return E_FAIL;
    const GstClockTime duration = gst_discoverer_info_get_duration(info);
    if (GST_CLOCK_TIME_IS_VALID(duration))
        facts->durationSeconds = static_cast<int64_t>(duration / GST_SECOND);
    GList* audio = gst_discoverer_info_get_audio_streams(info);
    if (audio != nullptr) {
        auto* stream = static_cast<GstDiscovererAudioInfo*>(audio->data);
        facts->hasAudio = true;
        facts->channels = static_cast<int32_t>(gst_discoverer_audio_info_get_channels(stream));
        facts->sampleRate = static_cast<int32_t>(gst_discoverer_audio_info_get_sample_rate(stream));
        facts->bitsPerSample = static_cast<int32_t>(gst_discoverer_audio_info_get_depth(stream));
    }
    gst_discoverer_stream_info_list_free(audio);
    GList* video = gst_discoverer_info_get_video_streams(info);
    // A still picture inside an audio file (an MP3's cover) is no video.
    for (GList* item = video; item != nullptr; item = item->next) {
        auto* stream = static_cast<GstDiscovererVideoInfo*>(item->data);
        if (gst_discoverer_video_info_is_image(stream))
            continue;
        facts->hasVideo = true;
        facts->width = static_cast<int32_t>(gst_discoverer_video_info_get_width(stream));
        facts->height = static_cast<int32_t>(gst_discoverer_video_info_get_height(stream));
        const guint numerator = gst_discoverer_video_info_get_framerate_num(stream);
        const guint denominator = gst_discoverer_video_info_get_framerate_denom(stream);
        if (numerator > 0 && denominator > 0)
            facts->framesPerSecond =
                static_cast<int32_t>(std::lround(static_cast<double>(numerator) / denominator));
        break;
    }
    gst_discoverer_stream_info_list_free(video);
    return facts->hasAudio || facts->hasVideo ? S_OK : VFW_E_NO_AUDIO_OR_VIDEO;
}

} // namespace

HRESULT ReadMediaFacts(const char* path, MediaFacts* facts, const CancelToken* cancel,
                       int32_t timeoutSeconds) {
    if (path == nullptr || facts == nullptr || path[0] == '\0')
        return E_INVALIDARG;
    *facts = MediaFacts{};
    if (!StartGStreamer())
        return E_FAIL;
    GError* error = nullptr;
    std::unique_ptr<gchar, GFree> uri(gst_filename_to_uri(path, &error));
    if (error != nullptr)
        g_error_free(error);
    if (uri == nullptr)
        return E_INVALIDARG;
    if (cancel != nullptr && cancel->IsCancelled())
        return E_ABORT;
    // The discoverer runs its asynchronous way in a context of this thread's own.
    const CThreadContext context;
    error = nullptr;
    std::unique_ptr<GstDiscoverer, GObjectUnref> discoverer(gst_discoverer_new(
        static_cast<GstClockTime>(timeoutSeconds > 0 ? timeoutSeconds : 10) * GST_SECOND, &error));
    if (error != nullptr)
        g_error_free(error);
    if (discoverer == nullptr)
        return E_FAIL;
    Discovery discovery;
    g_signal_connect(discoverer.get(), "discovered", G_CALLBACK(OnDiscovered), &discovery);
    g_signal_connect(discoverer.get(), "finished", G_CALLBACK(OnFinished), &discovery);
    gst_discoverer_start(discoverer.get());
    if (!gst_discoverer_discover_uri_async(discoverer.get(), uri.get())) {
        gst_discoverer_stop(discoverer.get());
        return E_FAIL;
    }
    // A cancel is not acted on halfway: the discoverer stopped while its pipeline streams sets
    // that pipeline's state under its own lock, which a streaming thread of it may be waiting
    // for in a signal of the discoverer's, and neither ever goes on. The discovery ends within
    // its timeout, and the facts are then dropped.
    while (!discovery.finished)
        (void)g_main_context_iteration(context.Get(), TRUE); // whether anything ran: looped on
    const bool cancelled = cancel != nullptr && cancel->IsCancelled();
    // Stopping takes the discoverer's pipeline down before its signals' target goes.
    gst_discoverer_stop(discoverer.get());
    g_signal_handlers_disconnect_by_data(discoverer.get(), &discovery);
    const HRESULT result = cancelled ? E_ABORT : FactsOf(discovery.info, facts);
    if (discovery.info != nullptr)
        g_object_unref(discovery.info);
    return result;
}
