// The module loader: LoadLibrary, GetProcAddress, FreeLibrary and the module's own handle and
// file name, over the dynamic linker.
//
// An HMODULE is the address at which the module is mapped, as on Windows, so that any address
// inside a module leads to its handle and a handle can be checked before it is used.
//
// A library named without a folder is looked up only in the folder of the module that calls
// LoadLibrary, never on a search path: a provider that loads its helpers by bare name gets its
// own helpers and nothing else. A library exports a stdcall-decorated name ("_GetTraceLevel@0")
// with '$' in place of '@' ("_GetTraceLevel$0"), which GetProcAddress finds under either
// spelling.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace platform {

// Windows declares FARPROC as returning INT_PTR; here it is the one function type that casts to
// any other without a warning, since every caller casts it to the real type before calling.
using FARPROC = void (*)();
using PROC = FARPROC;

constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x00000001;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x00000002;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x00000004;

// A name with a folder (or drive) is a Windows path, mapped with ToNativePath; a bare name is
// looked up in the caller's folder (the module the call returns to). The name is taken as it
// is: no extension is added. Failure: nullptr with ERROR_MOD_NOT_FOUND; when the file is there
// but does not load, the linker's reason goes to the debugger output.
HMODULE LoadLibraryW(LPCWSTR fileName);
HMODULE LoadLibraryA(LPCSTR fileName);  // Windows-1252
BOOL FreeLibrary(HMODULE module);

// The exported function or variable of that module (nullptr = the main program); a name the
// module only imports is not found. Failure: nullptr with ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

// The module's path in the platform's Windows form ("\a\b\x.zor" for /a/b/x.zor); nullptr = the
// main program. A buffer too small gets size-1 characters and a NUL; the result is then size,
// with ERROR_INSUFFICIENT_BUFFER. Otherwise the length without the NUL.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

// The file name (no folder) under which GetModuleFileName names the main program, in the
// program's own folder; an empty name restores the program's own. A program that plays a
// Windows process whose name its modules test (the TAPI host plays TAPI's service process,
// "TAPISRV.EXE") sets it before it loads them. False, and nothing changes, for a name with a
// folder or drive.
bool SetProgramFileName(std::u16string_view fileName);

// nullptr = the main program; otherwise a loaded module by file name (case-insensitive) or by
// full path. The reference count is not changed.
HMODULE GetModuleHandleW(LPCWSTR moduleName);

// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, moduleName is any address inside the module.
// Without UNCHANGED_REFCOUNT the module gains a reference (FreeLibrary drops it); PIN keeps it
// loaded for the life of the process.
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module);

// ---- for the platform and tests ---------------------------------------------------------
// Native path and folder of a loaded module (nullptr = the main program); empty for a handle
// that is no module.
std::string ModulePath(HMODULE module);
std::string ModuleFolder(HMODULE module);

// The names a library file exports (defined global symbols of its dynamic symbol table),
// sorted; std::nullopt when the file cannot be read or is no ELF library of this platform.
std::optional<std::vector<std::string>> ListExports(const std::string& nativePath);

}  // namespace platform

using platform::FARPROC;
using platform::FreeLibrary;
using platform::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
using platform::GET_MODULE_HANDLE_EX_FLAG_PIN;
using platform::GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
using platform::GetModuleFileNameA;
using platform::GetModuleFileNameW;
using platform::GetModuleHandleExW;
using platform::GetModuleHandleW;
using platform::GetProcAddress;
using platform::LoadLibraryA;
using platform::LoadLibraryW;
using platform::PROC;
