#include "panel/tray/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "panel/model/app_language.h"
#include "platform/log/logger.h"

namespace orva {

void installQtTranslations(const Texts& panelTexts) {
  // English is what Qt is written in; only Korean needs a table.
  if (!AppLanguage::isKorean(AppLanguage::localizationsOf(panelTexts))) return;
  auto* translator = new QTranslator(QCoreApplication::instance());
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(QStringLiteral("qtbase_ko"), folder)) {
    Logger(LogCategory::app)
        .notice("Qt's Korean texts are not installed in {}", folder.toStdString());
    delete translator;
    return;
  }
  QCoreApplication::installTranslator(translator);
}

}  // namespace orva
