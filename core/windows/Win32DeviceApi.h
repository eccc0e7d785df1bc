#pragma once
// The Windows headers of the device layer, in one place. mingw-w64's hidsdi.h and hidpi.h lack
// C linkage guards; without them the HID functions would be looked for under C++ names.
#include <windows.h>

#include <cfgmgr32.h>
#include <devpropdef.h>
#include <setupapi.h>
#include <tlhelp32.h>
#include <psapi.h>

extern "C" {
#include <hidsdi.h>  // defines NTSTATUS and USAGE, then includes hidpi.h
}

// What this mingw-w64 lacks or declares only for newer targets.
#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif
