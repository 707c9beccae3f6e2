#pragma once

#include <QString>
#include <functional>

namespace models {
struct PrintJob;
}

namespace store {

// The outcome of one dispatch of a print job.
struct PrintJobDispatchResult {
  bool success = false;
  QString message;
  // The printer that printed the job, as the print service names it; "" when it was not printed
  // or the service does not say. It differs from the job's printer when the service fell back to
  // another one.
  QString printedOn{};
};

// What the store hands its print jobs to. The platform's service lives in the print module and
// is passed in by the app; without one, queued jobs simply wait in the queue.
class PrintJobDispatchService {
 public:
  using Done = std::function<void(const PrintJobDispatchResult&)>;

  virtual ~PrintJobDispatchService() = default;

  // Starts printing the job and returns at once. `done` runs exactly once, later, on the event
  // loop of the calling thread, never inside this call. The service keeps no restaurant data:
  // only the jobs it has not finished yet.
  virtual void print(const models::PrintJob& job, Done done) = 0;

  // The printer that a job for `printerName` would print on, as far as the service knows now
  // (the service may fall back to another one); the name itself when it cannot tell.
  virtual QString printerFor(const QString& printerName) const { return printerName; }
};

}  // namespace store
