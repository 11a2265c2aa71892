// A Qt progress bar as the bar of the busy sections (busy_progress.h).
#pragma once

#include "app/units/busy_progress.h"

class QProgressBar;

namespace vdb::app {

class TQtBusyProgressBar : public TBusyProgressBar {
 public:
  explicit TQtBusyProgressBar(QProgressBar& Bar) : FBar(Bar) {}
  int Position() const override;
  void SetPosition(int Value) override;
  void SetMax(int Value) override;
  bool Visible() const override;
  void SetVisible(bool Value) override;
  void Repaint() override;

 private:
  QProgressBar& FBar;
};

}  // namespace vdb::app
