/*
 * Turns a menu snapshot into display rows, and gives an empty list when it holds neither a name
 * nor addresses.
 */
#include "panel/model/address_rows.h"

namespace orva {

std::vector<AddressRow> addressRows(const MacMenuState& state) {
  std::vector<AddressRow> rows;
  if (state.bonjourName) rows.push_back({*state.bonjourName, "Bonjour"});
  const std::string port = state.port ? std::to_string(*state.port) : "-";
  for (const auto& address : state.addresses) {
    rows.push_back({address.text + " : " + port, address.kind});
  }
  return rows;
}

}  // namespace orva
