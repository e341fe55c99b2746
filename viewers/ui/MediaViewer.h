// The viewer of audio and video files: it plays the file through the media player in its host,
// reads the ID3v1 tag of MP3 files and the stream facts, and fills the audio or video
// information page. The file opens and its facts are read while the interface thread goes on:
// until then the host shows its own background, a strip without a range and no page.
#pragma once

#include "core/FileType.h"
#include "metadata/MediaInfo.h"
#include "platform/framework/TaskService.h"
#include "viewers/ui/ContentViewer.h"
#include "viewers/ui/DirectShowPlayer.h"

#include <cstdint>
#include <memory>
#include <string>

class CDialog;
class CPanelStackWnd;

class CMediaViewer : public CContentViewer {
public:
    // path: the file the player opens (for an archive item, its extracted copy).
    CMediaViewer(const char* path, FileType type);

    [[nodiscard]] HRESULT QueryInterface(const void* interfaceId, void** out) override;
    [[nodiscard]] HRESULT SetRect(int x, int y, int width, int height) override;
    // Begins to open the file and to read its facts (the MP3 tag among them), and returns.
    [[nodiscard]] HRESULT Attach(CWnd* host) override;
    [[nodiscard]] HRESULT Close() override;
    [[nodiscard]] HRESULT Play() override;
    [[nodiscard]] HRESULT Pause() override;
    [[nodiscard]] HRESULT Stop() override;
    [[nodiscard]] HRESULT GetLength(int64_t* length, BOOL* inSeconds) override;
    [[nodiscard]] HRESULT Seek(const int64_t* position) override;
    [[nodiscard]] HRESULT GetPosition(int64_t* position) override;
    [[nodiscard]] HRESULT ExchangeRepeat(BOOL* repeat) override;
    [[nodiscard]] HRESULT HasAudio(BOOL* hasAudio) override;
    [[nodiscard]] HRESULT SetVolume(long volume) override;
    [[nodiscard]] HRESULT GetVolume(long* volume) override;
    BOOL IsMedia() override;
    uint32_t GetStateFlags() override;
    [[nodiscard]] HRESULT GetInfoText(char* buffer, int size) override;
    // The audio page (no video) or the video page, filled and appended to the host's stack,
    // replacing the viewer's earlier page. VFW_E_NO_AUDIO_OR_VIDEO before the file is open.
    [[nodiscard]] HRESULT AddInfoPage(CPanelStackWnd* host) override;
    const char* GetFilePath() override;
    CDialog* GetInfoPage() const { return m_infoPage.get(); }
    // While the file still opens or its facts are still read.
    bool IsPending() const {
        return m_player.IsOpening() || m_readingFacts || (m_player.IsOpen() && !m_factsTaken);
    }

    CDirectShowPlayer& GetPlayer() { return m_player; }
    int64_t GetDurationSeconds() const { return m_duration; }
    int32_t GetChannels() const { return m_channels; }
    int32_t GetSampleRate() const { return m_sampleRate; }
    int32_t GetBitsPerSample() const { return m_bitsPerSample; }
    int32_t GetFramesPerSecond() const { return m_framesPerSecond; }
    int32_t GetVideoWidth() const { return m_videoWidth; }
    int32_t GetVideoHeight() const { return m_videoHeight; }
    const std::string& GetTitle() const { return m_title; }
    const std::string& GetArtist() const { return m_artist; }
    const std::string& GetAlbum() const { return m_album; }
    const std::string& GetYear() const { return m_year; }
    const std::string& GetComment() const { return m_comment; }

protected:
    ~CMediaViewer() override;

private:
    // What the task reads, shared with it: written by its thread while it runs and read once it
    // has ended, which may be after the viewer has gone.
    struct FactsJob {
        std::string path;
        FileType type = FILETYPE_UNKNOWN;
        Id3v1Fields tag;
        MediaFacts facts;
        HRESULT result = E_FAIL;
    };
    // The task's work: the tag and the facts, once the media backend has started.
    static uint32_t ReadFacts(FactsJob& job, const CancelToken& cancel);
    void OnFactsRead();
    void OnPlayerOpened(HRESULT result);
    // The facts and the length the host shows once the file is open and its facts are read.
    void TakeFacts();
    void ShowLength();
    // The host as the preview shows an item that cannot be played: no strip, its own
    // background, no properties.
    void ShowNothing();
    // Takes the page out of its stack and destroys it.
    void RemoveInfoPage();

    int64_t m_duration = -1;
    int32_t m_channels = -1;
    int32_t m_sampleRate = -1;
    int32_t m_bitsPerSample = -1;
    std::string m_title, m_artist, m_album, m_year, m_comment;
    int32_t m_framesPerSecond = -1;
    int32_t m_unknownValue = -1; // the video page's bit rate, which no source gives
    int32_t m_videoWidth = -1;
    int32_t m_videoHeight = -1;
    CPanelStackWnd* m_infoHost = nullptr;
    std::unique_ptr<CDialog> m_infoPage;
    std::string m_path;
    FileType m_type;
    HWND m_host = nullptr;
    CDirectShowPlayer m_player;
    std::shared_ptr<FactsJob> m_facts;
    bool m_readingFacts = false;
    // Whether the facts went into the viewer since the file opened.
    bool m_factsTaken = false;
    // Hears the task's end.
    CMediaMessageWnd m_messages;
    // Reads the facts; given up rather than waited for when the viewer goes or opens anew (the
    // discoverer can take seconds over a file), as a picture's decode is.
    std::unique_ptr<CTask> m_task;
};
