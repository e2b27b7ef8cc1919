#pragma once

#include <QMetaObject>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard/pasteboard.h"

class QClipboard;

namespace orva {

// The desktop's clipboard (the X11 CLIPBOARD selection) through the Qt application's clipboard.
// Main queue only, like the clipboard object itself.
class QtPasteboard final : public Pasteboard {
 public:
  // What password managers offer next to a secret so that clipboard histories leave it out.
  static constexpr const char* kPasswordManagerHint = "x-kde-passwordManagerHint";
  static constexpr const char* kUtf8Text = "text/plain;charset=utf-8";

  // Needs the QGuiApplication first.
  QtPasteboard();
  ~QtPasteboard() override;
  QtPasteboard(const QtPasteboard&) = delete;
  QtPasteboard& operator=(const QtPasteboard&) = delete;

  std::int64_t changeCount() override { return changeCount_; }
  std::vector<std::string> types() override;
  std::optional<std::string> plainText() override;
  void setPlainText(const std::string& text, bool concealed) override;

 private:
  static void takeCurrentServerTime();

  QClipboard* clipboard_;
  QMetaObject::Connection changes_;
  std::int64_t changeCount_ = 0;
};

}  // namespace orva
