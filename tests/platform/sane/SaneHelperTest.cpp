// The helper process that hosts libsane, seen from the program: a helper that answers out of
// shape, dies or hangs is killed, and the call fails as a device that went away, never as data.
#include "platform/sane/SaneHelper.h"
#include "platform/win32/WinModule.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <time.h>

#include <cstring>
#include <string>

namespace {
namespace sane_helper_test {

std::string FakeHelperPath() {
    char self[4096] = {};
    const DWORD length = GetModuleFileName(nullptr, self, sizeof self);
    std::string path(self, length);
    return path.substr(0, path.rfind('/') + 1) + "fake_sane_helper";
}

double Seconds() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// Calls the table the way a scan does, until a call fails; the failing call's name, or "" when
// all succeeded.
std::string ScanUntilAFailure(const SaneApi& api) {
    SANE_Int version = 0;
    if (api.init(&version, nullptr) != SANE_STATUS_GOOD)
        return "init";
    const SANE_Device** devices = nullptr;
    if (api.getDevices(&devices, SANE_FALSE) != SANE_STATUS_GOOD || devices == nullptr)
        return "devices";
    EXPECT_STREQ(devices[0]->name, "fake:0");
    EXPECT_STREQ(devices[0]->type, "virtual device");
    EXPECT_EQ(devices[1], nullptr);
    SANE_Handle device = nullptr;
    if (api.open("fake:0", &device) != SANE_STATUS_GOOD || device == nullptr)
        return "open";
    const SANE_Option_Descriptor* option = api.getOptionDescriptor(device, 1);
    if (option == nullptr)
        return "option";
    EXPECT_STREQ(option->name, "resolution");
    EXPECT_EQ(option->desc, nullptr);
    EXPECT_EQ(option->constraint_type, SANE_CONSTRAINT_WORD_LIST);
    EXPECT_EQ(option->constraint.word_list[0], 3);
    EXPECT_EQ(option->constraint.word_list[3], 300);
    EXPECT_EQ(api.getOptionDescriptor(device, 2), nullptr) << "the end of the options";
    SANE_Word value = 0;
    if (api.controlOption(device, 1, SANE_ACTION_GET_VALUE, &value, nullptr) != SANE_STATUS_GOOD)
        return "control";
    EXPECT_EQ(value, 0x01010101);
    SANE_Parameters parameters = {};
    if (api.getParameters(device, &parameters) != SANE_STATUS_GOOD)
        return "parameters";
    EXPECT_EQ(parameters.pixels_per_line, 4);
    if (api.start(device) != SANE_STATUS_GOOD)
        return "start";
    SANE_Byte data[64];
    SANE_Int length = -1;
    if (api.read(device, data, sizeof data, &length) != SANE_STATUS_GOOD)
        return "read";
    EXPECT_EQ(length, 16);
    EXPECT_EQ(data[15], 0x80);
    api.cancel(device);
    api.close(device);
    api.exit();
    return "";
}

TEST(SaneHelperTest, AHelperThatAnswersOutOfShapeOrDiesIsKilledAndItsCallFails) {
    struct Case {
        const char* plan;
        const char* failing;
    };
    const Case cases[] = {
        {"none", ""},
        {"init:oversize", "init"},   // a payload past the limit
        {"init:wrong-call", "init"}, // the answer to another call
        {"init:short", "init"},      // fewer bytes than the answer has
        {"init:trailing", "init"},   // more bytes than the answer has
        {"init:die", "init"},
        {"devices:count", "devices"},  // more devices than bytes
        {"devices:string", "devices"}, // a name past the reply's end
        {"open:zero", "open"},         // a device without a number
        {"option:type", "option"},     // no such value type
        {"option:words", "option"},    // more words than bytes
        {"option:strings", "option"},  // more strings than bytes
        {"control:size", "control"},   // a value of another size than the option's
        {"read:long", "read"},         // more than asked for
        {"read:short", "read"},        // less data than it says
        {"read:die", "read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        CSaneHelper::StartState state;
        std::unique_ptr<CSaneHelper> helper = CSaneHelper::Start(c.plan, FakeHelperPath(), &state);
        ASSERT_NE(helper, nullptr);
        ASSERT_EQ(state, CSaneHelper::StartState::Ready);
        const pid_t process = helper->ProcessId();
        const SaneApi api = helper->Api();
        EXPECT_EQ(ScanUntilAFailure(api), c.failing);
        if (c.failing[0] == '\0')
            continue;
        EXPECT_FALSE(helper->Alive());
        EXPECT_NE(kill(process, 0), 0) << "the helper is ended and reaped";
        // Everything after fails at once.
        SANE_Int version = 0;
        EXPECT_EQ(api.init(&version, nullptr), SANE_STATUS_IO_ERROR);
        const SANE_Device** devices = nullptr;
        EXPECT_NE(api.getDevices(&devices, SANE_FALSE), SANE_STATUS_GOOD);
        EXPECT_EQ(devices, nullptr);
    }
}

// A call that hangs ends soon after the user stops waiting: a read's helper is given a second
// to answer (its device can stop the page) before it is killed; any other call (a listing, an
// opening) is given up at once, since SANE cannot stop it, and its helper killed.
TEST(SaneHelperTest, ACallThatHangsEndsSoonAfterTheUserStopsWaiting) {
    struct Case {
        const char* plan;
        bool read;
        double longest; // seconds from the stop
    };
    const Case cases[] = {{"read:hang", true, 4.5}, {"devices:hang", false, 0.8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        CSaneHelper::StartState state;
        std::unique_ptr<CSaneHelper> helper = CSaneHelper::Start(c.plan, FakeHelperPath(), &state);
        ASSERT_NE(helper, nullptr);
        const pid_t process = helper->ProcessId();
        const SaneApi api = helper->Api();
        SANE_Int version = 0;
        ASSERT_EQ(api.init(&version, nullptr), SANE_STATUS_GOOD);
        SANE_Handle device = nullptr;
        if (c.read) {
            ASSERT_EQ(api.open("fake:0", &device), SANE_STATUS_GOOD);
            ASSERT_EQ(api.start(device), SANE_STATUS_GOOD);
        }
        // The user waits half a second, then stops.
        const double start = Seconds();
        int asked = 0;
        helper->SetWaitHook([&] {
            ++asked;
            return Seconds() - start < 0.5;
        });
        if (c.read) {
            SANE_Byte data[64];
            SANE_Int length = -1;
            EXPECT_NE(api.read(device, data, sizeof data, &length), SANE_STATUS_GOOD);
            EXPECT_EQ(length, 0);
        } else {
            const SANE_Device** devices = nullptr;
            EXPECT_NE(api.getDevices(&devices, SANE_FALSE), SANE_STATUS_GOOD);
            EXPECT_EQ(devices, nullptr);
        }
        EXPECT_GE(asked, 3) << "asked while waiting";
        EXPECT_LT(Seconds() - start - 0.5, c.longest);
        EXPECT_FALSE(helper->Alive());
        EXPECT_NE(kill(process, 0), 0) << "the helper is ended and reaped";
    }
}

// A read asks for the next while the caller takes its bytes; that answer must reach the caller
// in order even when another call comes first or the caller's buffer is smaller, and a start or
// a cancel drops it.
TEST(SaneHelperTest, AReadAskedAheadIsKeptInOrderUntilTheFrameEnds) {
    CSaneHelper::StartState state;
    std::unique_ptr<CSaneHelper> helper =
        CSaneHelper::Start("read:count", FakeHelperPath(), &state);
    ASSERT_NE(helper, nullptr);
    const SaneApi api = helper->Api();
    SANE_Int version = 0;
    ASSERT_EQ(api.init(&version, nullptr), SANE_STATUS_GOOD);
    SANE_Handle device = nullptr;
    ASSERT_EQ(api.open("fake:0", &device), SANE_STATUS_GOOD);
    ASSERT_EQ(api.start(device), SANE_STATUS_GOOD);
    // Each answer is 16 bytes of its number; what the caller got, as "number x length".
    auto read = [&](SANE_Int asked) {
        SANE_Byte data[64] = {};
        SANE_Int length = -1;
        const SANE_Status status = api.read(device, data, asked, &length);
        if (status != SANE_STATUS_GOOD || length <= 0)
            return std::string("status ") + std::to_string(status);
        for (SANE_Int i = 1; i < length; ++i)
            if (data[i] != data[0])
                return std::string("mixed");
        return std::to_string(data[0]) + "x" + std::to_string(length);
    };
    EXPECT_EQ(read(64), "1x16");
    EXPECT_EQ(read(8), "2x8") << "a smaller buffer takes the answer in pieces";
    EXPECT_EQ(read(64), "2x8");
    EXPECT_EQ(read(64), "3x16");
    SANE_Parameters parameters = {};
    ASSERT_EQ(api.getParameters(device, &parameters), SANE_STATUS_GOOD);
    EXPECT_EQ(read(64), "4x16") << "the answer that came before the parameters";
    EXPECT_EQ(read(64), "5x16");
    api.cancel(device);
    ASSERT_EQ(api.start(device), SANE_STATUS_GOOD);
    EXPECT_EQ(read(64), "7x16") << "the answer asked before the cancel is dropped";
    api.close(device);
    api.exit();
    EXPECT_TRUE(helper->Alive());
}

TEST(SaneHelperTest, MissingLibrariesAndHelpersAreToldApart) {
    CSaneHelper::StartState state;
    EXPECT_EQ(CSaneHelper::Start("libsane-not-installed.so.1", "", &state), nullptr);
    EXPECT_EQ(state, CSaneHelper::StartState::NoLibrary);
    EXPECT_EQ(CSaneHelper::Start("libz.so.1", "", &state), nullptr);
    EXPECT_EQ(state, CSaneHelper::StartState::MissingFunctions);
    EXPECT_EQ(CSaneHelper::Start("libsane.so.1", "/nonexistent/orvalix-sane", &state), nullptr);
    EXPECT_EQ(state, CSaneHelper::StartState::NoHelper);
}

} // namespace sane_helper_test
} // namespace
