#pragma once

namespace orva {

// The three ways a card's paper is cut, so cards side by side do not look stamped out.
enum class PaperCut { one, two, three };

}  // namespace orva
