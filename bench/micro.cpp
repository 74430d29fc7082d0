// Micro-benchmarks of the core, on dumps captured from a real kernel
// (bench/data, made by tools/capture-dumps.sh), so no kernel is needed here.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "color/internal.h"
#include "netlink/replay.h"
#include "style/style.h"

namespace {

ifreport::Bytes readCapture(const std::string& name) {
  const std::string path = std::string(IFREPORT_BENCH_DATA) + "/" + name;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Without its capture file a benchmark has nothing to parse, so the run aborts here instead of
  // timing an empty dump.
  if (fd < 0) std::abort();
  ifreport::Bytes bytes;
  std::uint8_t chunk[65536];
  ssize_t n;
  // A read may return fewer bytes than the chunk holds, so exactly n bytes are appended each time,
  // until read gives 0 at the end of the file.
  while ((n = read(fd, chunk, sizeof(chunk))) > 0)
    bytes.insert(bytes.end(), chunk, chunk + n);
  close(fd);
  return bytes;
}

// The port id the capture was made with, from its first message.
std::uint32_t portIdOf(const ifreport::DumpReply& reply) {
  std::uint32_t portId = 0;
  // nlmsg_pid lies at offset 12 of the netlink header, after length (4), type (2), flags (2) and
  // sequence (4), so the first datagram must hold at least 16 bytes. The parsers are given this id
  // to check the messages against.
  std::memcpy(&portId, reply.front().data() + 12, sizeof(portId));
  return portId;
}

void BM_ParseLinkDump(benchmark::State& state) {
  // The whole capture becomes one datagram, loaded before the timed loop so that file reading is
  // not measured.
  const ifreport::DumpReply reply = {readCapture("links.bin")};
  const std::uint32_t portId = portIdOf(reply);
  std::size_t links = 0;
  for (auto _ : state) {
    auto result = ifreport::parseLinkDump(reply, portId);
    links = result.value().size();
    benchmark::DoNotOptimize(result);
  }
  // The reply has a single element, so reply[0].size() is all that one iteration parses.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply[0].size()));
  state.counters["links"] = static_cast<double>(links);
}
BENCHMARK(BM_ParseLinkDump);

void BM_ParseAddressDump(benchmark::State& state) {
  const ifreport::DumpReply reply = {readCapture("addresses.bin")};
  const std::uint32_t portId = portIdOf(reply);
  // An index in the middle of the capture: every message is walked, one kept.
  for (auto _ : state) {
    auto result = ifreport::parseAddressDump(reply, portId, 50);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply[0].size()));
}
BENCHMARK(BM_ParseAddressDump);

// One interface's worth of styled pieces at a level.
void BM_RenderFiveStyles(benchmark::State& state) {
  // The argument is the enumerator's number from the registration below: 2, for example, is
  // Basic16.
  const auto level = static_cast<ifreport::ColorLevel>(state.range(0));
  // The styles are taken out before the loop, so only render is timed.
  const ifreport::TextStyle header = ifreport::ReportStyles().headerStyle;
  const ifreport::TextStyle ip = ifreport::ReportStyles().ipStyle;
  const ifreport::TextStyle up = ifreport::ReportStyles().upStyle;
  const ifreport::TextStyle down = ifreport::ReportStyles().downStyle;
  const ifreport::TextStyle addr = ifreport::ReportStyles().addrStyle;
  // One iteration is six render calls, as addr is used twice.
  for (auto _ : state) {
    benchmark::DoNotOptimize(header.render("eth0", level));
    benchmark::DoNotOptimize(ip.render("192.168.1.10/24", level));
    benchmark::DoNotOptimize(up.render("UP", level));
    benchmark::DoNotOptimize(down.render("DOWN", level));
    benchmark::DoNotOptimize(addr.render(" %s", level));
    benchmark::DoNotOptimize(addr.render(" %d", level));
  }
  state.SetLabel(std::string(ifreport::colorLevelName(level)));
}
// TrueColor24 is not run; convertColor gives it the same values as Indexed256.
BENCHMARK(BM_RenderFiveStyles)
    ->Arg(static_cast<int>(ifreport::ColorLevel::Plain))
    ->Arg(static_cast<int>(ifreport::ColorLevel::Basic16))
    ->Arg(static_cast<int>(ifreport::ColorLevel::Indexed256));

}  // namespace

BENCHMARK_MAIN();
