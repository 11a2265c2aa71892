// A PDF file that comes from outside: named in a shared database's list of
// attachments or chosen by a user, so untrusted. Only a regular file of at
// most 512 MiB whose first bytes are "%PDF-" is taken. It is opened once,
// shared and for reading, through the engine's OS layer, and the checks are
// made on that open file, so that the bytes read later are those of the
// file checked; a pipe or a device in the file's place is refused without
// waiting on it. The file stays open while the object lives.
//
// The merge of PDF files (pdf_merge.h) and the Poppler documents of the
// viewer and of printing (qt/pdf_document.h) read their files through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/vdb_types.h"
#include "platform/host_string.h"
#include "platform/string_list.h"

namespace vdb::app::reports {

using platform::String;

inline constexpr std::int64_t MaxPDFFileSize = std::int64_t{512} * 1024 * 1024;

enum class TPDFRefusal { prNone, prNotFound, prNotRegular, prTooLarge, prNotPDF, prUnreadable };

class TPDFSourceFile {
 public:
  TPDFSourceFile() = default;
  ~TPDFSourceFile();
  TPDFSourceFile(const TPDFSourceFile&) = delete;
  TPDFSourceFile& operator=(const TPDFSourceFile&) = delete;

  // Opens and checks FileName; false, with the reason in Refusal(), when
  // the file is not taken (nothing stays open then).
  bool Open(const String& FileName);
  void Close();
  bool IsOpen() const { return FHandle >= 0; }

  TPDFRefusal Refusal() const { return FRefusal; }
  const String& FileName() const { return FFileName; }
  // The size when the file was opened.
  std::int64_t Size() const { return FSize; }
  // Reads up to Count bytes at Offset; the bytes read (0 at or past the
  // size taken at the open), or -1 on a read failure. Readers of PDF files
  // jump about and read a little at a time: the file is read in blocks of
  // 64 KiB, and the last block is kept.
  std::int64_t ReadAt(std::int64_t Offset, void* Buffer, std::int64_t Count);

 private:
  bool Refuse(TPDFRefusal Reason);
  std::int64_t ReadFile(std::int64_t Offset, char* Buffer, std::int64_t Count);
  std::vector<char> FBlock;
  std::int64_t FBlockStart = 0;
  String FFileName;
  core::Integer FHandle = -1;
  std::int64_t FSize = 0;
  TPDFRefusal FRefusal = TPDFRefusal::prNone;
};

// The text of a refusal, as a reason in a message.
String PDFRefusalText(TPDFRefusal Reason);

// "Unable to open the PDF file <FileName>."
String PDFOpenErrorText(const String& FileName);

// The files of a merged document, open, in their order: each before file,
// the output file, then each after file. A before or after file that is
// refused is left out. An output file that is refused leaves the sequence
// empty, with the reason in OutputRefusal.
struct TMergedSequence {
  std::vector<std::unique_ptr<TPDFSourceFile>> Files;
  std::size_t OutputIndex = 0;
  TPDFRefusal OutputRefusal = TPDFRefusal::prNone;
};
TMergedSequence OpenMergedSequence(const String& Output, const platform::host::TStringList& Before,
                                   const platform::host::TStringList& After);

}  // namespace vdb::app::reports
