#include "panel/log_export/mac_log_export.h"

#include <optional>
#include <utility>
#include <vector>

#include "panel/log_export/diagnostic_format.h"
#include "panel/log_export/log_redaction.h"
#include "platform/check.h"
#include "platform/machine/local_time_zone.h"
#include "platform/machine/machine_facts.h"

namespace orva {

struct MacLogExport::Shared {
  explicit Shared(Parts given) : parts(std::move(given)) {}

  // The app line, made on the reading queue at the first copy and kept: none of it changes
  // while the program runs.
  const std::string& appSummary() {
    if (!summary) summary = DiagnosticFormat::appSummary(parts.appTitle, MachineFacts::read("/"));
    return *summary;
  }

  const Parts parts;
  std::optional<std::string> summary;  // reading queue only
};

MacLogExport::MacLogExport(Parts parts) : shared_(std::make_shared<Shared>(std::move(parts))) {
  const Parts& given = shared_->parts;
  check(given.main && given.reading && given.pasteboard && given.store,
        "the log export needs both queues, the clipboard and the log store");
}

void MacLogExport::copyLog(std::function<void()> done) {
  const Parts& parts = shared_->parts;
  check(parts.main->isCurrent(), "the log is copied from the main queue");
  const Date since = parts.main->clock().now() - kWindow;
  std::vector<std::string> passwords;
  if (parts.currentPassword) passwords.push_back(parts.currentPassword());
  parts.reading->async([shared = shared_, since, passwords = std::move(passwords),
                        done = std::move(done)]() mutable {
    std::string app = shared->appSummary();
    std::string log = shared->parts.store->read(since);
    shared->parts.main->async([shared, app = std::move(app), log = std::move(log),
                               passwords = std::move(passwords), done = std::move(done)] {
      const Parts& parts = shared->parts;
      const Date at = parts.main->clock().now();
      const std::string text =
          DiagnosticFormat::report(app, at, log, DiagnosticFormat::kExportLimit,
                                   LocalTimeZone::at(at), LogRedaction(passwords));
      // Plain: the report is meant to be kept and pasted, and holds no secret.
      parts.pasteboard->setPlainText(text, false);
      if (done) done();
    });
  });
}

}  // namespace orva
