// libsane, served by a helper process of ours (orvalix-sane, beside the executable): the
// library's reader threads are stopped by asynchronous cancellation, which can leave a lock of
// the C library held for good, so the library never runs in the program's own process.
// A helper that dies, hangs past its call's patience or answers out of shape is killed, and
// every later call of its table fails as a device that went away. One thread at a time calls
// it: the source manager makes its calls off the user-interface thread (SaneWait.h).
#pragma once

#include "platform/sane/SaneApi.h"

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CSaneHelper {
public:
    enum class StartState { Ready, NoLibrary, MissingFunctions, NoHelper };

    // Starts the helper program on the library; null unless it loaded the library (the reason
    // in state). helperPath empty: orvalix-sane beside the running executable.
    static std::unique_ptr<CSaneHelper> Start(const std::string& libraryName,
                                              const std::string& helperPath, StartState* state);
    ~CSaneHelper();
    CSaneHelper(const CSaneHelper&) = delete;
    CSaneHelper& operator=(const CSaneHelper&) = delete;

    // The table whose functions call this helper; it becomes the helper those functions
    // serve. The descriptors and device lists it hands out are owned here, kept for their
    // device's lifetime (a list until the next one).
    SaneApi Api();
    // While a call waits for its answer, keepWaiting is asked about ten times a second whether
    // to go on (the user's Cancel answers no). After a no, a read's helper has a second to
    // answer before it is killed; any other call fails at once and its helper is killed. Empty:
    // reads wait as long as the device takes, other calls as long as their patience lasts.
    // The hook is called on the thread that makes the call.
    void SetWaitHook(std::function<bool()> keepWaiting);
    pid_t ProcessId() const { return m_process; }
    // False once the helper died or was killed.
    bool Alive() const { return m_socket >= 0; }
    // Kills the helper: it stopped answering, or answered out of shape.
    void Abandon();
    // Alive, and not found gone without a call: a helper that ended by itself while nothing
    // was asked of it (it crashed, or the system ended it) is abandoned here, so that it can be
    // replaced before the next call fails on it.
    bool CheckAlive();
    // A helper that is gone is replaced by a new process on the same library, which starts
    // with nothing initialised or open; descriptors handed out before stay readable. False
    // when the new one does not start (it is then gone too).
    bool Restart();

    // A setting made on an open device, as it was asked for: a replaced helper is given the
    // settings again, in their order, so that the device scans what the user set.
    struct Setting {
        SANE_Int option;
        SANE_Action action;
        std::vector<unsigned char> value;
    };
    std::vector<Setting> SettingsOf(SANE_Handle device) const;
    // Whether the helper's answer to an option's descriptor is known without a call: the
    // option as the device last described it (until an option is set), or none (past the
    // last option, of a device that is not open, of a helper that is gone).
    bool KnownDescriptor(SANE_Handle device, SANE_Int option,
                         const SANE_Option_Descriptor** descriptor);

    // For the table's functions: one call and its reply (false, the helper then abandoned,
    // when it did not come whole in time), and what the answers they hand out point into.
    struct Owned;
    enum class Patience { Short, Ending, Device, AsLongAsTheDevice };
    // A read answered before the caller asked for it is first collected and kept for the
    // device's next read; a start, cancel, close or exit then drops it.
    bool Exchange(uint32_t call, const std::vector<unsigned char>& request, Patience patience,
                  std::vector<unsigned char>& reply);
    // The device's next bytes, as sane_read gives them (IO_ERROR, the helper then abandoned,
    // when they did not come whole and in shape). A read that gave data asks for the next at
    // once, so that the helper and the device go on while the caller places these bytes.
    SANE_Status Read(uint32_t device, SANE_Byte* data, SANE_Int maxLength, SANE_Int* length);
    Owned& Store() { return *m_owned; }

private:
    CSaneHelper() = default;
    bool Launch(StartState* state);
    bool SendAll(const unsigned char* data, size_t length, int64_t deadline);
    bool ReceiveAll(unsigned char* data, size_t length, Patience patience, int64_t& deadline,
                    bool& stopping);
    bool SendCall(uint32_t call, const unsigned char* request, size_t length);
    bool AskRead(uint32_t device, int32_t size);
    // Receives the answer to the read asked last: its data into the buffer given, which holds
    // the size asked. false when it came out of shape or not in time.
    bool ReceiveRead(SANE_Byte* data, Patience patience, SANE_Status& status, int32_t& length,
                     bool& stopping);
    // Collects the answer to a read asked ahead into m_kept.
    bool CollectReadAhead(Patience patience);

    std::string m_libraryName;
    std::string m_program;
    pid_t m_process = -1;
    int m_socket = -1;
    bool m_busy = false;
    std::function<bool()> m_keepWaiting;
    std::unique_ptr<Owned> m_owned;
    // What goes out, kept between calls.
    std::vector<unsigned char> m_outgoing;
    // The read asked for and not yet answered.
    bool m_readAsked = false;
    uint32_t m_readDevice = 0;
    int32_t m_readSize = 0;
    // An answered read the caller has not taken (all of it, from m_keptTaken on).
    bool m_kept = false;
    uint32_t m_keptDevice = 0;
    SANE_Status m_keptStatus = SANE_STATUS_GOOD;
    std::vector<unsigned char> m_keptData;
    size_t m_keptTaken = 0;
};
