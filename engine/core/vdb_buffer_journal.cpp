// The journal of one update of a buffered file's cache (see the header).
//
// It assumes that the caller holds the table's write lock, so that no other
// writer changes the file while the journal is open, and that every block it
// kept has been given back to the cache before Rollback runs.
#include "engine/core/vdb_buffer_journal.h"

#include <exception>

namespace vdb::core {

TVDBBufferJournal::TVDBBufferJournal(TVDBBufferedFile& File)
    : FFile(File), FBlocksUsed(File.IOBlocksUsed()), FWrites(File.Writes()) {}

TVDBBufferJournal::~TVDBBufferJournal() {
  for (TImage& image : FImages) FFile.GiveSpareBuffer(std::move(image.Buffer));
}

namespace {

// Images searched one by one before the journal indexes their numbers.
constexpr std::size_t ShortJournal = 32;

}  // namespace

bool TVDBBufferJournal::Kept(Integer Number) const {
  if (FImages.size() > ShortJournal) return FKept.count(Number) != 0;
  for (const TImage& image : FImages)
    if (image.Buffer->Number() == Number) return true;
  return false;
}

void TVDBBufferJournal::Keep(const TVDBBuffer& Buffer, Byte DefinitionPos) {
  const Integer number = Buffer.Number();
  if (number < 1 || number > FBlocksUsed || Kept(number)) return;
  std::unique_ptr<TVDBBuffer> image = FFile.TakeSpareBuffer();
  image->Copy(Buffer);
  if (FImages.empty()) FImages.reserve(ShortJournal / 2);
  FImages.push_back({DefinitionPos, std::move(image)});
  if (FImages.size() == ShortJournal + 1) {
    for (const TImage& kept : FImages) FKept.insert(kept.Buffer->Number());
  } else if (FImages.size() > ShortJournal + 1) {
    FKept.insert(number);
  }
}

void TVDBBufferJournal::Rollback() {
  const bool written = FFile.Writes() != FWrites;
  std::exception_ptr failure;
  for (const TImage& image : FImages) {
    try {
      TVDBBuffer* buffer = nullptr;
      // No change detection: the caller holds the write lock.
      if (!FFile.GetBuffer(nullptr, image.DefinitionPos, image.Buffer->Number(), false, rdNone, buffer) ||
          buffer == nullptr)
        FFile.RaiseBuffersCorrupt();
      FFile.RestoreBuffer(*buffer, *image.Buffer, written);
      FFile.PutBuffer(buffer);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  for (TImage& image : FImages) FFile.GiveSpareBuffer(std::move(image.Buffer));
  FImages.clear();
  FKept.clear();
  FFile.CutAppendedBlocks();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vdb::core
