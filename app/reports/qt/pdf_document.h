// A PDF file from outside, open in Poppler: the file is checked and read
// through pdf_source_file.h (a regular file of at most 512 MiB that starts
// with "%PDF-", held open while the document lives), and Poppler reads it
// through a device over that open file, never by its name. A file that
// Poppler refuses, or one locked by a password, is refused like any other.
#pragma once

#include <QIODevice>
#include <memory>
#include <vector>

#include "app/reports/pdf_source_file.h"

namespace Poppler {
class Document;
class Page;
}  // namespace Poppler

namespace vdb::app::reports {

class TPDFDocument {
 public:
  ~TPDFDocument();
  TPDFDocument(const TPDFDocument&) = delete;
  TPDFDocument& operator=(const TPDFDocument&) = delete;

  // The document of FileName, or null when the file is refused.
  static std::unique_ptr<TPDFDocument> Open(const String& FileName);
  // The same over a file already open and checked, which it takes.
  static std::unique_ptr<TPDFDocument> Open(std::unique_ptr<TPDFSourceFile> File);

  const String& FileName() const { return FFile->FileName(); }
  Poppler::Document& Document() { return *FDocument; }
  int PageCount() const;
  // The page (0-based), kept by the document once asked for; null when
  // Poppler cannot give it.
  Poppler::Page* Page(int Index) const;
  // The size of a page in points (1/72 inch), unrotated; 0 x 0 when the
  // page cannot be read.
  QSizeF PageSize(int Index) const;

 private:
  class TDevice;
  TPDFDocument() = default;
  std::unique_ptr<TPDFSourceFile> FFile;
  std::unique_ptr<TDevice> FDevice;
  std::unique_ptr<Poppler::Document> FDocument;
  mutable std::vector<std::unique_ptr<Poppler::Page>> FPages;
};

}  // namespace vdb::app::reports
