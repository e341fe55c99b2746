#include "platform/sane/SourceManager.h"

#include "platform/framework/WindowState.h"
#include "platform/sane/SaneApi.h"
#include "platform/sane/SaneHelper.h"
#include "platform/sane/SaneWait.h"
#include "platform/sane/ScanPage.h"
#include "resources/ResourceIds.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// What the manager posts to its parent (wParam of WM_SCAN_SOURCE_EVENT).
constexpr WPARAM kShowSourceDialog = 1;
constexpr WPARAM kTransferReady = 2;

constexpr TW_UINT16 kMoreToCome = 0xFFFF;
// The helper answers up to a megabyte a read; asking for all of it keeps the round trips few.
constexpr SANE_Int kReadChunk = 1024 * 1024;

// The manager's state; the user-interface thread alone uses it.
struct Manager {
    CSaneHelper* library = nullptr;
    // The helper's own table, whose calls wait for their answer where they are made: only work
    // off the user-interface thread calls it.
    SaneApi helperApi = {};
    // The same calls made from the user-interface thread, each run off it and waited for (the
    // source dialog's among them).
    SaneApi api = {};
    bool open = false;
    HWND parent = nullptr;
    SANE_Handle device = nullptr;
    // The device's name, by which a replaced helper opens it again.
    std::string deviceName;
    bool enabled = false;
    bool showUi = true;
    // A page the feeder's look-ahead started, read by the next transfer.
    bool started = false;
    TW_UINT16 pending = 0;
    // The devices, listed once while the manager is open: a listing takes seconds where the
    // backends look for network scanners, and the default source and the picker of one Select
    // Source need the same list.
    bool listed = false;
    std::vector<ScanDevice> devices;
    // The user stopped the listing: nothing is chosen or opened until the manager opens again.
    bool listingStopped = false;
};

Manager g_manager;
std::string g_libraryName = "libsane.so.1";
// The device chosen last in the picker.
std::string g_lastChosen;
// An identity holds 33 characters of a device name; the whole names by their shortened form.
std::map<std::string, std::string> g_fullNames;
// Every device a listing found, by name: a source opened by its name alone is described as
// it was listed.
std::map<std::string, ScanDevice> g_seenDevices;
CScanTransferProgress* g_progress = nullptr;

void CopyField(TW_STR32& field, const std::string& text) {
    std::memset(field, 0, sizeof field);
    std::strncpy(field, text.c_str(), sizeof field - 1);
}

void FillIdentity(TW_IDENTITY& identity, const ScanDevice& device, TW_UINT32 id) {
    std::memset(&identity, 0, sizeof identity);
    identity.Id = id;
    identity.Version.MajorNum = 1;
    identity.Version.Language = TWLG_USA;
    identity.Version.Country = TWCY_USA;
    CopyField(identity.Version.Info, device.type);
    identity.ProtocolMajor = 1;
    identity.ProtocolMinor = 8;
    identity.SupportedGroups = DG_CONTROL_AND_IMAGE;
    CopyField(identity.Manufacturer, device.vendor);
    CopyField(identity.ProductFamily, device.model);
    CopyField(identity.ProductName, device.name);
    g_fullNames[identity.ProductName] = device.name;
}

std::string DeviceNameOf(const TW_IDENTITY& identity) {
    char name[sizeof identity.ProductName + 1] = {};
    std::memcpy(name, identity.ProductName, sizeof identity.ProductName);
    const auto known = g_fullNames.find(name);
    return known != g_fullNames.end() ? known->second : std::string(name);
}

// The helper's waits hear the token of the work that calls it.
class CWaitHookScope {
public:
    CWaitHookScope(CSaneHelper* helper, const CancelToken& cancel) : m_helper(helper) {
        if (m_helper != nullptr)
            m_helper->SetWaitHook([&cancel] { return !cancel.IsCancelled(); });
    }
    ~CWaitHookScope() {
        if (m_helper != nullptr)
            m_helper->SetWaitHook(nullptr);
    }
    CWaitHookScope(const CWaitHookScope&) = delete;
    CWaitHookScope& operator=(const CWaitHookScope&) = delete;

private:
    CSaneHelper* m_helper;
};

// Makes calls of the helper's own table off the user-interface thread, which waits with its
// windows alive; false when the user stopped the wait (the helper is then gone, or its answer
// came too late to count).
bool OffThread(UINT textId, const std::function<void()>& calls) {
    CSaneHelper* helper = g_manager.library;
    SaneWait wait;
    // The progress window belongs to whatever window the user is in: the frame, or the source
    // dialog, whose modal run would otherwise keep the window's Cancel from the user.
    wait.owner = ::GetActiveWindow() != nullptr ? ::GetActiveWindow() : g_manager.parent;
    wait.textId = textId;
    return RunSaneWork(wait, [helper, &calls](const CancelToken& cancel) {
        CWaitHookScope hook(helper, cancel);
        calls();
    });
}

// What a call answers that was not made, or whose wait the user stopped.
template <typename Result> Result Unanswered() {
    if constexpr (std::is_same_v<Result, SANE_Status>)
        return SANE_STATUS_CANCELLED;
    else if constexpr (std::is_same_v<Result, SANE_String_Const>)
        return "";
    else
        return Result{};
}

// A function of the helper's table as the user-interface thread calls it: the call itself runs
// off that thread.
template <auto Function, UINT TextId = IDS_SCAN_WAIT_DEVICE> struct WaitedCall;
template <typename Result, typename... Args, Result (*SaneApi::*Function)(Args...), UINT TextId>
struct WaitedCall<Function, TextId> {
    static Result Call(Args... args) {
        if constexpr (std::is_void_v<Result>) {
            // The call's end is all there is to wait for; a stopped one ended its helper.
            (void)OffThread(TextId, [&] { (g_manager.helperApi.*Function)(args...); });
        } else {
            Result result = Unanswered<Result>();
            const bool answered =
                OffThread(TextId, [&] { result = (g_manager.helperApi.*Function)(args...); });
            return answered ? result : Unanswered<Result>();
        }
    }
};

// The source dialog looks its options up by name, many times over: a descriptor the helper
// holds already costs no wait.
const SANE_Option_Descriptor* WaitedDescriptor(SANE_Handle device, SANE_Int option) {
    const SANE_Option_Descriptor* known = nullptr;
    if (!SaneWaitRunning() && g_manager.library != nullptr &&
        g_manager.library->KnownDescriptor(device, option, &known))
        return known;
    return WaitedCall<&SaneApi::getOptionDescriptor>::Call(device, option);
}

SaneApi WaitedApi() {
    return SaneApi{WaitedCall<&SaneApi::init>::Call,
                   WaitedCall<&SaneApi::exit>::Call,
                   WaitedCall<&SaneApi::getDevices, IDS_SCAN_WAIT_LISTING>::Call,
                   WaitedCall<&SaneApi::open>::Call,
                   WaitedCall<&SaneApi::close>::Call,
                   WaitedDescriptor,
                   WaitedCall<&SaneApi::controlOption>::Call,
                   WaitedCall<&SaneApi::getParameters>::Call,
                   WaitedCall<&SaneApi::start>::Call,
                   WaitedCall<&SaneApi::read>::Call,
                   WaitedCall<&SaneApi::cancel>::Call,
                   WaitedCall<&SaneApi::strstatus>::Call};
}

// Lists the devices into the manager, once while it is open; false when the user stopped the
// listing.
bool ListDevices() {
    if (g_manager.listed)
        return true;
    if (g_manager.listingStopped)
        return false;
    std::vector<ScanDevice> devices;
    const SaneApi& api = g_manager.helperApi;
    const bool answered = OffThread(IDS_SCAN_WAIT_LISTING, [&api, &devices] {
        const SANE_Device** list = nullptr;
        if (api.getDevices(&list, SANE_FALSE) != SANE_STATUS_GOOD || list == nullptr)
            return;
        auto text = [](const char* s) { return std::string(s != nullptr ? s : ""); };
        for (int i = 0; list[i] != nullptr; ++i)
            devices.push_back(ScanDevice{text(list[i]->name), text(list[i]->vendor),
                                         text(list[i]->model), text(list[i]->type)});
    });
    if (!answered) {
        g_manager.listingStopped = true;
        return false;
    }
    for (const ScanDevice& device : devices)
        g_seenDevices[device.name] = device;
    g_manager.devices = std::move(devices);
    g_manager.listed = true;
    return true;
}

// Forgets what the manager found since it opened.
void ForgetListing() {
    g_manager.listed = false;
    g_manager.devices.clear();
    g_manager.listingStopped = false;
}

// The device chosen last while it is there, else the first; -1 without devices.
int DefaultDevice(const std::vector<ScanDevice>& devices) {
    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i].name == g_lastChosen)
            return static_cast<int>(i);
    return devices.empty() ? -1 : 0;
}

void PostSourceEvent(WPARAM kind) {
    ::PostMessage(g_manager.parent, WM_SCAN_SOURCE_EVENT, kind, 0);
}

// A feeder is a source whose name says so; only then does a page follow the last one.
bool FeedsPages(const SaneApi& api, SANE_Handle device) {
    const SANE_Int option = FindScanOption(api, device, SANE_NAME_SCAN_SOURCE);
    if (option == 0)
        return false;
    std::string source = ScanOptionText(api, device, option);
    for (char& c : source)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return source.find("feeder") != std::string::npos || source.find("adf") != std::string::npos;
}

double Resolution(const SaneApi& api, SANE_Handle device) {
    const SANE_Int option = FindScanOption(api, device, SANE_NAME_SCAN_RESOLUTION);
    return option != 0 ? std::strtod(ScanOptionText(api, device, option).c_str(), nullptr) : 0.0;
}

// How far a page's transfer has come, told by the work to the user-interface thread, which
// shows it.
struct PageProgress {
    // Frames begun; a frame's bytes are in total before it counts.
    std::atomic<int> frames{0};
    std::atomic<int64_t> total{0}; // 0 when unknown
    std::atomic<int64_t> done{0};
};

// Reads one page, frame by frame, off the user-interface thread: TWRC_XFERDONE with the DIB,
// TWRC_CANCEL when the user stopped it, TWRC_FAILURE for everything else; on either of these
// nothing is handed out.
TW_UINT16 ReadPage(const SaneApi& api, SANE_Handle device, bool started, const CancelToken& cancel,
                   PageProgress& progress, HGLOBAL* dib) {
    CScanPage page;
    page.SetResolution(Resolution(api, device));
    std::vector<SANE_Byte> chunk(kReadChunk);
    // Whatever fails once the user stopped the page was stopped, not broken.
    auto failed = [&cancel] { return cancel.IsCancelled() ? TWRC_CANCEL : TWRC_FAILURE; };
    bool first = true;
    while (!page.Complete()) {
        if ((!first || !started) && api.start(device) != SANE_STATUS_GOOD)
            return failed();
        first = false;
        SANE_Parameters parameters = {};
        if (api.getParameters(device, &parameters) != SANE_STATUS_GOOD ||
            !page.BeginFrame(parameters))
            return failed();
        const int64_t total = page.FrameBytes();
        progress.total = total > 0 ? total : 0;
        progress.done = 0;
        ++progress.frames;
        int64_t done = 0;
        SANE_Status status = SANE_STATUS_GOOD;
        while (status == SANE_STATUS_GOOD) {
            SANE_Int length = 0;
            status = api.read(device, chunk.data(), kReadChunk, &length);
            if (cancel.IsCancelled())
                return TWRC_CANCEL;
            if (status != SANE_STATUS_GOOD)
                break;
            if (length < 0 || length > kReadChunk ||
                !page.AddData(chunk.data(), static_cast<size_t>(length))) {
                status = SANE_STATUS_INVAL;
                break;
            }
            done += length;
            progress.done = done;
        }
        // Only the end of the frame is a good end; a device that says it was cancelled when
        // nobody asked failed.
        if (status != SANE_STATUS_EOF || !page.EndFrame())
            return TWRC_FAILURE;
    }
    *dib = page.MakeDib();
    return *dib != nullptr ? TWRC_XFERDONE : TWRC_FAILURE;
}

// Reads one page off the user-interface thread, which shows its progress where the program
// asked (Esc there stops the page): TWRC_XFERDONE with the DIB, TWRC_CANCEL or TWRC_FAILURE
// without.
TW_UINT16 TransferPage(TW_HANDLE* dib) {
    CSaneHelper* helper = g_manager.library;
    const SaneApi& api = g_manager.helperApi;
    const SANE_Handle device = g_manager.device;
    const bool started = g_manager.started;
    g_manager.started = false;
    PageProgress progress;
    int shownFrames = 0;
    SaneWait wait;
    wait.keepGoing = [&progress, &shownFrames] {
        if (g_progress == nullptr)
            return true;
        const int frames = progress.frames;
        if (frames != shownFrames) {
            if (shownFrames != 0)
                g_progress->End();
            shownFrames = frames;
            g_progress->Begin(progress.total);
        }
        return shownFrames == 0 || g_progress->Step(progress.done);
    };
    TW_UINT16 result = TWRC_FAILURE;
    HGLOBAL page = nullptr;
    const bool answered = RunSaneWork(wait, [&](const CancelToken& cancel) {
        CWaitHookScope hook(helper, cancel);
        result = ReadPage(api, device, started, cancel, progress, &page);
    });
    if (shownFrames != 0 && g_progress != nullptr)
        g_progress->End();
    if (!answered) {
        // Stopped just as the page came whole: the user's word counts.
        if (page != nullptr)
            GlobalFree(page);
        return TWRC_CANCEL;
    }
    *dib = page;
    return result;
}

// The helper process may have gone while the source stood open (it crashed, or the system
// ended it) without any call finding out. Before the source is shown or scans again, a gone
// helper is replaced: the new one opens the same device and is given the settings made on it,
// in their order, so that Scan scans what the dialog showed. A page under way when the helper
// went is not resumed: it fails whole, and only the next one gets a new helper.
bool ReviveSource() {
    CSaneHelper* helper = g_manager.library;
    if (helper->CheckAlive())
        return true;
    if (!g_manager.open || g_manager.device == nullptr)
        return false;
    const std::vector<CSaneHelper::Setting> settings = helper->SettingsOf(g_manager.device);
    g_manager.started = false;
    const SaneApi& api = g_manager.helperApi;
    const std::string name = g_manager.deviceName;
    SANE_Handle reopened = nullptr;
    bool set = false;
    const bool answered = OffThread(IDS_SCAN_WAIT_DEVICE, [&] {
        SANE_Int version = 0;
        SANE_Handle device = nullptr;
        if (!helper->Restart() || api.init(&version, nullptr) != SANE_STATUS_GOOD ||
            api.open(name.c_str(), &device) != SANE_STATUS_GOOD || device == nullptr)
            return;
        reopened = device;
        for (const CSaneHelper::Setting& setting : settings) {
            std::vector<unsigned char> value = setting.value;
            if (api.controlOption(device, setting.option, setting.action,
                                  value.empty() ? nullptr : value.data(),
                                  nullptr) != SANE_STATUS_GOOD)
                return;
        }
        set = true;
    });
    if (reopened != nullptr)
        g_manager.device = reopened;
    return answered && set;
}

TW_UINT16 OnParent(TW_UINT16 message, TW_MEMREF data, pTW_IDENTITY origin) {
    if (message == MSG_OPENDSM) {
        if (g_manager.open || data == nullptr)
            return TWRC_FAILURE;
        // The wait's progress window has its owner from the start.
        g_manager.parent = *static_cast<HWND*>(data);
        SANE_Status status = SANE_STATUS_IO_ERROR;
        const SaneApi& api = g_manager.helperApi;
        // No authorisation callback: a device that wants a password fails to open.
        const bool answered = OffThread(IDS_SCAN_WAIT_DEVICE, [&api, &status] {
            SANE_Int version = 0;
            status = api.init(&version, nullptr);
        });
        if (!answered || status != SANE_STATUS_GOOD) {
            g_manager.parent = nullptr;
            return answered ? TWRC_FAILURE : TWRC_CANCEL;
        }
        g_manager.open = true;
        ForgetListing();
        if (origin != nullptr)
            origin->Id = 1;
        return TWRC_SUCCESS;
    }
    if (message == MSG_CLOSEDSM) {
        if (!g_manager.open || g_manager.device != nullptr)
            return TWRC_FAILURE;
        g_manager.api.exit();
        g_manager.open = false;
        g_manager.parent = nullptr;
        ForgetListing();
        return TWRC_SUCCESS;
    }
    return TWRC_FAILURE;
}

enum class Opening { Opened, Failed, Stopped };

// Opens the device of that name into the manager.
Opening OpenDevice(const std::string& name) {
    const SaneApi& api = g_manager.helperApi;
    SANE_Handle device = nullptr;
    SANE_Status status = SANE_STATUS_IO_ERROR;
    if (!OffThread(IDS_SCAN_WAIT_DEVICE,
                   [&api, &name, &device, &status] { status = api.open(name.c_str(), &device); }))
        return Opening::Stopped;
    if (status != SANE_STATUS_GOOD || device == nullptr)
        return Opening::Failed;
    g_manager.device = device;
    g_manager.deviceName = name;
    g_manager.enabled = false;
    g_manager.started = false;
    g_manager.pending = 0;
    return Opening::Opened;
}

// The source the identity names, else the one chosen last while it is there, else the first
// listed. A device chosen by name is opened without a listing, which may take seconds; the one
// chosen last is looked for in a listing only when it does not open.
Opening OpenSource(const std::string& named) {
    if (!named.empty())
        return OpenDevice(named);
    if (!g_lastChosen.empty()) {
        const Opening last = OpenDevice(g_lastChosen);
        if (last != Opening::Failed)
            return last;
    }
    if (!ListDevices())
        return Opening::Stopped;
    const int chosen = DefaultDevice(g_manager.devices);
    // The one chosen last is there but did not open: it stays the one to open.
    if (chosen < 0 || g_manager.devices[static_cast<size_t>(chosen)].name == g_lastChosen)
        return Opening::Failed;
    return OpenDevice(g_manager.devices[static_cast<size_t>(chosen)].name);
}

TW_UINT16 OnIdentity(TW_UINT16 message, TW_IDENTITY* identity) {
    if (!g_manager.open || identity == nullptr)
        return TWRC_FAILURE;
    switch (message) {
    case MSG_GETDEFAULT: {
        if (!ListDevices())
            return TWRC_CANCEL;
        const int chosen = DefaultDevice(g_manager.devices);
        if (chosen < 0)
            return TWRC_FAILURE;
        FillIdentity(*identity, g_manager.devices[static_cast<size_t>(chosen)], 0);
        return TWRC_SUCCESS;
    }
    case MSG_USERSELECT: {
        // A listing the user stopped shows no picker: the choice was given up.
        if (!ListDevices())
            return TWRC_CANCEL;
        const std::vector<ScanDevice> devices = g_manager.devices;
        int selected = DefaultDevice(devices);
        const std::string asked = DeviceNameOf(*identity);
        for (size_t i = 0; i < devices.size(); ++i)
            if (!asked.empty() && devices[i].name == asked)
                selected = static_cast<int>(i);
        const int chosen = RunScanDevicePicker(g_manager.parent, devices, selected);
        if (chosen < 0)
            return TWRC_CANCEL;
        g_lastChosen = devices[static_cast<size_t>(chosen)].name;
        FillIdentity(*identity, devices[static_cast<size_t>(chosen)], 0);
        return TWRC_SUCCESS;
    }
    case MSG_OPENDS: {
        if (g_manager.device != nullptr)
            return TWRC_FAILURE;
        const Opening opening = OpenSource(DeviceNameOf(*identity));
        if (opening != Opening::Opened)
            return opening == Opening::Stopped ? TWRC_CANCEL : TWRC_FAILURE;
        const auto seen = g_seenDevices.find(g_manager.deviceName);
        FillIdentity(*identity,
                     seen != g_seenDevices.end() ? seen->second
                                                 : ScanDevice{g_manager.deviceName, "", "", ""},
                     2);
        return TWRC_SUCCESS;
    }
    case MSG_CLOSEDS: {
        if (g_manager.device == nullptr || g_manager.enabled)
            return TWRC_FAILURE;
        const SaneApi& api = g_manager.helperApi;
        const SANE_Handle device = g_manager.device;
        // A close the user stopped ended the helper, and the device with it.
        (void)OffThread(IDS_SCAN_WAIT_DEVICE, [&api, device] {
            api.cancel(device);
            api.close(device);
        });
        g_manager.device = nullptr;
        g_manager.deviceName.clear();
        g_manager.started = false;
        g_manager.pending = 0;
        return TWRC_SUCCESS;
    }
    default:
        return TWRC_FAILURE;
    }
}

TW_UINT16 OnUserInterface(TW_UINT16 message, TW_USERINTERFACE* ui) {
    if (g_manager.device == nullptr || ui == nullptr)
        return TWRC_FAILURE;
    if (message == MSG_ENABLEDS) {
        if (g_manager.enabled)
            return TWRC_FAILURE;
        g_manager.enabled = true;
        g_manager.showUi = ui->ShowUI != 0;
        PostSourceEvent(g_manager.showUi ? kShowSourceDialog : kTransferReady);
        return TWRC_SUCCESS;
    }
    if (message == MSG_DISABLEDS) {
        if (!g_manager.enabled)
            return TWRC_FAILURE;
        if (g_manager.started || g_manager.pending != 0)
            g_manager.api.cancel(g_manager.device);
        g_manager.enabled = false;
        g_manager.started = false;
        g_manager.pending = 0;
        return TWRC_SUCCESS;
    }
    return TWRC_FAILURE;
}

TW_UINT16 OnEvent(TW_EVENT* event) {
    if (event == nullptr)
        return TWRC_FAILURE;
    event->TWMessage = MSG_NULL;
    const MSG* message = static_cast<const MSG*>(event->pEvent);
    if (!g_manager.enabled || message == nullptr || message->message != WM_SCAN_SOURCE_EVENT ||
        message->hwnd != g_manager.parent)
        return TWRC_NOTDSEVENT;
    if (message->wParam == kTransferReady) {
        event->TWMessage = MSG_XFERREADY;
    } else if (message->wParam == kShowSourceDialog) {
        // A device that cannot be had again shows its dialog empty, and Close still ends it.
        (void)ReviveSource();
        const BOOL scan = RunScanSourceDialog(g_manager.parent, g_manager.api, g_manager.device);
        event->TWMessage = scan ? MSG_XFERREADY : MSG_CLOSEDSREQ;
    } else {
        return TWRC_NOTDSEVENT;
    }
    if (event->TWMessage == MSG_XFERREADY)
        g_manager.pending = kMoreToCome;
    return TWRC_DSEVENT;
}

TW_UINT16 OnCapability(TW_UINT16 message, TW_CAPABILITY* capability) {
    if (g_manager.device == nullptr || capability == nullptr || message != MSG_GET ||
        capability->Cap != ICAP_XFERMECH)
        return TWRC_FAILURE;
    // Native is the one mechanism: an enumeration of one 16-bit item.
    HGLOBAL container = GlobalAlloc(GHND, TW_ENUMERATION_HEADER + 2);
    auto* values = static_cast<TW_ENUMERATION*>(GlobalLock(container));
    if (values == nullptr) {
        GlobalFree(container);
        return TWRC_FAILURE;
    }
    values->ItemType = TWTY_INT16;
    values->NumItems = 1;
    const TW_INT16 native = TWSX_NATIVE;
    std::memcpy(values->ItemList, &native, sizeof native);
    GlobalUnlock(container);
    capability->ConType = TWON_ENUMERATION;
    capability->hContainer = container;
    return TWRC_SUCCESS;
}

TW_UINT16 OnPendingTransfers(TW_UINT16 message, TW_PENDINGXFERS* pending) {
    if (g_manager.device == nullptr || pending == nullptr || !g_manager.enabled)
        return TWRC_FAILURE;
    TW_UINT16 result = TWRC_SUCCESS;
    if (message == MSG_ENDXFER && g_manager.pending != 0) {
        const SaneApi& api = g_manager.helperApi;
        const SANE_Handle device = g_manager.device;
        SANE_Status status = SANE_STATUS_NO_DOCS;
        // The feeder says whether another page is there only when that page is started.
        const bool answered = OffThread(IDS_SCAN_WAIT_DEVICE, [&api, device, &status] {
            if (FeedsPages(api, device))
                status = api.start(device);
        });
        g_manager.started = answered && status == SANE_STATUS_GOOD;
        g_manager.pending = g_manager.started ? kMoreToCome : 0;
        // No page follows one whose start the user stopped, and nothing failed.
        if (answered && status != SANE_STATUS_GOOD && status != SANE_STATUS_NO_DOCS)
            result = TWRC_FAILURE;
    } else if (message == MSG_ENDXFER || message == MSG_RESET) {
        g_manager.pending = 0;
    } else {
        return TWRC_FAILURE;
    }
    if (g_manager.pending == 0) {
        g_manager.api.cancel(g_manager.device);
        g_manager.started = false;
        // Back to the source's settings for the next scan, as a scanner's own window stays.
        if (g_manager.showUi)
            PostSourceEvent(kShowSourceDialog);
    }
    pending->Count = g_manager.pending;
    pending->EOJ = 0;
    return result;
}

TW_UINT16 OnNativeTransfer(TW_UINT16 message, TW_HANDLE* dib) {
    if (g_manager.device == nullptr || dib == nullptr || message != MSG_GET || !g_manager.enabled ||
        g_manager.pending == 0)
        return TWRC_FAILURE;
    *dib = nullptr;
    const TW_UINT16 result = ReviveSource() ? TransferPage(dib) : TWRC_FAILURE;
    if (result != TWRC_XFERDONE) {
        // Whatever the device still had of the page is dropped, and no page follows.
        g_manager.api.cancel(g_manager.device);
        g_manager.started = false;
        // The end of this transfer then leaves nothing pending.
        g_manager.pending = 0;
    }
    return result;
}

TW_UINT16 DsmEntry(pTW_IDENTITY origin, pTW_IDENTITY, TW_UINT32 group, TW_UINT16 argumentType,
                   TW_UINT16 message, TW_MEMREF data) {
    if (g_manager.library == nullptr)
        return TWRC_FAILURE;
    if (group == DG_IMAGE)
        return argumentType == DAT_IMAGENATIVEXFER
                   ? OnNativeTransfer(message, static_cast<TW_HANDLE*>(data))
                   : TWRC_FAILURE;
    if (group != DG_CONTROL)
        return TWRC_FAILURE;
    if (argumentType == DAT_PARENT)
        return OnParent(message, data, origin);
    if (!g_manager.open)
        return TWRC_FAILURE;
    switch (argumentType) {
    case DAT_IDENTITY:
        return OnIdentity(message, static_cast<TW_IDENTITY*>(data));
    case DAT_USERINTERFACE:
        return OnUserInterface(message, static_cast<TW_USERINTERFACE*>(data));
    case DAT_EVENT:
        return message == MSG_PROCESSEVENT ? OnEvent(static_cast<TW_EVENT*>(data)) : TWRC_FAILURE;
    case DAT_CAPABILITY:
        return OnCapability(message, static_cast<TW_CAPABILITY*>(data));
    case DAT_PENDINGXFERS:
        return OnPendingTransfers(message, static_cast<TW_PENDINGXFERS*>(data));
    default:
        return TWRC_FAILURE;
    }
}

} // namespace

void* LoadSourceManagerLibrary() {
    std::unique_ptr<CSaneHelper> helper;
    SaneWait wait;
    // The helper's own patience bounds its start.
    wait.stoppable = false;
    // Not stoppable, so false only while another wait runs: then nothing started.
    (void)RunSaneWork(wait, [&helper](const CancelToken&) {
        CSaneHelper::StartState state;
        helper = CSaneHelper::Start(g_libraryName, std::string(), &state);
    });
    return helper.release();
}

DSMENTRYPROC GetSourceManagerEntry(void* library) {
    if (library == nullptr)
        return nullptr;
    g_manager.library = static_cast<CSaneHelper*>(library);
    g_manager.helperApi = g_manager.library->Api();
    g_manager.api = WaitedApi();
    return DsmEntry;
}

void FreeSourceManagerLibrary(void* library) {
    if (library == nullptr)
        return;
    if (g_manager.library == library) {
        // A manager still open when its library goes is closed first, device and all, here:
        // its owner may be going, and no window's messages may run under it. The helper's
        // patience for ending calls bounds these.
        if (g_manager.device != nullptr) {
            g_manager.helperApi.cancel(g_manager.device);
            g_manager.helperApi.close(g_manager.device);
        }
        if (g_manager.open)
            g_manager.helperApi.exit();
        g_manager = Manager{};
    }
    delete static_cast<CSaneHelper*>(library);
}

void SetSourceManagerLibraryName(const char* fileName) {
    g_libraryName = fileName != nullptr ? fileName : "libsane.so.1";
}

int SourceManagerProcessId(void* library) {
    return library != nullptr ? static_cast<CSaneHelper*>(library)->ProcessId() : -1;
}

void SetLastChosenScanSource(const char* deviceName) {
    g_lastChosen = deviceName != nullptr ? deviceName : "";
}

std::string LastChosenScanSource() {
    return g_lastChosen;
}

void SetScanTransferProgress(CScanTransferProgress* progress) {
    g_progress = progress;
}
