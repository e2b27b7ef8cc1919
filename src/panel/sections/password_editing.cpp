#include "panel/sections/password_editing.h"

namespace orva {

void PasswordEditing::begin(const QString& current) {
  draft_ = current;
  editing_ = true;
  changed();
}

void PasswordEditing::setDraft(const QString& draft) {
  if (draft == draft_) return;
  draft_ = draft;
  changed();
}

void PasswordEditing::end() {
  if (!editing_) return;
  editing_ = false;
  changed();
}

void PasswordEditing::changed() const {
  for (const auto& listener : listeners_) listener();
}

}  // namespace orva
