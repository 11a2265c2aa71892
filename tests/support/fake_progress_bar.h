// A progress bar for the busy sections (app/units/busy_progress.h) that
// keeps what it is told: its position, maximum and visibility, and how
// often it was repainted.
#pragma once

#include "app/units/busy_progress.h"

namespace vdbtest {

class FakeProgressBar : public vdb::app::TBusyProgressBar {
 public:
  int Pos = 0;
  int Max = 100;
  bool Shown = false;
  int Repaints = 0;
  int Position() const override { return Pos; }
  void SetPosition(int Value) override { Pos = Value; }
  void SetMax(int Value) override { Max = Value; }
  bool Visible() const override { return Shown; }
  void SetVisible(bool Value) override { Shown = Value; }
  void Repaint() override { ++Repaints; }
};

}  // namespace vdbtest
