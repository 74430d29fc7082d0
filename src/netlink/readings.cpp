// When a dump can be taken as the whole list: the readings of one dump.
#include "readings.h"

#include <cerrno>

#include "failure.h"

namespace ifreport {

std::optional<Failure> readUntilWhole(MessageSink& sink,
                                      const std::function<ReadingOutcome(bool)>& readOnce) {
  bool mayFilter = true;
  for (int reading = 1; reading <= kMaxReadings; ++reading) {
    ReadingOutcome outcome = readOnce(mayFilter);
    switch (outcome.end) {
      case ReadingOutcome::End::Failed:
        return std::move(outcome.failure);
      case ReadingOutcome::End::Whole:
        if (outcome.filtered) {
          if (outcome.filledDatagrams <= 1) return std::nullopt;
          mayFilter = false;
        } else if (!sink.repeatsAnEntry()) {
          return std::nullopt;
        }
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
