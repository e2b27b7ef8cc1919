/*
 * Decides which detail blocks a snapshot shows and supplies their wording. The list is rebuilt
 * from the state on each call, and its push order is the display order. Texts go through the given
 * table, with the Korean wording as the lookup key.
 */
#include "panel/model/detail_blocks.h"

#include <string_view>

namespace orva {

std::vector<DetailBlock> detailBlocks(const MacMenuState& state) {
  std::vector<DetailBlock> blocks;
  // A connection without figures yet, or figures left without a client, adds no block.
  if (state.connectedClient && state.stats) blocks.push_back(DetailBlock::liveStats);
  blocks.push_back(DetailBlock::iPhones);
  if (state.remoteEnabled) blocks.push_back(DetailBlock::remoteAccess);
  blocks.push_back(DetailBlock::addresses);
  if (state.hasScreenRecording && state.hasAccessibility) {
    blocks.push_back(DetailBlock::permissions);
  }
  blocks.push_back(DetailBlock::menuBarIcon);
  blocks.push_back(DetailBlock::appVersion);
  blocks.push_back(DetailBlock::troubleshooting);
  return blocks;
}

std::string title(DetailBlock block, const Texts& texts) {
  switch (block) {
    case DetailBlock::liveStats: return texts.lookup("연결 상태");
    case DetailBlock::iPhones: return texts.lookup("등록된 아이폰");
    case DetailBlock::remoteAccess: return texts.lookup("밖에서도 연결");
    case DetailBlock::addresses: return texts.lookup("아이폰에서 '주소로 추가'할 때");
    case DetailBlock::permissions: return texts.lookup("권한");
    case DetailBlock::menuBarIcon: return texts.lookup("메뉴 막대 아이콘");
    case DetailBlock::appVersion: return texts.lookup("앱 버전");
    case DetailBlock::troubleshooting: return texts.lookup("문제 해결");
  }
  // Reached only by a value outside the enumerators, as each case above returns.
  return {};
}

bool detailsOpen(const MacMenuState& state, bool stored) {
  // An override of false also wins, since value_or tests presence, not truth.
  return state.detailsOpenOverride.value_or(stored);
}

std::string disclosureValue(bool open, const Texts& texts) {
  return texts.lookup(open ? "펼쳐짐" : "접힘");
}

std::string grantedLabel(const std::string& name, const Texts& texts) {
  return texts.format("%@ 허용됨", {std::string_view(name)});
}

}  // namespace orva
