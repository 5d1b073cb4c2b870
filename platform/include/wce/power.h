// Power management: requirements that hold a device's power state, and the battery.
#pragma once

#include "wce/types.h"

// Device power states, from full power (D0) to off (D4).
typedef enum _CEDEVICE_POWER_STATE {
    PwrDeviceUnspecified = -1,
    D0 = 0,
    D1,
    D2,
    D3,
    D4,
    PwrDeviceMaximum
} CEDEVICE_POWER_STATE;

// SetPowerRequirement's device flag: the device is named by its name ("BKL1:").
#define POWER_NAME 0x00000001u

// Holds the named device at least at the state until the requirement is released. Null with
// ERROR_INVALID_PARAMETER for a null or empty name, a state outside D0 to D4, or flags
// without POWER_NAME. Requirements end with their process. The backlight is "BKL1:"; while a
// requirement of D0 or D1 holds it, it stays on (see WceIsBacklightHeldOn).
WINBASEAPI HANDLE SetPowerRequirement(PVOID device, CEDEVICE_POWER_STATE state, ULONG deviceFlags,
                                      PVOID systemState, ULONG stateFlags);
// ERROR_SUCCESS, or ERROR_INVALID_HANDLE for a handle that is not a held requirement.
WINBASEAPI DWORD ReleasePowerRequirement(HANDLE requirement);

#define AC_LINE_OFFLINE 0x00
#define AC_LINE_ONLINE 0x01
#define AC_LINE_UNKNOWN 0xFF
#define BATTERY_FLAG_HIGH 0x01
#define BATTERY_FLAG_LOW 0x02
#define BATTERY_FLAG_CRITICAL 0x04
#define BATTERY_FLAG_CHARGING 0x08
#define BATTERY_FLAG_NO_BATTERY 0x80
#define BATTERY_FLAG_UNKNOWN 0xFF
#define BATTERY_PERCENTAGE_UNKNOWN 0xFF
#define BATTERY_LIFE_UNKNOWN 0xFFFFFFFFu
#define BATTERY_CHEMISTRY_LION 0x05
#define BATTERY_CHEMISTRY_UNKNOWN 0xFF

typedef struct _SYSTEM_POWER_STATUS_EX2 {
    BYTE ACLineStatus;
    BYTE BatteryFlag;
    BYTE BatteryLifePercent;
    BYTE Reserved1;
    DWORD BatteryLifeTime;     // seconds left, BATTERY_LIFE_UNKNOWN when not known
    DWORD BatteryFullLifeTime; // seconds on a full charge, likewise
    BYTE Reserved2;
    BYTE BackupBatteryFlag;
    BYTE BackupBatteryLifePercent;
    BYTE Reserved3;
    DWORD BackupBatteryLifeTime;
    DWORD BackupBatteryFullLifeTime;
    DWORD BatteryVoltage;        // millivolts
    LONG BatteryCurrent;         // milliamperes, negative while discharging
    LONG BatteryAverageCurrent;
    DWORD BatteryAverageInterval;
    DWORD BatterymAHourConsumed;
    DWORD BatteryTemperature;    // tenths of a degree Celsius
    DWORD BackupBatteryVoltage;
    BYTE BatteryChemistry;
} SYSTEM_POWER_STATUS_EX2, *PSYSTEM_POWER_STATUS_EX2;

// The battery and mains as the host's power supply reports them (/sys/class/power_supply):
// its first battery's charge and state, mains online when a mains supply is or the battery
// is not discharging. A host without a battery reads as the device on its cradle: AC power,
// a full battery. There is no backup battery. Copies min(length, the record's size) bytes and
// returns that count; 0 with ERROR_INVALID_PARAMETER for a null record. update is accepted
// and changes nothing: the figures are read fresh each time.
WINBASEAPI DWORD GetSystemPowerStatusEx2(PSYSTEM_POWER_STATUS_EX2 status, DWORD length,
                                         BOOL update);
