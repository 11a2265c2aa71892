// The platform's form: a window with a border style (a fixed dialog border
// or a sizeable one), its border icons (the system menu, that is the close
// button, or none), a position rule applied when it is first shown, a
// client size, and a FormShow handler run at each showing. Forms are
// dialogs, so that a modal form ends with accepted or rejected; a form
// shown modelessly is a top-level window.
//
// AnchorRightBottom keeps a child control at its distance from its
// parent's right and bottom edges when the parent is resized.
#pragma once

#include <QDialog>

class QShowEvent;

namespace vdb::platform::ui {

class TForm : public QDialog {
  Q_OBJECT

 public:
  enum class TBorderStyle { bsDialog, bsSizeable };
  enum class TPosition { poDesigned, poOwnerFormCenter, poMainFormCenter, poScreenCenter };

  // Owner, when given, is the form's parent window.
  explicit TForm(QWidget* Owner = nullptr);

  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle Value);
  // True: the system menu (a close button); false: no border icons.
  bool SystemMenu() const { return FSystemMenu; }
  void SetSystemMenu(bool Value);
  TPosition Position() const { return FPosition; }
  void SetPosition(TPosition Value) { FPosition = Value; }
  void SetClientSize(int Width, int Height) { resize(Width, Height); }
  // The creation step, once: FormCreateWindow (the position rule), then
  // the fixed size of a dialog border. It runs as the window is first
  // shown; a component that places the window after the position rule runs
  // it earlier, from the same show event.
  void CreateWindowOnce();

 protected:
  // Run at each showing, after the first showing has placed the window.
  virtual void FormShow() {}
  // Run once, when the window is about to be shown the first time; the
  // base places it by its position rule.
  virtual void FormCreateWindow();
  void showEvent(QShowEvent* Event) override;

 private:
  void ApplyWindowFlags();
  TBorderStyle FBorderStyle = TBorderStyle::bsSizeable;
  bool FSystemMenu = true;
  TPosition FPosition = TPosition::poDesigned;
  bool FShown = false;
};

// Keeps Child at its present distance from its parent's right and bottom
// edges whenever the parent is resized.
void AnchorRightBottom(QWidget& Child);

}  // namespace vdb::platform::ui
