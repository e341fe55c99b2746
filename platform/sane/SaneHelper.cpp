#include "platform/sane/SaneHelper.h"

#include "platform/sane/SaneWire.h"
#include "platform/win32/WinModule.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <set>

extern char** environ;

using namespace sanewire;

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

// Waits up to the time given for the process to end; true once it is reaped.
bool Reap(pid_t process, int64_t waitMs) {
    const int64_t deadline = NowMs() + waitMs;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(process, &status, WNOHANG);
        if (done == process || (done < 0 && errno != EINTR))
            return true;
        if (NowMs() >= deadline)
            return false;
        ::usleep(5000);
    }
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
    // Devices closed while a caller might still hold one of their descriptors: kept until the
    // helper goes.
    std::vector<std::unique_ptr<SaneOwnedDescriptor>> retired;
    std::map<int32_t, std::string> statusTexts;
};

std::unique_ptr<CSaneHelper> CSaneHelper::Start(const std::string& libraryName,
                                                const std::string& helperPath, StartState* state) {
    *state = StartState::NoHelper;
    const std::string program = helperPath.empty() ? HelperBeside() : helperPath;
    if (program.empty())
        return nullptr;
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return nullptr;
    // The child's end must move to its fixed number; a dup2 onto itself would keep the
    // close-on-exec flag.
    if (ends[1] == kHelperSocket) {
        const int moved = ::fcntl(ends[1], F_DUPFD_CLOEXEC, kHelperSocket + 1);
        ::close(ends[1]);
        ends[1] = moved;
    }
    std::unique_ptr<CSaneHelper> helper(new CSaneHelper());
    helper->m_owned = std::make_unique<Owned>();
    helper->m_socket = ends[0];
    if (ends[1] < 0)
        return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], kHelperSocket);
    std::vector<char*> argv = {const_cast<char*>(program.c_str()),
                               const_cast<char*>(libraryName.c_str()), nullptr};
    pid_t process = -1;
    const int spawned =
        ::posix_spawn(&process, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0)
        return nullptr;
    helper->m_process = process;
    ::fcntl(helper->m_socket, F_SETFL, ::fcntl(helper->m_socket, F_GETFL) | O_NONBLOCK);

    Header header = {};
    int64_t deadline = NowMs() + kShortPatienceMs;
    bool stopping = false;
    uint32_t hello = 0;
    if (!helper->ReceiveAll(reinterpret_cast<unsigned char*>(&header), sizeof header,
                            Patience::Short, deadline, stopping) ||
        header.call != kHello || header.bytes != sizeof hello ||
        !helper->ReceiveAll(reinterpret_cast<unsigned char*>(&hello), sizeof hello, Patience::Short,
                            deadline, stopping))
        return nullptr;
    if (hello == kNoLibrary || hello == kMissingFunctions) {
        *state = hello == kNoLibrary ? StartState::NoLibrary : StartState::MissingFunctions;
        return nullptr;
    }
    if (hello != kLoaded)
        return nullptr;
    *state = StartState::Ready;
    return helper;
}

CSaneHelper::~CSaneHelper() {
    if (g_serving == this)
        g_serving = nullptr;
    if (m_socket >= 0) {
        // The closed socket is the helper's sign to end.
        ::close(m_socket);
        m_socket = -1;
        if (m_process > 0 && Reap(m_process, kGraceMs))
            m_process = -1;
    }
    Abandon();
}

void CSaneHelper::Abandon() {
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    if (m_process > 0) {
        ::kill(m_process, SIGKILL);
        // A process stuck in the kernel on its device may outlive even this; it is then left.
        Reap(m_process, kGraceMs);
    }
    m_process = -1;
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
        if (polled == 0 && unbounded && m_keepWaiting && !m_keepWaiting()) {
            stopping = true;
            deadline = NowMs() + kGraceMs;
        }
    }
    return true;
}

bool CSaneHelper::Exchange(uint32_t call, const std::vector<unsigned char>& request,
                           Patience patience, std::vector<unsigned char>& reply) {
    // One call at a time: a call made from inside another's wait (a message pumped meanwhile)
    // would take the other's reply.
    if (m_socket < 0 || m_busy)
        return false;
    m_busy = true;
    const int64_t start = NowMs();
    int64_t deadline = start + (patience == Patience::Short    ? kShortPatienceMs
                                : patience == Patience::Ending ? kEndingPatienceMs
                                                               : kDevicePatienceMs);
    bool stopping = false;
    const Header sent = {call, static_cast<uint32_t>(request.size())};
    Header header = {};
    bool ok = SendAll(reinterpret_cast<const unsigned char*>(&sent), sizeof sent,
                      start + kShortPatienceMs) &&
              SendAll(request.data(), request.size(), start + kShortPatienceMs) &&
              ReceiveAll(reinterpret_cast<unsigned char*>(&header), sizeof header, patience,
                         deadline, stopping) &&
              header.call == call && header.bytes <= kMaxPayload;
    if (ok) {
        reply.resize(header.bytes);
        ok = ReceiveAll(reply.data(), reply.size(), patience, deadline, stopping);
    }
    m_busy = false;
    if (!ok)
        Abandon();
    return ok;
}

namespace {

using Patience = CSaneHelper::Patience;

// The helper serving the table, with its reply; null when there is none or it is gone.
CSaneHelper* Serving() {
    return g_serving != nullptr && g_serving->Alive() ? g_serving : nullptr;
}

// A reply of the wrong shape ends the helper: whatever it says next cannot be trusted.
bool Accept(CSaneHelper* helper, const Reader& reply) {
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
    if (helper == nullptr || !helper->Exchange(kInit, {}, Patience::Device, reply))
        return SANE_STATUS_IO_ERROR;
    Reader in(reply.data(), reply.size());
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
    helper->Store().openDevices.clear();
    if (helper->Exchange(kExit, {}, Patience::Ending, reply))
        Accept(helper, Reader(reply.data(), reply.size()));
}

SANE_Status HelperGetDevices(const SANE_Device*** list, SANE_Bool localOnly) {
    CSaneHelper* helper = Serving();
    if (list == nullptr)
        return SANE_STATUS_INVAL;
    *list = nullptr;
    Writer request;
    request.U32(localOnly ? 1 : 0);
    std::vector<unsigned char> reply;
    if (helper == nullptr ||
        !helper->Exchange(kGetDevices, request.Bytes(), Patience::Device, reply))
        return SANE_STATUS_IO_ERROR;
    Reader in(reply.data(), reply.size());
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
    Writer request;
    request.Text(name != nullptr ? name : "");
    std::vector<unsigned char> reply;
    if (helper == nullptr || !helper->Exchange(kOpen, request.Bytes(), Patience::Device, reply))
        return SANE_STATUS_IO_ERROR;
    Reader in(reply.data(), reply.size());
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
    Writer request;
    request.U32(device);
    std::vector<unsigned char> reply;
    if (helper->Exchange(kClose, request.Bytes(), Patience::Ending, reply))
        Accept(helper, Reader(reply.data(), reply.size()));
}

// Builds the descriptor from its wire form; false when the form is not a descriptor's.
bool ReadDescriptor(const std::vector<unsigned char>& wire, SaneOwnedDescriptor& owned) {
    Reader in(wire.data(), wire.size());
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
        unit > SANE_UNIT_MICROSECOND || size < 0 || size > static_cast<int32_t>(kMaxOptionSize) ||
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
    const uint32_t device = DeviceNumber(handle);
    if (helper == nullptr || !IsOpen(helper, device) || option < 0 || option >= kMaxOptions)
        return nullptr;
    Writer request;
    request.U32(device);
    request.I32(option);
    std::vector<unsigned char> reply;
    if (!helper->Exchange(kGetOptionDescriptor, request.Bytes(), Patience::Short, reply))
        return nullptr;
    auto& options = helper->Store().descriptors[device];
    const auto known = options.find(option);
    // The same description as before keeps the same descriptor, untouched.
    if (known != options.end() && known->second != nullptr && known->second->wire == reply)
        return &known->second->descriptor;
    if (reply.size() == sizeof(uint32_t) && Reader(reply.data(), reply.size()).U32() == 0)
        return nullptr;
    std::unique_ptr<SaneOwnedDescriptor>& slot = options[option];
    if (slot == nullptr)
        slot = std::make_unique<SaneOwnedDescriptor>();
    if (!ReadDescriptor(reply, *slot)) {
        helper->Abandon();
        return nullptr;
    }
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
    Writer request;
    request.U32(DeviceNumber(handle));
    request.I32(option);
    request.I32(action);
    request.U32(size);
    if (action == SANE_ACTION_SET_VALUE)
        request.Raw(value, size);
    else
        request.Raw(std::vector<unsigned char>(size, 0).data(), size);
    std::vector<unsigned char> reply;
    if (!helper->Exchange(kControlOption, request.Bytes(), Patience::Device, reply))
        return SANE_STATUS_IO_ERROR;
    Reader in(reply.data(), reply.size());
    const auto status = static_cast<SANE_Status>(in.I32());
    const SANE_Int given = in.I32();
    const uint32_t returned = in.U32();
    const unsigned char* bytes = returned == size ? in.Take(size) : nullptr;
    if (returned != size)
        helper->Abandon();
    if (!helper->Alive() || !Accept(helper, in))
        return SANE_STATUS_IO_ERROR;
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
    Writer request;
    request.U32(device);
    std::vector<unsigned char> reply;
    if (!helper->Exchange(kGetParameters, request.Bytes(), Patience::Device, reply))
        return SANE_STATUS_IO_ERROR;
    Reader in(reply.data(), reply.size());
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
    Writer request;
    request.U32(device);
    std::vector<unsigned char> reply;
    if (!helper->Exchange(kStart, request.Bytes(), Patience::Device, reply))
        return SANE_STATUS_IO_ERROR;
    Reader in(reply.data(), reply.size());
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
    const SANE_Int asked = std::min<SANE_Int>(maxLength, static_cast<SANE_Int>(kMaxRead));
    Writer request;
    request.U32(device);
    request.I32(asked);
    std::vector<unsigned char> reply;
    // A device takes the time it takes; the wait hook is the way out.
    if (!helper->Exchange(kRead, request.Bytes(), Patience::AsLongAsTheDevice, reply))
        return SANE_STATUS_IO_ERROR;
    Reader in(reply.data(), reply.size());
    const auto status = static_cast<SANE_Status>(in.I32());
    const int32_t got = in.I32();
    const bool fits =
        in.Ok() && got >= 0 && got <= asked && (status == SANE_STATUS_GOOD || got == 0);
    const unsigned char* bytes = fits ? in.Take(static_cast<size_t>(got)) : nullptr;
    if (!fits)
        helper->Abandon();
    if (!helper->Alive() || !Accept(helper, in))
        return SANE_STATUS_IO_ERROR;
    if (got > 0)
        std::memcpy(data, bytes, static_cast<size_t>(got));
    *length = got;
    return status;
}

void HelperCancel(SANE_Handle handle) {
    CSaneHelper* helper = Serving();
    const uint32_t device = DeviceNumber(handle);
    if (helper == nullptr || !IsOpen(helper, device))
        return;
    Writer request;
    request.U32(device);
    std::vector<unsigned char> reply;
    if (helper->Exchange(kCancel, request.Bytes(), Patience::Ending, reply))
        Accept(helper, Reader(reply.data(), reply.size()));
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
    Writer request;
    request.I32(status);
    std::vector<unsigned char> reply;
    if (!helper->Exchange(kStrStatus, request.Bytes(), Patience::Short, reply))
        return kUnknown;
    Reader in(reply.data(), reply.size());
    std::string text;
    if (!in.Text(text) || !Accept(helper, in))
        return kUnknown;
    return texts.emplace(status, std::move(text)).first->second.c_str();
}

} // namespace

SaneApi CSaneHelper::Api() {
    g_serving = this;
    return SaneApi{HelperInit,          HelperExit,          HelperGetDevices,
                   HelperOpen,          HelperClose,         HelperGetOptionDescriptor,
                   HelperControlOption, HelperGetParameters, HelperStart,
                   HelperRead,          HelperCancel,        HelperStrStatus};
}
