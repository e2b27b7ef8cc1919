#pragma once

#include <QFont>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>

#include "panel/kit/mac_menu_palette.h"
#include "panel/kit/panel_look.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/work_item.h"

namespace orva {

// The time left until a deadline ("4:05") between two words, on one line. It redraws once a
// second from a timer on the main queue, reading that queue's clock, and only while it is on
// screen with a deadline to count to: a hidden countdown costs no wake-ups.
class CountdownText final : public QWidget {
 public:
  struct Style {
    QFont wordsFont;  // the words before and after the time
    QFont timeFont;
    PaletteRole colorRole = &MacMenuPalette::text;
  };

  // `look` must outlive the text.
  CountdownText(QString before, QString after, Style style, QueueRef mainQueue,
                const PanelLook& look, QWidget* parent = nullptr);
  ~CountdownText() override;
  CountdownText(const CountdownText&) = delete;
  CountdownText& operator=(const CountdownText&) = delete;

  // None stops the countdown; the last time shown stays until there is a deadline again.
  void setUntil(std::optional<Date> until);

  // The words and the time as shown now, joined.
  QString text() const { return before_ + time_ + after_; }
  const QString& time() const { return time_; }

  // The baseline's distance from the top: rows line other texts up with it.
  double baseline() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Run {
    const QString* text;
    const QFont* font;
  };

  std::array<Run, 3> runs() const;
  // Refreshes the time from the clock; relays out only when its width may have changed.
  void refresh();
  void tick();
  // Ticks while shown with a deadline, and only then.
  void followVisibility();
  void startTicking();
  void stopTicking();

  QString before_;
  QString after_;
  Style style_;
  QueueRef mainQueue_;
  const PanelLook* look_;
  std::optional<Date> until_;
  QString time_;
  WorkItemRef tick_;
};

}  // namespace orva
