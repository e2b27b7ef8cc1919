#include "app/qt_move_alert.h"

#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTimer>

namespace orva {

AppMoveAlert::Answer QtMoveAlert::ask(const std::string& title, const std::string& detail,
                                      const std::string& confirm, const std::string& later) {
  QMessageBox box;
  box.setIcon(QMessageBox::Question);
  box.setText(QString::fromStdString(title));
  box.setInformativeText(QString::fromStdString(detail));
  // ActionRole for the second button: with no reject button the box has no escape button, so
  // Escape and the window's close button do nothing and a refusal is always a click. Only a
  // program that quits while the box waits ends it without an answer.
  QPushButton* first = box.addButton(QString::fromStdString(confirm), QMessageBox::AcceptRole);
  QPushButton* second = box.addButton(QString::fromStdString(later), QMessageBox::ActionRole);
  box.setDefaultButton(first);
  // The program has no window of its own in front: the box comes forward once it is shown.
  QTimer::singleShot(0, &box, [&box] {
    box.raise();
    box.activateWindow();
  });
  if (shown_) shown_(box);
  box.exec();
  const auto* clicked = box.clickedButton();
  if (clicked == first) return Answer::confirm;
  if (clicked == second) return Answer::later;
  return Answer::closed;
}

void QtMoveAlert::tellFailure(const std::string& title, const std::string& detail) {
  QMessageBox box;
  box.setIcon(QMessageBox::Warning);
  box.setText(QString::fromStdString(title));
  box.setInformativeText(QString::fromStdString(detail));
  box.setStandardButtons(QMessageBox::Ok);
  if (shown_) shown_(box);
  box.exec();
}

}  // namespace orva
