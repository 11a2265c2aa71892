// The new-password dialog over Qt Widgets.
#include "platform/ui/qt/qt_password_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/secret_text.h"
#include "platform/ui/ui_services.h"

namespace vdb::platform::ui {

namespace {

QString ToQt(const String& Text) { return QString::fromUtf16(Text.data(), static_cast<qsizetype>(Text.size())); }

QLineEdit* NewEntry(QWidget* Parent, const char* Name, int MaxLength) {
  auto* Entry = new QLineEdit(Parent);
  Entry->setObjectName(QString::fromLatin1(Name));
  Entry->setEchoMode(QLineEdit::Password);
  // One character more than allowed can be typed, so that a too long entry
  // shows as refused rather than cut.
  Entry->setMaxLength(MaxLength + 1);
  // Nothing of the entry may leave the field by the clipboard or a drag.
  Entry->setContextMenuPolicy(Qt::NoContextMenu);
  Entry->setDragEnabled(false);
  return Entry;
}

QLabel* NewPromptLabel(QWidget* Parent, const String& Text, QLineEdit* Buddy) {
  auto* Label = new QLabel(ToQt(Text), Parent);
  Label->setTextFormat(Qt::PlainText);
  Label->setWordWrap(true);
  Label->setBuddy(Buddy);
  return Label;
}

}  // namespace

TQtPasswordDialog::TQtPasswordDialog(const TNewPasswordPrompt& Prompt, QWidget* Parent)
    : QDialog(Parent), FPrompt(Prompt) {
  setWindowTitle(ToQt(Prompt.Caption));
  setModal(true);
  FFirst = NewEntry(this, "FirstEntry", Prompt.MaxLength);
  FSecond = NewEntry(this, "SecondEntry", Prompt.MaxLength);
  FMismatch = new QLabel(ToQt(Prompt.MismatchText), this);
  FMismatch->setObjectName(QStringLiteral("MismatchLabel"));
  FMismatch->setTextFormat(Qt::PlainText);
  QPalette Warning = FMismatch->palette();
  Warning.setColor(QPalette::WindowText, QColor(192, 0, 0));
  FMismatch->setPalette(Warning);
  FButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  FButtons->setObjectName(QStringLiteral("Buttons"));
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(NewPromptLabel(this, Prompt.Prompt, FFirst));
  Layout->addWidget(FFirst);
  Layout->addWidget(NewPromptLabel(this, Prompt.ConfirmPrompt, FSecond));
  Layout->addWidget(FSecond);
  Layout->addWidget(FMismatch);
  Layout->addWidget(FButtons);
  setFixedWidth(420);
  connect(FFirst, &QLineEdit::textChanged, this, [this] { RunEventHandler([this] { EntriesChanged(); }); });
  connect(FSecond, &QLineEdit::textChanged, this, [this] { RunEventHandler([this] { EntriesChanged(); }); });
  connect(FButtons, &QDialogButtonBox::accepted, this, [this] {
    RunEventHandler([this] {
      if (Acceptable()) accept();
    });
  });
  connect(FButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  EntriesChanged();
}

TQtPasswordDialog::~TQtPasswordDialog() {
  FFirst->clear();
  FSecond->clear();
}

String TQtPasswordDialog::Password() const { return FFirst->text().toStdU16String(); }

bool TQtPasswordDialog::Acceptable() const { return FButtons->button(QDialogButtonBox::Ok)->isEnabled(); }

void TQtPasswordDialog::EntriesChanged() {
  String First = FFirst->text().toStdU16String();
  String Second = FSecond->text().toStdU16String();
  const TWipeOnExit<String> WipeFirst(First), WipeSecond(Second);
  const TNewPasswordState State = NewPasswordState(FPrompt, First, Second);
  FButtons->button(QDialogButtonBox::Ok)->setEnabled(State.Acceptable);
  // The text keeps its place while hidden, so the dialog does not jump.
  QSizePolicy Keep = FMismatch->sizePolicy();
  Keep.setRetainSizeWhenHidden(true);
  FMismatch->setSizePolicy(Keep);
  FMismatch->setVisible(State.Mismatch);
}

bool TQtPasswordEntry::EnterNewPassword(const TNewPasswordPrompt& Prompt, String& Password) {
  TQtPasswordDialog Dialog(Prompt, QApplication::activeWindow());
  if (Dialog.exec() != QDialog::Accepted) return false;
  Password = Dialog.Password();
  return true;
}

}  // namespace vdb::platform::ui
