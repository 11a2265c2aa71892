// Small PDF files for the tests of merging, printing and viewing PDF
// files, and what Poppler reads back from a PDF file.
#pragma once

#include <QSizeF>
#include <QString>
#include <string>
#include <vector>

namespace vdbtest {

// Writes a PDF file (QPdfWriter) of one page per text, each page Page
// millimetres (A4 portrait by default) with its text in large type near
// its top left corner.
void WriteTextPdf(const std::string& Path, const std::vector<std::string>& Texts, QSizeF Page = QSizeF(210, 297));

// Per page, its text (Poppler's), or an empty list when the file is not a
// PDF file.
std::vector<QString> PdfPageTexts(const std::string& Path);
// Per page, its text trimmed, as UTF-8.
std::vector<std::string> PdfPageTrimmedTexts(const std::string& Path);
// Per page, its size in millimetres.
std::vector<QSizeF> PdfPageSizes(const std::string& Path);

// Printing draws a page's text as glyphs without their characters, so a
// printed page is known by its look: for each page of Printed, the text of
// the page of Originals (by Poppler) that looks most like it, both rendered
// at 72 dots per inch; "?" for a page that looks like none of them.
std::vector<std::string> LookAlikeTexts(const std::string& Printed, const std::vector<std::string>& Originals);

}  // namespace vdbtest
