#include "app/reports/qt/report_preview_default.h"

#include <QToolButton>

#include "app/reports/images/shared_images.h"

namespace vdb::app::reports {

TReportPreview_Default::TReportPreview_Default(QWidget* Parent) : TReportPreview(Parent) {}

void TReportPreview_Default::CreateToolbarItems() {
  TReportPreview::CreateToolbarItems();
  TReportToolbar& T = *Toolbar();
  T.BeginUpdate();
  const auto Place = [&](QWidget* Item, int AfterPrint) {
    T.MoveItem(Item, T.IndexOf(PrintButton()) + AfterPrint);
    Item->hide();
  };
  FReportImageButton =
      T.AddButton(QStringLiteral("ReportImageButton"), SharedImage(ImageReportHeader), QString(),
                  QStringLiteral("Add an image and text to the header of the report"));
  Place(FReportImageButton, 1);
  FSeparator1 = T.AddSeparator(QStringLiteral("Separator1"));
  T.MoveItem(FSeparator1, T.IndexOf(PrintButton()) + 2);
  FAttachPDFButton = T.AddButton(QStringLiteral("AttachPDFButton"), SharedImage(ImageAttachPDF), QString(),
                                 QStringLiteral("Select pdf files to export with report"));
  Place(FAttachPDFButton, 3);
  FPageBreakButton = T.AddButton(QStringLiteral("PageBreakButton"), SharedImage(ImagePageBreak), QString(),
                                 QStringLiteral("Click on a Description to insert a page break"));
  Place(FPageBreakButton, 4);
  T.EndUpdate();
}

void TReportPreview_Default::HideExportButton() {
  ExportButton()->hide();
}

void RegisterDefaultPreviewPlugin() {
  RegisterPreviewPlugin(PreviewPluginClassOf<TReportPreview_Default>());
}

void UnregisterDefaultPreviewPlugin() {
  UnregisterPreviewPlugin();
}

}  // namespace vdb::app::reports
