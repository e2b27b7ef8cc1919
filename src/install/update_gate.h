#pragma once

namespace orva::UpdateGate {

// The steps the updater's quiet-time gate judges.
enum class Step {
  check,            // fetch the feed
  download,         // download and prepare a release
  install,          // install on the updater's own initiative
  installFromMenu,  // install asked from the panel
};

}  // namespace orva::UpdateGate
