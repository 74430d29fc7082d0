// Building NetInterface and InterfaceAddress records from the messages of a
// dump as they arrive.
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>

#include <algorithm>
#include <cerrno>

#include "records.h"

#include "framing.h"

namespace ifreport {

namespace {

// Bits with no row in the table are dropped. The kernel's values differ from ours, so they can't
// be copied across: IFF_UP with IFF_RUNNING is 0x41 and becomes 1 + 32 = 33.
std::uint32_t interfaceFlags(unsigned int kernelFlags) {
  constexpr std::pair<unsigned int, std::uint32_t> kTable[] = {
      {IFF_UP, kFlagUp},
      {IFF_BROADCAST, kFlagBroadcast},
      {IFF_LOOPBACK, kFlagLoopback},
      {IFF_POINTOPOINT, kFlagPointToPoint},
      {IFF_MULTICAST, kFlagMulticast},
      {IFF_RUNNING, kFlagRunning},
  };
  std::uint32_t flags = 0;
  for (const auto& [kernel, ours] : kTable) {
    if ((kernelFlags & kernel) != 0) flags |= ours;
  }
  return flags;
}

// Tunnels report their IPv4 or IPv6 endpoint as IFLA_ADDRESS; that is no
// hardware address, and neither is an all-zero one.
bool meaningfulHardwareAddress(ByteView address, unsigned short linkType) {
  // An empty address ends here too, since all_of is true of an empty range.
  if (std::all_of(address.begin(), address.end(), [](std::uint8_t b) { return b == 0; })) {
    return false;
  }
  const bool ipv4Tunnel =
      linkType == ARPHRD_TUNNEL || linkType == ARPHRD_SIT || linkType == ARPHRD_IPGRE;
  const bool ipv6Tunnel = linkType == ARPHRD_TUNNEL6 || linkType == ARPHRD_IP6GRE;
  // The length counts as well as the link type: an address of another size on a tunnel link is
  // kept.
  if (address.size() == 4 && ipv4Tunnel) return false;
  if (address.size() == 16 && ipv6Tunnel) return false;
  return true;
}

// The interface of one RTM_NEWLINK payload, or nothing when it is malformed.
std::optional<NetInterface> buildInterface(ByteView payload) {
  const std::optional<ifinfomsg> header = framing::leading<ifinfomsg>(payload);
  if (!header) return std::nullopt;
  NetInterface iface;
  iface.index = header->ifi_index;
  iface.flags = interfaceFlags(header->ifi_flags);
  // A visitor that returns false only ends the walk, which then still reports sound framing. A bad
  // value therefore needs this flag of its own.
  bool wellFormed = true;
  const bool framed = framing::forEachAttribute(
      payload.subspan(NLMSG_ALIGN(sizeof(ifinfomsg))), [&](const framing::Attribute& a) {
        switch (a.type) {
          // An empty value has no zero byte to drop, and without the test for it the end would
          // fall before the beginning.
          case IFLA_IFNAME:
            // The kernel ends the name with a zero byte.
            iface.name.assign(a.value.begin(), a.value.end() - (a.value.empty() ? 0 : 1));
            break;
          case IFLA_MTU:
            if (const auto mtu = framing::leading<std::uint32_t>(a.value)) {
              iface.mtu = *mtu;
              break;
            }
            wellFormed = false;
            return false;
          case IFLA_ADDRESS:
            // Cleared first, so that a repeated attribute replaces the earlier one even when its
            // own address is not meaningful.
            iface.hardwareAddress.clear();
            if (meaningfulHardwareAddress(a.value, header->ifi_type)) {
              iface.hardwareAddress.assign(a.value.begin(), a.value.end());
            }
            break;
          default:
            break;  // newer kernels add attributes; they are not ours to read
        }
        return true;
      });
  if (!framed || !wellFormed) return std::nullopt;
  return iface;
}

// For a prefix of 20 in 32 bits, two bytes become 0xff, and the third is 0xff00 >> 4 = 0xff0, cut
// to 0xf0: 255.255.240.0. A prefix longer than the address gives an empty mask.
Bytes prefixMask(unsigned prefixLength, unsigned bits) {
  if (prefixLength > bits) return {};
  Bytes mask(bits / 8, 0);
  std::fill_n(mask.begin(), prefixLength / 8, 0xff);
  // A prefix of whole bytes has no partial byte, and at full length the index would be one past
  // the end.
  if (prefixLength % 8 != 0)
    mask[prefixLength / 8] = static_cast<std::uint8_t>(0xff00 >> (prefixLength % 8));
  return mask;
}

// What one RTM_NEWADDR message gives.
struct AddressOutcome {
  // NoEntry passes over the message and the dump goes on; Malformed fails the whole listing.
  enum class Kind { Entry, NoEntry, Malformed };
  Kind kind;
  InterfaceAddress address;  // for Entry
};

// The caller has already read header from payload, so the payload is long enough for the subspan.
// The attributes are walked twice, because IFA_LOCAL may come after IFA_ADDRESS and the choice
// depends on whether it is there at all.
AddressOutcome buildAddress(ByteView payload, const ifaddrmsg& header) {
  const ByteView attributes = payload.subspan(NLMSG_ALIGN(sizeof(ifaddrmsg)));
  // On a point-to-point link IFA_ADDRESS is the peer; IFA_LOCAL is our own.
  bool hasLocal = false;
  const bool framed = framing::forEachAttribute(attributes, [&](const framing::Attribute& a) {
    hasLocal = hasLocal || a.type == IFA_LOCAL;
    return true;
  });
  // Checked before the family, so broken framing fails the dump even in a message whose family
  // would be passed over.
  if (!framed) return {AddressOutcome::Kind::Malformed, {}};
  if (header.ifa_family != AF_INET && header.ifa_family != AF_INET6)
    return {AddressOutcome::Kind::NoEntry, {}};

  std::optional<ByteView> chosen;
  // Stops at the first attribute not skipped. The result can be ignored: the first walk went over
  // the same bytes to the end and found the framing sound.
  framing::forEachAttribute(attributes, [&](const framing::Attribute& a) {
    if (hasLocal && a.type == IFA_ADDRESS) return true;
    chosen = a.value;
    return false;
  });
  if (!chosen) return {AddressOutcome::Kind::NoEntry, {}};

  AddressOutcome outcome{AddressOutcome::Kind::Entry, {}};
  InterfaceAddress& address = outcome.address;
  address.ip.assign(16, 0);
  if (header.ifa_family == AF_INET) {
    if (chosen->size() < 4) return {AddressOutcome::Kind::Malformed, {}};
    address.ip[10] = address.ip[11] = 0xff;  // IPv4-mapped
    std::copy_n(chosen->begin(), 4, address.ip.begin() + 12);
    address.mask = prefixMask(header.ifa_prefixlen, 32);
  } else {
    // A short IPv6 value leaves the remaining bytes zero and a long one is cut at 16, whereas a
    // short IPv4 value is malformed.
    std::copy_n(chosen->begin(), std::min<std::size_t>(chosen->size(), 16), address.ip.begin());
    address.mask = prefixMask(header.ifa_prefixlen, 128);
  }
  return outcome;
}

}  // namespace

void LinkRecords::onMessage(std::uint16_t type, ByteView payload) {
  if (!building() || type != RTM_NEWLINK) return;
  std::optional<NetInterface> iface = buildInterface(payload);
  if (!iface) {
    markMalformed();
    return;
  }
  keep(std::move(*iface));
}

void AddressRecords::onMessage(std::uint16_t type, ByteView payload) {
  if (!building() || type != RTM_NEWADDR) return;
  const std::optional<ifaddrmsg> header = framing::leading<ifaddrmsg>(payload);
  if (!header) {
    markMalformed();
    return;
  }
  // Compared before the attributes are read, so a malformed attribute in another interface's
  // message does not fail this listing.
  if (static_cast<std::int32_t>(header->ifa_index) != interfaceIndex_) return;
  AddressOutcome outcome = buildAddress(payload, *header);
  switch (outcome.kind) {
    case AddressOutcome::Kind::Entry:
      // Must come before keep: the size is then the position the new record will take.
      if (header->ifa_family == AF_INET6) ipv6_.push_back(records().size());
      keep(std::move(outcome.address));
      break;
    case AddressOutcome::Kind::NoEntry:
      break;
    case AddressOutcome::Kind::Malformed:
      markMalformed();
      break;
  }
}

// The positions in ipv6_ point into the records that the base class clears, so both must be
// emptied together.
void AddressRecords::restart() {
  RecordBuilder::restart();
  ipv6_.clear();
}

// Looks only at IPv6 addresses. Sorting brings equal ones side by side, so one pass over
// neighbours finds a repeat. The views refer to the records' own bytes, which stay unchanged
// meanwhile.
bool AddressRecords::repeatsAnEntry() const {
  if (!building()) return false;  // the records are gone; the dump fails anyway
  std::vector<ByteView> ips;
  ips.reserve(ipv6_.size());
  for (const std::size_t at : ipv6_)
    ips.emplace_back(records()[at].ip);
  const auto before = [](ByteView a, ByteView b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
  };
  std::sort(ips.begin(), ips.end(), before);
  return std::adjacent_find(ips.begin(), ips.end(), [](ByteView a, ByteView b) {
           return std::equal(a.begin(), a.end(), b.begin(), b.end());
         }) != ips.end();
}

}  // namespace ifreport
