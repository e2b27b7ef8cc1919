#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "media/input_injector.h"
#include "platform/dispatch/queue.h"

namespace orva {

// Types the phone's text on the desktop, character by character: a character that a key gives
// in the active keyboard group (with Shift at most) is typed on that key; the others go through
// spare keys lent their keysyms. Lent keys must be given time before and after they are pressed;
// those waits are timers on the queue, so the queue goes on with other work meanwhile. The
// phone's held modifiers take no part, and the injector's record of held keys is left alone.
// Confined to the queue, like the injector.
class TextTyping : public std::enable_shared_from_this<TextTyping> {
 public:
  static std::shared_ptr<TextTyping> make(QueueRef queue, std::shared_ptr<InputInjector> injector);

  // Starts typing `text`; `done` runs on the queue once all of it reached the desktop. One text
  // at a time: not while busy().
  void type(std::string_view text, std::function<void()> done);
  bool busy() const { return busy_; }
  // Drops what is still untyped (without calling `done`) and gives the lent keys back.
  void cancel();

  // The keysym X knows a character by: Latin-1 characters are their own keysyms, every other
  // one is 0x01000000 plus its code point; line breaks and tabs are the Return and Tab keys.
  // Nothing for other control characters.
  static std::optional<std::uint32_t> keysymFor(char32_t character);

 private:
  TextTyping(QueueRef queue, std::shared_ptr<InputInjector> injector);

  void typeNextBatch();
  std::vector<std::uint32_t> unkeyedKeysymsAhead() const;
  void pressBatch(const std::vector<std::uint32_t>& lentKeysyms,
                  const std::vector<std::uint8_t>& lentKeys);
  bool typeOnKey(std::uint32_t keysym);
  void afterSettling(void (TextTyping::*step)());
  void finish();

  const QueueRef queue_;
  const std::shared_ptr<InputInjector> injector_;
  bool busy_ = false;
  std::vector<std::uint32_t> keysyms_;
  std::size_t next_ = 0;
  std::vector<std::uint8_t> liftedModifiers_;
  std::function<void()> done_;
  WorkItemRef wait_;
};

}  // namespace orva
