// Text forms of hardware addresses and IPv4 addresses with their masks.
#include "hex.h"
#include "netlink.h"

namespace ifreport {

std::string hardwareAddressText(ByteView address) {
  std::string text;
  text.reserve(address.size() * 3);
  // Six bytes give 17 characters, as no colon precedes the first pair.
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
  // The ten leading zeros alone do not suffice: ::1 has them too, but lacks the 0xff pair.
  for (std::size_t i = 0; i < 10; ++i) {
    if (ip[i] != 0) return false;
  }
  return ip[10] == 0xff && ip[11] == 0xff;
}

namespace {

// Writes value in decimal at out and returns the end.
char* writeDecimal(char* out, unsigned value) {
  // Ten digits hold the largest 32-bit value, 4294967295.
  char digits[10];
  int count = 0;
  // Runs at least once, so that 0 gives "0"; digits come out lowest first and are reversed below.
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0)
    *out++ = digits[--count];
  return out;
}

}  // namespace

std::string cidrText(const InterfaceAddress& address) {
  const ByteView ip(address.ip);
  if (ip.size() < 4) return {};
  const ByteView quad = ip.last(4);
  // Exactly the longest text, without a terminating zero; end marks the length.
  char text[18];  // "255.255.255.255/32"
  char* end = text;
  for (std::size_t i = 0; i < 4; ++i) {
    if (i > 0) *end++ = '.';
    end = writeDecimal(end, quad[i]);
  }
  const ByteView mask(address.mask);
  unsigned ones = 0;
  // Each round clears the lowest one bit, so 0xf0 takes four. Reading at most four bytes keeps the
  // count within 32, two digits.
  for (std::uint8_t byte : mask.size() >= 4 ? mask.last(4) : mask) {
    for (; byte != 0; byte &= static_cast<std::uint8_t>(byte - 1))
      ++ones;
  }
  *end++ = '/';
  end = writeDecimal(end, ones);
  return std::string(text, end);
}

}  // namespace ifreport
