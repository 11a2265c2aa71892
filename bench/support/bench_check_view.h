// The check window as the benchmarks of the check run give it: progress
// bars that keep their position and visibility and draw nothing, and a
// view with the choices the benchmark sets, whose other controls do
// nothing.
#pragma once

#include "app/units/busy_progress.h"
#include "app/units/check_run.h"

namespace vdbbench {

class TBenchProgressBar : public vdb::app::TBusyProgressBar {
 public:
  int Position() const override { return FPos; }
  void SetPosition(int Value) override { FPos = Value; }
  void SetMax(int) override {}
  bool Visible() const override { return FVisible; }
  void SetVisible(bool Value) override { FVisible = Value; }
  void Repaint() override {}

 private:
  int FPos = 0;
  bool FVisible = false;
};

class TBenchCheckView : public vdb::app::TCheckView {
 public:
  vdb::app::TWhatToCheck Check = vdb::app::wcJobsOnly;
  vdb::app::TWhatToDo Do = vdb::app::wdCheckOnly;
  // The overall bar; by default the view's own.
  vdb::app::TBusyProgressBar* Overall = &FOverall;

  vdb::app::TWhatToCheck WhatToCheck() const override { return Check; }
  vdb::app::TWhatToDo WhatToDo() const override { return Do; }
  bool ReconstructIndexes() const override { return false; }
  void SetReconstructIndexes(bool) override {}
  void SetOptionsEnabled(bool) override {}
  void SetRepairOptionsEnabled(bool) override {}
  void SetSaveLogEnabled(bool) override {}
  void SetExportLogsEnabled(bool) override {}
  void SetCloseEnabled(bool) override {}
  void SetStartStopButton(const vdb::platform::String&, vdb::app::TFaceColor, int) override {}
  void SetStatusText(const vdb::platform::String&) override {}
  vdb::app::TBusyProgressBar& OverallProgressBar() override { return *Overall; }
  vdb::app::TBusyProgressBar& StepProgressBar() override { return FStep; }
  void SetStepCaption(const vdb::platform::String&) override {}
  void SetStepVisible(bool) override {}
  void FocusLog() override {}

 private:
  TBenchProgressBar FOverall, FStep;
};

}  // namespace vdbbench
