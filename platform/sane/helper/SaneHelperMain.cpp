// orvalix-sane: the process that hosts libsane for the program. It loads the library named on
// its command line, says whether it could, and then answers the program's calls one at a time
// on the socket it was given, until the program closes it. It ends with _exit: libsane's
// reader threads may have been cancelled inside a lock of the C library, and the exit
// handlers of the libraries loaded here would then wait for that lock forever.
#include "platform/sane/SaneWire.h"

#include <sane/sane.h>

#include <dlfcn.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace sanewire;

struct Library {
    SANE_Status (*init)(SANE_Int*, SANE_Auth_Callback);
    void (*exit)();
    SANE_Status (*getDevices)(const SANE_Device***, SANE_Bool);
    SANE_Status (*open)(SANE_String_Const, SANE_Handle*);
    void (*close)(SANE_Handle);
    const SANE_Option_Descriptor* (*getOptionDescriptor)(SANE_Handle, SANE_Int);
    SANE_Status (*controlOption)(SANE_Handle, SANE_Int, SANE_Action, void*, SANE_Int*);
    SANE_Status (*getParameters)(SANE_Handle, SANE_Parameters*);
    SANE_Status (*start)(SANE_Handle);
    SANE_Status (*read)(SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int*);
    void (*cancel)(SANE_Handle);
    SANE_String_Const (*strstatus)(SANE_Status);
};

Library g_sane = {};
// The program names an open device by a number of ours, never by the library's pointer.
std::map<uint32_t, SANE_Handle> g_devices;
uint32_t g_nextDevice = 1;

template <typename Function> bool Take(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

bool TakeAll(void* library) {
    return Take(library, "sane_init", g_sane.init) && Take(library, "sane_exit", g_sane.exit) &&
           Take(library, "sane_get_devices", g_sane.getDevices) &&
           Take(library, "sane_open", g_sane.open) && Take(library, "sane_close", g_sane.close) &&
           Take(library, "sane_get_option_descriptor", g_sane.getOptionDescriptor) &&
           Take(library, "sane_control_option", g_sane.controlOption) &&
           Take(library, "sane_get_parameters", g_sane.getParameters) &&
           Take(library, "sane_start", g_sane.start) && Take(library, "sane_read", g_sane.read) &&
           Take(library, "sane_cancel", g_sane.cancel) &&
           Take(library, "sane_strstatus", g_sane.strstatus);
}

bool SendAll(const void* data, size_t length) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (length > 0) {
        const ssize_t sent = ::send(kHelperSocket, bytes, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

bool ReceiveAll(void* data, size_t length) {
    auto* bytes = static_cast<unsigned char*>(data);
    while (length > 0) {
        const ssize_t got = ::recv(kHelperSocket, bytes, length, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        length -= static_cast<size_t>(got);
    }
    return true;
}

// The header and its payload in one send: a call is one message, and the program wakes once.
void Reply(uint32_t call, const Writer& payload, std::vector<unsigned char>& message) {
    const Header header = {call, static_cast<uint32_t>(payload.Bytes().size())};
    message.resize(sizeof header + payload.Bytes().size());
    std::memcpy(message.data(), &header, sizeof header);
    if (!payload.Bytes().empty())
        std::memcpy(message.data() + sizeof header, payload.Bytes().data(), payload.Bytes().size());
    if (!SendAll(message.data(), message.size()))
        ::_exit(1);
}

SANE_Handle DeviceOf(uint32_t number) {
    const auto found = g_devices.find(number);
    return found != g_devices.end() ? found->second : nullptr;
}

int64_t NowMs() {
    timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// What ended a device's frame while a read was still gathering data: the data went out first,
// the end goes out with the next read.
std::map<uint32_t, SANE_Status> g_endings;

// A read gathers what the device has until the asked size is full, the frame ends, or this long
// has passed: a backend hands over little at a time (the test backend a pipe's worth), and a
// message per piece would cost the program a wake-up per piece. The bound keeps a slow device's
// lines flowing to the progress bar, and an answer due within the program's grace second after
// the user's Esc.
constexpr int64_t kGatherMs = 25;

// Answers a read with the data straight behind the header in one buffer, sent once; the buffer
// has room for the largest read and is kept from one read to the next.
void ServeRead(Reader& in, std::vector<unsigned char>& message) {
    const uint32_t number = in.U32();
    SANE_Handle device = DeviceOf(number);
    const int32_t asked = in.I32();
    constexpr size_t kFront = sizeof(Header) + 2 * sizeof(int32_t);
    SANE_Status status = SANE_STATUS_INVAL;
    int32_t length = 0;
    if (in.Done() && device != nullptr && asked > 0 && static_cast<uint32_t>(asked) <= kMaxRead) {
        const auto ended = g_endings.find(number);
        if (ended != g_endings.end()) {
            status = ended->second;
            g_endings.erase(ended);
        } else {
            const int64_t until = NowMs() + kGatherMs;
            status = SANE_STATUS_GOOD;
            while (length < asked) {
                SANE_Int got = 0;
                const SANE_Status read =
                    g_sane.read(device, message.data() + kFront + length, asked - length, &got);
                if (got < 0 || got > asked - length) {
                    status = SANE_STATUS_IO_ERROR;
                    length = 0;
                    break;
                }
                if (read != SANE_STATUS_GOOD) {
                    if (length > 0)
                        g_endings[number] = read;
                    else
                        status = read;
                    break;
                }
                length += got;
                // A backend in non-blocking mode answers nothing yet with no bytes.
                if (got == 0 || NowMs() >= until)
                    break;
            }
        }
    }
    if (status != SANE_STATUS_GOOD)
        length = 0;
    const Header header = {kRead, static_cast<uint32_t>(2 * sizeof(int32_t) + length)};
    const int32_t fields[2] = {status, length};
    std::memcpy(message.data(), &header, sizeof header);
    std::memcpy(message.data() + sizeof header, fields, sizeof fields);
    if (!SendAll(message.data(), kFront + static_cast<size_t>(length)))
        ::_exit(1);
}

void WriteDescriptor(Writer& out, const SANE_Option_Descriptor* option) {
    out.U32(option != nullptr ? 1 : 0);
    if (option == nullptr)
        return;
    out.Text(option->name);
    out.Text(option->title);
    out.Text(option->desc);
    out.I32(option->type);
    out.I32(option->unit);
    out.I32(option->size);
    out.I32(option->cap);
    SANE_Constraint_Type constraint = option->constraint_type;
    // A list the library left out travels as no constraint at all.
    if ((constraint == SANE_CONSTRAINT_RANGE && option->constraint.range == nullptr) ||
        (constraint == SANE_CONSTRAINT_WORD_LIST && option->constraint.word_list == nullptr) ||
        (constraint == SANE_CONSTRAINT_STRING_LIST && option->constraint.string_list == nullptr))
        constraint = SANE_CONSTRAINT_NONE;
    out.I32(constraint);
    if (constraint == SANE_CONSTRAINT_RANGE) {
        out.I32(option->constraint.range->min);
        out.I32(option->constraint.range->max);
        out.I32(option->constraint.range->quant);
    } else if (constraint == SANE_CONSTRAINT_WORD_LIST) {
        const SANE_Word* words = option->constraint.word_list;
        const uint32_t count = words[0] > 0 ? static_cast<uint32_t>(words[0]) : 0;
        out.U32(count);
        for (uint32_t i = 1; i <= count; ++i)
            out.I32(words[i]);
    } else if (constraint == SANE_CONSTRAINT_STRING_LIST) {
        uint32_t count = 0;
        while (option->constraint.string_list[count] != nullptr)
            ++count;
        out.U32(count);
        for (uint32_t i = 0; i < count; ++i)
            out.Text(option->constraint.string_list[i]);
    }
}

void Serve(uint32_t call, Reader& in, Writer& out, std::vector<SANE_Byte>& buffer) {
    switch (call) {
    case kInit: {
        SANE_Int version = 0;
        // No authorisation callback: a device that wants a password fails to open.
        out.I32(g_sane.init(&version, nullptr));
        out.I32(version);
        return;
    }
    case kExit:
        g_sane.exit();
        g_devices.clear();
        g_endings.clear();
        return;
    case kGetDevices: {
        const SANE_Bool localOnly = in.U32() != 0 ? SANE_TRUE : SANE_FALSE;
        const SANE_Device** list = nullptr;
        const SANE_Status status = g_sane.getDevices(&list, localOnly);
        out.I32(status);
        uint32_t count = 0;
        while (status == SANE_STATUS_GOOD && list != nullptr && list[count] != nullptr)
            ++count;
        out.U32(count);
        for (uint32_t i = 0; i < count; ++i) {
            out.Text(list[i]->name);
            out.Text(list[i]->vendor);
            out.Text(list[i]->model);
            out.Text(list[i]->type);
        }
        return;
    }
    case kOpen: {
        std::string name;
        in.Text(name);
        SANE_Handle device = nullptr;
        SANE_Status status = g_sane.open(name.c_str(), &device);
        if (status == SANE_STATUS_GOOD && device == nullptr)
            status = SANE_STATUS_INVAL;
        uint32_t number = 0;
        if (status == SANE_STATUS_GOOD) {
            number = g_nextDevice++;
            g_devices[number] = device;
        }
        out.I32(status);
        out.U32(number);
        return;
    }
    case kClose: {
        const uint32_t number = in.U32();
        g_endings.erase(number);
        if (SANE_Handle device = DeviceOf(number)) {
            g_sane.close(device);
            g_devices.erase(number);
        }
        return;
    }
    case kGetOptionDescriptor: {
        SANE_Handle device = DeviceOf(in.U32());
        const SANE_Int option = in.I32();
        WriteDescriptor(out,
                        device != nullptr ? g_sane.getOptionDescriptor(device, option) : nullptr);
        return;
    }
    case kControlOption: {
        SANE_Handle device = DeviceOf(in.U32());
        const SANE_Int option = in.I32();
        const auto action = static_cast<SANE_Action>(in.I32());
        const uint32_t size = in.U32();
        const unsigned char* value = in.Take(size);
        const SANE_Option_Descriptor* descriptor =
            device != nullptr ? g_sane.getOptionDescriptor(device, option) : nullptr;
        SANE_Status status = SANE_STATUS_INVAL;
        SANE_Int info = 0;
        // The value's buffer is the option's own size, whatever the program thought it was.
        if (descriptor != nullptr && value != nullptr && size <= kMaxOptionSize &&
            (size == 0 || static_cast<int64_t>(size) == descriptor->size)) {
            buffer.assign(value, value + size);
            buffer.resize(size + sizeof(SANE_Word), 0);
            status = g_sane.controlOption(device, option, action,
                                          size != 0 ? buffer.data() : nullptr, &info);
        } else {
            buffer.assign(size + sizeof(SANE_Word), 0);
        }
        out.I32(status);
        out.I32(info);
        out.U32(size);
        out.Raw(buffer.data(), size);
        return;
    }
    case kGetParameters: {
        SANE_Handle device = DeviceOf(in.U32());
        SANE_Parameters parameters = {};
        const SANE_Status status =
            device != nullptr ? g_sane.getParameters(device, &parameters) : SANE_STATUS_INVAL;
        out.I32(status);
        out.I32(parameters.format);
        out.I32(parameters.last_frame);
        out.I32(parameters.bytes_per_line);
        out.I32(parameters.pixels_per_line);
        out.I32(parameters.lines);
        out.I32(parameters.depth);
        return;
    }
    case kStart: {
        const uint32_t number = in.U32();
        g_endings.erase(number);
        SANE_Handle device = DeviceOf(number);
        out.I32(device != nullptr ? g_sane.start(device) : SANE_STATUS_INVAL);
        return;
    }
    case kCancel: {
        const uint32_t number = in.U32();
        g_endings.erase(number);
        if (SANE_Handle device = DeviceOf(number))
            g_sane.cancel(device);
        return;
    }
    case kStrStatus:
        out.Text(g_sane.strstatus(static_cast<SANE_Status>(in.I32())));
        return;
    default:
        // Not a call of ours: the program is not who it should be.
        ::_exit(2);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Nothing but the socket is the helper's business.
    ::close_range(kHelperSocket + 1, ~0U, 0);
    const char* libraryName = argc > 1 ? argv[1] : "libsane.so.1";
    void* library = ::dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
    Writer out;
    const HelloState state =
        library == nullptr ? kNoLibrary : (TakeAll(library) ? kLoaded : kMissingFunctions);
    out.U32(state);
    std::vector<unsigned char> hello;
    Reply(kHello, out, hello);
    if (state != kLoaded)
        ::_exit(0);

    std::vector<unsigned char> request;
    std::vector<SANE_Byte> buffer;
    // The message going out, kept between calls: a read's megabyte is not allocated anew each
    // time.
    std::vector<unsigned char> message;
    std::vector<unsigned char> readMessage(sizeof(Header) + 2 * sizeof(int32_t) + kMaxRead);
    for (;;) {
        Header header = {};
        if (!ReceiveAll(&header, sizeof header) || header.bytes > kMaxPayload)
            ::_exit(0);
        request.resize(header.bytes);
        if (!ReceiveAll(request.data(), request.size()))
            ::_exit(0);
        Reader in(request.data(), request.size());
        if (header.call == kRead) {
            ServeRead(in, readMessage);
            continue;
        }
        out.Clear();
        Serve(header.call, in, out, buffer);
        Reply(header.call, out, message);
    }
}
