#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace orva {

// The other processes of the machine as /proc shows them.
namespace ProcessLook {

// Every process id the kernel lists, as far as /proc can be read (none when it cannot).
std::vector<pid_t> allPIDs();

// The state letter of a /proc/<pid>/stat text ('R', 'S', 'Z'...): the field after the command
// name, which sits in parentheses and may itself hold blanks and parentheses.
std::optional<char> stateIn(std::string_view statText);
// The state letter of the process, none when it is gone or unreadable.
std::optional<char> stateOf(pid_t pid);

// When the process started, in clock ticks since boot (field 22 of /proc/<pid>/stat), from a
// /proc/<pid>/stat text, and of the process; none when it is gone or unreadable.
std::optional<std::uint64_t> startTicksIn(std::string_view statText);
std::optional<std::uint64_t> startTicksOf(pid_t pid);

// Whether the process still runs. A process that has ended but was not yet reaped by its parent
// (a zombie) still answers kill(pid, 0), yet it runs no more: it counts as ended.
bool isAlive(pid_t pid);

// The program the process runs, as the kernel records it; none for a zombie, a process whose
// record cannot be read, and a program whose file was deleted since it started (the kernel then
// writes " (deleted)" after the old path, which is no program on disk any more).
std::optional<std::filesystem::path> executableOf(pid_t pid);

// The program the process was started from as the kernel records it, " (deleted)" included when
// its file has been replaced since (a copy an update swapped out still runs from its folder);
// none for a process that has ended, zombies included.
std::optional<std::filesystem::path> startedFrom(pid_t pid);

}  // namespace ProcessLook
}  // namespace orva
