// The print and export dialog over its model (report_print_dialog.h): the
// device to print to, the printer of the printer device, and the file name
// (with a browse button) and the open-afterwards box of a file device;
// only the controls of the chosen kind of device are enabled. OK writes
// the controls into the model and confirms it, Cancel cancels it and
// leaves the rest as it was.
#pragma once

#include <QDialog>

#include "app/reports/report_print_dialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace vdb::app::reports {

class TReportPrintDialogForm : public QDialog {
  Q_OBJECT

 public:
  TReportPrintDialogForm(TReportPrintDialog& Model, QWidget* Parent = nullptr);

  QComboBox* cbDeviceType;
  QComboBox* cbPrinter;
  QLineEdit* edFileName;
  QPushButton* btnBrowse;
  QCheckBox* cbOpenFile;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 protected:
  void done(int Result) override;

 private:
  void DeviceTypeChanged();
  void BrowseClick();
  const TReportDeviceChoice* ChosenDevice() const;
  TReportPrintDialog& FModel;
};

// The presenter of the Qt dialog: shows it modally over the active window.
void ShowReportPrintDialog(TReportPrintDialog& Model);

}  // namespace vdb::app::reports
