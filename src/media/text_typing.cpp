#include "media/text_typing.h"

#include <algorithm>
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
  done_ = std::move(done);
  busy_ = true;
  liftedModifiers_ = injector_->liftHeldModifiers();
  typeNextBatch();
}

void TextTyping::cancel() {
  if (wait_) wait_->cancel();
  wait_.reset();
  if (!busy_) return;
  busy_ = false;
  done_ = nullptr;
  injector_->events().finishTyping();
}

// Types on keys up to the next character without a key, or, when one comes, lends keys to as
// many distinct such characters ahead as there are spare keys, and types up to the first one
// left without a key; the rest follows once the lent keys were read.
void TextTyping::typeNextBatch() {
  const std::vector<std::uint32_t> wanted = unkeyedKeysymsAhead();
  if (wanted.empty()) {
    pressBatch({}, {});
    finish();
    return;
  }
  std::vector<std::uint8_t> lent = injector_->events().lendKeys(wanted);
  std::vector<std::uint32_t> lentKeysyms(wanted.begin(), wanted.begin() + lent.size());
  if (lent.empty()) {
    // No key can be lent: characters without a key are lost, the rest is typed.
    pressBatch({}, {});
    finish();
    return;
  }
  const auto self = weak_from_this();
  wait_ = queue_->asyncAfter(injector_->events().remapSettle(), [self, lentKeysyms, lent] {
    auto typing = self.lock();
    if (!typing || !typing->busy_) return;
    typing->pressBatch(lentKeysyms, lent);
    typing->injector_->events().awaitServer();
    typing->afterSettling(&TextTyping::typeNextBatch);
  });
}

// The distinct keysyms just ahead that no key of the active group gives, in text order. A desktop
// lends a handful of keys at a time; looking further ahead than this would only cost lookups.
std::vector<std::uint32_t> TextTyping::unkeyedKeysymsAhead() const {
  constexpr std::size_t kLookAhead = 32;
  std::vector<std::uint32_t> unkeyed;
  x11::InputEvents& events = injector_->events();
  for (std::size_t i = next_; i < keysyms_.size() && unkeyed.size() < kLookAhead; ++i) {
    const std::uint32_t keysym = keysyms_[i];
    if (auto key = events.findKey(keysym); key && key->level <= 1) continue;
    if (std::find(unkeyed.begin(), unkeyed.end(), keysym) == unkeyed.end()) {
      unkeyed.push_back(keysym);
    }
  }
  return unkeyed;
}

// Types from next_ on until a character that neither a key nor a lent key gives.
void TextTyping::pressBatch(const std::vector<std::uint32_t>& lentKeysyms,
                            const std::vector<std::uint8_t>& lentKeys) {
  x11::InputEvents& events = injector_->events();
  for (; next_ < keysyms_.size(); ++next_) {
    const std::uint32_t keysym = keysyms_[next_];
    if (typeOnKey(keysym)) continue;
    const auto lent = std::find(lentKeysyms.begin(), lentKeysyms.end(), keysym);
    if (lent == lentKeysyms.end()) {
      if (!lentKeys.empty()) return;
      continue;  // no key was lent at all: lost
    }
    const std::uint8_t keycode = lentKeys[static_cast<std::size_t>(lent - lentKeysyms.begin())];
    events.key(keycode, true);
    events.key(keycode, false);
  }
}

bool TextTyping::typeOnKey(std::uint32_t keysym) {
  x11::InputEvents& events = injector_->events();
  const auto position = events.findKey(keysym);
  if (!position || position->level > 1) return false;
  std::optional<std::uint8_t> shift;
  if (position->level == 1) {
    for (std::uint32_t shiftKeysym : MacKey::keysyms(56)) {
      if (auto key = events.findKey(shiftKeysym); key && key->level == 0) {
        shift = key->keycode;
        break;
      }
    }
    if (!shift || !events.key(*shift, true)) return false;
  }
  events.key(position->keycode, true);
  events.key(position->keycode, false);
  if (shift) events.key(*shift, false);
  return true;
}

void TextTyping::afterSettling(void (TextTyping::*step)()) {
  const auto self = weak_from_this();
  wait_ = queue_->asyncAfter(injector_->events().remapSettle(), [self, step] {
    auto typing = self.lock();
    if (typing && typing->busy_) (typing.get()->*step)();
  });
}

void TextTyping::finish() {
  wait_.reset();
  busy_ = false;
  // Gives the lent keys back their emptiness, once for the whole text.
  injector_->events().finishTyping();
  injector_->pressAgain(std::exchange(liftedModifiers_, {}));
  if (auto done = std::exchange(done_, nullptr)) done();
}

}  // namespace orva
