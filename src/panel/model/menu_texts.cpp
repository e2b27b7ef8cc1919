#include "panel/model/menu_texts.h"

#include "core/host_controller.h"
#include "core/host_server.h"

namespace orva {

MenuTexts::MenuTexts(const Texts& table)
    : table_(&table),
      startingStatus_(table.lookup(HostController::kStartingStatus)),
      readyStatus_(table.lookup(HostServer::kListeningStatus)) {}

}  // namespace orva
