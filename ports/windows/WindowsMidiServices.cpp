/*
 * Decides from the registry whether winmm's MIDI goes through Windows MIDI Services: its driver
 * must be listed in Drivers32, and neither key may have the legacy mode set. A key that cannot be
 * opened counts as holding nothing, so the answer is false without Drivers32.
 * windowsMidiServicesInUse() closes each key that openMachineKey() gives it.
 */
#include "ports/windows/WindowsMidiServices.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

namespace
{
constexpr const wchar_t* drivers32 = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";
constexpr const wchar_t* serviceKey = L"SOFTWARE\\Microsoft\\Windows MIDI Services";

// The 64-bit view, which is the one Windows reads for 64-bit programs.
HKEY openMachineKey (const wchar_t* path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW (HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

// A MIDI driver entry ("midi", "midi1" ... ) names wdmaud2.drv.
bool hasServiceDriver (HKEY key)
{
    for (DWORD index = 0;; ++index)
    {
        wchar_t name[256];
        // Set afresh each round, since the call overwrites both lengths with what it found.
        DWORD nameLength = 256;
        wchar_t data[MAX_PATH + 1] = {};
        // One character is held back: registry text may come without its terminator, and the
        // zeroed last one then ends it.
        DWORD dataBytes = sizeof (data) - sizeof (wchar_t);
        DWORD type = 0;
        const auto result =
            RegEnumValueW (key, index, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*> (data), &dataBytes);
        if (result == ERROR_NO_MORE_ITEMS)
            return false;
        if (result != ERROR_SUCCESS || type != REG_SZ)
            continue;
        // The name need only begin with "midi", but the data must be the bare file name, in either
        // case; a full path does not match.
        if (_wcsnicmp (name, L"midi", 4) == 0 && _wcsicmp (data, L"wdmaud2.drv") == 0)
            return true;
    }
}

// UseLegacyMidi as a number, or as text that reads as one; 0 without it.
bool legacyModeSet (HKEY key)
{
    DWORD type = 0;
    BYTE data[64] = {};
    DWORD size = sizeof (data) - sizeof (wchar_t);
    if (RegQueryValueExW (key, L"UseLegacyMidi", nullptr, &type, data, &size) != ERROR_SUCCESS)
        return false;
    if (type == REG_DWORD && size == sizeof (DWORD))
        return *reinterpret_cast<const DWORD*> (data) != 0;
    // "1" gives true; "0" and text that is no number give false.
    if (type == REG_SZ)
        return _wtoi (reinterpret_cast<const wchar_t*> (data)) != 0;
    return false;
}
} // namespace

bool windowsMidiServicesInUse()
{
    bool inUse = false, legacy = false;
    if (const HKEY key = openMachineKey (drivers32))
    {
        inUse = hasServiceDriver (key);
        legacy = legacyModeSet (key);
        RegCloseKey (key);
    }
    if (const HKEY key = openMachineKey (serviceKey))
    {
        legacy = legacy || legacyModeSet (key);
        RegCloseKey (key);
    }
    return inUse && ! legacy;
}
