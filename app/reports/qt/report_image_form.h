// "Report header": the dialog in which the user edits a report header
// (report_header.h) on the caller's record. The image group holds the
// image file name with its chooser, its visibility, its indent and its
// position; the text group the header text (rich text, in one font and
// one alignment for the whole), its visibility, alignment, place below or
// beside the image, its indents and its font; the page group the choice
// of the first page or every page, shown only for the reports that may
// print their header on every page.
//
// OK puts the controls into the record and closes the dialog accepted;
// Apply puts them into the record and fires OnApplyEvent, so that the
// caller can show the header on the report at once; Cancel closes it and
// leaves the record as the last Apply left it. Indents are whole
// millimetres, 0 to 999. Choosing the centred image position sets the
// image indent to 0 and disables it; choosing left or right enables it
// with the record's indent. The window's place and size are kept in
// section "ReportHeader" of the form state file (app/units/form_state.h).
#pragma once

#include <functional>
#include <memory>

#include "app/qwnkit/qt/qwn_basic_form.h"
#include "app/reports/report_header.h"

class QButtonGroup;
class QCheckBox;
class QFont;
class QFontDialog;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTextEdit;
class QToolButton;

namespace vdb::app::reports {

class TfmReportImage : public qwnkit::TfmBase {
  Q_OBJECT

 public:
  // CreateWithHeaderRecord: the dialog over the caller's record, which
  // must outlive it.
  TfmReportImage(QWidget* AOwner, PBoQReportHeader ABoQReportHeader, bool ACanShowLogoOnAllPages);
  static std::unique_ptr<TfmReportImage> CreateWithHeaderRecord(QWidget* AOwner,
                                                                PBoQReportHeader ABoQReportHeader,
                                                                bool ACanShowLogoOnAllPages);

  QGroupBox* dxLayoutGroupImage;
  QLineEdit* cxButtonEditImageFilename;
  // The ellipsis button of the file name edit.
  QToolButton* cxButtonEditImageFilenameButton;
  QCheckBox* cxCheckBoxImageVisible;
  QSpinBox* cxCurrencyEditImageIndent;
  QGroupBox* cxRadioGroupImagePosition;
  QGroupBox* dxLayoutGroupText;
  QTextEdit* cxMemoHeaderText;
  QCheckBox* cxCheckBoxTextVisible;
  QToolButton* cxButtonLeftAlign;
  QToolButton* cxButtonCentreAlign;
  QToolButton* cxButtonRightAlign;
  QCheckBox* cxCheckBoxTextBelowImage;
  QSpinBox* cxCurrencyEditTextLeftIndent;
  QSpinBox* cxCurrencyEditTextRightIndent;
  QPushButton* cxButtonFont;
  QFontDialog* FontDialogReportHeader;
  QGroupBox* dxLayoutGroupShowHeaderFirstPage;
  QRadioButton* cxRadioButtonShowOnFirstPageOnly;
  QRadioButton* cxRadioButtonShowOnAllPages;
  QPushButton* cxButtonOK;
  QPushButton* cxButtonCancel;
  QPushButton* cxButtonApply;

  // Fired by Apply once the controls are in the record.
  using TApplyEvent = std::function<void(TfmReportImage& Sender)>;
  const TApplyEvent& OnApplyEvent() const { return FOnApplyEvent; }
  void SetOnApplyEvent(TApplyEvent Value) { FOnApplyEvent = std::move(Value); }

  // The position group's choice: 0 left, 1 centre, 2 right.
  int ImagePositionIndex() const;
  QRadioButton* ImagePositionButton(int Index) const;

 protected:
  void done(int Result) override;

 private:
  void FormCreate();
  void RecordToControls();
  void ControlsToRecord();
  void ImagePositionChanged(int Index);
  void AlignMemo(THeaderTextAlign Align);
  void SetMemoFont(const QFont& Font);
  void FontClick();
  void ImageFilenameClick();
  void ApplyClick();

  PBoQReportHeader FBoqReportHeader;
  TApplyEvent FOnApplyEvent;
  QButtonGroup* FImagePositions;
  QButtonGroup* FAlignments;
};

}  // namespace vdb::app::reports
