#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/text/texts.h"

namespace orva {

// The table the panel's texts are looked up in, with the two status texts that count as normal
// looked up once: the controller's first status and the server's while it listens. Both services
// publish them through the same table, so the comparison holds in every language.
class MenuTexts {
 public:
  // The table must outlive this.
  explicit MenuTexts(const Texts& table);

  const Texts& table() const { return *table_; }
  std::string lookup(std::string_view key) const { return table_->lookup(key); }
  std::string format(std::string_view key, const std::vector<Texts::Argument>& arguments) const {
    return table_->format(key, arguments);
  }

  const std::string& startingStatus() const { return startingStatus_; }
  const std::string& readyStatus() const { return readyStatus_; }

 private:
  const Texts* table_;
  std::string startingStatus_;
  std::string readyStatus_;
};

}  // namespace orva
