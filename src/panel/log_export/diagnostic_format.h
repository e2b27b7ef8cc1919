#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "panel/log_export/log_redaction.h"
#include "platform/dispatch/clock.h"
#include "platform/machine/local_time_zone.h"
#include "platform/machine/machine_facts.h"

namespace orva {

// The text a person pastes into a message about a problem: a short header that says which app
// on which machine, and when, over the newest part of the log.
namespace DiagnosticFormat {

// How much log text a report keeps (the header does not count): enough for the last hours of a
// busy day, small enough for any message.
inline constexpr std::size_t kExportLimit = 65'536;

// "ORVA for Mac 1.4 (52) · Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64 · LENOVO
// 20XW0055GE"; what cannot be read shows as "?".
std::string appSummary(std::string_view title, const MachineFacts& facts);

// Where the kept part of `data` begins so that at most `keep` bytes remain: 0 when all fit, else
// just after the first line feed among the last `keep` bytes, else exactly `keep` bytes from the
// end.
std::size_t cutOffset(std::string_view data, std::size_t keep);

// The header, then the log cut to `limit` (none keeps it whole), decoded as UTF-8 with every
// ill-formed sequence replaced, with what `redaction` hides hidden. The size line counts the
// bytes of the log as read, before anything was hidden.
std::string report(std::string_view app, Date at, std::string_view log,
                   std::optional<std::size_t> limit, const LocalTimeZone& zone,
                   const LogRedaction& redaction);

}  // namespace DiagnosticFormat
}  // namespace orva
