// Text forms of hardware addresses and IPv4 addresses with their masks.
#include <bit>

#include "hex.h"
#include "netlink.h"

namespace ifreport {

std::string hardwareAddressText(ByteView address) {
  std::string text;
  text.reserve(address.size() * 3);
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (i > 0) text.push_back(':');
    text.push_back(kHexDigits[address[i] >> 4]);
    text.push_back(kHexDigits[address[i] & 0xf]);
  }
  return text;
}

bool isIPv4(ByteView ip) {
  if (ip.size() == 4) return true;
  if (ip.size() != 16) return false;
  for (std::size_t i = 0; i < 10; ++i) {
    if (ip[i] != 0) return false;
  }
  return ip[10] == 0xff && ip[11] == 0xff;
}

std::string cidrText(const InterfaceAddress& address) {
  const ByteView ip(address.ip);
  if (ip.size() < 4) return {};
  const ByteView quad = ip.last(4);
  std::string text;
  text.reserve(18);
  for (std::size_t i = 0; i < 4; ++i) {
    if (i > 0) text.push_back('.');
    text += std::to_string(quad[i]);
  }
  const ByteView mask(address.mask);
  int ones = 0;
  for (std::uint8_t byte : mask.size() >= 4 ? mask.last(4) : mask)
    ones += std::popcount(byte);
  text.push_back('/');
  text += std::to_string(ones);
  return text;
}

}  // namespace ifreport
