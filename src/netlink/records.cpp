// Building NetInterface and InterfaceAddress records from a joined reply.
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>

#include <algorithm>
#include <cerrno>

#include "framing.h"

namespace ifreport {

namespace {

Failure malformedAttribute() {
  return routeFailure(kStepAttributes, EINVAL);
}

// The messages of one type before the first NLMSG_DONE, or nullopt when the
// reply does not split into messages.
std::optional<std::vector<framing::Message>> messagesOfType(const DumpReply& reply,
                                                            std::uint16_t type) {
  std::vector<framing::Message> kept;
  bool done = false;
  for (const Bytes& datagram : reply) {
    const bool framed = framing::forEachMessage(datagram, [&](const framing::Message& message) {
      if (message.header.nlmsg_type == NLMSG_DONE) {
        done = true;
        return false;
      }
      if (message.header.nlmsg_type == type) kept.push_back(message);
      return true;
    });
    if (!framed) return std::nullopt;
    if (done) break;
  }
  return kept;
}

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
    if (kernelFlags & kernel) flags |= ours;
  }
  return flags;
}

// Tunnels report their IPv4 or IPv6 endpoint as IFLA_ADDRESS; that is no
// hardware address, and neither is an all-zero one.
bool meaningfulHardwareAddress(ByteView address, unsigned short linkType) {
  if (std::all_of(address.begin(), address.end(), [](std::uint8_t b) { return b == 0; })) {
    return false;
  }
  const bool ipv4Tunnel =
      linkType == ARPHRD_TUNNEL || linkType == ARPHRD_SIT || linkType == ARPHRD_IPGRE;
  const bool ipv6Tunnel = linkType == ARPHRD_TUNNEL6 || linkType == ARPHRD_IP6GRE;
  if (address.size() == 4 && ipv4Tunnel) return false;
  if (address.size() == 16 && ipv6Tunnel) return false;
  return true;
}

std::optional<NetInterface> buildInterface(const framing::Message& message) {
  if (message.payload.size() < sizeof(ifinfomsg)) return std::nullopt;
  const auto header = framing::readAt<ifinfomsg>(message.payload);
  NetInterface iface;
  iface.index = header.ifi_index;
  iface.flags = interfaceFlags(header.ifi_flags);
  bool sound = true;
  const bool framed = framing::forEachAttribute(
      message.payload.subspan(NLMSG_ALIGN(sizeof(ifinfomsg))), [&](const framing::Attribute& a) {
        switch (a.type) {
          case IFLA_IFNAME:
            // The kernel ends the name with a zero byte.
            iface.name.assign(a.value.begin(), a.value.end() - (a.value.empty() ? 0 : 1));
            break;
          case IFLA_MTU:
            if (a.value.size() < sizeof(std::uint32_t)) {
              sound = false;
              return false;
            }
            iface.mtu = framing::readAt<std::uint32_t>(a.value);
            break;
          case IFLA_ADDRESS:
            iface.hardwareAddress.clear();
            if (meaningfulHardwareAddress(a.value, header.ifi_type)) {
              iface.hardwareAddress.assign(a.value.begin(), a.value.end());
            }
            break;
          default:
            break;  // newer kernels add attributes; they are not ours to read
        }
        return true;
      });
  if (!framed || !sound) return std::nullopt;
  return iface;
}

Bytes prefixMask(unsigned prefixLength, unsigned bits) {
  if (prefixLength > bits) return {};
  Bytes mask(bits / 8, 0);
  std::fill_n(mask.begin(), prefixLength / 8, 0xff);
  if (prefixLength % 8)
    mask[prefixLength / 8] = static_cast<std::uint8_t>(0xff00 >> (prefixLength % 8));
  return mask;
}

// nullopt: malformed; an empty record: a message that yields no entry.
std::optional<std::optional<InterfaceAddress>> buildAddress(const framing::Message& message,
                                                            const ifaddrmsg& header) {
  const ByteView attributes = message.payload.subspan(NLMSG_ALIGN(sizeof(ifaddrmsg)));
  // On a point-to-point link IFA_ADDRESS is the peer; IFA_LOCAL is our own.
  bool hasLocal = false;
  const bool framed = framing::forEachAttribute(attributes, [&](const framing::Attribute& a) {
    hasLocal = hasLocal || a.type == IFA_LOCAL;
    return true;
  });
  if (!framed) return std::nullopt;
  if (header.ifa_family != AF_INET && header.ifa_family != AF_INET6) {
    return std::optional<InterfaceAddress>();
  }

  std::optional<ByteView> chosen;
  framing::forEachAttribute(attributes, [&](const framing::Attribute& a) {
    if (hasLocal && a.type == IFA_ADDRESS) return true;
    chosen = a.value;
    return false;
  });
  if (!chosen) return std::optional<InterfaceAddress>();

  InterfaceAddress address;
  address.ip.assign(16, 0);
  if (header.ifa_family == AF_INET) {
    if (chosen->size() < 4) return std::nullopt;
    address.ip[10] = address.ip[11] = 0xff;  // IPv4-mapped
    std::copy_n(chosen->begin(), 4, address.ip.begin() + 12);
    address.mask = prefixMask(header.ifa_prefixlen, 32);
  } else {
    std::copy_n(chosen->begin(), std::min<std::size_t>(chosen->size(), 16), address.ip.begin());
    address.mask = prefixMask(header.ifa_prefixlen, 128);
  }
  return std::optional<InterfaceAddress>(std::move(address));
}

}  // namespace

Result<std::vector<NetInterface>> parseLinkDump(const DumpReply& reply) {
  const auto messages = messagesOfType(reply, RTM_NEWLINK);
  if (!messages) return routeFailure(kStepMessages, EINVAL);
  std::vector<NetInterface> interfaces;
  interfaces.reserve(messages->size());
  for (const framing::Message& message : *messages) {
    auto iface = buildInterface(message);
    if (!iface) return malformedAttribute();
    interfaces.push_back(std::move(*iface));
  }
  return interfaces;
}

Result<std::vector<InterfaceAddress>> parseAddressDump(const DumpReply& reply,
                                                       std::int32_t interfaceIndex) {
  const auto messages = messagesOfType(reply, RTM_NEWADDR);
  if (!messages) return routeFailure(kStepMessages, EINVAL);
  std::vector<InterfaceAddress> addresses;
  for (const framing::Message& message : *messages) {
    if (message.payload.size() < sizeof(ifaddrmsg)) return malformedAttribute();
    const auto header = framing::readAt<ifaddrmsg>(message.payload);
    if (static_cast<std::int32_t>(header.ifa_index) != interfaceIndex) continue;
    auto address = buildAddress(message, header);
    if (!address) return malformedAttribute();
    if (*address) addresses.push_back(std::move(**address));
  }
  return addresses;
}

}  // namespace ifreport
