#include "host_bundle.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string_view>
#include <thread>

#include "install/bundle_signer.h"
#include "platform/app_identity.h"
#include "platform/desktop_entry.h"
#include "platform/process/process_look.h"

namespace orva::test {

namespace fs = std::filesystem;

void makeHostBundle(const fs::path& program, const fs::path& bundle, const HostBundleShape& shape,
                    const Bytes& key) {
  fs::create_directories(bundle);
  fs::permissions(bundle, fs::perms(0755));
  if (shape.exitsAtOnce) {
    std::ofstream(bundle / "orva-host") << "#!/bin/sh\nexit 1\n";
  } else {
    fs::copy_file(program, bundle / "orva-host");
  }
  fs::permissions(bundle / "orva-host", fs::perms(0755));
  fs::copy(program.parent_path() / "resources", bundle / "resources", fs::copy_options::recursive);
  for (const auto& entry : fs::recursive_directory_iterator(bundle / "resources")) {
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
  }
  fs::permissions(bundle / "resources", fs::perms(0755));
  const auto version = shape.version.empty() ? "1." + shape.build : shape.version;
  std::ofstream info(bundle / "Info.json");
  info
      << R"({"CFBundleIdentifier": "com.ondrelo.quillbeamapp.host", "CFBundleShortVersionString": ")"
      << version << R"(", "CFBundleVersion": ")" << shape.build << R"(", "ORVAProtocolVersion": ")"
      << shape.protocol << '"';
  if (!shape.feedURL.empty()) info << R"(, "ORVAUpdateFeedURL": ")" << shape.feedURL << '"';
  info << "}";
  info.close();
  fs::permissions(bundle / "Info.json", fs::perms(0644));
  const auto failure = BundleSigner::sign(bundle, key);
  ASSERT_FALSE(failure) << failure->description;
}

fs::path hostSettingsFile(const fs::path& home) {
  return home / "config" / std::string(kBundleIdentifier) / "settings.json";
}

fs::path hostLogFile(const fs::path& home) {
  return home / "state" / std::string(kBundleIdentifier) / "orva-host.log";
}

fs::path hostStartedMarker(const fs::path& home) {
  return home / "state" / std::string(kBundleIdentifier) / "started";
}

fs::path hostAutostartFile(const fs::path& home) {
  return home / "config" / "autostart" / "orva-host.desktop";
}

void writeHostLoginItem(const fs::path& file, const fs::path& program) {
  DesktopEntry entry;
  entry.set("Type", "Application");
  entry.set("Name", "ORVA");
  entry.setExec({program.string()});
  entry.set("X-GNOME-Autostart-enabled", "true");
  fs::create_directories(file.parent_path());
  ASSERT_FALSE(entry.write(file));
}

std::optional<std::vector<std::string>> desktopEntryCommand(const fs::path& file) {
  std::error_code error;
  const auto entry = DesktopEntry::read(file, error);
  return entry ? entry->execArguments() : std::nullopt;
}

std::vector<pid_t> hostCopiesUnder(const std::vector<fs::path>& folders) {
  std::vector<pid_t> copies;
  for (const pid_t pid : ProcessLook::allPIDs()) {
    const auto executable = ProcessLook::executableOf(pid);
    if (!executable || executable->filename() != "orva-host") continue;
    const auto path = executable->string();
    for (const auto& folder : folders) {
      if (path.starts_with(folder.string() + "/")) {
        copies.push_back(pid);
        break;
      }
    }
  }
  return copies;
}

std::string othersNamedLikeTheHost(const fs::path& folder) {
  std::string others;
  const auto inside = folder.string() + "/";
  for (const pid_t pid : ProcessLook::allPIDs()) {
    const auto executable = ProcessLook::executableOf(pid);
    if (executable && executable->filename() == "orva-host" &&
        !executable->string().starts_with(inside)) {
      others += "\nalso running: " + executable->string();
    }
  }
  return others;
}

std::vector<pid_t> processesUnder(const std::vector<fs::path>& folders) {
  const auto inside = [&folders](std::string_view path) {
    for (const auto& folder : folders) {
      if (path.starts_with(folder.string() + "/")) return true;
    }
    return false;
  };
  std::vector<pid_t> found;
  for (const pid_t pid : ProcessLook::allPIDs()) {
    const auto executable = ProcessLook::executableOf(pid);
    bool mentions = executable && inside(executable->string());
    // The arguments, each ended by a zero byte.
    const auto arguments = hostFileText(fs::path("/proc") / std::to_string(pid) / "cmdline");
    for (std::size_t at = 0; !mentions && at < arguments.size();) {
      const auto end = std::min(arguments.find('\0', at), arguments.size());
      mentions = inside(std::string_view(arguments).substr(at, end - at));
      at = end + 1;
    }
    if (mentions && pid != ::getpid()) found.push_back(pid);
  }
  return found;
}

void endProcesses(const std::function<std::vector<pid_t>()>& running) {
  for (const pid_t pid : running()) ::kill(pid, SIGCONT);
  for (const pid_t pid : running()) ::kill(pid, SIGTERM);
  waitUntil([&] { return running().empty(); }, std::chrono::seconds(10));
  for (const pid_t pid : running()) ::kill(pid, SIGKILL);
  waitUntil([&] { return running().empty(); }, std::chrono::seconds(5));
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds patience) {
  const auto giveUp = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < giveUp) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return condition();
}

std::string hostFileText(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace orva::test
