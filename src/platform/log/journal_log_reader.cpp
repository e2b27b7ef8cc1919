#include "platform/log/journal_log_reader.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/app_identity.h"
#include "platform/process/tool_run.h"

namespace orva {

JournalLogReader::JournalLogReader(std::vector<pid_t> processes)
    : processes_(std::move(processes)) {}

std::string JournalLogReader::read(Date since) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since.time_since_epoch()).count();
  // The journal sink files every line with the subsystem as a field of its own. --quiet leaves
  // out the tool's notes about the journal files, so an empty answer stays empty.
  std::vector<std::string> arguments = {
      "--no-pager",
      "--quiet",
      "--output=short-iso-precise",
      "--since=@" + std::to_string(seconds),
      "ORVA_SUBSYSTEM=" + std::string(kLogSubsystem),
  };
  // journalctl takes matches of one field as alternatives, and those of different fields as all
  // required: the subsystem and any one of the processes.
  for (const pid_t process : processes_) arguments.push_back("_PID=" + std::to_string(process));
  const ToolTranscript transcript = runToolToTheEnd("journalctl", arguments);
  if (transcript.startFailure)
    return "journalctl could not start: " + *transcript.startFailure + "\n";
  if (transcript.status == 0) return transcript.output;
  std::string output = transcript.output;
  // The failure goes on a line of its own, even after a last line the tool did not end.
  if (!output.empty() && output.back() != '\n') output += '\n';
  return output + "journalctl ended with " + std::to_string(transcript.status) + "\n";
}

}  // namespace orva
