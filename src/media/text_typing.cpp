#include "media/text_typing.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "media/mac_key.h"

namespace orva {
namespace {

constexpr std::uint32_t kReturn = 0xff0d;
constexpr std::uint32_t kTab = 0xff09;
constexpr std::uint32_t kUnicodeKeysyms = 0x01000000;
constexpr char32_t kReplacement = 0xFFFD;

// The length of the UTF-8 sequence a lead byte opens; 0 for a byte that opens none.
int sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF5) return 4;
  return 0;
}

// The code point of the sequence at the start of `text`, or nothing when it is malformed.
std::optional<char32_t> decodeOne(std::string_view text, int length) {
  if (length == 0 || text.size() < static_cast<std::size_t>(length)) return std::nullopt;
  constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t point = static_cast<unsigned char>(text[0]) & kLeadBits[length];
  for (int k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[static_cast<std::size_t>(k)]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    point = (point << 6) | (next & 0x3F);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
  if (point < kSmallest[length] || surrogate || point > 0x10FFFF) return std::nullopt;
  return point;
}

// The code points of UTF-8 text; each malformed byte becomes U+FFFD.
std::vector<char32_t> codePoints(std::string_view text) {
  std::vector<char32_t> points;
  while (!text.empty()) {
    const int length = sequenceLength(static_cast<unsigned char>(text[0]));
    const auto point = decodeOne(text, length);
    points.push_back(point.value_or(kReplacement));
    text.remove_prefix(point ? static_cast<std::size_t>(length) : 1);
  }
  return points;
}

}  // namespace

std::optional<std::uint32_t> TextTyping::keysymFor(char32_t character) {
  if (character == U'\n' || character == U'\r') return kReturn;
  if (character == U'\t') return kTab;
  if (character < 0x20 || (character >= 0x7F && character < 0xA0)) return std::nullopt;
  if (character <= 0xFF) return static_cast<std::uint32_t>(character);
  return kUnicodeKeysyms | static_cast<std::uint32_t>(character);
}

std::shared_ptr<TextTyping> TextTyping::make(QueueRef queue,
                                             std::shared_ptr<InputInjector> injector) {
  return std::shared_ptr<TextTyping>(new TextTyping(std::move(queue), std::move(injector)));
}

TextTyping::TextTyping(QueueRef queue, std::shared_ptr<InputInjector> injector)
    : queue_(std::move(queue)), injector_(std::move(injector)) {}

void TextTyping::type(std::string_view text, std::function<void()> done) {
  keysyms_.clear();
  const std::vector<char32_t> points = codePoints(text);
  for (std::size_t i = 0; i < points.size(); ++i) {
    // A Windows line break is one character, and one press of Return.
    if (points[i] == U'\r' && i + 1 < points.size() && points[i + 1] == U'\n') ++i;
    if (auto keysym = keysymFor(points[i])) keysyms_.push_back(*keysym);
  }
  next_ = 0;
  sliceStart_ = 0;
  positions_.clear();
  lentKeysyms_.clear();
  lentKeys_.clear();
  lentKeyPressed_ = false;
  noKeyToLend_ = false;
  done_ = std::move(done);
  busy_ = true;
  ++run_;
  liftedModifiers_ = injector_->liftHeldModifiers();
  typeSlice();
}

void TextTyping::cancel() {
  if (wait_) wait_->cancel();
  wait_.reset();
  if (!busy_) return;
  busy_ = false;
  ++run_;
  done_ = nullptr;
  injector_->events().finishTyping();
}

// Types the rest of the slice, or up to a character that waits for a key to be lent; then gives
// the queue back before the next slice.
void TextTyping::typeSlice() {
  if (next_ == keysyms_.size()) return onceLentKeysRead(&TextTyping::finish);
  if (next_ == sliceStart_ + positions_.size()) {
    lookUpSlice();
    if (needsKeysLent()) return onceLentKeysRead(&TextTyping::lend);
  }
  const std::size_t end = sliceStart_ + positions_.size();
  for (; next_ < end; ++next_) {
    if (!typeNext()) return onceLentKeysRead(&TextTyping::lend);
  }
  typeWhenCaughtUp();
}

// A slice goes out while the server takes in the one before, never further ahead: events sent
// far ahead of a busy server would fill the connection, and a send would then hold the queue up.
void TextTyping::typeWhenCaughtUp() {
  x11::InputEvents& events = injector_->events();
  if (!events.caughtUp()) return after(kCatchUpLook, &TextTyping::typeWhenCaughtUp);
  events.askCaughtUp();
  soon(&TextTyping::typeSlice);
}

void TextTyping::lookUpSlice() {
  x11::InputEvents& events = injector_->events();
  sliceStart_ = next_;
  const std::size_t end = std::min(keysyms_.size(), next_ + kSlice);
  positions_.clear();
  // A text mostly repeats the characters it has: each is looked up once in the slice.
  std::unordered_map<std::uint32_t, std::optional<x11::KeyPosition>> known;
  bool shifted = false;
  for (std::size_t i = next_; i < end; ++i) {
    auto [entry, added] = known.try_emplace(keysyms_[i]);
    if (added) {
      entry->second = events.findKey(keysyms_[i]);
      if (entry->second && entry->second->level > 1) entry->second.reset();
    }
    const auto& position = entry->second;
    shifted = shifted || (position && position->level == 1);
    positions_.push_back(position);
  }
  shift_.reset();
  if (!shifted) return;
  for (std::uint32_t shiftKeysym : MacKey::keysyms(56)) {
    if (auto key = events.findKey(shiftKeysym); key && key->level == 0) {
      shift_ = key->keycode;
      break;
    }
  }
  // Without a Shift key, what needs one is typed on a lent key.
  if (shift_) return;
  for (auto& position : positions_) {
    if (position && position->level == 1) position.reset();
  }
}

bool TextTyping::needsKeysLent() const {
  if (noKeyToLend_) return false;
  for (std::size_t i = next_; i < sliceStart_ + positions_.size(); ++i) {
    if (!positions_[i - sliceStart_] && !lentKeyFor(keysyms_[i])) return true;
  }
  return false;
}

// Lent keys keep their keysyms until their presses were read: lending them anew and giving
// them back wait for that.
void TextTyping::onceLentKeysRead(void (TextTyping::*step)()) {
  if (!lentKeyPressed_) return (this->*step)();
  injector_->events().awaitServer();
  lentKeyPressed_ = false;
  after(injector_->events().remapSettle(), step);
}

// Lends keys to as many distinct characters of the slice ahead that no key gives as there are
// spare keys; the rest of the slice is typed once the lent keys were read.
void TextTyping::lend() {
  std::vector<std::uint32_t> wanted;
  for (std::size_t i = next_; i < sliceStart_ + positions_.size(); ++i) {
    const std::uint32_t keysym = keysyms_[i];
    if (positions_[i - sliceStart_]) continue;
    if (std::find(wanted.begin(), wanted.end(), keysym) == wanted.end()) wanted.push_back(keysym);
  }
  lentKeys_ = injector_->events().lendKeys(wanted);
  lentKeysyms_.assign(wanted.begin(),
                      wanted.begin() + static_cast<std::ptrdiff_t>(lentKeys_.size()));
  if (lentKeys_.empty()) {
    // No key can be lent: characters without a key are lost, the rest is typed.
    noKeyToLend_ = true;
    return typeSlice();
  }
  after(injector_->events().remapSettle(), &TextTyping::typeSlice);
}

bool TextTyping::typeNext() {
  if (const auto& position = positions_[next_ - sliceStart_]) {
    typeOnKey(*position);
    return true;
  }
  if (const auto lent = lentKeyFor(keysyms_[next_])) {
    x11::InputEvents& events = injector_->events();
    events.key(*lent, true);
    events.key(*lent, false);
    lentKeyPressed_ = true;
    return true;
  }
  return noKeyToLend_;  // lost
}

// A position of level 1 is kept only where the slice found a Shift key.
void TextTyping::typeOnKey(const x11::KeyPosition& position) {
  x11::InputEvents& events = injector_->events();
  const bool shifted = position.level == 1;
  if (shifted && !events.key(*shift_, true)) return;
  events.key(position.keycode, true);
  events.key(position.keycode, false);
  if (shifted) events.key(*shift_, false);
}

std::optional<std::uint8_t> TextTyping::lentKeyFor(std::uint32_t keysym) const {
  const auto lent = std::find(lentKeysyms_.begin(), lentKeysyms_.end(), keysym);
  if (lent == lentKeysyms_.end()) return std::nullopt;
  return lentKeys_[static_cast<std::size_t>(lent - lentKeysyms_.begin())];
}

// A step of this text: nothing once the text was cancelled or another one began.
std::function<void()> TextTyping::stepOf(void (TextTyping::*step)()) {
  return [self = weak_from_this(), run = run_, step] {
    auto typing = self.lock();
    if (typing && typing->busy_ && typing->run_ == run) (typing.get()->*step)();
  };
}

void TextTyping::after(Duration wait, void (TextTyping::*step)()) {
  wait_ = queue_->asyncAfter(wait, stepOf(step));
}

void TextTyping::soon(void (TextTyping::*step)()) { queue_->async(stepOf(step)); }

void TextTyping::finish() {
  wait_.reset();
  busy_ = false;
  // Gives the lent keys back their emptiness, once for the whole text.
  injector_->events().finishTyping();
  injector_->pressAgain(std::exchange(liftedModifiers_, {}));
  if (auto done = std::exchange(done_, nullptr)) done();
}

}  // namespace orva
