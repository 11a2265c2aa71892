#include "app/reports/pdf_source_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/core/vdb_os_files.h"

namespace vdb::app::reports {

namespace {

constexpr char Signature[] = "%PDF-";
constexpr std::int64_t SignatureSize = sizeof(Signature) - 1;
constexpr std::int64_t BlockSize = 64 * 1024;

}  // namespace

TPDFSourceFile::~TPDFSourceFile() {
  Close();
}

bool TPDFSourceFile::Open(const String& FileName) {
  Close();
  FFileName = FileName;
  FRefusal = TPDFRefusal::prNone;
  FHandle = core::OSOpenRegularFile(platform::HostToPath(FileName));
  if (FHandle < 0) {
    const core::Integer Error = core::OSLastError();
    return Refuse(Error == ENOENT || Error == ENOTDIR ? TPDFRefusal::prNotFound
                  : Error == EINVAL || Error == EISDIR ? TPDFRefusal::prNotRegular
                                                       : TPDFRefusal::prUnreadable);
  }
  FSize = core::OSFileSize(FHandle);
  if (FSize < 0) return Refuse(TPDFRefusal::prUnreadable);
  if (FSize > MaxPDFFileSize) return Refuse(TPDFRefusal::prTooLarge);
  char Head[SignatureSize] = {};
  const std::int64_t Read = ReadAt(0, Head, SignatureSize);
  if (Read < 0) return Refuse(TPDFRefusal::prUnreadable);
  if (Read < SignatureSize || std::memcmp(Head, Signature, SignatureSize) != 0) return Refuse(TPDFRefusal::prNotPDF);
  return true;
}

void TPDFSourceFile::Close() {
  if (FHandle >= 0) core::OSCloseFile(FHandle);
  FHandle = -1;
  FSize = 0;
  FBlock.clear();
  FBlockStart = 0;
}

bool TPDFSourceFile::Refuse(TPDFRefusal Reason) {
  Close();
  FRefusal = Reason;
  return false;
}

std::int64_t TPDFSourceFile::ReadAt(std::int64_t Offset, void* Buffer, std::int64_t Count) {
  if (FHandle < 0 || Offset < 0 || Count < 0) return -1;
  if (Offset >= FSize) return 0;
  Count = std::min(Count, FSize - Offset);
  auto* Bytes = static_cast<char*>(Buffer);
  if (Count >= BlockSize) return ReadFile(Offset, Bytes, Count);
  const auto InBlock = [&] {
    return Offset >= FBlockStart && Offset + Count <= FBlockStart + static_cast<std::int64_t>(FBlock.size());
  };
  if (!InBlock()) {
    FBlock.resize(static_cast<std::size_t>(std::min(BlockSize, FSize - Offset)));
    const std::int64_t Read = ReadFile(Offset, FBlock.data(), static_cast<std::int64_t>(FBlock.size()));
    if (Read < 0) {
      FBlock.clear();
      return -1;
    }
    FBlock.resize(static_cast<std::size_t>(Read));
    FBlockStart = Offset;
    // The file became shorter since it was opened.
    Count = std::min(Count, Read);
  }
  std::copy_n(FBlock.data() + (Offset - FBlockStart), Count, Bytes);
  return Count;
}

std::int64_t TPDFSourceFile::ReadFile(std::int64_t Offset, char* Buffer, std::int64_t Count) {
  if (core::OSSeekFile(FHandle, 0, Offset) != Offset) return -1;
  std::int64_t Done = 0;
  while (Done < Count) {
    // One read of the OS layer takes at most 1 GiB; the file is smaller.
    const core::Integer Got = core::OSReadFile(FHandle, Buffer + Done, static_cast<core::Integer>(Count - Done));
    if (Got < 0) return -1;
    if (Got == 0) break;  // the file became shorter since it was opened
    Done += Got;
  }
  return Done;
}

String PDFRefusalText(TPDFRefusal Reason) {
  switch (Reason) {
    case TPDFRefusal::prNone: break;
    case TPDFRefusal::prNotFound: return u"the file does not exist";
    case TPDFRefusal::prNotRegular: return u"it is not a regular file";
    case TPDFRefusal::prTooLarge: return u"the file is larger than 512 MiB";
    case TPDFRefusal::prNotPDF: return u"it is not a PDF file";
    case TPDFRefusal::prUnreadable: return u"the file cannot be read";
  }
  return String();
}

String PDFOpenErrorText(const String& FileName) {
  return u"Unable to open the PDF file <" + FileName + u">.";
}

TMergedSequence OpenMergedSequence(const String& Output, const platform::host::TStringList& Before,
                                   const platform::host::TStringList& After) {
  TMergedSequence Sequence;
  auto AddEach = [&](const platform::host::TStringList& List) {
    for (int I = 0; I < List.Count(); ++I) {
      auto File = std::make_unique<TPDFSourceFile>();
      if (File->Open(List.Strings(I))) Sequence.Files.push_back(std::move(File));
    }
  };
  AddEach(Before);
  auto File = std::make_unique<TPDFSourceFile>();
  if (!File->Open(Output)) {
    Sequence.Files.clear();
    Sequence.OutputRefusal = File->Refusal();
    return Sequence;
  }
  Sequence.OutputIndex = Sequence.Files.size();
  Sequence.Files.push_back(std::move(File));
  AddEach(After);
  return Sequence;
}

}  // namespace vdb::app::reports
