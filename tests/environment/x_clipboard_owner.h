#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orva::x11::test {

// Another program's copy on the desktop, the way a password manager makes one: it owns the
// clipboard and offers the text as UTF-8 together with marker targets (such as
// "x-kde-passwordManagerHint", whose content is "secret"). A thread of its own answers the
// requests until another program takes the clipboard or the owner is destroyed, and notes every
// target asked of it.
class XClipboardOwner {
 public:
  XClipboardOwner(const std::string& displayName, std::string text,
                  std::vector<std::string> markers);
  ~XClipboardOwner();
  XClipboardOwner(const XClipboardOwner&) = delete;
  XClipboardOwner& operator=(const XClipboardOwner&) = delete;

  // Whether it took the clipboard.
  bool ready() const { return ready_; }

  // Waits (five seconds at most) until someone asked for `target`; whether someone did.
  bool waitForRequest(const std::string& target);
  // The targets asked for so far, in order.
  std::vector<std::string> requests() const;

 private:
  struct Connection;

  void run();
  void answer(const void* request);
  std::string nameOf(std::uint32_t atom) const;

  std::unique_ptr<Connection> x_;
  const std::string text_;
  const std::vector<std::string> markers_;
  bool ready_ = false;
  std::uint32_t window_ = 0;
  std::uint32_t clipboard_ = 0, targets_ = 0, utf8_ = 0, stop_ = 0;
  std::vector<std::uint32_t> markerAtoms_;
  std::thread thread_;

  mutable std::mutex lock_;
  std::condition_variable asked_;
  std::vector<std::string> requests_;
};

}  // namespace orva::x11::test
