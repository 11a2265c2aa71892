#include "app/reports/pdf_merge.h"

#include <qpdf/InputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/reports/pdf_source_file.h"
#include "app/reports/report_errors.h"
#include "app/reports/report_file_writer.h"

namespace vdb::app::reports {

namespace {

// qpdf reads a source through this: the open, checked file.
class TSourceInput : public InputSource {
 public:
  explicit TSourceInput(TPDFSourceFile& File) : FFile(File), FName(platform::HostToUtf8(File.FileName())) {}

  qpdf_offset_t findAndSkipNextEOL() override {
    // The offset of the next end of line (the size when there is none),
    // with the position after every CR and LF that follow it.
    qpdf_offset_t Result = -1;
    char Byte = 0;
    while (ReadByte(FPosition, Byte)) {
      const bool Eol = Byte == '\r' || Byte == '\n';
      if (Result < 0 && Eol) Result = FPosition;
      if (Result >= 0 && !Eol) return Result;
      ++FPosition;
    }
    return Result < 0 ? FPosition : Result;
  }
  std::string const& getName() const override { return FName; }
  qpdf_offset_t tell() override { return FPosition; }
  void seek(qpdf_offset_t Offset, int Whence) override {
    const qpdf_offset_t Base = Whence == SEEK_END ? FFile.Size() : Whence == SEEK_CUR ? FPosition : 0;
    if (Offset < 0 && Base + Offset < 0) throw std::runtime_error(FName + ": a seek before the start of the file");
    FPosition = Base + Offset;
  }
  void rewind() override { FPosition = 0; }
  size_t read(char* Buffer, size_t Length) override {
    last_offset = FPosition;
    const std::int64_t Read = FFile.ReadAt(FPosition, Buffer, static_cast<std::int64_t>(Length));
    if (Read < 0) throw std::runtime_error(FName + ": the file cannot be read");
    FPosition += Read;
    return static_cast<size_t>(Read);
  }
  void unreadCh(char) override {
    if (FPosition > 0) --FPosition;
  }

 private:
  bool ReadByte(qpdf_offset_t Offset, char& Byte) {
    const std::int64_t Read = FFile.ReadAt(Offset, &Byte, 1);
    if (Read < 0) throw std::runtime_error(FName + ": the file cannot be read");
    return Read == 1;
  }

  TPDFSourceFile& FFile;
  std::string FName;
  qpdf_offset_t FPosition = 0;
};

// The merged file's bytes go to the writer in blocks (qpdf writes a token
// at a time); the writer keeps a failure for its Commit.
class TWriterPipeline : public Pipeline {
 public:
  explicit TWriterPipeline(TReportFileWriter& Writer) : Pipeline("merged PDF file", nullptr), FWriter(Writer) {
    FBlock.reserve(BlockSize);
  }
  void write(unsigned char const* Data, size_t Length) override {
    if (FBlock.size() + Length > BlockSize) Flush();
    if (Length >= BlockSize)
      FWriter.Write(Data, Length);
    else
      FBlock.insert(FBlock.end(), Data, Data + Length);
  }
  void finish() override { Flush(); }

 private:
  static constexpr std::size_t BlockSize = 256 * 1024;
  void Flush() {
    if (!FBlock.empty()) FWriter.Write(FBlock.data(), FBlock.size());
    FBlock.clear();
  }
  TReportFileWriter& FWriter;
  std::vector<unsigned char> FBlock;
};

// A source read without recovery: a file that qpdf would have to repair, or
// that gave any warning, is damaged and stops the merge, so that no page is
// merged in part.
std::unique_ptr<QPDF> ReadSource(TPDFSourceFile& File) {
  auto Document = std::make_unique<QPDF>();
  Document->setSuppressWarnings(true);
  Document->setAttemptRecovery(false);
  Document->processInputSource(std::make_shared<TSourceInput>(File));
  return Document;
}

// qpdf's messages name the file they are about.
[[noreturn]] void RefuseMerge(const String& Output, const std::string& Reason) {
  throw EReportFileError(Output, u"the PDF files cannot be merged: " + platform::Utf8ToHost(Reason));
}

}  // namespace

void MergePDFFiles(const String& Output, const platform::host::TStringList& Before,
                   const platform::host::TStringList& After) {
  TMergedSequence Sequence = OpenMergedSequence(Output, Before, After);
  if (Sequence.OutputRefusal != TPDFRefusal::prNone)
    throw EReportFileError(Output, PDFRefusalText(Sequence.OutputRefusal));
  std::vector<std::unique_ptr<QPDF>> Documents;
  try {
    for (const auto& File : Sequence.Files) Documents.push_back(ReadSource(*File));
    QPDF& Target = *Documents[Sequence.OutputIndex];
    QPDFPageDocumentHelper TargetPages(Target);
    const std::vector<QPDFPageObjectHelper> Own = TargetPages.getAllPages();
    for (std::size_t I = 0; I < Documents.size(); ++I) {
      if (I == Sequence.OutputIndex) continue;
      for (QPDFPageObjectHelper& Page : QPDFPageDocumentHelper(*Documents[I]).getAllPages()) {
        if (I < Sequence.OutputIndex && !Own.empty())
          TargetPages.addPageAt(Page, true, Own.front());
        else
          TargetPages.addPage(Page, false);
      }
    }
    TReportFileWriter Writer(Output);
    TWriterPipeline Pipe(Writer);
    QPDFWriter Merged(Target);
    Merged.setOutputPipeline(&Pipe);
    // Streams go across as they are: nothing decoded, nothing compressed
    // again.
    Merged.setStreamDataMode(qpdf_s_preserve);
    Merged.write();
    for (std::size_t I = 0; I < Documents.size(); ++I)
      if (Documents[I]->anyWarnings())
        RefuseMerge(Output, platform::HostToUtf8(Sequence.Files[I]->FileName()) + ": the file is damaged");
    // The sources are closed before the merged file takes the output's
    // name: a replace waits for no other opener, this process's included.
    Documents.clear();
    Sequence.Files.clear();
    Writer.Commit();
  } catch (const EReportError&) {
    throw;
  } catch (const std::exception& Error) {
    RefuseMerge(Output, Error.what());
  }
}

}  // namespace vdb::app::reports
