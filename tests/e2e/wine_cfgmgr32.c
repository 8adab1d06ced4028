/* cfgmgr32.dll for the Windows tests under Wine, never shipped. Wine 8's own
 * lacks CM_Get_Device_Interface_PropertyW and answers the interface list
 * calls with nothing, so hidapi.dll's hid_init fails there. These three are
 * made here over setupapi, which Wine has; the rest hidapi and the tool call
 * go to setupapi's (wine_cfgmgr32.def). */
/* This is cfgmgr32: its functions are defined here, not imported. */
#define _CFGMGR32_
#include <windows.h>
#include <cfgmgr32.h>
#include <devpropdef.h>
#include <setupapi.h>
#include <string.h>
#include <wchar.h>

/* DEVPKEY_Device_InstanceId, {78c34fc8-104a-4aca-9ea4-524d52996e57} 256 */
static const DEVPROPKEY kInstanceId = {{0x78c34fc8, 0x104a, 0x4aca, {0x9e, 0xa4, 0x52, 0x4d, 0x52, 0x99, 0x6e, 0x57}}, 256};

/* The present interfaces of a class, one NUL-terminated path each and a NUL
 * after the last, into out (or counted only); the characters needed. */
static ULONG list_interfaces(LPGUID klass, WCHAR* out, ULONG room) {
    HDEVINFO set = SetupDiGetClassDevsW(klass, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    ULONG used = 0;
    SP_DEVICE_INTERFACE_DATA iface;
    memset(&iface, 0, sizeof iface);
    iface.cbSize = sizeof iface;
    for (DWORD i = 0; set != INVALID_HANDLE_VALUE && SetupDiEnumDeviceInterfaces(set, NULL, klass, i, &iface); ++i) {
        union { SP_DEVICE_INTERFACE_DETAIL_DATA_W d; char bytes[2048]; } detail;
        detail.d.cbSize = sizeof detail.d;
        if (!SetupDiGetDeviceInterfaceDetailW(set, &iface, &detail.d, sizeof detail, NULL, NULL)) continue;
        const ULONG n = (ULONG)wcslen(detail.d.DevicePath) + 1;
        if (out && used + n < room) memcpy(out + used, detail.d.DevicePath, n * sizeof(WCHAR));
        used += n;
    }
    if (set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set);
    if (out && used < room) out[used] = 0;
    return used + 1;
}

CONFIGRET WINAPI CM_Get_Device_Interface_List_SizeW(PULONG len, LPGUID klass, DEVINSTID_W device, ULONG flags) {
    (void)device, (void)flags;
    *len = list_interfaces(klass, NULL, 0);
    return CR_SUCCESS;
}

CONFIGRET WINAPI CM_Get_Device_Interface_ListW(LPGUID klass, DEVINSTID_W device, PZZWSTR buffer, ULONG room, ULONG flags) {
    (void)device, (void)flags;
    return list_interfaces(klass, buffer, room) <= room ? CR_SUCCESS : CR_BUFFER_SMALL;
}

CONFIGRET WINAPI CM_Get_Device_Interface_PropertyW(LPCWSTR path, const DEVPROPKEY* key, DEVPROPTYPE* type, PBYTE buffer,
                                                   PULONG size, ULONG flags) {
    (void)flags;
    HDEVINFO set = SetupDiCreateDeviceInfoList(NULL, NULL);
    SP_DEVICE_INTERFACE_DATA iface;
    SP_DEVINFO_DATA device;
    memset(&iface, 0, sizeof iface);
    memset(&device, 0, sizeof device);
    iface.cbSize = sizeof iface;
    device.cbSize = sizeof device;
    CONFIGRET result = CR_NO_SUCH_DEVICE_INTERFACE;
    if (SetupDiOpenDeviceInterfaceW(set, path, 0, &iface) &&
        SetupDiGetDeviceInterfaceDetailW(set, &iface, NULL, 0, NULL, &device)) {
        DWORD needed = 0;
        BOOL ok;
        if (IsEqualDevPropKey(*key, kInstanceId)) {
            WCHAR id[MAX_DEVICE_ID_LEN];
            ok = SetupDiGetDeviceInstanceIdW(set, &device, id, MAX_DEVICE_ID_LEN, &needed);
            needed *= sizeof(WCHAR);
            *type = DEVPROP_TYPE_STRING;
            if (ok && buffer && *size >= needed) memcpy(buffer, id, needed);
            ok = ok && buffer && *size >= needed;
        } else {
            ok = SetupDiGetDevicePropertyW(set, &device, key, type, buffer, *size, &needed, 0);
        }
        result = ok ? CR_SUCCESS : needed > *size ? CR_BUFFER_SMALL : CR_NO_SUCH_VALUE;
        *size = needed;
    }
    SetupDiDestroyDeviceInfoList(set);
    return result;
}
