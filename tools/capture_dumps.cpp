// Writes the kernel's raw link dump and address dump of this network namespace
// to DIR/links.bin and DIR/addresses.bin, the bytes exactly as the listing
// receives them, and each of their datagrams alone to DIR/links-K.bin and
// DIR/addresses-K.bin. Used to make benchmark data and fuzzing seeds from real
// replies (see capture-dumps.sh).
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "netlink/exchange.h"
#include "netlink/replay.h"

namespace {

// The datagrams one after the other, as the listing would walk them.
bool writeFile(const std::string& path, const ifreport::DumpReply& reply) {
  ifreport::Bytes bytes;
  for (const ifreport::Bytes& datagram : reply)
    bytes.insert(bytes.end(), datagram.begin(), datagram.end());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return close(fd) == 0 && done == bytes.size();
}

// Builds nothing; the datagrams are what is kept.
struct IgnoringSink : ifreport::MessageSink {
  void onMessage(std::uint16_t, ifreport::ByteView) override {}
  void restart() override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string directory = argv[1];
  ifreport::Exchange exchange;
  ifreport::DumpReply* captured = nullptr;
  exchange.datagramHook = [&](ifreport::ByteView datagram) {
    captured->emplace_back(datagram.begin(), datagram.end());
    return datagram;
  };
  IgnoringSink sink;
  ifreport::DumpReply links;
  captured = &links;
  if (exchange.dumpLinks(sink)) return 1;
  ifreport::DumpReply addresses;
  captured = &addresses;
  if (exchange.dumpEveryAddress(sink)) return 1;

  bool written = true;
  for (const auto& [name, reply] :
       {std::pair{"links", &links}, std::pair{"addresses", &addresses}}) {
    written = written && writeFile(directory + "/" + name + ".bin", *reply);
    for (std::size_t k = 0; k < reply->size(); ++k) {
      written = written &&
                writeFile(directory + "/" + name + "-" + std::to_string(k) + ".bin", {(*reply)[k]});
    }
  }
  return written ? 0 : 1;
}
