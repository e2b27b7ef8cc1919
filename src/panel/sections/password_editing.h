#pragma once

#include <QString>
#include <functional>
#include <vector>

namespace orva {

// The password editor's own state, kept by the panel across snapshots: whether the editor is
// open and the draft in it. Two password rows show it (under the QR code, and in the third step
// of pairing by password), one at a time; both follow it.
class PasswordEditing {
 public:
  bool isEditing() const { return editing_; }
  const QString& draft() const { return draft_; }

  // Opens the editor on `current`: a draft left from an earlier edit is dropped.
  void begin(const QString& current);
  void setDraft(const QString& draft);
  // Closes the editor; the draft stays until the next begin().
  void end();

  // Called after every change of either value.
  void listen(std::function<void()> changed) { listeners_.push_back(std::move(changed)); }

 private:
  void changed() const;

  bool editing_ = false;
  QString draft_;
  std::vector<std::function<void()>> listeners_;
};

}  // namespace orva
