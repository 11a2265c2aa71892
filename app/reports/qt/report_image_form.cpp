#include "app/reports/qt/report_image_form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/units/form_state.h"
#include "app/units/path_utils.h"
#include "platform/ui/qt/qt_services.h"
#include "platform/ui/ui_services.h"

namespace vdb::app::reports {

namespace {

using platform::ui::RunEventHandler;

const String FormStateSection = u"ReportHeader";
constexpr int MostIndent = 999;

QString Q(const String& Text) {
  return QString::fromStdU16String(Text);
}

template <class T>
T* Named(T* Widget, const char* Name) {
  Widget->setObjectName(QString::fromLatin1(Name));
  return Widget;
}

QSpinBox* IndentEdit(QWidget* Parent, const char* Name) {
  auto* Edit = Named(new QSpinBox(Parent), Name);
  Edit->setRange(0, MostIndent);
  Edit->setFixedWidth(72);
  return Edit;
}

Qt::Alignment QtAlignment(THeaderTextAlign Align) {
  switch (Align) {
    case THeaderTextAlign::htaCentre:
      return Qt::AlignHCenter;
    case THeaderTextAlign::htaRight:
      return Qt::AlignRight;
    case THeaderTextAlign::htaLeft:
      break;
  }
  return Qt::AlignLeft;
}

}  // namespace

TfmReportImage::TfmReportImage(QWidget* AOwner, PBoQReportHeader ABoQReportHeader,
                               bool ACanShowLogoOnAllPages)
    : TfmBase(AOwner), FBoqReportHeader(ABoQReportHeader) {
  setObjectName(QStringLiteral("fmReportImage"));
  auto* Layout = new QVBoxLayout(this);

  dxLayoutGroupImage = Named(new QGroupBox(this), "dxLayoutGroupImage");
  auto* ImageRows = new QFormLayout(dxLayoutGroupImage);
  auto* FileRow = new QHBoxLayout;
  cxButtonEditImageFilename = Named(new QLineEdit(dxLayoutGroupImage), "cxButtonEditImageFilename");
  cxButtonEditImageFilenameButton =
      Named(new QToolButton(dxLayoutGroupImage), "cxButtonEditImageFilenameButton");
  FileRow->addWidget(cxButtonEditImageFilename);
  FileRow->addWidget(cxButtonEditImageFilenameButton);
  ImageRows->addRow(QStringLiteral("Filename"), FileRow);
  cxCheckBoxImageVisible = Named(new QCheckBox(dxLayoutGroupImage), "cxCheckBoxImageVisible");
  ImageRows->addRow(QString(), cxCheckBoxImageVisible);
  cxCurrencyEditImageIndent = IndentEdit(dxLayoutGroupImage, "cxCurrencyEditImageIndent");
  ImageRows->addRow(QStringLiteral("Indent (mm)"), cxCurrencyEditImageIndent);
  cxRadioGroupImagePosition = Named(new QGroupBox(dxLayoutGroupImage), "cxRadioGroupImagePosition");
  auto* PositionRow = new QHBoxLayout(cxRadioGroupImagePosition);
  FImagePositions = new QButtonGroup(this);
  for (int Index = 0; Index < 3; ++Index) {
    auto* Button = new QRadioButton(cxRadioGroupImagePosition);
    FImagePositions->addButton(Button, Index);
    PositionRow->addWidget(Button);
  }
  ImageRows->addRow(cxRadioGroupImagePosition);
  Layout->addWidget(dxLayoutGroupImage);

  dxLayoutGroupText = Named(new QGroupBox(this), "dxLayoutGroupText");
  auto* TextRows = new QFormLayout(dxLayoutGroupText);
  cxMemoHeaderText = Named(new QTextEdit(dxLayoutGroupText), "cxMemoHeaderText");
  cxMemoHeaderText->setAcceptRichText(true);
  TextRows->addRow(cxMemoHeaderText);
  auto* AlignRow = new QHBoxLayout;
  cxCheckBoxTextVisible = Named(new QCheckBox(dxLayoutGroupText), "cxCheckBoxTextVisible");
  AlignRow->addWidget(cxCheckBoxTextVisible);
  FAlignments = new QButtonGroup(this);
  const std::pair<QToolButton**, const char*> AlignButtons[] = {{&cxButtonLeftAlign, "cxButtonLeftAlign"},
                                                                {&cxButtonCentreAlign, "cxButtonCentreAlign"},
                                                                {&cxButtonRightAlign, "cxButtonRightAlign"}};
  for (const auto& [Button, Name] : AlignButtons) {
    *Button = Named(new QToolButton(dxLayoutGroupText), Name);
    (*Button)->setCheckable(true);
    FAlignments->addButton(*Button, static_cast<int>(FAlignments->buttons().size()));
    AlignRow->addWidget(*Button);
  }
  cxCheckBoxTextBelowImage = Named(new QCheckBox(dxLayoutGroupText), "cxCheckBoxTextBelowImage");
  AlignRow->addWidget(cxCheckBoxTextBelowImage);
  AlignRow->addStretch();
  TextRows->addRow(AlignRow);
  cxCurrencyEditTextLeftIndent = IndentEdit(dxLayoutGroupText, "cxCurrencyEditTextLeftIndent");
  TextRows->addRow(QStringLiteral("Left indent (mm)"), cxCurrencyEditTextLeftIndent);
  cxCurrencyEditTextRightIndent = IndentEdit(dxLayoutGroupText, "cxCurrencyEditTextRightIndent");
  TextRows->addRow(QStringLiteral("Right indent (mm)"), cxCurrencyEditTextRightIndent);
  cxButtonFont = Named(new QPushButton(dxLayoutGroupText), "cxButtonFont");
  TextRows->addRow(QString(), cxButtonFont);
  FontDialogReportHeader = Named(new QFontDialog(this), "FontDialogReportHeader");
  Layout->addWidget(dxLayoutGroupText, 1);

  dxLayoutGroupShowHeaderFirstPage = Named(new QGroupBox(this), "dxLayoutGroupShowHeaderFirstPage");
  auto* PageRow = new QHBoxLayout(dxLayoutGroupShowHeaderFirstPage);
  cxRadioButtonShowOnFirstPageOnly =
      Named(new QRadioButton(dxLayoutGroupShowHeaderFirstPage), "cxRadioButtonShowOnFirstPageOnly");
  cxRadioButtonShowOnAllPages =
      Named(new QRadioButton(dxLayoutGroupShowHeaderFirstPage), "cxRadioButtonShowOnAllPages");
  PageRow->addWidget(cxRadioButtonShowOnFirstPageOnly);
  PageRow->addWidget(cxRadioButtonShowOnAllPages);
  PageRow->addStretch();
  Layout->addWidget(dxLayoutGroupShowHeaderFirstPage);
  dxLayoutGroupShowHeaderFirstPage->setVisible(ACanShowLogoOnAllPages);

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  cxButtonOK = Named(new QPushButton(this), "cxButtonOK");
  cxButtonCancel = Named(new QPushButton(this), "cxButtonCancel");
  cxButtonApply = Named(new QPushButton(this), "cxButtonApply");
  for (QPushButton* Button : {cxButtonOK, cxButtonCancel, cxButtonApply}) Buttons->addWidget(Button);
  Layout->addLayout(Buttons);

  const auto Handle = [this](auto Handler) {
    return [this, Handler] { RunEventHandler([this, Handler] { (this->*Handler)(); }); };
  };
  connect(cxButtonOK, &QPushButton::clicked, this, [this] {
    RunEventHandler([this] {
      ControlsToRecord();
      accept();
    });
  });
  connect(cxButtonCancel, &QPushButton::clicked, this, [this] { RunEventHandler([this] { reject(); }); });
  connect(cxButtonApply, &QPushButton::clicked, this, Handle(&TfmReportImage::ApplyClick));
  connect(cxButtonFont, &QPushButton::clicked, this, Handle(&TfmReportImage::FontClick));
  connect(cxButtonEditImageFilenameButton, &QToolButton::clicked, this,
          Handle(&TfmReportImage::ImageFilenameClick));
  connect(FImagePositions, &QButtonGroup::idToggled, this, [this](int Id, bool Checked) {
    if (Checked) RunEventHandler([this, Id] { ImagePositionChanged(Id); });
  });
  connect(FAlignments, &QButtonGroup::idClicked, this,
          [this](int Id) { RunEventHandler([this, Id] { AlignMemo(static_cast<THeaderTextAlign>(Id)); }); });
  FormCreate();
}

std::unique_ptr<TfmReportImage> TfmReportImage::CreateWithHeaderRecord(QWidget* AOwner,
                                                                       PBoQReportHeader ABoQReportHeader,
                                                                       bool ACanShowLogoOnAllPages) {
  return std::make_unique<TfmReportImage>(AOwner, ABoQReportHeader, ACanShowLogoOnAllPages);
}

void TfmReportImage::FormCreate() {
  setWindowTitle(QStringLiteral("Report header"));
  cxCheckBoxImageVisible->setText(QStringLiteral("Visible"));
  cxCheckBoxTextVisible->setText(QStringLiteral("Visible"));
  dxLayoutGroupImage->setTitle(QStringLiteral("Image"));
  dxLayoutGroupText->setTitle(QStringLiteral("Text"));
  cxRadioGroupImagePosition->setTitle(QStringLiteral("Position"));
  const char* Positions[] = {"Left", "Centre", "Right"};
  for (int Index = 0; Index < 3; ++Index)
    ImagePositionButton(Index)->setText(QString::fromLatin1(Positions[Index]));
  cxButtonEditImageFilenameButton->setText(QStringLiteral("..."));
  cxButtonLeftAlign->setText(QStringLiteral("Left"));
  cxButtonCentreAlign->setText(QStringLiteral("Centre"));
  cxButtonRightAlign->setText(QStringLiteral("Right"));
  cxButtonOK->setText(QStringLiteral("OK"));
  cxButtonOK->setDefault(true);
  cxButtonCancel->setText(QStringLiteral("Cancel"));
  cxButtonApply->setText(QStringLiteral("Apply"));
  cxCheckBoxTextBelowImage->setText(QStringLiteral("Below image"));
  cxButtonFont->setText(QStringLiteral("Font..."));
  cxRadioButtonShowOnFirstPageOnly->setText(QStringLiteral("Show on first page only"));
  cxRadioButtonShowOnAllPages->setText(QStringLiteral("Show on all pages"));
  cxRadioButtonShowOnFirstPageOnly->setChecked(true);
  // The dialog lists the installed fonts only; the native one is not used.
  FontDialogReportHeader->setOption(QFontDialog::DontUseNativeDialog);
  if (auto* FontButtons = FontDialogReportHeader->findChild<QDialogButtonBox*>();
      FontButtons && !FontButtons->button(QDialogButtonBox::Apply))
    connect(FontButtons->addButton(QDialogButtonBox::Apply), &QPushButton::clicked, this,
            [this] { RunEventHandler([this] { SetMemoFont(FontDialogReportHeader->currentFont()); }); });
  resize(480, 560);
  SetPosition(TPosition::poScreenCenter);
  CreateWindowOnce();
  platform::ui::TQtFormWindow Window(*this);
  RestoreFormStateOnScreen(Window, FormStateSection, platform::ui::TWindowState::wsNormal);
  RecordToControls();
}

int TfmReportImage::ImagePositionIndex() const {
  return FImagePositions->checkedId();
}

QRadioButton* TfmReportImage::ImagePositionButton(int Index) const {
  return static_cast<QRadioButton*>(FImagePositions->button(Index));
}

void TfmReportImage::RecordToControls() {
  const TBoQReportHeader& H = *FBoqReportHeader;
  cxButtonEditImageFilename->setText(Q(H.ImageFilename));
  cxCheckBoxImageVisible->setChecked(H.ImageVisible);
  cxCurrencyEditImageIndent->setValue(H.ImageIndent);
  if (QRadioButton* Position = ImagePositionButton(static_cast<int>(H.ImagePosition)))
    Position->setChecked(true);
  if (H.HeaderText.rfind(u"<", 0) == 0)
    cxMemoHeaderText->setHtml(Q(H.HeaderText));
  else
    cxMemoHeaderText->setPlainText(Q(H.HeaderText));
  cxCheckBoxTextVisible->setChecked(H.HeaderTextVisible);
  if (QAbstractButton* Align = FAlignments->button(static_cast<int>(H.HeaderTextAlign)))
    Align->setChecked(true);
  AlignMemo(H.HeaderTextAlign);
  cxCheckBoxTextBelowImage->setChecked(H.HeaderTextBelowImage);
  cxCurrencyEditTextLeftIndent->setValue(H.HeaderTextLeftIndent);
  cxCurrencyEditTextRightIndent->setValue(H.HeaderTextRightIndent);
  QFont Font(Q(H.HeaderFontName));
  if (H.HeaderFontSize > 0) Font.setPointSize(H.HeaderFontSize);
  Font.setBold(H.HeaderFontBold);
  Font.setItalic(H.HeaderFontItalic);
  SetMemoFont(Font);
  (H.ShowOnFirstPageOnly ? cxRadioButtonShowOnFirstPageOnly : cxRadioButtonShowOnAllPages)->setChecked(true);
}

void TfmReportImage::ControlsToRecord() {
  TBoQReportHeader& H = *FBoqReportHeader;
  H.ImageFilename = cxButtonEditImageFilename->text().toStdU16String();
  H.ImageVisible = cxCheckBoxImageVisible->isChecked();
  H.ImageIndent = cxCurrencyEditImageIndent->value();
  H.ImagePosition = static_cast<TImagePosition>(std::max(ImagePositionIndex(), 0));
  const QTextDocument& Document = *cxMemoHeaderText->document();
  H.HeaderText = Document.isEmpty() ? String() : Document.toHtml().toStdU16String();
  H.HeaderTextVisible = cxCheckBoxTextVisible->isChecked();
  H.HeaderTextAlign = static_cast<THeaderTextAlign>(std::max(FAlignments->checkedId(), 0));
  H.HeaderTextBelowImage = cxCheckBoxTextBelowImage->isChecked();
  H.HeaderTextLeftIndent = cxCurrencyEditTextLeftIndent->value();
  H.HeaderTextRightIndent = cxCurrencyEditTextRightIndent->value();
  const QFont Font = Document.defaultFont();
  H.HeaderFontName = Font.family().toStdU16String();
  H.HeaderFontSize = static_cast<Integer>(std::lround(Font.pointSizeF()));
  H.HeaderFontBold = Font.bold();
  H.HeaderFontItalic = Font.italic();
  H.ShowOnFirstPageOnly = cxRadioButtonShowOnFirstPageOnly->isChecked();
}

void TfmReportImage::ImagePositionChanged(int Index) {
  const bool Centre = Index == static_cast<int>(TImagePosition::ipCentre);
  cxCurrencyEditImageIndent->setValue(Centre ? 0 : FBoqReportHeader->ImageIndent);
  cxCurrencyEditImageIndent->setEnabled(!Centre);
}

void TfmReportImage::AlignMemo(THeaderTextAlign Align) {
  // The whole memo: paragraphs take the document's alignment.
  QTextDocument& Document = *cxMemoHeaderText->document();
  QTextOption Option = Document.defaultTextOption();
  Option.setAlignment(QtAlignment(Align));
  Document.setDefaultTextOption(Option);
}

void TfmReportImage::SetMemoFont(const QFont& Font) {
  // The header has one font: text typed or pasted with a font of its own
  // takes the memo's.
  cxMemoHeaderText->setFont(Font);
  QTextDocument& Document = *cxMemoHeaderText->document();
  Document.setDefaultFont(Font);
  QTextCharFormat Format;
  Format.setFontFamilies({Font.family()});
  Format.setFontPointSize(Font.pointSizeF());
  Format.setFontWeight(Font.weight());
  Format.setFontItalic(Font.italic());
  QTextCursor All(&Document);
  All.select(QTextCursor::Document);
  All.mergeCharFormat(Format);
  cxMemoHeaderText->setCurrentCharFormat(Format);
}

void TfmReportImage::FontClick() {
  FontDialogReportHeader->setCurrentFont(cxMemoHeaderText->document()->defaultFont());
  if (FontDialogReportHeader->exec() == QDialog::Accepted)
    SetMemoFont(FontDialogReportHeader->selectedFont());
}

void TfmReportImage::ImageFilenameClick() {
  cxButtonEditImageFilename->setText(Q(ChooseFileName()));
}

void TfmReportImage::ApplyClick() {
  ControlsToRecord();
  if (FOnApplyEvent) FOnApplyEvent(*this);
}

void TfmReportImage::done(int Result) {
  try {
    platform::ui::TQtFormWindow Window(*this);
    SaveFormState(Window, FormStateSection);
  } catch (...) {
    platform::ui::HandleApplicationException(std::current_exception());
  }
  TfmBase::done(Result);
}

}  // namespace vdb::app::reports
