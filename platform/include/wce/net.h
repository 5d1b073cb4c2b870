// Sockets name services and the IP helper's adapter list.
//
// The device's own names are answered locally, as the device's stack does: "localhost" and
// 127.0.0.1, dotted addresses, and the device's host name (the host's name), which resolves to
// the addresses of its interfaces. Every other name or address goes to the host's resolver.
// Only IPv4 is served.
//
// These records and functions carry the device's names and layouts, which differ from the
// host's BSD ones; a source file includes either these or the host's socket headers, never
// both. gethostname, gethostbyname, gethostbyaddr, inet_addr and inet_ntoa have C++ linkage
// so that they never stand in for the host C library's functions of the same names; pass
// gethostname an int length (a size_t one selects the host's function where <unistd.h> is
// included too).
#pragma once

#include "wce/types.h"

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
typedef struct WSAData {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    USHORT iMaxSockets;
    USHORT iMaxUdpDg;
    char* lpVendorInfo;
} WSADATA, *LPWSADATA;

#define SOCKET_ERROR (-1)
#ifndef AF_INET
#define AF_INET 2
#endif
#ifndef INADDR_NONE
#define INADDR_NONE 0xffffffffu
#endif

// Error codes of WSAGetLastError.
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEAFNOSUPPORT 10047
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004

// An IPv4 address in network byte order.
struct in_addr {
    union {
        struct {
            UCHAR s_b1, s_b2, s_b3, s_b4;
        } S_un_b;
        struct {
            USHORT s_w1, s_w2;
        } S_un_w;
        ULONG S_addr;
    } S_un;
};
#define s_addr S_un.S_addr
typedef struct in_addr IN_ADDR, *PIN_ADDR, *LPIN_ADDR;
static_assert(sizeof(IN_ADDR) == 4);

// A resolved host: its name, no aliases, and its addresses (h_length bytes each, network byte
// order), each list ending with a null pointer.
struct hostent {
    char* h_name;
    char** h_aliases;
    short h_addrtype;
    short h_length;
    char** h_addr_list;
};
#define h_addr h_addr_list[0]
typedef struct hostent HOSTENT, *PHOSTENT, *LPHOSTENT;

extern "C" {

// Starts the sockets service for the caller; every successful call needs a WSACleanup. Versions
// 1.1 to 2.2 are served (a higher one gets 2.2); 0 on success, else the error code.
WINBASEAPI int WSAStartup(WORD versionRequested, LPWSADATA data);
// 0, or SOCKET_ERROR with WSANOTINITIALISED when the service is not started.
WINBASEAPI int WSACleanup(void);
// The calling thread's last error (shared with GetLastError).
WINBASEAPI int WSAGetLastError(void);
WINBASEAPI void WSASetLastError(int error);

} // extern "C"

// The name, the host lookups and their results need a started service; otherwise they fail
// with WSANOTINITIALISED. A hostent and the text of inet_ntoa belong to the calling thread and
// stay valid until its next call of the same kind.

// The device's host name; SOCKET_ERROR with WSAEFAULT when it does not fit with its terminator.
WCE_CPP_API int gethostname(char* name, int nameLength);
// A null or empty name means the device itself. Null with WSAHOST_NOT_FOUND, WSATRY_AGAIN,
// WSANO_DATA or WSANO_RECOVERY when the name does not resolve.
WCE_CPP_API hostent* gethostbyname(const char* name);
// address holds length (at least 4) bytes of an address of type AF_INET.
WCE_CPP_API hostent* gethostbyaddr(const char* address, int length, int type);
// Dotted text ("a.b.c.d", also the shorter forms and octal or hex parts) to an address in
// network byte order; INADDR_NONE for null, empty or malformed text. Needs no service.
WCE_CPP_API ULONG inet_addr(const char* text);
// "a.b.c.d" for an address in network byte order. Needs no service.
WCE_CPP_API char* inet_ntoa(in_addr address);

// ---- IP helper: adapters -----------------------------------------------------------------

#define MAX_ADAPTER_NAME_LENGTH 256
#define MAX_ADAPTER_DESCRIPTION_LENGTH 128
#define MAX_ADAPTER_ADDRESS_LENGTH 8
#define MIB_IF_TYPE_OTHER 1
#define MIB_IF_TYPE_ETHERNET 6
#define MIB_IF_TYPE_LOOPBACK 24
#ifndef ERROR_BUFFER_OVERFLOW
#define ERROR_BUFFER_OVERFLOW 111L
#endif
#ifndef ERROR_NO_DATA
#define ERROR_NO_DATA 232L
#endif

typedef ULONG* PULONG;

typedef struct {
    char String[16];
} IP_ADDRESS_STRING, *PIP_ADDRESS_STRING, IP_MASK_STRING, *PIP_MASK_STRING;

typedef struct _IP_ADDR_STRING {
    struct _IP_ADDR_STRING* Next;
    IP_ADDRESS_STRING IpAddress;
    IP_MASK_STRING IpMask;
    DWORD Context;
} IP_ADDR_STRING, *PIP_ADDR_STRING;

// One adapter of the chain. IpAddressList holds the first IPv4 address ("0.0.0.0" when the
// adapter has none) and links the others; the gateway list holds the default gateway through
// the adapter, the DHCP and WINS entries are "0.0.0.0".
typedef struct _IP_ADAPTER_INFO {
    struct _IP_ADAPTER_INFO* Next;
    DWORD ComboIndex;
    char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];
    char Description[MAX_ADAPTER_DESCRIPTION_LENGTH + 4];
    UINT AddressLength;
    BYTE Address[MAX_ADAPTER_ADDRESS_LENGTH];
    DWORD Index;
    UINT Type;
    UINT DhcpEnabled;
    PIP_ADDR_STRING CurrentIpAddress;
    IP_ADDR_STRING IpAddressList;
    IP_ADDR_STRING GatewayList;
    IP_ADDR_STRING DhcpServer;
    BOOL HaveWins;
    IP_ADDR_STRING PrimaryWinsServer;
    IP_ADDR_STRING SecondaryWinsServer;
    LONG LeaseObtained;
    LONG LeaseExpires;
} IP_ADAPTER_INFO, *PIP_ADAPTER_INFO;

extern "C" {

// Fills info with the chain of the host's interfaces in interface order, the loopback
// interface after the others (its name included, type MIB_IF_TYPE_LOOPBACK); all records and
// extra address entries inside the caller's *size bytes. ERROR_BUFFER_OVERFLOW with *size set
// to the bytes needed when info is null or *size is too small, ERROR_INVALID_PARAMETER for a
// null size, ERROR_NO_DATA when there is no interface.
WINBASEAPI DWORD GetAdaptersInfo(PIP_ADAPTER_INFO info, PULONG size);

} // extern "C"
