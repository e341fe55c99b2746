// orvalix-sane: the process that hosts libsane for the program. It loads the library named on
// its command line, says whether it could, and then answers the program's calls one at a time
// on the socket it was given, until the program closes it. It ends with _exit: libsane's
// reader threads may have been cancelled inside a lock of the C library, and the exit
// handlers of the libraries loaded here would then wait for that lock forever.
#include "platform/sane/SaneWire.h"

#include <sane/sane.h>

#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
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

void Reply(uint32_t call, const Writer& payload) {
    const Header header = {call, static_cast<uint32_t>(payload.Bytes().size())};
    if (!SendAll(&header, sizeof header) ||
        !SendAll(payload.Bytes().data(), payload.Bytes().size()))
        ::_exit(1);
}

SANE_Handle DeviceOf(uint32_t number) {
    const auto found = g_devices.find(number);
    return found != g_devices.end() ? found->second : nullptr;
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
        SANE_Handle device = DeviceOf(in.U32());
        out.I32(device != nullptr ? g_sane.start(device) : SANE_STATUS_INVAL);
        return;
    }
    case kRead: {
        SANE_Handle device = DeviceOf(in.U32());
        const int32_t asked = in.I32();
        SANE_Status status = SANE_STATUS_INVAL;
        SANE_Int length = 0;
        if (device != nullptr && asked > 0 && static_cast<uint32_t>(asked) <= kMaxRead) {
            buffer.resize(static_cast<size_t>(asked));
            status = g_sane.read(device, buffer.data(), asked, &length);
            if (length < 0 || length > asked) {
                status = SANE_STATUS_IO_ERROR;
                length = 0;
            }
        }
        if (status != SANE_STATUS_GOOD)
            length = 0;
        out.I32(status);
        out.I32(length);
        out.Raw(buffer.data(), static_cast<size_t>(length));
        return;
    }
    case kCancel:
        if (SANE_Handle device = DeviceOf(in.U32()))
            g_sane.cancel(device);
        return;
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
    Reply(kHello, out);
    if (state != kLoaded)
        ::_exit(0);

    std::vector<unsigned char> request;
    std::vector<SANE_Byte> buffer;
    for (;;) {
        Header header = {};
        if (!ReceiveAll(&header, sizeof header) || header.bytes > kMaxPayload)
            ::_exit(0);
        request.resize(header.bytes);
        if (!ReceiveAll(request.data(), request.size()))
            ::_exit(0);
        Reader in(request.data(), request.size());
        out.Clear();
        Serve(header.call, in, out, buffer);
        Reply(header.call, out);
    }
}
