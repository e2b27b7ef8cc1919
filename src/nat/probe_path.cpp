#include "nat/probe_path.h"

#include <algorithm>
#include <cerrno>

namespace orva {
namespace {

constexpr std::string_view kSeparator = " \u00B7 ";

std::string_view problemText(ProbePath::Problem problem) {
  switch (problem) {
    case ProbePath::Problem::none: return "none";
    case ProbePath::Problem::notResolved: return "notResolved";
    case ProbePath::Problem::notAvailable: return "notAvailable";
    case ProbePath::Problem::noRoute: return "noRoute";
    case ProbePath::Problem::refused: return "refused";
  }
  return "none";
}

std::string_view interfaceKind(const std::string& name, const NetworkInfo::Shapes& shapes) {
  const auto shape = shapes.find(name);
  if (shape == shapes.end()) return "other";
  if (shape->second.wireless) return "wifi";
  if (shape->second.ethernetCard) return "wiredEthernet";
  return "other";
}

// The up, non-loopback interfaces carrying an IPv4 address, each once, in the system's order.
std::vector<std::string> ipv4Interfaces(const NetworkInfo::Snapshot& snapshot) {
  std::vector<std::string> names;
  for (const auto& entry : snapshot) {
    if (!entry.up || entry.loopback || entry.family != net::InterfaceAddresses::Family::ipv4) {
      continue;
    }
    if (std::ranges::find(names, entry.name) == names.end()) names.push_back(entry.name);
  }
  return names;
}

}  // namespace

ProbePath::Problem ProbePath::problemOfSendError(int code) {
  switch (code) {
    case ENETDOWN:
    case ENODEV: return Problem::notAvailable;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EADDRNOTAVAIL: return Problem::noRoute;
    default: return Problem::refused;
  }
}

ProbeFailure probeFailureFrom(const ProbePath& path) {
  switch (path.problem) {
    case ProbePath::Problem::none: return ProbeFailure::noAnswer;
    case ProbePath::Problem::notAvailable: return ProbeFailure::noInterface;
    case ProbePath::Problem::notResolved:
    case ProbePath::Problem::noRoute:
    case ProbePath::Problem::refused: return ProbeFailure::unsatisfied;
  }
  return ProbeFailure::unsatisfied;
}

std::string diagnosticSummary(const ProbePath& path, const NetworkInfo::Snapshot& snapshot,
                              const NetworkInfo::Shapes& shapes) {
  std::string line = path.problem == ProbePath::Problem::none ? "satisfied" : "unsatisfied";
  if (path.problem != ProbePath::Problem::none) {
    line += " (" + std::string(problemText(path.problem)) + ")";
  }

  const auto interfaces = ipv4Interfaces(snapshot);
  line += kSeparator;
  line += "[";
  for (std::size_t i = 0; i < interfaces.size(); ++i) {
    if (i > 0) line += " ";
    line += interfaces[i] + "(" + std::string(interfaceKind(interfaces[i], shapes)) + ")";
  }
  line += "]";

  std::vector<std::string_view> offers;
  if (!interfaces.empty()) offers.push_back("v4");
  if (path.problem != ProbePath::Problem::notResolved) offers.push_back("dns");
  line += kSeparator;
  if (offers.empty()) {
    line += "no IP";
  } else {
    for (std::size_t i = 0; i < offers.size(); ++i) {
      if (i > 0) line += " ";
      line += offers[i];
    }
  }
  return line;
}

}  // namespace orva
