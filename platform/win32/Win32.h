// The Linux stand-in for the parts of the Windows API the program calls.
#pragma once

#include "platform/win32/WinDib.h"
#include "platform/win32/WinDrive.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinFolder.h"
#include "platform/win32/WinGlobalMemory.h"
#include "platform/win32/WinHandle.h"
#include "platform/win32/WinInput.h"
#include "platform/win32/WinMemory.h"
#include "platform/win32/WinResult.h"
#include "platform/win32/WinShell.h"
#include "platform/win32/WinString.h"
#include "platform/win32/WinSync.h"
#include "platform/win32/WinText.h"
#include "platform/win32/WinThread.h"
#include "platform/win32/WinTypes.h"
