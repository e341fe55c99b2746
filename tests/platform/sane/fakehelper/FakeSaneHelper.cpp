// A stand-in for orvalix-sane that answers every call well, except the one its first argument
// names ("call:fault"), which it answers out of shape, never, or by dying: the program must
// take a broken helper for a device that went away. "read:count" is a well-formed fault: each
// read's bytes are its number.
#include "platform/sane/SaneWire.h"

#include <sane/sane.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace sanewire;

bool Io(bool sending, void* data, size_t length) {
    auto* bytes = static_cast<unsigned char*>(data);
    while (length > 0) {
        const ssize_t done = sending ? ::send(kHelperSocket, bytes, length, MSG_NOSIGNAL)
                                     : ::recv(kHelperSocket, bytes, length, 0);
        if (done <= 0)
            return false;
        bytes += done;
        length -= static_cast<size_t>(done);
    }
    return true;
}

void Send(uint32_t call, const Writer& payload, uint32_t bytes) {
    const Header header = {call, bytes};
    std::vector<unsigned char> data = payload.Bytes();
    if (!Io(true, const_cast<Header*>(&header), sizeof header) ||
        !Io(true, data.data(), data.size()))
        ::_exit(0);
}

// A descriptor of an integer option with a word list of three.
void GoodDescriptor(Writer& out) {
    out.U32(1);
    out.Text("resolution");
    out.Text("Resolution");
    out.Text(nullptr);
    out.I32(SANE_TYPE_INT);
    out.I32(SANE_UNIT_DPI);
    out.I32(sizeof(SANE_Word));
    out.I32(SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT);
    out.I32(SANE_CONSTRAINT_WORD_LIST);
    out.U32(3);
    for (int32_t word : {75, 150, 300})
        out.I32(word);
}

} // namespace

int main(int argc, char** argv) {
    const std::string plan = argc > 1 ? argv[1] : "";
    const std::string faultyCall = plan.substr(0, plan.find(':'));
    const std::string fault =
        plan.find(':') != std::string::npos ? plan.substr(plan.find(':') + 1) : std::string();
    Writer out;
    out.U32(kLoaded);
    Send(kHello, out, 4);
    int reads = 0;
    for (;;) {
        Header header = {};
        std::vector<unsigned char> request;
        if (!Io(false, &header, sizeof header))
            ::_exit(0);
        request.resize(header.bytes);
        if (!Io(false, request.data(), request.size()))
            ::_exit(0);
        Reader in(request.data(), request.size());
        const char* names[] = {"",      "hello", "init",   "exit",     "devices",
                               "open",  "close", "option", "control",  "parameters",
                               "start", "read",  "cancel", "strstatus"};
        const bool faulty =
            header.call < sizeof names / sizeof names[0] && faultyCall == names[header.call];
        if (faulty && fault == "die")
            ::_exit(0);
        if (faulty && fault == "hang")
            for (;;)
                ::pause();
        out.Clear();
        uint32_t call = header.call;
        switch (header.call) {
        case kInit:
            out.I32(SANE_STATUS_GOOD);
            out.I32(SANE_VERSION_CODE(1, 0, 0));
            if (faulty && fault == "short")
                out.Clear(), out.I32(0);
            if (faulty && fault == "trailing")
                out.I32(7);
            if (faulty && fault == "wrong-call")
                call = kRead;
            break;
        case kGetDevices:
            out.I32(SANE_STATUS_GOOD);
            if (faulty && fault == "count") {
                out.U32(0x10000000);
            } else {
                out.U32(1);
                out.Text(faulty && fault == "string" ? nullptr : "fake:0");
                if (faulty && fault == "string") {
                    out.Clear();
                    out.I32(SANE_STATUS_GOOD);
                    out.U32(1);
                    out.U32(1000000); // a name longer than the reply
                    out.Text("fake:0");
                }
                out.Text("Fake");
                out.Text("Device");
                out.Text("virtual device");
            }
            break;
        case kOpen:
            out.I32(SANE_STATUS_GOOD);
            out.U32(faulty && fault == "zero" ? 0 : 1);
            break;
        case kGetOptionDescriptor: {
            in.U32();
            const int32_t option = in.I32();
            if (option != 1) {
                out.U32(0);
            } else if (faulty && fault == "type") {
                GoodDescriptor(out);
                std::vector<unsigned char> bytes = out.Bytes();
                out.Clear();
                // The type follows the presence flag and three strings.
                const size_t typeAt = 4 + (4 + 10) + (4 + 10) + 4;
                const int32_t bad = 99;
                std::memcpy(bytes.data() + typeAt, &bad, sizeof bad);
                out.Raw(bytes.data(), bytes.size());
            } else if (faulty && fault == "words") {
                GoodDescriptor(out);
                std::vector<unsigned char> bytes = out.Bytes();
                out.Clear();
                out.Raw(bytes.data(), bytes.size() - 16);
                out.U32(0x40000000);
            } else if (faulty && fault == "strings") {
                out.U32(1);
                out.Text("mode");
                out.Text("Mode");
                out.Text("");
                out.I32(SANE_TYPE_STRING);
                out.I32(SANE_UNIT_NONE);
                out.I32(16);
                out.I32(SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT);
                out.I32(SANE_CONSTRAINT_STRING_LIST);
                out.U32(0x7FFFFFFF);
                out.Text("Color");
            } else {
                GoodDescriptor(out);
            }
            break;
        }
        case kControlOption: {
            out.I32(SANE_STATUS_GOOD);
            out.I32(0);
            const uint32_t size = faulty && fault == "size" ? 64 : sizeof(SANE_Word);
            out.U32(size);
            out.Raw(std::vector<unsigned char>(size, 1).data(), size);
            break;
        }
        case kGetParameters:
            out.I32(SANE_STATUS_GOOD);
            for (int32_t value : {int32_t{SANE_FRAME_GRAY}, 1, 4, 4, 4, 8})
                out.I32(value);
            break;
        case kStart:
            out.I32(SANE_STATUS_GOOD);
            break;
        case kRead: {
            in.U32();
            const int32_t asked = in.I32();
            int32_t length = asked < 16 ? asked : 16;
            if (faulty && fault == "long")
                length = asked + 1;
            out.I32(SANE_STATUS_GOOD);
            out.I32(length);
            const int32_t sent = faulty && fault == "short" ? length / 2 : length;
            // "read:count" numbers its answers, so that their order shows.
            const unsigned char fill =
                faulty && fault == "count" ? static_cast<unsigned char>(++reads) : 0x80;
            out.Raw(std::vector<unsigned char>(static_cast<size_t>(sent), fill).data(),
                    static_cast<size_t>(sent));
            break;
        }
        case kStrStatus:
            out.Text("fake status");
            break;
        default:
            break;
        }
        uint32_t bytes = static_cast<uint32_t>(out.Bytes().size());
        if (faulty && fault == "oversize")
            bytes = kMaxPayload + 1;
        Send(call, out, bytes);
    }
}
