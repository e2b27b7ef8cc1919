/*
 * Hands each log record to one main output and then to any attached sinks. The routes live in a
 * single shared object whose lock covers changes and the copying of the sink list, but not the
 * writing itself. The default output is built on the first write that finds none set, and picks
 * the journal or the file once, in its constructor.
 */
#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/log/file_sink.h"
#include "platform/log/journal_sink.h"
#include "platform/log/log_sink.h"
#include "platform/log/terminal_sink.h"

namespace orva {
namespace {

// Records the journal or the file, and echoes to a terminal when there is one.
class DefaultOutput final : public LogSink {
 public:
  DefaultOutput() {
    if (JournalSink::isAvailable()) {
      store_ = std::make_unique<JournalSink>();
    } else {
      store_ = std::make_unique<FileSink>(FileSink::defaultFile());
    }
    if (TerminalSink::isAvailable()) terminal_ = std::make_unique<TerminalSink>();
  }

  void write(const LogRecord& record) override {
    store_->write(record);
    if (terminal_) terminal_->write(record);
  }

 private:
  std::unique_ptr<LogSink> store_;
  std::unique_ptr<LogSink> terminal_;
};

struct Routes {
  std::mutex lock;
  std::shared_ptr<LogSink> output;
  std::vector<std::shared_ptr<LogSink>> attached;
};

// Never destroyed: threads may still log while static objects are torn down at exit.
Routes& routes() {
  static auto* instance = new Routes();
  return *instance;
}

}  // namespace

void LogRouting::write(const LogRecord& record) {
  auto& shared = routes();
  std::shared_ptr<LogSink> output;
  std::vector<std::shared_ptr<LogSink>> attached;
  {
    std::lock_guard lock(shared.lock);
    if (!shared.output) shared.output = std::make_shared<DefaultOutput>();
    // The copies keep the sinks alive while they write without the lock, so a sink that logs or
    // detaches does not deadlock here. A sink may thus still receive a record just after its
    // removal.
    output = shared.output;
    attached = shared.attached;
  }
  output->write(record);
  for (const auto& sink : attached) sink->write(record);
}

void LogRouting::setOutput(std::shared_ptr<LogSink> output) {
  std::lock_guard lock(routes().lock);
  routes().output = std::move(output);
}

LogRouting::Attachment::Attachment(std::shared_ptr<LogSink> sink) : sink_(std::move(sink)) {
  std::lock_guard lock(routes().lock);
  routes().attached.push_back(sink_);
}

LogRouting::Attachment::~Attachment() {
  std::lock_guard lock(routes().lock);
  std::erase(routes().attached, sink_);
}

}  // namespace orva
