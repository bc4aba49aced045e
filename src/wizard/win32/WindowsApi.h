// The Windows headers of the front end in the one order they compile in: windows.h first, then
// the shell, common-control, rich-edit and OLE headers that build on it.
#pragma once

// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
#include <richedit.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
// clang-format on
