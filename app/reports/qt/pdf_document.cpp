#include "app/reports/qt/pdf_document.h"

#include <poppler-qt6.h>

namespace vdb::app::reports {

// Poppler's reads of the open file: a random-access device of the size the
// file had when it was checked.
class TPDFDocument::TDevice : public QIODevice {
 public:
  explicit TDevice(TPDFSourceFile& File) : FFile(File) { open(QIODevice::ReadOnly); }
  bool isSequential() const override { return false; }
  qint64 size() const override { return FFile.Size(); }

 protected:
  qint64 readData(char* Data, qint64 MaxSize) override { return FFile.ReadAt(pos(), Data, MaxSize); }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  TPDFSourceFile& FFile;
};

TPDFDocument::~TPDFDocument() {
  // Poppler reads through the device to the last: the pages and the
  // document go first.
  FPages.clear();
  FDocument.reset();
  FDevice.reset();
}

std::unique_ptr<TPDFDocument> TPDFDocument::Open(const String& FileName) {
  auto File = std::make_unique<TPDFSourceFile>();
  if (!File->Open(FileName)) return nullptr;
  return Open(std::move(File));
}

std::unique_ptr<TPDFDocument> TPDFDocument::Open(std::unique_ptr<TPDFSourceFile> File) {
  std::unique_ptr<TPDFDocument> Result(new TPDFDocument);
  Result->FFile = std::move(File);
  Result->FDevice = std::make_unique<TDevice>(*Result->FFile);
  Result->FDocument = Poppler::Document::load(Result->FDevice.get());
  if (!Result->FDocument || Result->FDocument->isLocked() || Result->FDocument->numPages() <= 0) return nullptr;
  Result->FDocument->setRenderHint(Poppler::Document::Antialiasing);
  Result->FDocument->setRenderHint(Poppler::Document::TextAntialiasing);
  return Result;
}

int TPDFDocument::PageCount() const {
  return FDocument->numPages();
}

Poppler::Page* TPDFDocument::Page(int Index) const {
  if (Index < 0 || Index >= PageCount()) return nullptr;
  if (FPages.empty()) FPages.resize(static_cast<std::size_t>(PageCount()));
  std::unique_ptr<Poppler::Page>& Kept = FPages[static_cast<std::size_t>(Index)];
  if (!Kept) Kept = FDocument->page(Index);
  return Kept.get();
}

QSizeF TPDFDocument::PageSize(int Index) const {
  const Poppler::Page* P = Page(Index);
  return P ? P->pageSizeF() : QSizeF();
}

}  // namespace vdb::app::reports
