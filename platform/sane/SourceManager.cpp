#include "platform/sane/SourceManager.h"

#include "platform/sane/SaneApi.h"
#include "platform/sane/SaneHelper.h"
#include "platform/sane/ScanPage.h"

#include <cstring>
#include <map>
#include <string>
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
};

Manager g_manager;
std::string g_libraryName = "libsane.so.1";
// The device chosen last in the picker.
std::string g_lastChosen;
// An identity holds 33 characters of a device name; the whole names by their shortened form.
std::map<std::string, std::string> g_fullNames;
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

std::vector<ScanDevice> ListDevices() {
    std::vector<ScanDevice> devices;
    const SANE_Device** list = nullptr;
    if (g_manager.api.getDevices(&list, SANE_FALSE) != SANE_STATUS_GOOD || list == nullptr)
        return devices;
    auto text = [](const char* s) { return std::string(s != nullptr ? s : ""); };
    for (int i = 0; list[i] != nullptr; ++i)
        devices.push_back(ScanDevice{text(list[i]->name), text(list[i]->vendor),
                                     text(list[i]->model), text(list[i]->type)});
    return devices;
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
bool FeedsPages() {
    const SaneApi& api = g_manager.api;
    const SANE_Int option = FindScanOption(api, g_manager.device, SANE_NAME_SCAN_SOURCE);
    if (option == 0)
        return false;
    std::string source = ScanOptionText(api, g_manager.device, option);
    for (char& c : source)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return source.find("feeder") != std::string::npos || source.find("adf") != std::string::npos;
}

double Resolution() {
    const SANE_Int option =
        FindScanOption(g_manager.api, g_manager.device, SANE_NAME_SCAN_RESOLUTION);
    return option != 0
               ? std::strtod(ScanOptionText(g_manager.api, g_manager.device, option).c_str(),
                             nullptr)
               : 0.0;
}

// Reads one page, frame by frame. TWRC_XFERDONE with the DIB, TWRC_CANCEL when the user
// stopped it, TWRC_FAILURE for everything else; on either of these nothing is handed out.
TW_UINT16 TransferPage(TW_HANDLE* dib) {
    const SaneApi& api = g_manager.api;
    SANE_Handle device = g_manager.device;
    CScanPage page;
    page.SetResolution(Resolution());
    std::vector<SANE_Byte> chunk(kReadChunk);
    bool first = true;
    // While a read waits on the device, the user may still stop the page.
    int64_t done = 0;
    bool cancelled = false;
    g_manager.library->SetWaitHook([&done, &cancelled] {
        if (g_progress != nullptr && !g_progress->Step(done))
            cancelled = true;
        return !cancelled;
    });
    struct HookReset {
        ~HookReset() {
            if (g_manager.library != nullptr)
                g_manager.library->SetWaitHook(nullptr);
        }
    } hookReset;
    while (!page.Complete()) {
        if (!first || !g_manager.started) {
            const SANE_Status status = api.start(device);
            if (status != SANE_STATUS_GOOD)
                return TWRC_FAILURE;
        }
        g_manager.started = false;
        first = false;
        SANE_Parameters parameters = {};
        if (api.getParameters(device, &parameters) != SANE_STATUS_GOOD ||
            !page.BeginFrame(parameters))
            return TWRC_FAILURE;
        const int64_t total = page.FrameBytes();
        done = 0;
        if (g_progress != nullptr)
            g_progress->Begin(total > 0 ? total : 0);
        SANE_Status status = SANE_STATUS_GOOD;
        while (status == SANE_STATUS_GOOD && !cancelled) {
            SANE_Int length = 0;
            status = api.read(device, chunk.data(), kReadChunk, &length);
            if (status != SANE_STATUS_GOOD || cancelled)
                break;
            if (length < 0 || length > kReadChunk ||
                !page.AddData(chunk.data(), static_cast<size_t>(length))) {
                status = SANE_STATUS_INVAL;
                break;
            }
            done += length;
            if (g_progress != nullptr && !g_progress->Step(done)) {
                cancelled = true;
                break;
            }
        }
        if (g_progress != nullptr)
            g_progress->End();
        if (cancelled)
            return TWRC_CANCEL;
        // Only the end of the frame is a good end; a device that says it was cancelled when
        // nobody asked failed.
        if (status != SANE_STATUS_EOF || !page.EndFrame())
            return TWRC_FAILURE;
    }
    *dib = page.MakeDib();
    return *dib != nullptr ? TWRC_XFERDONE : TWRC_FAILURE;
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
    if (!helper->Restart())
        return false;
    const SaneApi& api = g_manager.api;
    SANE_Int version = 0;
    SANE_Handle device = nullptr;
    if (api.init(&version, nullptr) != SANE_STATUS_GOOD ||
        api.open(g_manager.deviceName.c_str(), &device) != SANE_STATUS_GOOD || device == nullptr)
        return false;
    g_manager.device = device;
    for (const CSaneHelper::Setting& setting : settings) {
        std::vector<unsigned char> value = setting.value;
        if (api.controlOption(device, setting.option, setting.action,
                              value.empty() ? nullptr : value.data(), nullptr) != SANE_STATUS_GOOD)
            return false;
    }
    return true;
}

TW_UINT16 OnParent(TW_UINT16 message, TW_MEMREF data, pTW_IDENTITY origin) {
    const SaneApi& api = g_manager.api;
    if (message == MSG_OPENDSM) {
        if (g_manager.open || data == nullptr)
            return TWRC_FAILURE;
        SANE_Int version = 0;
        // No authorisation callback: a device that wants a password fails to open.
        if (api.init(&version, nullptr) != SANE_STATUS_GOOD)
            return TWRC_FAILURE;
        g_manager.open = true;
        g_manager.parent = *static_cast<HWND*>(data);
        if (origin != nullptr)
            origin->Id = 1;
        return TWRC_SUCCESS;
    }
    if (message == MSG_CLOSEDSM) {
        if (!g_manager.open || g_manager.device != nullptr)
            return TWRC_FAILURE;
        api.exit();
        g_manager.open = false;
        g_manager.parent = nullptr;
        return TWRC_SUCCESS;
    }
    return TWRC_FAILURE;
}

TW_UINT16 OnIdentity(TW_UINT16 message, TW_IDENTITY* identity) {
    if (!g_manager.open || identity == nullptr)
        return TWRC_FAILURE;
    const SaneApi& api = g_manager.api;
    switch (message) {
    case MSG_GETDEFAULT: {
        const std::vector<ScanDevice> devices = ListDevices();
        const int chosen = DefaultDevice(devices);
        if (chosen < 0)
            return TWRC_FAILURE;
        FillIdentity(*identity, devices[static_cast<size_t>(chosen)], 0);
        return TWRC_SUCCESS;
    }
    case MSG_USERSELECT: {
        const std::vector<ScanDevice> devices = ListDevices();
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
        std::string name = DeviceNameOf(*identity);
        const std::vector<ScanDevice> devices = ListDevices();
        if (name.empty()) {
            const int chosen = DefaultDevice(devices);
            if (chosen < 0)
                return TWRC_FAILURE;
            name = devices[static_cast<size_t>(chosen)].name;
        }
        SANE_Handle device = nullptr;
        if (api.open(name.c_str(), &device) != SANE_STATUS_GOOD || device == nullptr)
            return TWRC_FAILURE;
        g_manager.device = device;
        g_manager.deviceName = name;
        g_manager.enabled = false;
        g_manager.started = false;
        g_manager.pending = 0;
        ScanDevice shown{name, "", "", ""};
        for (const ScanDevice& known : devices)
            if (known.name == name)
                shown = known;
        FillIdentity(*identity, shown, 2);
        return TWRC_SUCCESS;
    }
    case MSG_CLOSEDS:
        if (g_manager.device == nullptr || g_manager.enabled)
            return TWRC_FAILURE;
        api.cancel(g_manager.device);
        api.close(g_manager.device);
        g_manager.device = nullptr;
        g_manager.deviceName.clear();
        g_manager.started = false;
        g_manager.pending = 0;
        return TWRC_SUCCESS;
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
    const SaneApi& api = g_manager.api;
    TW_UINT16 result = TWRC_SUCCESS;
    if (message == MSG_ENDXFER && g_manager.pending != 0 && FeedsPages()) {
        // The feeder says whether another page is there only when that page is started.
        const SANE_Status status = api.start(g_manager.device);
        g_manager.started = status == SANE_STATUS_GOOD;
        g_manager.pending = g_manager.started ? kMoreToCome : 0;
        if (status != SANE_STATUS_GOOD && status != SANE_STATUS_NO_DOCS)
            result = TWRC_FAILURE;
    } else if (message == MSG_ENDXFER || message == MSG_RESET) {
        g_manager.pending = 0;
    } else {
        return TWRC_FAILURE;
    }
    if (g_manager.pending == 0) {
        api.cancel(g_manager.device);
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
    CSaneHelper::StartState state;
    return CSaneHelper::Start(g_libraryName, std::string(), &state).release();
}

DSMENTRYPROC GetSourceManagerEntry(void* library) {
    if (library == nullptr)
        return nullptr;
    g_manager.library = static_cast<CSaneHelper*>(library);
    g_manager.api = g_manager.library->Api();
    return DsmEntry;
}

void FreeSourceManagerLibrary(void* library) {
    if (library == nullptr)
        return;
    if (g_manager.library == library) {
        // A manager still open when its library goes is closed first, device and all.
        if (g_manager.device != nullptr) {
            g_manager.api.cancel(g_manager.device);
            g_manager.api.close(g_manager.device);
        }
        if (g_manager.open)
            g_manager.api.exit();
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
