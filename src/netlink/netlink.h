// The host's network interfaces and their addresses, as the kernel lists them
// over routing netlink (NETLINK_ROUTE), and the text forms the report prints.
//
// This is all the rest of the program uses. Behind it, each layer has a
// private header of its own: exchange.h (the exchange with the kernel),
// readings.h (when a dump is taken as whole), checker.h (the checks of a
// reply), records.h (the record builders), framing.h (the walk over a
// reply's bytes) and failure.h (the failures' texts); replay.h puts crafted
// replies through them for the tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ifreport {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The failure of a listing that ran out of memory.
inline constexpr std::string_view kOutOfMemoryFailureText =
    "route ip+net: netlinkrib: cannot allocate memory";

// A failed listing: "route ip+net: <step>: <cause>". A listing that ran out
// of memory, with no room left even for its text, holds none; its message is
// then the fixed kOutOfMemoryFailureText, which needs no memory.
struct Failure {
  std::string text;

  std::string_view message() const noexcept {
    return text.empty() ? kOutOfMemoryFailureText : std::string_view(text);
  }
};

// A value or a failure: always exactly one of them, and which one is the
// state of the type itself. Asking a failure for its value, or a value for
// its failure, is a fault of the caller's and ends the program at once
// (std::abort) instead of reading what is not there.
template <typename T>
class Result {
 public:
  Result(T value) : outcome_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : outcome_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return outcome_.index() == 0; }
  const T& value() const& { return *held(std::get_if<0>(&outcome_)); }
  T& value() & { return *held(std::get_if<0>(&outcome_)); }
  T&& value() && { return std::move(*held(std::get_if<0>(&outcome_))); }
  const Failure& failure() const { return *held(std::get_if<1>(&outcome_)); }

 private:
  template <typename Held>
  static Held* held(Held* alternative) {
    if (alternative == nullptr) std::abort();
    return alternative;
  }

  std::variant<T, Failure> outcome_;
};

// Bits of NetInterface::flags.
enum InterfaceFlag : std::uint32_t {
  kFlagUp = 1,  // administratively enabled (IFF_UP), not carrier
  kFlagBroadcast = 2,
  kFlagLoopback = 4,
  kFlagPointToPoint = 8,
  kFlagMulticast = 16,
  kFlagRunning = 32,
};

struct NetInterface {
  std::int32_t index = 0;
  std::uint32_t mtu = 0;
  std::string name;       // bytes as the kernel gives them, possibly hostile
  Bytes hardwareAddress;  // empty where the link has no meaningful one
  std::uint32_t flags = 0;
};

struct InterfaceAddress {
  Bytes ip;    // 16 bytes; IPv4 in the IPv4-mapped form ::ffff:a.b.c.d
  Bytes mask;  // 4 bytes (IPv4), 16 (IPv6), or empty for an impossible prefix
};

// Every link of the host in the kernel's order, or a failure. One dump over a
// socket of its own, closed on every way out, made again while the kernel
// marks it as interrupted by a change. Memory that runs out is a failure
// too, "... cannot allocate memory"; neither listing throws.
Result<std::vector<NetInterface>> listInterfaces();

// Every address of one interface, IPv4 and IPv6, in the kernel's order, or a
// failure; a fresh dump on each call, made again until it is known whole. An
// interface that has gone meanwhile has no addresses.
Result<std::vector<InterfaceAddress>> listAddresses(const NetInterface& iface);

// "00:1a:2b:3c:4d:5e"; empty for an empty address.
std::string hardwareAddressText(ByteView address);

// A 4-byte address, or a 16-byte one in the IPv4-mapped form.
bool isIPv4(ByteView ip);

// "192.168.1.10/24" for an address that passes isIPv4: the address as given
// (host bits kept) and the one bits of the mask's last four bytes.
std::string cidrText(const InterfaceAddress& address);

}  // namespace ifreport
