#include "app/relocate_parts.h"

#include "install/update_client.h"
#include "platform/tree_copy.h"

namespace orva::RelocateParts {

AppMover::RelocateParts thisMachine() {
  return {.trust = &UpdateClient::trust(),
          .swap = {},
          .copy = TreeCopy::copy,
          .discard = AppMover::trash};
}

}  // namespace orva::RelocateParts
