// Builds netlink reply bytes by hand, so tests can feed the parser what the
// kernel would send, and what it never should.
#pragma once

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "netlink/netlink.h"

namespace ifreport::testing_support {

// Rounds up to netlink's four-byte alignment: adding three and clearing the two low bits turns 5
// into 8 and leaves 0 and 8 as they are.
inline std::size_t padded(std::size_t n) {
  return (n + 3) & ~std::size_t{3};
}

// Copies the object's bytes as they lie in memory, so T must be trivially copyable. Its numbers go
// out in host byte order, which is the order netlink headers use.
template <typename T>
void appendRaw(Bytes& out, const T& value) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
  out.insert(out.end(), p, p + sizeof(T));
}

// One message: header fields, then a fixed header and attributes as payload.
class MessageBuilder {
 public:
  MessageBuilder(std::uint16_t type, std::uint32_t portId, std::uint32_t sequence = 1)
      : type_(type), portId_(portId), sequence_(sequence) {}

  template <typename T>
  MessageBuilder& fixed(const T& header) {
    appendRaw(payload_, header);
    // The payload follows a 16-byte message header, so rounding its own size up also aligns the
    // next attribute within the message.
    payload_.resize(padded(payload_.size()), 0);
    return *this;
  }

  MessageBuilder& attribute(std::uint16_t type, const Bytes& value) {
    // rta_len counts the four-byte attribute header and the value but not the padding: a 3-byte
    // value is declared as 7 and takes 8 bytes.
    rtattr a{static_cast<unsigned short>(sizeof(rtattr) + value.size()), type};
    appendRaw(payload_, a);
    payload_.insert(payload_.end(), value.begin(), value.end());
    payload_.resize(padded(payload_.size()), 0);
    return *this;
  }

  MessageBuilder& attribute(std::uint16_t type, const std::string& text) {
    Bytes value(text.begin(), text.end());
    // The terminating zero is part of the value, as in the kernel's names: "lo" becomes three
    // bytes.
    value.push_back(0);
    return attribute(type, value);
  }

  MessageBuilder& u32(std::uint16_t type, std::uint32_t value) {
    Bytes bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return attribute(type, bytes);
  }

  // Adds no padding, so a test can leave a payload of any length.
  MessageBuilder& raw(const Bytes& bytes) {
    payload_.insert(payload_.end(), bytes.begin(), bytes.end());
    return *this;
  }

  // Header flags besides NLM_F_MULTI, such as NLM_F_DUMP_INTR.
  MessageBuilder& flags(std::uint16_t extra) {
    extraFlags_ = extra;
    return *this;
  }

  // Declared length; by default the real one.
  Bytes build(std::optional<std::uint32_t> declaredLength = std::nullopt) const {
    nlmsghdr h{};
    h.nlmsg_len = declaredLength.value_or(NLMSG_HDRLEN + payload_.size());
    h.nlmsg_type = type_;
    h.nlmsg_flags = static_cast<std::uint16_t>(NLM_F_MULTI | extraFlags_);
    h.nlmsg_seq = sequence_;
    h.nlmsg_pid = portId_;
    Bytes out;
    appendRaw(out, h);
    out.insert(out.end(), payload_.begin(), payload_.end());
    return out;
  }

 private:
  std::uint16_t type_;
  std::uint32_t portId_;
  std::uint32_t sequence_;
  std::uint16_t extraFlags_ = 0;
  Bytes payload_;
};

inline Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline Bytes doneMessage(std::uint32_t portId, std::int32_t error = 0, std::uint16_t flags = 0) {
  Bytes payload(4);
  std::memcpy(payload.data(), &error, 4);
  return MessageBuilder(NLMSG_DONE, portId).raw(payload).flags(flags).build();
}

// a.b.c.d in the IPv4-mapped form ::ffff:a.b.c.d, as the listing keeps it.
inline Bytes mapped(std::initializer_list<std::uint8_t> quad) {
  Bytes ip(16, 0);
  // Ten zeros, two 0xff, then the four address bytes from offset 12.
  ip[10] = ip[11] = 0xff;
  std::copy(quad.begin(), quad.end(), ip.begin() + 12);
  return ip;
}

// a.b.c.d/prefix as the address listing gives it: the mapped address and a
// mask of 4 bytes.
inline InterfaceAddress ipv4(std::initializer_list<std::uint8_t> quad, int prefix) {
  Bytes mask(4, 0);
  for (int i = 0; i < prefix; ++i)
    mask[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
  return {mapped(quad), mask};
}

inline ifinfomsg linkHeader(int index, unsigned short type = 1, unsigned flags = 0) {
  ifinfomsg h{};
  h.ifi_family = AF_UNSPEC;
  h.ifi_type = type;
  h.ifi_index = index;
  h.ifi_flags = flags;
  return h;
}

inline ifaddrmsg addressHeader(int index, unsigned char family, unsigned char prefixLength) {
  ifaddrmsg h{};
  h.ifa_family = family;
  h.ifa_prefixlen = prefixLength;
  h.ifa_index = static_cast<unsigned>(index);
  return h;
}

}  // namespace ifreport::testing_support
