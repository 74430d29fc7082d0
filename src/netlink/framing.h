// The netlink framing walk: one template, whose two shapes walk messages and
// attributes. Nothing in this module indexes into a reply without it.
//
//   message:   | nlmsghdr (16) | payload ... | pad to 4 |
//   attribute: | rtattr (4)    | value ...   | pad to 4 |
//
// A record is taken only when the remaining bytes hold its header, its
// declared length is at least a header, and that length fits in what remains.
#pragma once

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstdint>
#include <cstring>

#include "netlink.h"

namespace ifreport::framing {

constexpr std::size_t align4(std::size_t length) {
  return (length + 3) & ~std::size_t{3};
}

template <typename T>
T readAt(ByteView bytes, std::size_t offset = 0) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

struct Message {
  nlmsghdr header;
  ByteView payload;
};

struct Attribute {
  std::uint16_t type;
  ByteView value;
};

// Calls visit(record) for each record until visit returns false. Returns
// false when the framing is broken; bytes after the last record that are too
// few for a header are padding and are ignored.
template <typename Header, typename Make, typename Visit>
bool walk(ByteView bytes, Make make, Visit visit) {
  while (bytes.size() >= sizeof(Header)) {
    const std::size_t length = make.length(readAt<Header>(bytes));
    if (length < sizeof(Header) || length > bytes.size()) return false;
    if (!visit(make.record(bytes.first(length)))) return true;
    const std::size_t step = align4(length);
    if (step >= bytes.size()) break;
    bytes = bytes.subspan(step);
  }
  return true;
}

struct MessageShape {
  static std::size_t length(const nlmsghdr& h) { return h.nlmsg_len; }
  static Message record(ByteView whole) {
    return {readAt<nlmsghdr>(whole), whole.subspan(sizeof(nlmsghdr))};
  }
};

struct AttributeShape {
  static std::size_t length(const rtattr& a) { return a.rta_len; }
  static Attribute record(ByteView whole) {
    return {readAt<rtattr>(whole).rta_type, whole.subspan(sizeof(rtattr))};
  }
};

template <typename Visit>
bool forEachMessage(ByteView bytes, Visit visit) {
  return walk<nlmsghdr>(bytes, MessageShape{}, visit);
}

template <typename Visit>
bool forEachAttribute(ByteView bytes, Visit visit) {
  return walk<rtattr>(bytes, AttributeShape{}, visit);
}

}  // namespace ifreport::framing
