// The registry: three roots of keys holding typed values, persisted in the device's hive.
//
// Key and value names are case-insensitive and keep the case they were created with. Every
// change is on disk, atomically, before the call returns ERROR_SUCCESS; another process using
// the same device root sees it at its next call. Functions return a Win32 error code.
//
// RegDeleteKeyW removes the key together with all of its subkeys. A handle to a key that has
// been deleted answers ERROR_KEY_DELETED. Key names hold at most REG_MAX_KEY_NAME characters
// per component and keys nest at most REG_MAX_KEY_DEPTH deep below their root; value names hold
// at most REG_MAX_VALUE_NAME characters; no name may contain control characters. A name or
// depth beyond that gives ERROR_INVALID_PARAMETER.
//
// A hive file that cannot be read makes every call fail with ERROR_CANTREAD; one that holds
// what the registry refuses, with ERROR_BADDB. Neither is ever overwritten.
#pragma once

#include "wce/types.h"

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002u)

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7

#define REG_OPTION_RESERVED 0x00000000
#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_OPTION_VOLATILE 0x00000001

#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_READ 0x00020019
#define KEY_WRITE 0x00020006
#define KEY_EXECUTE KEY_READ
#define KEY_ALL_ACCESS 0x000F003F

// Longest key name component and value name, in characters without the terminator, and the
// deepest key below a root (HKEY_LOCAL_MACHINE\a is at depth 1).
#define REG_MAX_KEY_NAME 255
#define REG_MAX_VALUE_NAME 16383
#define REG_MAX_KEY_DEPTH 512

WINBASEAPI LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired,
                              PHKEY result);

// Creates the key and any missing keys on its path; *disposition (when given) tells
// REG_CREATED_NEW_KEY from REG_OPENED_EXISTING_KEY. Class names are not kept.
WINBASEAPI LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass,
                                DWORD options, REGSAM desired, LPSECURITY_ATTRIBUTES security,
                                PHKEY result, LPDWORD disposition);

// A null or empty value name is the key's default value. With null data the size is returned;
// a buffer too small gives ERROR_MORE_DATA with the size needed and is left untouched.
WINBASEAPI LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type,
                                 LPBYTE data, LPDWORD dataSize);
WINBASEAPI LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type,
                               const BYTE* data, DWORD dataSize);
WINBASEAPI LONG RegDeleteValueW(HKEY key, LPCWSTR valueName);
WINBASEAPI LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);

// Subkeys enumerate in case-insensitive name order, values in the order they were created.
// Name sizes are in characters: on input the buffer's size, on success the name's length
// without the terminator.
WINBASEAPI LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize,
                              LPDWORD reserved, LPWSTR keyClass, LPDWORD classSize,
                              PFILETIME lastWriteTime);
WINBASEAPI LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameSize,
                              LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);

// Counts and longest lengths: names in characters without the terminator, data in bytes.
WINBASEAPI LONG RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classSize, LPDWORD reserved,
                                 LPDWORD subKeys, LPDWORD maxSubKeyLen, LPDWORD maxClassLen,
                                 LPDWORD values, LPDWORD maxValueNameLen, LPDWORD maxValueLen,
                                 LPDWORD securityDescriptorSize, PFILETIME lastWriteTime);

WINBASEAPI LONG RegCloseKey(HKEY key);
WINBASEAPI LONG RegFlushKey(HKEY key);
