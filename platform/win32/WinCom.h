// The base of COM-shaped objects, Linux form: interface ids, the codes every interface answers
// with, and IUnknown, the reference counting and interface query all objects share. The OLE data
// transfer and the archive library build their interfaces on it.
#pragma once

#include "platform/win32/WinResult.h"
#include "platform/win32/WinTypes.h"

#include <cstdint>

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
typedef GUID IID;
typedef const IID& REFIID;
bool IsEqualIID(REFIID first, REFIID second);
inline bool operator==(const GUID& first, const GUID& second) {
    return IsEqualIID(first, second);
}

extern const IID IID_IUnknown;

constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);

class IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};
