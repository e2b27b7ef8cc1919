#include "app/opening_question.h"

#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <memory>

namespace orva {

namespace {

QString openingText(const Texts& texts, const char* key) {
  return QString::fromStdString(texts.lookup(key));
}

}  // namespace

QMessageBox* OpeningQuestion::ask(const Texts& texts, std::function<void(bool)> answer) {
  auto* box = new QMessageBox();
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setIcon(QMessageBox::Question);
  box->setText(openingText(texts, kMessage));
  box->setInformativeText(openingText(texts, kInformative));
  QPushButton* turnOn = box->addButton(openingText(texts, kTurnOn), QMessageBox::AcceptRole);
  QPushButton* cancel = box->addButton(openingText(texts, kCancel), QMessageBox::RejectRole);
  box->setDefaultButton(turnOn);
  box->setEscapeButton(cancel);
  // Once only: the box answers when it finishes, however it was closed.
  auto pending = std::make_shared<std::function<void(bool)>>(std::move(answer));
  QObject::connect(box, &QMessageBox::finished, box, [box, turnOn, pending](int) {
    if (auto reply = std::exchange(*pending, nullptr)) reply(box->clickedButton() == turnOn);
  });
  box->open();
  box->raise();
  box->activateWindow();
  return box;
}

std::function<void(std::function<void(bool)>)> OpeningQuestion::asker(const Texts& texts) {
  return [&texts](std::function<void(bool)> answer) { ask(texts, std::move(answer)); };
}

}  // namespace orva
