// When a dump can be taken as the whole list: the readings of one dump.
#include <cerrno>

#include "internal.h"

namespace ifreport {

std::optional<Failure> readUntilWhole(MessageSink& sink,
                                      const std::function<ReadingOutcome(bool)>& readOnce) {
  bool mayFilter = true;
  for (int reading = 1; reading <= kMaxReadings; ++reading) {
    ReadingOutcome outcome = readOnce(mayFilter);
    switch (outcome.end) {
      case ReadingOutcome::End::Failed:
        return std::move(outcome.failure);
      case ReadingOutcome::End::Cut:
        // readOnce grows its buffer and reads again itself, so a cut never
        // reaches here; were it to, it would be no list.
        return routeFailure(kStepExchange, EINVAL);
      case ReadingOutcome::End::Whole:
        if (outcome.marked || outcome.filledDatagrams <= 1) return std::nullopt;
        mayFilter = false;
        break;
      case ReadingOutcome::End::Interrupted:
        break;
    }
    sink.restart();
  }
  // No reading to take: the list keeps changing, and none of its readings is
  // presented as whole.
  return routeFailure(kStepExchange, EAGAIN);
}

}  // namespace ifreport
