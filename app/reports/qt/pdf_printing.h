// Printing PDF documents through the process's printer service
// (platform/ui/printer_service.h): every page of each document, in order,
// in one job, drawn by Poppler into the job's painter (text and lines stay
// vectors). A page goes on paper as the set-up says: at its own size on
// paper of that size ("adjust", 100 %), or fitted within the margins of the
// set-up's paper, turned to landscape for a page wider than high when the
// orientation is automatic.
//
// The printer name is resolved before anything is drawn: an unknown name
// raises the service's "Printer <%s> was not found." and starts no job.
// A printer that fails during the job shows "A printer error occurred.
// Please check your printer connection." once, in an error box, and ends
// the job there.
#pragma once

#include <vector>

#include "app/reports/qt/pdf_document.h"

namespace vdb::app::reports {

enum class TPDFPrintScale { psActualSize, psFitToPage };

struct TPDFPrintSetup {
  TPDFPrintScale Scale = TPDFPrintScale::psActualSize;
  // The paper and its margins in millimetres, for psFitToPage.
  double PaperWidth = 210;
  double PaperHeight = 297;
  double MarginLeft = 12.7;
  double MarginTop = 12.7;
  double MarginRight = 12.7;
  double MarginBottom = 12.7;
  // The distances of the (empty) header and footer from the paper's edge.
  double Header = 6.35;
  double Footer = 6.35;
  // A page wider than high goes on landscape paper.
  bool AutoOrientation = true;
};

inline constexpr char16_t PrinterErrorText[] = u"A printer error occurred. Please check your printer connection.";

// Prints the pages of Documents as one job named DocumentName; the pages
// printed (those begun before a printer failure).
int PrintPDFDocuments(const std::vector<TPDFDocument*>& Documents, const TPDFPrintSetup& Setup,
                      const String& PrinterName, const String& DocumentName);

}  // namespace vdb::app::reports
