// The source manager's own dialogs: the device picker, and the source's settings (mode, depth,
// resolution, area and source as the device lists them; every other option keeps the device's
// default).
#include "platform/framework/Dialog.h"
#include "platform/framework/StdControls.h"
#include "platform/framework/WinApp.h"
#include "platform/sane/SaneApi.h"
#include "resources/ResourceIds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Three decimals at most, without trailing zeros: 215.9 prints as "215.900" and becomes "215.9".
// Choices and ScanOptionText both write numbers this way, so a device's current value can be found
// in a list by its text and compared with what a control shows.
std::string FormatNumber(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string number = text;
    // The loop stops at the decimal point, so the zeros of a whole number stay: "300.000" becomes
    // "300." here and "300" once the point is dropped.
    while (!number.empty() && number.back() == '0')
        number.pop_back();
    if (!number.empty() && number.back() == '.')
        number.pop_back();
    return number;
}

const char* UnitText(SANE_Unit unit) {
    switch (unit) {
    case SANE_UNIT_PIXEL:
        return "pixels";
    case SANE_UNIT_BIT:
        return "bits";
    case SANE_UNIT_MM:
        return "mm";
    case SANE_UNIT_DPI:
        return "dpi";
    case SANE_UNIT_PERCENT:
        return "%";
    case SANE_UNIT_MICROSECOND:
        return "us";
    default:
        return "";
    }
}

double WordValue(const SANE_Option_Descriptor* option, SANE_Word word) {
    return option->type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : static_cast<double>(word);
}

// An option's size is in bytes, so a number that is larger than one word is an array, such as a
// gamma table. Those are kept out because the dialog reads and writes numbers one word at a time.
bool IsSingleValue(const SANE_Option_Descriptor* option) {
    return option->type == SANE_TYPE_STRING ||
           ((option->type == SANE_TYPE_INT || option->type == SANE_TYPE_FIXED) &&
            option->size == static_cast<SANE_Int>(sizeof(SANE_Word)));
}

// The values a list control offers for the option: its strings or its listed numbers; for a
// range, the usual depths inside it.
std::vector<std::string> Choices(const SANE_Option_Descriptor* option) {
    std::vector<std::string> choices;
    if (option->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
        for (int i = 0; option->constraint.string_list[i] != nullptr; ++i)
            choices.emplace_back(option->constraint.string_list[i]);
    } else if (option->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        const SANE_Word* words = option->constraint.word_list;
        // The first word of a SANE word list is the count of those after it: {3, 75, 150, 300}
        // offers three values, starting at index 1.
        for (SANE_Word i = 1; i <= words[0]; ++i)
            choices.push_back(FormatNumber(WordValue(option, words[i])));
    } else if (option->constraint_type == SANE_CONSTRAINT_RANGE) {
        const SANE_Range* range = option->constraint.range;
        // A range of 8 to 16 offers "8" and "16"; one that holds none of the three leaves the list
        // empty.
        for (double depth : {1.0, 8.0, 16.0})
            if (depth >= WordValue(option, range->min) && depth <= WordValue(option, range->max))
                choices.push_back(FormatNumber(depth));
    }
    return choices;
}

// What the device allows, for the label beside a typed value.
std::string AllowedText(const SANE_Option_Descriptor* option) {
    std::string text;
    if (option->constraint_type == SANE_CONSTRAINT_RANGE) {
        const SANE_Range* range = option->constraint.range;
        text = FormatNumber(WordValue(option, range->min)) + " to " +
               FormatNumber(WordValue(option, range->max));
    } else if (option->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        for (const std::string& choice : Choices(option))
            text += (text.empty() ? "" : ", ") + choice;
    }
    // The unit is added only behind a range or list, giving for example "75 to 600 dpi"; an option
    // without either gets no text at all.
    const char* unit = UnitText(option->unit);
    if (!text.empty() && unit[0] != '\0')
        text += std::string(" ") + unit;
    return text;
}

std::string ControlText(HWND dialog, int id) {
    char text[256] = {};
    GetDlgItemText(dialog, id, text, sizeof text);
    return text;
}

// The row number in the list box doubles as the index into m_devices, so the list box must keep
// the order in which rows are added. The devices are held by reference and must outlive the
// dialog.
class CScanPickerDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    CScanPickerDlg(CWnd* parent, const std::vector<ScanDevice>& devices, int selected)
        : CDialog(IDD_SCAN_PICKER, parent), m_devices(devices), m_chosen(selected) {}

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        for (const ScanDevice& device : m_devices) {
            const std::string text =
                device.vendor + " " + device.model + " " + device.type + " (" + device.name + ")";
            ::SendDlgItemMessage(m_hWnd, IDC_SCAN_DEVICES, LB_ADDSTRING, 0,
                                 reinterpret_cast<LPARAM>(text.c_str()));
        }
        ::SendDlgItemMessage(m_hWnd, IDC_SCAN_DEVICES, LB_SETCURSEL, static_cast<WPARAM>(m_chosen),
                             0);
        if (!m_devices.empty())
            return TRUE;
        // Nothing to choose: the dialog says why, and Cancel is the way out.
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SCAN_DEVICES), SW_HIDE);
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SCAN_NO_DEVICES), SW_SHOW);
        ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), FALSE);
        ::SetFocus(::GetDlgItem(m_hWnd, IDCANCEL));
        // FALSE tells Windows that the focus has been set here; TRUE would let it move the focus
        // to the dialog's default control.
        return FALSE;
    }
    void OnOK() override {
        const auto chosen =
            static_cast<int>(::SendDlgItemMessage(m_hWnd, IDC_SCAN_DEVICES, LB_GETCURSEL, 0, 0));
        // Without a selection the list box answers LB_ERR, which is negative, and the dialog stays
        // open. A double click comes through here too.
        if (chosen < 0 || chosen >= static_cast<int>(m_devices.size()))
            return;
        m_chosen = chosen;
        CDialog::OnOK();
    }
    void OnDoubleClick() { OnOK(); }

    int Chosen() const { return m_chosen; }

private:
    const std::vector<ScanDevice>& m_devices;
    int m_chosen;
};

BEGIN_MESSAGE_MAP(CScanPickerDlg, CDialog)
ON_LBN_DBLCLK(IDC_SCAN_DEVICES, OnDoubleClick)
END_MESSAGE_MAP()

// A control of the source dialog and the option it shows.
struct OptionControl {
    int id;
    const char* name;
    bool list; // a drop-down list, else a typed value
};

// In the order they are set: a mode or source can change what the others offer.
constexpr OptionControl kControls[] = {
    {IDC_SCAN_SOURCE, SANE_NAME_SCAN_SOURCE, true},
    {IDC_SCAN_MODE, SANE_NAME_SCAN_MODE, true},
    {IDC_SCAN_DEPTH, SANE_NAME_BIT_DEPTH, true},
    {IDC_SCAN_RESOLUTION, SANE_NAME_SCAN_RESOLUTION, false},
    {IDC_SCAN_LEFT, SANE_NAME_SCAN_TL_X, false},
    {IDC_SCAN_TOP, SANE_NAME_SCAN_TL_Y, false},
    {IDC_SCAN_RIGHT, SANE_NAME_SCAN_BR_X, false},
    {IDC_SCAN_BOTTOM, SANE_NAME_SCAN_BR_Y, false},
};

// The device itself holds the settings; the dialog keeps no copy. ShowOptions fills the controls
// from the device, ApplyAll writes back those that differ, and ShowOptions runs again after a
// change or a refusal so that the controls show what the device really has. Since a new mode or
// source is set at once, Cancel does not take it back.
class CScanSourceDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    CScanSourceDlg(CWnd* parent, const SaneApi& api, SANE_Handle device)
        : CDialog(IDD_SCAN_SOURCE, parent), m_api(api), m_device(device) {}

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        ShowOptions();
        return TRUE;
    }
    void OnOK() override {
        // After a refusal the dialog stays open and its controls are filled again, so the refused
        // text gives way to the device's own value.
        if (ApplyAll())
            CDialog::OnOK();
        else
            ShowOptions();
    }
    // A new mode or source is set at once: the depths and sizes offered may change with it.
    void OnListChange() {
        // Typed values not yet on the device are applied here as well; otherwise ShowOptions would
        // overwrite them with the old ones. It runs after a refusal too, which puts the list back
        // to the mode or source in force.
        ApplyAll();
        ShowOptions();
    }

private:
    const SANE_Option_Descriptor* Option(const char* name, SANE_Int* index) const {
        *index = FindScanOption(m_api, m_device, name);
        // Index 0 can stand for "not found" because SANE keeps option 0 for the number of options.
        return *index != 0 ? m_api.getOptionDescriptor(m_device, *index) : nullptr;
    }

    void ShowOptions() {
        for (const OptionControl& control : kControls) {
            SANE_Int index = 0;
            const SANE_Option_Descriptor* option = Option(control.name, &index);
            const bool usable =
                option != nullptr && SANE_OPTION_IS_ACTIVE(option->cap) && IsSingleValue(option);
            HWND window = ::GetDlgItem(m_hWnd, control.id);
            const std::string value = usable ? ScanOptionText(m_api, m_device, index) : "";
            if (control.list) {
                ::SendMessage(window, CB_RESETCONTENT, 0, 0);
                if (usable)
                    for (const std::string& choice : Choices(option))
                        ::SendMessage(window, CB_ADDSTRING, 0,
                                      reinterpret_cast<LPARAM>(choice.c_str()));
                // The current value is looked up by its text. One that is not offered, say a depth
                // of 12 in a list of 8 and 16, gives CB_ERR, and passing that on clears the
                // selection. Selecting by message sends no CBN_SELCHANGE, so OnListChange is not
                // entered again from here.
                const auto found =
                    ::SendMessage(window, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                  reinterpret_cast<LPARAM>(value.c_str()));
                ::SendMessage(window, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
            } else {
                ::SetWindowText(window, value.c_str());
            }
            ::EnableWindow(window, usable && SANE_OPTION_IS_SETTABLE(option->cap) ? TRUE : FALSE);
            if (control.id == IDC_SCAN_RESOLUTION)
                SetDlgItemText(IDC_SCAN_RESOLUTION_RANGE,
                               usable ? AllowedText(option).c_str() : "");
            // One label serves all four edges of the area; its unit is taken from the bottom edge.
            if (control.id == IDC_SCAN_BOTTOM)
                SetDlgItemText(IDC_SCAN_AREA_UNIT, usable ? UnitText(option->unit) : "");
        }
    }

    // Empty text means that nothing is selected or typed, which ApplyAll takes as "leave this
    // option alone".
    std::string Shown(const OptionControl& control) const {
        if (!control.list)
            return ControlText(m_hWnd, control.id);
        HWND window = ::GetDlgItem(m_hWnd, control.id);
        const auto selected = ::SendMessage(window, CB_GETCURSEL, 0, 0);
        if (selected < 0)
            return std::string();
        char text[256] = {};
        ::SendMessage(window, CB_GETLBTEXT, static_cast<WPARAM>(selected),
                      reinterpret_cast<LPARAM>(text));
        return text;
    }

    // Puts every changed value on the device; false after telling the user of one it refused.
    bool ApplyAll() {
        for (const OptionControl& control : kControls) {
            SANE_Int index = 0;
            // Looked up afresh on each turn, since setting the option before it may have switched
            // this one on or off or changed its constraint.
            const SANE_Option_Descriptor* option = Option(control.name, &index);
            if (option == nullptr || !SANE_OPTION_IS_ACTIVE(option->cap) ||
                !SANE_OPTION_IS_SETTABLE(option->cap) || !IsSingleValue(option))
                continue;
            const std::string wanted = Shown(control);
            // Comparing texts keeps an untouched value from being written back rounded: a
            // fixed-point 215.89999 shows as "215.9" and is left as it is.
            if (wanted.empty() || wanted == ScanOptionText(m_api, m_device, index))
                continue;
            const SANE_Status status = SetOption(option, index, wanted);
            if (status != SANE_STATUS_GOOD) {
                std::string format;
                AfxLoadString(IDS_SCAN_OPTION_REFUSED, format);
                // The loaded text is a printf format that takes the status text as its one string.
                // The 256 extra bytes are room for that text, and snprintf cuts whatever is
                // longer.
                std::vector<char> message(format.size() + 256);
                std::snprintf(message.data(), message.size(), format.c_str(),
                              m_api.strstatus(status));
                ::MessageBox(m_hWnd, message.data(), nullptr, MB_OK | MB_ICONEXCLAMATION);
                // The first refusal ends the run: options set before it stay set, and those after
                // it are not tried.
                return false;
            }
        }
        return true;
    }

    SANE_Status SetOption(const SANE_Option_Descriptor* option, SANE_Int index,
                          const std::string& text) {
        SANE_Int info = 0;
        if (option->type == SANE_TYPE_STRING) {
            // SANE counts the terminating zero in a string option's size, so a size of 10 leaves
            // room for 9 characters. Longer text is cut, and the last byte stays zero.
            std::vector<char> value(static_cast<size_t>(option->size > 0 ? option->size : 1), 0);
            std::strncpy(value.data(), text.c_str(), value.size() - 1);
            return m_api.controlOption(m_device, index, SANE_ACTION_SET_VALUE, value.data(), &info);
        }
        char* end = nullptr;
        const double number = std::strtod(text.c_str(), &end);
        // The whole text must be a number: "abc" and "300 dpi" are both refused here, without
        // asking the device.
        if (end == text.c_str() || *end != '\0')
            return SANE_STATUS_INVAL;
        // Fixed-point words count in 1/65536, so 215.9 becomes 14149222. For an integer option the
        // fraction is dropped: 299.9 becomes 299.
        SANE_Word word =
            option->type == SANE_TYPE_FIXED ? SANE_FIX(number) : static_cast<SANE_Word>(number);
        return m_api.controlOption(m_device, index, SANE_ACTION_SET_VALUE, &word, &info);
    }

    // Both belong to the caller and must stay valid while the dialog runs; the dialog does not
    // close the device.
    const SaneApi& m_api;
    SANE_Handle m_device;
};

BEGIN_MESSAGE_MAP(CScanSourceDlg, CDialog)
ON_CBN_SELCHANGE(IDC_SCAN_MODE, OnListChange)
ON_CBN_SELCHANGE(IDC_SCAN_SOURCE, OnListChange)
END_MESSAGE_MAP()

} // namespace

// Returns an index into devices, or -1 when the user cancels. A selected of -1, as for an empty
// list, starts with no row selected.
int RunScanDevicePicker(HWND parent, const std::vector<ScanDevice>& devices, int selected) {
    CScanPickerDlg picker(CWnd::FromHandle(parent), devices, selected);
    return picker.DoModal() == IDOK ? picker.Chosen() : -1;
}

// TRUE asks for a scan with the settings now on the device; the source manager turns FALSE into a
// request to close the source. The calls made through api run while the dialog is up, on the
// thread that shows it.
BOOL RunScanSourceDialog(HWND parent, const SaneApi& api, SANE_Handle device) {
    CScanSourceDlg dialog(CWnd::FromHandle(parent), api, device);
    return dialog.DoModal() == IDOK ? TRUE : FALSE;
}

SANE_Int FindScanOption(const SaneApi& api, SANE_Handle device, const char* name) {
    for (SANE_Int index = 1;; ++index) {
        const SANE_Option_Descriptor* option = api.getOptionDescriptor(device, index);
        // A null descriptor marks the end of the device's options and is the loop's only way out
        // when the name is not there.
        if (option == nullptr)
            return 0;
        if (option->name != nullptr && std::strcmp(option->name, name) == 0)
            return index;
    }
}

std::string ScanOptionText(const SaneApi& api, SANE_Handle device, SANE_Int index) {
    const SANE_Option_Descriptor* option = api.getOptionDescriptor(device, index);
    // Inactive options have no value to read, and buttons and groups have no size; both give empty
    // text, as does a failed read.
    if (option == nullptr || !SANE_OPTION_IS_ACTIVE(option->cap) || option->size <= 0)
        return std::string();
    // The extra zeroed word keeps the copy into a SANE_Word below inside the buffer even when the
    // option's size is under four bytes.
    std::vector<char> value(static_cast<size_t>(option->size) + sizeof(SANE_Word), 0);
    if (api.controlOption(device, index, SANE_ACTION_GET_VALUE, value.data(), nullptr) !=
        SANE_STATUS_GOOD)
        return std::string();
    // The length is bounded by the option's size, so a string that fills it without a terminator
    // is still read correctly.
    if (option->type == SANE_TYPE_STRING)
        return std::string(value.data(), strnlen(value.data(), static_cast<size_t>(option->size)));
    SANE_Word word;
    // Copied rather than cast, because a char buffer may not be read as a SANE_Word directly. Of
    // an array, this takes the first element.
    std::memcpy(&word, value.data(), sizeof word);
    if (option->type == SANE_TYPE_BOOL)
        return word ? "yes" : "no";
    return FormatNumber(WordValue(option, word));
}
