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
// those waits are timers on the queue. A long text is typed in slices of a few milliseconds each,
// so the queue goes on with other work between them; each character is looked up in the
// keyboard map once. The phone's held modifiers take no part, and the injector's record of held
// keys is left alone. Confined to the queue, like the injector.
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
  // At most this many characters are typed in one go on the queue (a few milliseconds on an X
  // server), and looked up together.
  static constexpr std::size_t kSlice = 64;
  // How often a slice waiting for the server looks whether it has caught up.
  static constexpr Duration kCatchUpLook = std::chrono::milliseconds(1);

  TextTyping(QueueRef queue, std::shared_ptr<InputInjector> injector);

  void typeSlice();
  void typeWhenCaughtUp();
  // Looks up the characters of the next slice, and the Shift key when one needs it.
  void lookUpSlice();
  // Whether the slice's characters ahead include ones that neither a key nor a lent key gives.
  bool needsKeysLent() const;
  void onceLentKeysRead(void (TextTyping::*step)());
  // Lends keys to the distinct such characters ahead; types on once the new ones were read.
  void lend();
  // Types the next character; false when it waits for a key to be lent.
  bool typeNext();
  void typeOnKey(const x11::KeyPosition& position);
  std::optional<std::uint8_t> lentKeyFor(std::uint32_t keysym) const;
  std::function<void()> stepOf(void (TextTyping::*step)());
  void after(Duration wait, void (TextTyping::*step)());
  void soon(void (TextTyping::*step)());
  void finish();

  const QueueRef queue_;
  const std::shared_ptr<InputInjector> injector_;
  bool busy_ = false;
  std::uint64_t run_ = 0;  // tells a text's timers and slices from an earlier one's
  std::vector<std::uint32_t> keysyms_;
  std::size_t next_ = 0;
  // The characters of the slice that next_ is in, from sliceStart_, as the keyboard gives them.
  std::size_t sliceStart_ = 0;
  std::vector<std::optional<x11::KeyPosition>> positions_;
  std::optional<std::uint8_t> shift_;
  std::vector<std::uint32_t> lentKeysyms_;
  std::vector<std::uint8_t> lentKeys_;
  bool lentKeyPressed_ = false;  // since the keys were lent
  bool noKeyToLend_ = false;     // characters no key gives are lost
  std::vector<std::uint8_t> liftedModifiers_;
  std::function<void()> done_;
  WorkItemRef wait_;
};

}  // namespace orva
