#pragma once

#include <cstddef>
#include <string>

#include "panel/model/mac_menu_state.h"
#include "platform/dispatch/clock.h"
#include "platform/text/relative_date_formatter.h"
#include "platform/text/texts.h"
#include "protocol/paired_device.h"

namespace orva {

// The words of the registered phones on the panel: the count on the iPhones card and the second
// line of each phone's row. The formatter words the relative dates; the panel makes it for
// AppLanguage::locale() each time it draws, and the text does not tick by itself.

// "등록된 아이폰 없음", or the number of registered phones ("등록된 아이폰 2대").
std::string registeredPhonesText(std::size_t count, const Texts& texts);

// When the phone was last seen: "방금 연결" within a minute (or when its last sighting lies
// ahead of `now`), "마지막 연결 " with how long ago, or, never seen since pairing, "등록 " with how
// long ago it was paired.
std::string lastSeenText(const PairedDevice& device, Date now,
                         const RelativeDateFormatter& formatter, const Texts& texts);

// The row's second line: "지금 연결됨" (" · 밖에서" from outside) for the phone logged in now,
// told by its id since two phones may share a name; otherwise lastSeenText.
std::string deviceDetail(const PairedDevice& device, const MacMenuState& state, Date now,
                         const RelativeDateFormatter& formatter, const Texts& texts);

}  // namespace orva
