// The OK/Cancel dialog bases. TqwnOKCancelDlg has its two buttons at its
// bottom-right corner; TqwnSizeableOKDlg is sizeable, with its buttons and
// a size grip on a 42-pixel panel along its bottom edge, above which
// ClientPanel takes the rest. OK is the default button (Enter) and
// accepts; Cancel answers Escape and rejects.
#pragma once

#include "app/qwnkit/qt/qwn_basic_form.h"

class QPushButton;
class QShowEvent;

namespace vdb::app::qwnkit {

class TqwnSizeGrip;

class TqwnOKCancelDlg : public TqwnBasicDlg {
  Q_OBJECT

 public:
  explicit TqwnOKCancelDlg(QWidget* Owner = nullptr);
  QPushButton* btnOK;
  QPushButton* btnCancel;
};

class TqwnSizeableOKDlg : public TqwnBasicDlg {
  Q_OBJECT

 public:
  explicit TqwnSizeableOKDlg(QWidget* Owner = nullptr);
  QWidget* ClientPanel;
  QWidget* BottomPanel;
  QPushButton* btnOK;
  QPushButton* btnCancel;
  TqwnSizeGrip* qwnSizeGrip1;

 protected:
  // The font fallback, then the caption-height adjustment of a form that
  // shows a vertical scroll bar (never one here).
  void FormCreate() override;
  // The caption-height adjustment of the window's first height.
  void FormCreateWindow() override;
};

}  // namespace vdb::app::qwnkit
