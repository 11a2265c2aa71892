// TfmUpdateProgress: a small modal progress dialog (395 x 77, no border
// icons, centred on the main form) with a message line and a marquee bar.
// Its owner sets the message and the bar's range and position; showing it
// fires OnAfterShowEvent, where the owner starts its work. It has no Cancel
// of its own: buCancelClick does nothing and OnProgressDialogClose is never
// fired.
#pragma once

#include <functional>

#include "platform/host_string.h"
#include "platform/ui/qt/qt_form.h"

class QLabel;
class QProgressBar;

namespace vdb::app {

using platform::String;
using TNotifyEvent = std::function<void(QObject* Sender)>;

class TfmUpdateProgress : public platform::ui::TForm {
  Q_OBJECT

 public:
  explicit TfmUpdateProgress(QWidget* Owner = nullptr);

  QLabel* laMessage;
  QProgressBar* cxProgressBar;

  void SetMessageText(const String& Value);
  void SetProgressMin(int Value);
  int ProgressMax() const;
  void SetProgressMax(int Value);
  void SetProgressValue(int Value);
  bool Marquee() const { return FMarquee; }
  void SetMarquee(bool Value);
  int AnimationSpeed() const { return FAnimationSpeed; }
  void SetAnimationSpeed(int Value) { FAnimationSpeed = Value; }

  TNotifyEvent OnAfterShowEvent;
  TNotifyEvent OnProgressDialogClose;

  void buCancelClick() {}

 protected:
  void FormCreate();
  void FormShow() override;

 private:
  void ApplyRange();
  int FAnimationSpeed = 0;
  bool FMarquee = true;
  int FMin = 0;
  int FMax = 100;
};

}  // namespace vdb::app
