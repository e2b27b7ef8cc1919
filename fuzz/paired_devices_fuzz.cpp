// Stored paired-phone lists of any content: decoding gives a list or a decode failure, never a
// crash or a read past the data, and a list it gives is written and read back unchanged.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>

#include "platform/check.h"
#include "platform/log/log_sink.h"
#include "platform/secrets/keychain_status.h"
#include "protocol/paired_device_store.h"

namespace {

class QuietLog final : public orva::LogSink {
 public:
  void write(const orva::LogRecord&) override {}
};

// A date goes through a double of seconds; a nanosecond or two may be lost on the way back.
bool nearlyEqual(orva::Date a, orva::Date b) {
  return std::chrono::abs(a - b) <= std::chrono::microseconds(1);
}

bool sameDevice(const orva::PairedDevice& a, const orva::PairedDevice& b) {
  return a.id == b.id && a.name == b.name && a.installID == b.installID && a.key == b.key &&
         nearlyEqual(a.pairedAt, b.pairedAt) && a.lastSeen.has_value() == b.lastSeen.has_value() &&
         (!a.lastSeen || nearlyEqual(*a.lastSeen, *b.lastSeen));
}

}  // namespace

// Rejections are logged; keep them out of the journal and the user's log file.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  orva::LogRouting::setOutput(std::make_shared<QuietLog>());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace Store = orva::PairedDeviceStore;
  // A buffer of exactly the data's size, so AddressSanitizer sees any read past its end.
  const auto copy = std::make_unique<std::uint8_t[]>(size);
  std::copy(data, data + size, copy.get());

  const auto result = Store::decode(orva::ByteView(copy.get(), size));
  if (const auto* failed = std::get_if<Store::Failed>(&result)) {
    orva::check(failed->status == orva::KeychainStatus::kDecode, "a decode fails with kDecode");
    return 0;
  }
  const auto& devices = std::get<Store::Loaded>(result).devices;
  for (const auto& device : devices) orva::check(device.key.size() == 32, "keys are 32 bytes");

  const auto again = Store::decode(orva::viewOf(Store::encode(devices)));
  const auto* reloaded = std::get_if<Store::Loaded>(&again);
  orva::check(reloaded != nullptr, "a decoded list decodes again once written");
  orva::check(reloaded->devices.size() == devices.size(), "the same number of devices");
  for (std::size_t i = 0; i < devices.size(); ++i) {
    orva::check(sameDevice(devices[i], reloaded->devices[i]), "the same devices, in order");
  }
  return 0;
}
