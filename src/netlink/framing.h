// How netlink/ reads a reply's bytes: the framing walk over messages and over
// attributes (one template, two shapes), and `leading` for a fixed-size value
// at the start of a payload. Both check the size before they read, and
// nothing in netlink/ reads reply bytes any other way.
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
#include <optional>

#include "netlink.h"

namespace ifreport::framing {

constexpr std::size_t align4(std::size_t length) {
  return (length + 3) & ~std::size_t{3};
}

namespace detail {

// Only for bytes already known to hold a T at offset 0.
template <typename T>
T read(ByteView bytes) {
  T value;
  std::memcpy(&value, bytes.data(), sizeof(T));
  return value;
}

}  // namespace detail

// The T at the start of bytes, or nothing when they are too few.
template <typename T>
std::optional<T> leading(ByteView bytes) {
  if (bytes.size() < sizeof(T)) return std::nullopt;
  return detail::read<T>(bytes);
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
// few for a header are padding and are ignored. A Shape gives a header's
// declared length and makes the record of a whole framed span.
template <typename Header, typename Shape, typename Visit>
bool walk(ByteView bytes, Shape shape, Visit visit) {
  while (bytes.size() >= sizeof(Header)) {
    const std::size_t length = shape.length(detail::read<Header>(bytes));
    if (length < sizeof(Header) || length > bytes.size()) return false;
    if (!visit(shape.record(bytes.first(length)))) return true;
    const std::size_t step = align4(length);
    if (step >= bytes.size()) break;
    bytes = bytes.subspan(step);
  }
  return true;
}

struct MessageShape {
  static std::size_t length(const nlmsghdr& h) { return h.nlmsg_len; }
  static Message record(ByteView whole) {
    return {detail::read<nlmsghdr>(whole), whole.subspan(sizeof(nlmsghdr))};
  }
};

struct AttributeShape {
  static std::size_t length(const rtattr& a) { return a.rta_len; }
  static Attribute record(ByteView whole) {
    return {detail::read<rtattr>(whole).rta_type, whole.subspan(sizeof(rtattr))};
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
