// The SANE library's functions as the source manager took them from the loaded library, and
// the dialogs it shows over them.
#pragma once

#include "platform/framework/WinUser.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <string>
#include <vector>

struct SaneApi {
    SANE_Status (*init)(SANE_Int* version, SANE_Auth_Callback authorize);
    void (*exit)();
    SANE_Status (*getDevices)(const SANE_Device*** list, SANE_Bool localOnly);
    SANE_Status (*open)(SANE_String_Const name, SANE_Handle* handle);
    void (*close)(SANE_Handle handle);
    const SANE_Option_Descriptor* (*getOptionDescriptor)(SANE_Handle handle, SANE_Int option);
    SANE_Status (*controlOption)(SANE_Handle handle, SANE_Int option, SANE_Action action,
                                 void* value, SANE_Int* info);
    SANE_Status (*getParameters)(SANE_Handle handle, SANE_Parameters* parameters);
    SANE_Status (*start)(SANE_Handle handle);
    SANE_Status (*read)(SANE_Handle handle, SANE_Byte* data, SANE_Int maxLength, SANE_Int* length);
    void (*cancel)(SANE_Handle handle);
    SANE_String_Const (*strstatus)(SANE_Status status);
};

// A device as the picker lists it.
struct ScanDevice {
    std::string name;
    std::string vendor;
    std::string model;
    std::string type;
};

// The picker: the index of the chosen device, or -1 when cancelled (or nothing was chosen).
int RunScanDevicePicker(HWND parent, const std::vector<ScanDevice>& devices, int selected);
// The source dialog over an open device: TRUE for Scan (the settings are then on the device),
// FALSE for Close.
BOOL RunScanSourceDialog(HWND parent, const SaneApi& api, SANE_Handle device);

// The index of the option of that name on the device; 0 when it has none.
SANE_Int FindScanOption(const SaneApi& api, SANE_Handle device, const char* name);
// The option's value as text: a string, or a number ("300", "80.5"); empty when unreadable.
std::string ScanOptionText(const SaneApi& api, SANE_Handle device, SANE_Int option);
