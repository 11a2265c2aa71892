#include "app/units/qt/busy_progress_bar.h"

#include <QProgressBar>

namespace vdb::app {

int TQtBusyProgressBar::Position() const { return FBar.value(); }
void TQtBusyProgressBar::SetPosition(int Value) { FBar.setValue(Value); }
void TQtBusyProgressBar::SetMax(int Value) { FBar.setMaximum(Value); }
bool TQtBusyProgressBar::Visible() const { return !FBar.isHidden(); }
void TQtBusyProgressBar::SetVisible(bool Value) { FBar.setVisible(Value); }
void TQtBusyProgressBar::Repaint() { FBar.repaint(); }

}  // namespace vdb::app
