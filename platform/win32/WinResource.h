// Resources of a loaded module: the tables of the resource library, looked up by number.
#pragma once

#include "platform/win32/ResourceFormat.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinModule.h"

// The module every resource of the program is taken from (the resource library, once the
// application has loaded it); null until set.
HINSTANCE GetResourceModule();
void SetResourceModule(HINSTANCE module);

// The module's resource tables, or null when it has none (a module without the resource entry
// point, or one of another table version).
const ResourceTable* GetResourceTable(HINSTANCE module);

// Copies string id into buffer (at most bufferMax - 1 bytes, cut at a whole UTF-8 character,
// then a NUL) and returns its length; 0 with an empty buffer when the string is missing.
int LoadString(HINSTANCE module, UINT id, LPSTR buffer, int bufferMax);

// The string itself, or null when the module lacks it.
const char* FindStringResource(HINSTANCE module, UINT id);
const ResDialogTemplate* FindDialogResource(HINSTANCE module, UINT id);
const ResMenu* FindMenuResource(HINSTANCE module, UINT id);
const ResAcceleratorTable* FindAcceleratorResource(HINSTANCE module, UINT id);
const ResToolBar* FindToolBarResource(HINSTANCE module, UINT id);

enum ResBlobKind { RES_BITMAP, RES_ICON, RES_CURSOR, RES_SOUND, RES_PALETTE };
const ResBlob* FindBlobResource(HINSTANCE module, ResBlobKind kind, UINT id);
