/*
 * Turns a snapshot into the list of sections the panel stacks. panelSections appends each section
 * in its final place, so moving a check moves the section on screen.
 */
#include "panel/model/panel_sections.h"

namespace orva {

bool showsConnectCard(const MacMenuState& state) {
  return MenuPhase::registering(state.pairing) || state.pairing.alwaysOpen ||
         state.pairing.storeProblem.has_value();
}

bool missesPermissions(const MacMenuState& state) {
  return !state.hasScreenRecording || !state.hasAccessibility || state.localNetworkBlocked;
}

std::vector<PanelSection> panelSections(const MacMenuState& state) {
  std::vector<PanelSection> sections{PanelSection::header};
  if (missesPermissions(state)) sections.push_back(PanelSection::missingPermissions);
  if (state.connectedClient) sections.push_back(PanelSection::connectionCard);
  if (showsConnectCard(state)) {
    sections.push_back(PanelSection::connectCard);
  } else {
    // The temporary-password card is pushed only in this branch, because ConnectCard carries its
    // own note for the same flag.
    sections.push_back(PanelSection::iPhonesRow);
    if (state.passwordTemporary) sections.push_back(PanelSection::passwordTemporaryCard);
  }
  if (state.appVersion.phoneIsNewer) sections.push_back(PanelSection::newerPhoneCard);
  // Remote access that is already on keeps its row even when it could not be enabled now, so its
  // switch stays within reach.
  if (state.remoteEnabled || state.remoteCanEnable) {
    sections.push_back(PanelSection::remoteAccessRow);
  }
  sections.push_back(PanelSection::details);
  sections.push_back(PanelSection::footer);
  return sections;
}

}  // namespace orva
