// "Export Logs...": TAdminExportLogsDlg lists the automatically saved logs
// with a tick box each ("Choose Logs to Export"; OK only while one is
// ticked); ExportRepairLogs then asks for a folder and copies the ticked
// logs into it, overwriting. A failed copy raises the system's text and
// ends the export; the copies made stay.
#pragma once

#include <vector>

#include "app/qwnkit/qt/qwn_dialogs.h"
#include "app/units/repair_log.h"

class QListWidget;

namespace vdb::app {

class TAdminExportLogsDlg : public qwnkit::TqwnSizeableOKDlg {
  Q_OBJECT

 public:
  explicit TAdminExportLogsDlg(QWidget* Owner = nullptr);
  QListWidget* ListBox;

  // The items, in the order given (ListFiles sorts them by name).
  void SetItems(const std::vector<String>& Names);
  std::vector<String> CheckedItems() const;
  int HelpContext() const { return FHelpContext; }

 protected:
  void FormShow() override;
  void ListBoxClick();

 private:
  int FHelpContext = 0;
};

// The whole "Export Logs..." of the check window, for the log folder of
// Log; Owner is the dialogs' owner.
void ExportRepairLogs(const TRepairLog& Log, QWidget* Owner);

}  // namespace vdb::app
