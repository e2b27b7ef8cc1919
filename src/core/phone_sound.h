#pragma once

namespace orva {

// Where the computer's sound is: on the speakers, on its way to the phone, or not to be had
// (the capture could not start).
enum class PhoneSound { off, toPhone, unavailable };

}  // namespace orva
