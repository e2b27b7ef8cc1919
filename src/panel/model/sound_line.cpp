/*
 * Picks the sentence for the sound state; a muted speaker is mentioned only while sound goes to
 * the phone.
 */
#include "panel/model/sound_line.h"

namespace orva {

std::string soundLine(const MacMenuState& state, const Texts& texts) {
  switch (state.sound) {
    case MacMenuState::Sound::off: return texts.lookup("화면을 보내는 중 · 소리 꺼짐");
    case MacMenuState::Sound::toPhone:
      return texts.lookup(state.macSpeakerMuted ? "화면과 소리를 보내는 중 · Mac은 무음"
                                                : "화면과 소리를 보내는 중");
    case MacMenuState::Sound::unavailable:
      return texts.lookup("화면을 보내는 중 · 소리를 가져오지 못함");
  }
  // A value outside the cases reads as sound off.
  return texts.lookup("화면을 보내는 중 · 소리 꺼짐");
}

}  // namespace orva
