// GetAdaptersInfo: the host's interfaces as the IP helper's chain of adapter records.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "net/host_net.h"
#include "wce/net.h"

namespace {

// Fills the caller's buffer with a linked chain of adapter records made from the host's
// interfaces. GetAdaptersInfo puts loopback last, measures the space with BytesNeeded and, if the
// buffer is large enough, has FillAdapter write each record. The adapter records lie together at
// the front and the further address entries follow, handed out through the shared pointer extra.
// BytesNeeded and FillAdapter must count those entries alike, or writing would run past the
// measured size.
void CopyText(char* destination, size_t capacity, const std::string& text) {
    size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(destination, text.data(), length);
    destination[length] = '\0';
}

void SetDotted(IP_ADDRESS_STRING& field, wce::net::Address address) {
    // The address is in network byte order, so its bytes in memory are already in printing order.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
    std::snprintf(field.String, sizeof field.String, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2],
                  bytes[3]);
}

void SetEntry(IP_ADDR_STRING& entry, wce::net::Address address, wce::net::Address mask) {
    entry.Next = nullptr;
    SetDotted(entry.IpAddress, address);
    SetDotted(entry.IpMask, mask);
    entry.Context = 0;
}

// The first address sits inside the adapter record: three addresses cost one record and two
// entries, while none or one cost just the record.
size_t BytesNeeded(const std::vector<wce::net::HostInterface>& interfaces) {
    size_t bytes = 0;
    for (const auto& interface : interfaces) {
        bytes += sizeof(IP_ADAPTER_INFO);
        if (interface.addresses.size() > 1)
            bytes += (interface.addresses.size() - 1) * sizeof(IP_ADDR_STRING);
    }
    return bytes;
}

void FillAdapter(IP_ADAPTER_INFO& adapter, const wce::net::HostInterface& interface,
                 IP_ADDR_STRING*& extra) {
    std::memset(&adapter, 0, sizeof adapter);
    adapter.ComboIndex = interface.index;
    adapter.Index = interface.index;
    CopyText(adapter.AdapterName, sizeof adapter.AdapterName, interface.name);
    CopyText(adapter.Description, sizeof adapter.Description, interface.name);
    adapter.AddressLength = static_cast<UINT>(
        std::min<size_t>(interface.hardwareAddress.size(), MAX_ADAPTER_ADDRESS_LENGTH));
    std::memcpy(adapter.Address, interface.hardwareAddress.data(), adapter.AddressLength);
    // An address made only of zeros counts as having none, so such an interface is reported as
    // MIB_IF_TYPE_OTHER unless it is loopback.
    bool hasHardwareAddress = false;
    for (UINT i = 0; i < adapter.AddressLength; ++i)
        hasHardwareAddress |= adapter.Address[i] != 0;
    adapter.Type = interface.loopback   ? MIB_IF_TYPE_LOOPBACK
                   : hasHardwareAddress ? MIB_IF_TYPE_ETHERNET
                                        : MIB_IF_TYPE_OTHER;
    if (interface.addresses.empty()) {
        // An interface without an address still gets one entry, 0.0.0.0.
        SetEntry(adapter.IpAddressList, 0, 0);
    } else {
        // addresses and masks run in parallel: the same index in both belongs to one address.
        SetEntry(adapter.IpAddressList, interface.addresses[0], interface.masks[0]);
        IP_ADDR_STRING* last = &adapter.IpAddressList;
        for (size_t i = 1; i < interface.addresses.size(); ++i) {
            SetEntry(*extra, interface.addresses[i], interface.masks[i]);
            // Links the entry behind the previous one, then moves extra on, so the next adapter
            // starts at the first unused entry.
            last->Next = extra;
            last = extra++;
        }
    }
    SetEntry(adapter.GatewayList, interface.gateway, 0);
    SetEntry(adapter.DhcpServer, 0, 0);
    SetEntry(adapter.PrimaryWinsServer, 0, 0);
    SetEntry(adapter.SecondaryWinsServer, 0, 0);
}

} // namespace

extern "C" DWORD GetAdaptersInfo(PIP_ADAPTER_INFO info, PULONG size) {
    if (!size) return ERROR_INVALID_PARAMETER;
    std::vector<wce::net::HostInterface> interfaces = wce::net::HostInterfaces();
    if (interfaces.empty()) return ERROR_NO_DATA;
    // The device's own stack lists its real adapters; loopback comes after all of them, so a
    // walk for the first usable address finds a real one.
    std::stable_partition(interfaces.begin(), interfaces.end(),
                          [](const wce::net::HostInterface& i) { return !i.loopback; });
    size_t needed = BytesNeeded(interfaces);
    // A caller may pass a null info to ask for the size. Nothing is written to info on this path.
    if (!info || *size < needed) {
        *size = static_cast<ULONG>(needed);
        return ERROR_BUFFER_OVERFLOW;
    }
    // The adapter records first, then the entries of their further addresses.
    IP_ADDR_STRING* extra = reinterpret_cast<IP_ADDR_STRING*>(info + interfaces.size());
    for (size_t i = 0; i < interfaces.size(); ++i) {
        FillAdapter(info[i], interfaces[i], extra);
        info[i].Next = i + 1 < interfaces.size() ? &info[i + 1] : nullptr;
    }
    return NO_ERROR;
}
