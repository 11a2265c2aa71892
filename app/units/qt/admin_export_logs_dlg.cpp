#include "app/units/qt/admin_export_logs_dlg.h"

#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "app/qwnkit/qt/qwn_shell_browse.h"
#include "platform/ui/ui_services.h"

namespace vdb::app {

TAdminExportLogsDlg::TAdminExportLogsDlg(QWidget* Owner) : TqwnSizeableOKDlg(Owner) {
  setObjectName(QStringLiteral("AdminExportLogsDlg"));
  setWindowTitle(QStringLiteral("Choose Logs to Export"));
  SetClientSize(267, 243);
  auto* Layout = new QVBoxLayout(ClientPanel);
  Layout->setContentsMargins(0, 0, 0, 0);
  ListBox = new QListWidget(ClientPanel);
  ListBox->setObjectName(QStringLiteral("ListBox"));
  Layout->addWidget(ListBox);
  connect(ListBox, &QListWidget::itemChanged, this,
          [this] { platform::ui::RunEventHandler([this] { ListBoxClick(); }); });
  FormCreate();
}

void TAdminExportLogsDlg::SetItems(const std::vector<String>& Names) {
  ListBox->clear();
  for (const String& Name : Names) {
    auto* Item = new QListWidgetItem(QString::fromStdU16String(Name), ListBox);
    Item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    Item->setCheckState(Qt::Unchecked);
  }
}

std::vector<String> TAdminExportLogsDlg::CheckedItems() const {
  std::vector<String> Names;
  for (int Row = 0; Row < ListBox->count(); ++Row)
    if (ListBox->item(Row)->checkState() == Qt::Checked) Names.push_back(ListBox->item(Row)->text().toStdU16String());
  return Names;
}

void TAdminExportLogsDlg::FormShow() {
  FHelpContext = 40500;
  btnOK->setEnabled(false);
}

void TAdminExportLogsDlg::ListBoxClick() { btnOK->setEnabled(!CheckedItems().empty()); }

void ExportRepairLogs(const TRepairLog& Log, QWidget* Owner) {
  auto Dialog = std::make_unique<TAdminExportLogsDlg>(Owner);
  std::vector<String> Names;
  ListFiles(Log.RepairLogsPath(), RepairLogFileMask, Names);
  Dialog->SetItems(Names);
  if (Dialog->exec() != QDialog::Accepted) return;
  qwnkit::TqwnShellBrowser Browser;
  Browser.WindowTitle = u"Choose Folder";
  Browser.Title = u"Choose where you want the log files exported to:";
  Browser.Options = {qwnkit::FileSystemDirsOnly, qwnkit::NewDialogStyle};
  Browser.Centred = true;
  if (!Browser.Execute()) return;
  CopyLogFiles(Log.RepairLogsPath(), Dialog->CheckedItems(), Browser.FolderPath());
}

}  // namespace vdb::app
