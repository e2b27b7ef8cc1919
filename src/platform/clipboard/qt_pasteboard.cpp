#include "platform/clipboard/qt_pasteboard.h"

#include <QtGui/private/qtx11extras_p.h>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/check.h"

namespace orva {

QtPasteboard::QtPasteboard() : clipboard_(QGuiApplication::clipboard()) {
  check(clipboard_ != nullptr, "the pasteboard needs the Qt application first");
  // Another program taking the clipboard reaches us as this signal, once the event loop has
  // seen the server's notice; the selection and the find buffer have counts of their own.
  changes_ = QObject::connect(clipboard_, &QClipboard::changed, [this](QClipboard::Mode mode) {
    if (mode == QClipboard::Clipboard) ++changeCount_;
  });
}

QtPasteboard::~QtPasteboard() { QObject::disconnect(changes_); }

std::vector<std::string> QtPasteboard::types() {
  std::vector<std::string> names;
  if (const QMimeData* contents = clipboard_->mimeData(QClipboard::Clipboard)) {
    for (const QString& format : contents->formats()) names.push_back(format.toStdString());
  }
  return names;
}

std::optional<std::string> QtPasteboard::plainText() {
  const QMimeData* contents = clipboard_->mimeData(QClipboard::Clipboard);
  if (contents == nullptr || !contents->hasText()) return std::nullopt;
  return contents->text().toStdString();
}

void QtPasteboard::setPlainText(const std::string& text, bool concealed) {
  auto* contents = new QMimeData;
  const QByteArray utf8 = QByteArray::fromStdString(text);
  // Plain text for the programs that ask for X's own string types, and the UTF-8 MIME type for
  // the ones that ask for that alone.
  contents->setText(QString::fromUtf8(utf8));
  contents->setData(kUtf8Text, utf8);
  if (concealed) contents->setData(kPasswordManagerHint, "secret");

  const std::int64_t before = changeCount_;
  takeCurrentServerTime();
  clipboard_->setMimeData(contents, QClipboard::Clipboard);  // the clipboard owns it now
  // Our own writes move the count too; Qt reports them at once on X11, but not every platform
  // plugin does.
  if (changeCount_ == before) ++changeCount_;
}

// Qt claims the clipboard with the last server time its event loop has seen. When another
// program copied just before and the loop has not heard of it yet, that copy's claim is newer and
// the server ignores ours without a word, while Qt believes it owns the clipboard: the phone's
// text would be lost. A fresh time from the server makes our claim the newest.
void QtPasteboard::takeCurrentServerTime() {
  if (QX11Info::isPlatformX11()) QX11Info::setAppTime(QX11Info::getTimestamp());
}

}  // namespace orva
