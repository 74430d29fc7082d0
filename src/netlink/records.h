// Inside netlink/: the records built from a dump's messages.
#pragma once

#include <cerrno>
#include <optional>
#include <vector>

#include "checker.h"
#include "failure.h"

namespace ifreport {

// Builds records from the messages of a dump as they arrive, keeping the
// records and not the messages. The first malformed message stops the
// building; its failure counts only if the exchange itself succeeds, just as
// if the whole reply had been read before any record was built.
template <typename Record>
class RecordBuilder : public MessageSink {
 public:
  void restart() override {
    records_.clear();
    malformed_ = false;
  }
  // What the dump gives: the exchange's failure if it had one, else the
  // records, or the failure of a malformed attribute.
  Result<std::vector<Record>> resultAfter(std::optional<Failure> exchangeFailure) && {
    if (exchangeFailure) return *std::move(exchangeFailure);
    if (malformed_) return routeFailure(kStepAttributes, EINVAL);
    return std::move(records_);
  }

 protected:
  bool building() const { return !malformed_; }
  const std::vector<Record>& records() const { return records_; }
  void keep(Record record) { records_.push_back(std::move(record)); }
  void markMalformed() {
    malformed_ = true;
    records_.clear();
  }

 private:
  std::vector<Record> records_;
  bool malformed_ = false;
};

// The interfaces of a link dump.
class LinkRecords : public RecordBuilder<NetInterface> {
 public:
  void onMessage(std::uint16_t type, ByteView payload) override;
};

// The addresses of one interface in an address dump.
class AddressRecords : public RecordBuilder<InterfaceAddress> {
 public:
  explicit AddressRecords(std::int32_t interfaceIndex) : interfaceIndex_(interfaceIndex) {}
  void onMessage(std::uint16_t type, ByteView payload) override;
  void restart() override;
  // An IPv6 address twice: the kernel refuses the same IPv6 address twice on
  // one interface. The same IPv4 address may be there twice, with two masks.
  bool repeatsAnEntry() const override;

 private:
  std::int32_t interfaceIndex_;
  std::vector<std::size_t> ipv6_;  // positions of the IPv6 records
};

}  // namespace ifreport
