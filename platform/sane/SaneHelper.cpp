#include "platform/sane/SaneHelper.h"

#include "platform/sane/SaneWire.h"
#include "platform/win32/ChildProcess.h"
#include "platform/win32/WinModule.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <set>

extern char** environ;

namespace {

// How long a call may keep the program waiting before the helper counts as hung. A device's
// own calls (opening, listing, setting options, starting) may be slow; the rest never touch it.
// Stopping and closing get little time: it is in sane_cancel that a backend stops its reader
// thread asynchronously, and a thread stopped inside malloc leaves its arena locked; the
// helper then waits for it forever, and only a new helper scans again.
constexpr int64_t kShortPatienceMs = 10 * 1000;
constexpr int64_t kDevicePatienceMs = 60 * 1000;
constexpr int64_t kEndingPatienceMs = 5 * 1000;
// What a helper is given to answer once the user gave up waiting, and to end once asked to.
constexpr int64_t kGraceMs = 1000;
constexpr int kHookIntervalMs = 100;
// SANE lists options until it returns none; a helper that never does is cut off here.
constexpr SANE_Int kMaxOptions = 10000;

int64_t NowMs() {
    timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string HelperBeside() {
    char self[4096] = {};
    const DWORD length = GetModuleFileName(nullptr, self, sizeof self);
    if (length == 0 || length >= sizeof self)
        return std::string();
    std::string path(self, length);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1) + "orvalix-sane";
}

CSaneHelper* g_serving = nullptr;

} // namespace

// An option descriptor as the helper described it, with everything it points at.
struct SaneOwnedDescriptor {
    std::vector<unsigned char> wire;
    SANE_Option_Descriptor descriptor = {};
    std::string texts[3];
    std::vector<std::string> strings;
    std::vector<SANE_String_Const> stringList;
    std::vector<SANE_Word> words;
    SANE_Range range = {};
};

struct CSaneHelper::Owned {
    // The last device list.
    std::deque<std::string> deviceTexts;
    std::vector<SANE_Device> devices;
    std::vector<const SANE_Device*> deviceList;
    std::set<uint32_t> openDevices;
    // By device, then option; a descriptor stays at its address while its device is open, and
    // changes in place when the device describes the option anew.
    std::map<uint32_t, std::map<SANE_Int, std::unique_ptr<SaneOwnedDescriptor>>> descriptors;
    // By device, the options whose descriptor is as the helper last described it, and the
    // first index it answered with no option. A descriptor changes only when an option is set
    // (SANE says so with SANE_INFO_RELOAD_OPTIONS; any set is taken as such here), so until
    // then a scan's many look-ups by name cost no round trip each.
    std::map<uint32_t, std::set<SANE_Int>> current;
    std::map<uint32_t, SANE_Int> end;
    // Devices closed while a caller might still hold one of their descriptors: kept until the
    // helper goes.
    std::vector<std::unique_ptr<SaneOwnedDescriptor>> retired;
    std::map<int32_t, std::string> statusTexts;
    // By device, the settings made on it since it was opened.
    std::map<uint32_t, std::vector<CSaneHelper::Setting>> settings;
};

std::unique_ptr<CSaneHelper> CSaneHelper::Start(const std::string& libraryName,
                                                const std::string& helperPath, StartState* state) {
    std::unique_ptr<CSaneHelper> helper(new CSaneHelper());
    helper->m_owned = std::make_unique<Owned>();
    helper->m_libraryName = libraryName;
    helper->m_program = helperPath.empty() ? HelperBeside() : helperPath;
    if (!helper->Launch(state))
        return nullptr;
    return helper;
}

bool CSaneHelper::Launch(StartState* state) {
    *state = StartState::NoHelper;
    if (m_program.empty())
        return false;
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    // The child's end must move to its fixed number; a dup2 onto itself would keep the
    // close-on-exec flag.
    if (ends[1] == sanewire::kHelperSocket) {
        const int moved = ::fcntl(ends[1], F_DUPFD_CLOEXEC, sanewire::kHelperSocket + 1);
        ::close(ends[1]);
        ends[1] = moved;
    }
    m_socket = ends[0];
    if (ends[1] < 0) {
        Abandon();
        return false;
    }
    // Room for a whole read's answer in the helper's send buffer: it then goes out in one
    // send and reaches the program in one wake-up. The system may grant less; that only costs
    // more wake-ups.
    const int sendBuffer = static_cast<int>(2 * sanewire::kMaxPayload);
    ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], sanewire::kHelperSocket);
    std::vector<char*> argv = {const_cast<char*>(m_program.c_str()),
                               const_cast<char*>(m_libraryName.c_str()), nullptr};
    pid_t process = -1;
    const int spawned =
        ::posix_spawn(&process, m_program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
        Abandon();
        return false;
    }
    m_process = process;
    ::fcntl(m_socket, F_SETFL, ::fcntl(m_socket, F_GETFL) | O_NONBLOCK);

    sanewire::Header header = {};
    int64_t deadline = NowMs() + kShortPatienceMs;
    bool stopping = false;
    uint32_t hello = 0;
    if (!ReceiveAll(reinterpret_cast<unsigned char*>(&header), sizeof header, Patience::Short,
                    deadline, stopping) ||
        header.call != sanewire::kHello || header.bytes != sizeof hello ||
        !ReceiveAll(reinterpret_cast<unsigned char*>(&hello), sizeof hello, Patience::Short,
                    deadline, stopping) ||
        hello != sanewire::kLoaded) {
        if (hello == sanewire::kNoLibrary || hello == sanewire::kMissingFunctions)
            *state = hello == sanewire::kNoLibrary ? StartState::NoLibrary
                                                   : StartState::MissingFunctions;
        // A helper without the library ends by itself; one that said nothing is ended.
        Abandon();
        return false;
    }
    *state = StartState::Ready;
    return true;
}

CSaneHelper::~CSaneHelper() {
    if (g_serving == this)
        g_serving = nullptr;
    if (m_socket >= 0) {
        // The closed socket is the helper's sign to end.
        ::close(m_socket);
        m_socket = -1;
        if (m_process > 0 && WaitForChild(m_process, CDeadline(kGraceMs)))
            m_process = -1;
    }
    Abandon();
}

void CSaneHelper::Abandon() {
    m_readAsked = false;
    m_kept = false;
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    // A process stuck in the kernel on its device may outlive even the kill; it is then left.
    if (m_process > 0)
        KillChild(m_process, kGraceMs);
    m_process = -1;
}

bool CSaneHelper::CheckAlive() {
    if (m_socket < 0)
        return false;
    // The helper says nothing unasked, so a closed or broken socket is all there is to see.
    pollfd state = {m_socket, POLLRDHUP, 0};
    if (::poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0) {
        Abandon();
        return false;
    }
    return true;
}

bool CSaneHelper::Restart() {
    if (Alive())
        return true;
    Owned& store = *m_owned;
    for (auto& [device, options] : store.descriptors)
        for (auto& [index, descriptor] : options)
            store.retired.push_back(std::move(descriptor));
    store.descriptors.clear();
    store.current.clear();
    store.end.clear();
    store.openDevices.clear();
    store.settings.clear();
    m_busy = false;
    StartState state;
    return Launch(&state);
}

void CSaneHelper::SetWaitHook(std::function<bool()> keepWaiting) {
    m_keepWaiting = std::move(keepWaiting);
}

bool CSaneHelper::SendAll(const unsigned char* data, size_t length, int64_t deadline) {
    while (length > 0) {
        const ssize_t sent = ::send(m_socket, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            data += sent;
            length -= static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        const int64_t left = deadline - NowMs();
        if (left <= 0)
            return false;
        pollfd ready = {m_socket, POLLOUT, 0};
        if (::poll(&ready, 1, static_cast<int>(std::min<int64_t>(left, kHookIntervalMs))) < 0 &&
            errno != EINTR)
            return false;
    }
    return true;
}

bool CSaneHelper::ReceiveAll(unsigned char* data, size_t length, Patience patience,
                             int64_t& deadline, bool& stopping) {
    while (length > 0) {
        const ssize_t got = ::recv(m_socket, data, length, MSG_DONTWAIT);
        if (got > 0) {
            data += got;
            length -= static_cast<size_t>(got);
            continue;
        }
        if (got == 0)
            return false; // the helper is gone
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        const bool unbounded = patience == Patience::AsLongAsTheDevice && !stopping;
        int wait = kHookIntervalMs;
        if (!unbounded) {
            const int64_t left = deadline - NowMs();
            if (left <= 0)
                return false;
            wait = static_cast<int>(std::min<int64_t>(left, kHookIntervalMs));
        }
        pollfd ready = {m_socket, POLLIN, 0};
        const int polled = ::poll(&ready, 1, wait);
        if (polled < 0 && errno != EINTR)
            return false;
        if (polled == 0 && !stopping && m_keepWaiting && !m_keepWaiting()) {
            // Only a read can end early, with the page: any other call is given up at once,
            // and the helper with it, since SANE has no way to stop a listing or an opening.
            if (patience != Patience::AsLongAsTheDevice)
                return false;
            stopping = true;
            deadline = NowMs() + kGraceMs;
        }
    }
    return true;
}

namespace {

int64_t DeadlineFor(CSaneHelper::Patience patience, int64_t start) {
    using Patience = CSaneHelper::Patience;
    return start + (patience == Patience::Short    ? kShortPatienceMs
                    : patience == Patience::Ending ? kEndingPatienceMs
                                                   : kDevicePatienceMs);
}

} // namespace

bool CSaneHelper::SendCall(uint32_t call, const unsigned char* request, size_t length) {
    // The header and its request in one send: the helper wakes once for a call.
    const sanewire::Header header = {call, static_cast<uint32_t>(length)};
    m_outgoing.resize(sizeof header + length);
    std::memcpy(m_outgoing.data(), &header, sizeof header);
    if (length != 0)
        std::memcpy(m_outgoing.data() + sizeof header, request, length);
    return SendAll(m_outgoing.data(), m_outgoing.size(), NowMs() + kShortPatienceMs);
}

bool CSaneHelper::Exchange(uint32_t call, const std::vector<unsigned char>& request,
                           Patience patience, std::vector<unsigned char>& reply) {
    // One call at a time: a call made from inside another's wait (a message pumped meanwhile)
    // would take the other's reply.
    if (m_socket < 0 || m_busy)
        return false;
    m_busy = true;
    // The helper answers in order: a read asked ahead is answered before this call.
    const bool collected = !m_readAsked || CollectReadAhead(patience);
    if (call == sanewire::kStart || call == sanewire::kCancel || call == sanewire::kClose ||
        call == sanewire::kExit)
        m_kept = false;
    int64_t deadline = DeadlineFor(patience, NowMs());
    bool stopping = false;
    sanewire::Header header = {};
    bool ok = collected && SendCall(call, request.data(), request.size()) &&
              ReceiveAll(reinterpret_cast<unsigned char*>(&header), sizeof header, patience,
                         deadline, stopping) &&
              header.call == call && header.bytes <= sanewire::kMaxPayload;
    if (ok) {
        reply.resize(header.bytes);
        ok = ReceiveAll(reply.data(), reply.size(), patience, deadline, stopping);
    }
    m_busy = false;
    if (!ok)
        Abandon();
    return ok;
}

bool CSaneHelper::AskRead(uint32_t device, int32_t size) {
    const uint32_t request[2] = {device, static_cast<uint32_t>(size)};
    if (!SendCall(sanewire::kRead, reinterpret_cast<const unsigned char*>(request), sizeof request))
        return false;
    m_readAsked = true;
    m_readDevice = device;
    m_readSize = size;
    return true;
}

bool CSaneHelper::ReceiveRead(SANE_Byte* data, Patience patience, SANE_Status& status,
                              int32_t& length, bool& stopping) {
    m_readAsked = false;
    int64_t deadline = DeadlineFor(patience, NowMs());
    sanewire::Header header = {};
    int32_t fields[2] = {};
    // The header first: its byte count is checked before anything more is awaited.
    if (!ReceiveAll(reinterpret_cast<unsigned char*>(&header), sizeof header, patience, deadline,
                    stopping) ||
        header.call != sanewire::kRead || header.bytes < sizeof fields ||
        header.bytes - sizeof fields > static_cast<uint32_t>(m_readSize) ||
        !ReceiveAll(reinterpret_cast<unsigned char*>(fields), sizeof fields, patience, deadline,
                    stopping))
        return false;
    status = static_cast<SANE_Status>(fields[0]);
    length = fields[1];
    // Data only with a good status, never more than asked, and exactly as much as the message
    // carries.
    if (length < 0 || length > m_readSize || header.bytes != sizeof fields + uint32_t(length) ||
        (status != SANE_STATUS_GOOD && length != 0))
        return false;
    return ReceiveAll(data, static_cast<size_t>(length), patience, deadline, stopping);
}

bool CSaneHelper::CollectReadAhead(Patience patience) {
    const uint32_t device = m_readDevice;
    m_keptData.resize(static_cast<size_t>(m_readSize));
    SANE_Status status = SANE_STATUS_GOOD;
    int32_t length = 0;
    bool stopping = false;
    if (!ReceiveRead(m_keptData.data(), patience, status, length, stopping))
        return false;
    m_keptData.resize(static_cast<size_t>(length));
    m_keptTaken = 0;
    m_kept = true;
    m_keptDevice = device;
    m_keptStatus = status;
    return true;
}

SANE_Status CSaneHelper::Read(uint32_t device, SANE_Byte* data, SANE_Int maxLength,
                              SANE_Int* length) {
    *length = 0;
    if (m_socket < 0 || m_busy || maxLength <= 0)
        return SANE_STATUS_IO_ERROR;
    m_busy = true;
    const int32_t size = std::min<SANE_Int>(maxLength, static_cast<SANE_Int>(sanewire::kMaxRead));
    // An answer on its way that the caller's buffer cannot take whole is kept and handed out
    // in pieces.
    bool ok = !m_readAsked || (m_readDevice == device && m_readSize <= size) ||
              CollectReadAhead(Patience::AsLongAsTheDevice);
    if (ok && m_kept && m_keptDevice != device)
        m_kept = false;
    if (ok && m_kept) {
        const size_t left = m_keptData.size() - m_keptTaken;
        const size_t taken = std::min(left, static_cast<size_t>(size));
        if (taken != 0)
            std::memcpy(data, m_keptData.data() + m_keptTaken, taken);
        m_keptTaken += taken;
        m_kept = m_keptTaken < m_keptData.size();
        m_busy = false;
        *length = static_cast<SANE_Int>(taken);
        return m_keptStatus;
    }
    SANE_Status status = SANE_STATUS_IO_ERROR;
    int32_t got = 0;
    bool stopping = false;
    ok = ok && (m_readAsked || AskRead(device, size)) &&
         ReceiveRead(data, Patience::AsLongAsTheDevice, status, got, stopping);
    // The next piece is asked for now, unless the frame ended or the user is stopping it.
    if (ok && status == SANE_STATUS_GOOD && got > 0 && !stopping)
        ok = AskRead(device, size);
    m_busy = false;
    if (!ok) {
        Abandon();
        return SANE_STATUS_IO_ERROR;
    }
    *length = got;
    return status;
}

namespace {

using Patience = CSaneHelper::Patience;

// The helper serving the table, with its reply; null when there is none or it is gone.
CSaneHelper* Serving() {
    return g_serving != nullptr && g_serving->Alive() ? g_serving : nullptr;
}

// A reply of the wrong shape ends the helper: whatever it says next cannot be trusted.
bool Accept(CSaneHelper* helper, const sanewire::Reader& reply) {
    if (reply.Done())
        return true;
    helper->Abandon();
    return false;
}

uint32_t DeviceNumber(SANE_Handle handle) {
    const auto number = reinterpret_cast<uintptr_t>(handle);
    return number <= UINT32_MAX ? static_cast<uint32_t>(number) : 0;
}

bool IsOpen(CSaneHelper* helper, uint32_t device) {
    return device != 0 && helper->Store().openDevices.count(device) != 0;
}

SANE_Status HelperInit(SANE_Int* version, SANE_Auth_Callback) {
    CSaneHelper* helper = Serving();
    std::vector<unsigned char> reply;
    if (helper == nullptr || !helper->Exchange(sanewire::kInit, {}, Patience::Device, reply))
        return SANE_STATUS_IO_ERROR;
    sanewire::Reader in(reply.data(), reply.size());
    const auto status = static_cast<SANE_Status>(in.I32());
    const SANE_Int given = in.I32();
    if (!Accept(helper, in))
        return SANE_STATUS_IO_ERROR;
    if (version != nullptr)
        *version = given;
    return status;
}

void HelperExit() {
    CSaneHelper* helper = Serving();
    std::vector<unsigned char> reply;
    if (helper == nullptr)
        return;
    for (auto& [device, options] : helper->Store().descriptors)
        for (auto& [index, descriptor] : options)
            helper->Store().retired.push_back(std::move(descriptor));
    helper->Store().descriptors.clear();
    helper->Store().current.clear();
    helper->Store().end.clear();
    helper->Store().openDevices.clear();
    if (helper->Exchange(sanewire::kExit, {}, Patience::Ending, reply))
        Accept(helper, sanewire::Reader(reply.data(), reply.size()));
}

SANE_Status HelperGetDevices(const SANE_Device*** list, SANE_Bool localOnly) {
    CSaneHelper* helper = Serving();
    if (list == nullptr)
        return SANE_STATUS_INVAL;
    *list = nullptr;
    sanewire::Writer request;
    request.U32(localOnly ? 1 : 0);
    std::vector<unsigned char> reply;
    if (helper == nullptr ||
        !helper->Exchange(sanewire::kGetDevices, request.Bytes(), Patience::Device, reply))
        return SANE_STATUS_IO_ERROR;
    sanewire::Reader in(reply.data(), reply.size());
    const auto status = static_cast<SANE_Status>(in.I32());
    const uint32_t count = in.U32();
    // Every device takes at least its four lengths.
    if (!in.Ok() || count > in.Left() / 16) {
        helper->Abandon();
        return SANE_STATUS_IO_ERROR;
    }
    CSaneHelper::Owned& store = helper->Store();
    std::deque<std::string> texts;
    for (uint32_t i = 0; i < 4 * count; ++i) {
        texts.emplace_back();
        in.Text(texts.back());
    }
    if (!Accept(helper, in))
        return SANE_STATUS_IO_ERROR;
    store.deviceTexts = std::move(texts);
    store.devices.assign(count, SANE_Device{});
    store.deviceList.assign(count + 1, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        store.devices[i] =
            SANE_Device{store.deviceTexts[4 * i].c_str(), store.deviceTexts[4 * i + 1].c_str(),
                        store.deviceTexts[4 * i + 2].c_str(), store.deviceTexts[4 * i + 3].c_str()};
        store.deviceList[i] = &store.devices[i];
    }
    if (status == SANE_STATUS_GOOD)
        *list = store.deviceList.data();
    return status;
}

SANE_Status HelperOpen(SANE_String_Const name, SANE_Handle* handle) {
    CSaneHelper* helper = Serving();
    if (handle == nullptr)
        return SANE_STATUS_INVAL;
    *handle = nullptr;
    sanewire::Writer request;
    request.Text(name != nullptr ? name : "");
    std::vector<unsigned char> reply;
    if (helper == nullptr ||
        !helper->Exchange(sanewire::kOpen, request.Bytes(), Patience::Device, reply))
        return SANE_STATUS_IO_ERROR;
    sanewire::Reader in(reply.data(), reply.size());
    const auto status = static_cast<SANE_Status>(in.I32());
    const uint32_t device = in.U32();
    if (!Accept(helper, in))
        return SANE_STATUS_IO_ERROR;
    if (status != SANE_STATUS_GOOD)
        return status;
    if (device == 0 || IsOpen(helper, device)) {
        helper->Abandon();
        return SANE_STATUS_IO_ERROR;
    }
    helper->Store().openDevices.insert(device);
    helper->Store().settings.erase(device);
    helper->Store().current.erase(device);
    helper->Store().end.erase(device);
    *handle = reinterpret_cast<SANE_Handle>(static_cast<uintptr_t>(device));
    return SANE_STATUS_GOOD;
}

void HelperClose(SANE_Handle handle) {
    CSaneHelper* helper = Serving();
    const uint32_t device = DeviceNumber(handle);
    if (helper == nullptr || !IsOpen(helper, device))
        return;
    CSaneHelper::Owned& store = helper->Store();
    store.openDevices.erase(device);
    for (auto& [index, descriptor] : store.descriptors[device])
        store.retired.push_back(std::move(descriptor));
    store.descriptors.erase(device);
    store.current.erase(device);
    store.end.erase(device);
    store.settings.erase(device);
    sanewire::Writer request;
    request.U32(device);
    std::vector<unsigned char> reply;
    if (helper->Exchange(sanewire::kClose, request.Bytes(), Patience::Ending, reply))
        Accept(helper, sanewire::Reader(reply.data(), reply.size()));
}

// Builds the descriptor from its wire form; false when the form is not a descriptor's.
bool ReadDescriptor(const std::vector<unsigned char>& wire, SaneOwnedDescriptor& owned) {
    sanewire::Reader in(wire.data(), wire.size());
    if (in.U32() != 1)
        return false;
    SaneOwnedDescriptor built;
    bool present[3];
    for (int i = 0; i < 3; ++i)
        present[i] = in.Text(built.texts[i]);
    const int32_t type = in.I32();
    const int32_t unit = in.I32();
    const int32_t size = in.I32();
    const int32_t cap = in.I32();
    const int32_t constraint = in.I32();
    if (!in.Ok() || type < SANE_TYPE_BOOL || type > SANE_TYPE_GROUP || unit < SANE_UNIT_NONE ||
        unit > SANE_UNIT_MICROSECOND || size < 0 ||
        size > static_cast<int32_t>(sanewire::kMaxOptionSize) ||
        constraint < SANE_CONSTRAINT_NONE || constraint > SANE_CONSTRAINT_STRING_LIST)
        return false;
    if (constraint == SANE_CONSTRAINT_RANGE) {
        built.range.min = in.I32();
        built.range.max = in.I32();
        built.range.quant = in.I32();
    } else if (constraint == SANE_CONSTRAINT_WORD_LIST) {
        const uint32_t count = in.U32();
        if (!in.Ok() || count > in.Left() / sizeof(SANE_Word))
            return false;
        built.words.push_back(static_cast<SANE_Word>(count));
        for (uint32_t i = 0; i < count; ++i)
            built.words.push_back(in.I32());
    } else if (constraint == SANE_CONSTRAINT_STRING_LIST) {
        const uint32_t count = in.U32();
        if (!in.Ok() || count > in.Left() / 4)
            return false;
        built.strings.resize(count);
        for (uint32_t i = 0; i < count; ++i)
            if (!in.Text(built.strings[i]))
                return false; // a null inside the list would end it early
    }
    if (!in.Done())
        return false;
    // Moved in whole, then pointed at its own strings: the descriptor's address stays.
    owned.texts[0] = std::move(built.texts[0]);
    owned.texts[1] = std::move(built.texts[1]);
    owned.texts[2] = std::move(built.texts[2]);
    owned.strings = std::move(built.strings);
    owned.words = std::move(built.words);
    owned.range = built.range;
    owned.stringList.clear();
    for (const std::string& text : owned.strings)
        owned.stringList.push_back(text.c_str());
    owned.stringList.push_back(nullptr);
    SANE_Option_Descriptor& d = owned.descriptor;
    d.name = present[0] ? owned.texts[0].c_str() : nullptr;
    d.title = present[1] ? owned.texts[1].c_str() : nullptr;
    d.desc = present[2] ? owned.texts[2].c_str() : nullptr;
    d.type = static_cast<SANE_Value_Type>(type);
    d.unit = static_cast<SANE_Unit>(unit);
    d.size = size;
    d.cap = cap;
    d.constraint_type = static_cast<SANE_Constraint_Type>(constraint);
    if (constraint == SANE_CONSTRAINT_RANGE)
        d.constraint.range = &owned.range;
    else if (constraint == SANE_CONSTRAINT_WORD_LIST)
        d.constraint.word_list = owned.words.data();
    else if (constraint == SANE_CONSTRAINT_STRING_LIST)
        d.constraint.string_list = owned.stringList.data();
    else
        d.constraint.range = nullptr;
    owned.wire = wire;
    return true;
}

const SANE_Option_Descriptor* HelperGetOptionDescriptor(SANE_Handle handle, SANE_Int option) {
    CSaneHelper* helper = Serving();
    const SANE_Option_Descriptor* answer = nullptr;
    if (helper == nullptr || helper->KnownDescriptor(handle, option, &answer))
        return answer;
    const uint32_t device = DeviceNumber(handle);
    CSaneHelper::Owned& store = helper->Store();
    auto& options = store.descriptors[device];
    auto& current = store.current[device];
    const auto known = options.find(option);
    sanewire::Writer request;
    request.U32(device);
    request.I32(option);
    std::vector<unsigned char> reply;
    if (!helper->Exchange(sanewire::kGetOptionDescriptor, request.Bytes(), Patience::Short, reply))
        return nullptr;
    // The same description as before keeps the same descriptor, untouched.
    if (known != options.end() && known->second != nullptr && known->second->wire == reply) {
        current.insert(option);
        return &known->second->descriptor;
    }
    if (reply.size() == sizeof(uint32_t) &&
        sanewire::Reader(reply.data(), reply.size()).U32() == 0) {
        store.end[device] = option;
        return nullptr;
    }
    std::unique_ptr<SaneOwnedDescriptor>& slot = options[option];
    if (slot == nullptr)
        slot = std::make_unique<SaneOwnedDescriptor>();
    if (!ReadDescriptor(reply, *slot)) {
        helper->Abandon();
        return nullptr;
    }
    current.insert(option);
    return &slot->descriptor;
}

SANE_Status HelperControlOption(SANE_Handle handle, SANE_Int option, SANE_Action action,
                                void* value, SANE_Int* info) {
    CSaneHelper* helper = Serving();
    if (info != nullptr)
        *info = 0;
    const SANE_Option_Descriptor* descriptor = HelperGetOptionDescriptor(handle, option);
    if (helper == nullptr || descriptor == nullptr)
        return helper == nullptr || !helper->Alive() ? SANE_STATUS_IO_ERROR : SANE_STATUS_INVAL;
    // The value is as large as the option says, both ways.
    const uint32_t size = value != nullptr && action != SANE_ACTION_SET_AUTO
                              ? static_cast<uint32_t>(descriptor->size)
                              : 0;
    sanewire::Writer request;
    request.U32(DeviceNumber(handle));
    request.I32(option);
    request.I32(action);
    request.U32(size);
    if (action == SANE_ACTION_SET_VALUE)
        request.Raw(value, size);
    else
        request.Raw(std::vector<unsigned char>(size, 0).data(), size);
    // A set may change any option's description, even when it fails half way.
    if (action != SANE_ACTION_GET_VALUE) {
        helper->Store().current.erase(DeviceNumber(handle));
        helper->Store().end.erase(DeviceNumber(handle));
    }
    std::vector<unsigned char> reply;
    if (!helper->Exchange(sanewire::kControlOption, request.Bytes(), Patience::Device, reply))
        return SANE_STATUS_IO_ERROR;
    sanewire::Reader in(reply.data(), reply.size());
    const auto status = static_cast<SANE_Status>(in.I32());
    const SANE_Int given = in.I32();
    const uint32_t returned = in.U32();
    const unsigned char* bytes = returned == size ? in.Take(size) : nullptr;
    if (returned != size)
        helper->Abandon();
    if (!helper->Alive() || !Accept(helper, in))
        return SANE_STATUS_IO_ERROR;
    if (status == SANE_STATUS_GOOD && action != SANE_ACTION_GET_VALUE) {
        std::vector<unsigned char> asked;
        if (action == SANE_ACTION_SET_VALUE && size != 0)
            asked.assign(static_cast<const unsigned char*>(value),
                         static_cast<const unsigned char*>(value) + size);
        helper->Store().settings[DeviceNumber(handle)].push_back(
            CSaneHelper::Setting{option, action, std::move(asked)});
    }
    if (status == SANE_STATUS_GOOD && size != 0)
        std::memcpy(value, bytes, size);
    if (info != nullptr)
        *info = given;
    return status;
}

SANE_Status HelperGetParameters(SANE_Handle handle, SANE_Parameters* parameters) {
    CSaneHelper* helper = Serving();
    const uint32_t device = DeviceNumber(handle);
    if (helper == nullptr || !IsOpen(helper, device) || parameters == nullptr)
        return helper == nullptr ? SANE_STATUS_IO_ERROR : SANE_STATUS_INVAL;
    sanewire::Writer request;
    request.U32(device);
    std::vector<unsigned char> reply;
    if (!helper->Exchange(sanewire::kGetParameters, request.Bytes(), Patience::Device, reply))
        return SANE_STATUS_IO_ERROR;
    sanewire::Reader in(reply.data(), reply.size());
    const auto status = static_cast<SANE_Status>(in.I32());
    SANE_Parameters given = {};
    given.format = static_cast<SANE_Frame>(in.I32());
    given.last_frame = in.I32();
    given.bytes_per_line = in.I32();
    given.pixels_per_line = in.I32();
    given.lines = in.I32();
    given.depth = in.I32();
    if (!Accept(helper, in))
        return SANE_STATUS_IO_ERROR;
    // The page assembly checks the values themselves before it sizes anything.
    *parameters = given;
    return status;
}

SANE_Status HelperStart(SANE_Handle handle) {
    CSaneHelper* helper = Serving();
    const uint32_t device = DeviceNumber(handle);
    if (helper == nullptr || !IsOpen(helper, device))
        return helper == nullptr ? SANE_STATUS_IO_ERROR : SANE_STATUS_INVAL;
    sanewire::Writer request;
    request.U32(device);
    std::vector<unsigned char> reply;
    if (!helper->Exchange(sanewire::kStart, request.Bytes(), Patience::Device, reply))
        return SANE_STATUS_IO_ERROR;
    sanewire::Reader in(reply.data(), reply.size());
    const auto status = static_cast<SANE_Status>(in.I32());
    return Accept(helper, in) ? status : SANE_STATUS_IO_ERROR;
}

SANE_Status HelperRead(SANE_Handle handle, SANE_Byte* data, SANE_Int maxLength, SANE_Int* length) {
    CSaneHelper* helper = Serving();
    const uint32_t device = DeviceNumber(handle);
    if (length != nullptr)
        *length = 0;
    if (helper == nullptr || !IsOpen(helper, device) || data == nullptr || length == nullptr ||
        maxLength <= 0)
        return helper == nullptr ? SANE_STATUS_IO_ERROR : SANE_STATUS_INVAL;
    // A device takes the time it takes; the wait hook is the way out.
    return helper->Read(device, data, maxLength, length);
}

void HelperCancel(SANE_Handle handle) {
    CSaneHelper* helper = Serving();
    const uint32_t device = DeviceNumber(handle);
    if (helper == nullptr || !IsOpen(helper, device))
        return;
    sanewire::Writer request;
    request.U32(device);
    std::vector<unsigned char> reply;
    if (helper->Exchange(sanewire::kCancel, request.Bytes(), Patience::Ending, reply))
        Accept(helper, sanewire::Reader(reply.data(), reply.size()));
}

SANE_String_Const HelperStrStatus(SANE_Status status) {
    static const char kUnknown[] = "Unknown status";
    CSaneHelper* helper = Serving();
    if (helper == nullptr)
        return kUnknown;
    auto& texts = helper->Store().statusTexts;
    const auto known = texts.find(status);
    if (known != texts.end())
        return known->second.c_str();
    sanewire::Writer request;
    request.I32(status);
    std::vector<unsigned char> reply;
    if (!helper->Exchange(sanewire::kStrStatus, request.Bytes(), Patience::Short, reply))
        return kUnknown;
    sanewire::Reader in(reply.data(), reply.size());
    std::string text;
    if (!in.Text(text) || !Accept(helper, in))
        return kUnknown;
    return texts.emplace(status, std::move(text)).first->second.c_str();
}

} // namespace

bool CSaneHelper::KnownDescriptor(SANE_Handle handle, SANE_Int option,
                                  const SANE_Option_Descriptor** descriptor) {
    *descriptor = nullptr;
    const uint32_t device = DeviceNumber(handle);
    if (!Alive() || !IsOpen(this, device) || option < 0 || option >= kMaxOptions)
        return true;
    const auto options = m_owned->descriptors.find(device);
    const auto current = m_owned->current.find(device);
    if (options != m_owned->descriptors.end() && current != m_owned->current.end() &&
        current->second.count(option) != 0) {
        const auto known = options->second.find(option);
        if (known != options->second.end() && known->second != nullptr) {
            *descriptor = &known->second->descriptor;
            return true;
        }
    }
    const auto end = m_owned->end.find(device);
    return end != m_owned->end.end() && end->second == option;
}

std::vector<CSaneHelper::Setting> CSaneHelper::SettingsOf(SANE_Handle device) const {
    const auto found = m_owned->settings.find(DeviceNumber(device));
    return found != m_owned->settings.end() ? found->second : std::vector<Setting>();
}

SaneApi CSaneHelper::Api() {
    g_serving = this;
    return SaneApi{HelperInit,          HelperExit,          HelperGetDevices,
                   HelperOpen,          HelperClose,         HelperGetOptionDescriptor,
                   HelperControlOption, HelperGetParameters, HelperStart,
                   HelperRead,          HelperCancel,        HelperStrStatus};
}
