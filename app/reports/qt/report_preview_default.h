// TReportPreview_Default: the application's preview component. After the
// standard toolbar (report_preview.h) it adds, right after Print and in
// one toolbar update: the report-image button (image 69, "Add an image and
// text to the header of the report"), a separator, the attach-PDF button
// (image 79, "Select pdf files to export with report") and the page-break
// button (image 82, "Click on a Description to insert a page break"). The
// three buttons start hidden: the report form shows those its report uses
// and gives them their clicks. The export button's click does nothing here,
// and HideExportButton hides it; there is no export-PDF button.
//
// RegisterDefaultPreviewPlugin makes it the plug-in registry's preview
// component; UnregisterDefaultPreviewPlugin puts the standard one back.
#pragma once

#include "app/reports/qt/report_preview.h"

namespace vdb::app::reports {

class TReportPreview_Default : public TReportPreview {
  Q_OBJECT

 public:
  explicit TReportPreview_Default(QWidget* Parent = nullptr);

  QToolButton* GetReportImageButton() const { return FReportImageButton; }
  QToolButton* GetReportAttachPDFButton() const { return FAttachPDFButton; }
  QToolButton* GetPageBreakButton() const { return FPageBreakButton; }
  // Never created: null.
  QToolButton* GetReportExportPDFButton() const { return FExportPDFButton; }
  QWidget* Separator1() const { return FSeparator1; }
  void HideExportButton();

 protected:
  void CreateToolbarItems() override;
  void ehFilebutton_Click() override {}

 private:
  QToolButton* FAttachPDFButton = nullptr;
  QToolButton* FExportPDFButton = nullptr;
  QToolButton* FPageBreakButton = nullptr;
  QToolButton* FReportImageButton = nullptr;
  QWidget* FSeparator1 = nullptr;
};

void RegisterDefaultPreviewPlugin();
void UnregisterDefaultPreviewPlugin();

}  // namespace vdb::app::reports
