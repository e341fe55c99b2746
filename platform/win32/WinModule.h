// Shared libraries loaded at run time (dlopen), and the module's own path.
#pragma once

#include "platform/win32/WinError.h"
#include "platform/win32/WinTypes.h"

struct ModuleObject;
typedef ModuleObject* HMODULE;
typedef HMODULE HINSTANCE;

// Loads a shared library. A bare file name is looked for beside the running executable (the
// Linux form of the Windows search, which starts in the application's folder); a name with a
// '/' is taken as it stands. Null with ERROR_MOD_NOT_FOUND (or the open's reason) on failure.
HMODULE LoadLibrary(LPCSTR fileName);
BOOL FreeLibrary(HMODULE module);
// The running executable's own module for a null name (never freed); null for any other name.
HMODULE GetModuleHandle(LPCSTR name);
void* GetProcAddress(HMODULE module, LPCSTR name);

// The path of the running executable for a null module (read from /proc/self/exe), else the
// path the module was loaded from; the count of characters copied, 0 on failure, the size
// when the buffer is too small (the text then cut and terminated, 122 set).
DWORD GetModuleFileName(HMODULE module, LPSTR fileName, DWORD size);
