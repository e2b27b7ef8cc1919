#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orva {

// The desktop's clipboard as the host shares it with a phone. Used on the main queue only: the
// clipboard belongs to the desktop's event loop, which also answers other programs' requests for
// the contents the host put there.
class Pasteboard {
 public:
  virtual ~Pasteboard() = default;

  // Moves on every change of the contents, the host's own writes included, so a reader can skip
  // contents it has seen.
  virtual std::int64_t changeCount() = 0;

  // The type names the current contents are offered under (MIME types on X11), among them the
  // markers password managers and clipboard tools set; empty when the clipboard is empty.
  virtual std::vector<std::string> types() = 0;

  // The contents as UTF-8 text; none when they hold no text.
  virtual std::optional<std::string> plainText() = 0;

  // Replaces the contents with `text`. `concealed` marks them as a secret, which clipboard
  // managers and history tools do not keep.
  virtual void setPlainText(const std::string& text, bool concealed) = 0;
};

}  // namespace orva
