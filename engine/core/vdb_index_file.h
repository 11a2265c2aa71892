// The index file of a table: the index header, the definitions of all the
// table's indexes and the pages of their B+-trees.
//
// File layout:
//   0      512 bytes    the index header (TVDBIndexHeader)
//   512    24576 bytes  32 definition slots of 768 bytes; slot s at 512 + 768 x s
//   25088  pages        page N at 25088 + (N - 1) x IndexPageSize
//
// The index definitions live only here, not in the data file: a table whose
// index file is replaced by another one takes that file's definitions. The
// page size is the data header's IndexPageSize, read through the table
// manager. In an encrypted table the header and the definitions area are
// each enciphered as a whole, and every page by itself.
//
// The cache buffers of the file are index pages (TVDBPage); the table
// manager gets and releases them through GetBuffer and PutBuffer with the
// index slot as definition position.
#pragma once

#include <array>
#include <memory>

#include "engine/core/vdb_buffered_file.h"
#include "engine/core/vdb_index_definition.h"
#include "engine/core/vdb_repair_log.h"
#include "engine/core/vdb_types.h"

namespace vdb::core {

// Position of page 1: the header and the 32 definition slots.
inline constexpr Int64 IndexFileHeaderSize =
    static_cast<Int64>(IndexHeaderSize + IndexDefinitionsAreaSize);  // 25088
// The table format version of index files.
inline constexpr Byte IndexFileVersion = 6;
// The page sizes a table may have: a multiple of 8 from 1024 to 16384.
inline constexpr Integer MinIndexPageSize = 1024;
inline constexpr Integer MaxIndexPageSize = 16384;

// Whether a page size is one a table may have.
bool IsValidIndexPageSize(Integer PageSize);

class TVDBIndexFile : public TVDBBufferedFile {
 public:
  explicit TVDBIndexFile(TVDBBufferedFileOwner* Owner);
  ~TVDBIndexFile() override;

  // --- Engine file --------------------------------------------------------

  // The table manager's ProperTableName.
  AnsiString GetProperFileName() const override;
  // Opens the file unless open, reads the header, checks the version
  // (12035 below 7, else 12036), the signature (the engine's or the
  // default one, else 12036) and the index count (8961 above 30), reads the
  // definitions and initialises the cache. The data header's page size is
  // checked first: one that no table may have gives 8961 before the file is
  // opened or anything is sized from it. A failing open leaves the file
  // closed.
  void OpenFile() override;
  // The same open without the version and signature check, for a repair
  // that takes a file of a foreign version as it is when its header and
  // definitions pass CheckHeader.
  void OpenFileAsFound();
  // Clears the definitions, then drops the buffers and closes the file.
  void CloseFile() override;
  // Creates the file: header and definitions zero, version 6, the engine's
  // signature, no pages; the header is dirty. The page size is taken (and
  // checked) as by OpenFile.
  void CreateFile() override;

  // --- Buffered file ------------------------------------------------------

  // A new index page of this file.
  std::unique_ptr<TVDBBuffer> CreateBuffer() override;
  // 8965 naming the table and the database.
  [[noreturn]] void RaiseBuffersCorrupt() override;
  // 9479 when the file is larger than the engine's maximum file size.
  void CheckFileFull() override;
  // Counts an appended page: NextEndingPage + 1, header dirty.
  void AddIOBlock() override;
  // max(min(FMaxIndexBufferSize div BufferSize, FMaxIndexBufferCount), 1);
  // FMaxIndexBufferCount when BufferSize is 0.
  Integer GetMaxBufferCount() override;
  // Pages are never read ahead: 1.
  Integer GetReadAheadBufferCount() override;
  // The page size fixed at open (the data header's IndexPageSize then);
  // that size - 13 (the data after the page header);
  // 25088; NextEndingPage - 1 (never below 0); UpdateStamp; 2; 4.
  Integer GetIOBlockSize() const override;
  Integer GetBufferSize() const override;
  Int64 GetHeaderSize() const override;
  Integer GetIOBlocksUsed() const override;
  Integer GetLastUpdateStamp() const override;
  Integer GetMRUBuffers() const override;
  Integer GetBufferExpand() const override;

  // Reads the 512 header bytes (deciphered in an encrypted table); the
  // header is then clean. 8961 when the data header's page size is no longer
  // the one the file was opened with.
  void ReadHeader() override;
  // Nothing (false) unless ForceHeader or the header is dirty; otherwise
  // raises UpdateStamp, writes the header (enciphered in an encrypted table),
  // marks the table written to and the header clean (true).
  bool WriteHeader(bool ForceHeader) override;
  // UpdateStamp + 1, header dirty, the table written to.
  void UpdateHeaderStamp() override;
  // Cuts the file after the definitions and resets the header to an empty
  // index file (version 6, stamp 0, no pages, no root pages); dirty. The
  // definitions stay.
  void ClearHeader() override;
  // Header checks on open: 8961 for an invalid free-page pointer, a page
  // count beyond the pages the file holds, or for
  // the first inconsistency of the definitions in slots 0 to IndexCount and
  // 31 (names, key fields, key size against the page size, root pages). Key
  // fields are looked up among the table's fields through the table manager.
  void CheckHeader() override;
  // Verification (VerifyOnly) or repair of the header and the definitions:
  // one line per finding through OnLog. A repair corrects the definitions in
  // memory, deletes the indexes whose key cannot fit a page (header and
  // definitions then dirty) and leaves the page pointers to the index
  // rebuild that follows; a verification changes nothing. True when nothing
  // was found. The page count of a file made anew at this open is not
  // judged (see SetMadeAnew).
  bool RepairHeader(const TVDBRepairLogEvent& OnLog, bool VerifyOnly) override;
  // The file was made anew at this open (it was missing, or set aside as
  // damaged): the pages the open has given it since are still in the cache,
  // so its count runs past the pages the file holds without any damage.
  // Cleared by the next open of the file.
  void SetMadeAnew() { FMadeAnew = true; }
  // Whether the last repair of the header corrected the key size of slot
  // IndexPos (0 to 31; false for any other): the stored size disagreed with
  // the key fields and the uniqueness, and the repair took those as they
  // read, though a damaged byte may lie in them rather than in the size.
  // Cleared by the next repair or open of the file.
  bool KeySizeCorrected(Byte IndexPos) const {
    return IndexPos < IndexDefinitionSlots && FKeySizeCorrected[IndexPos];
  }
  // Re-reads the header (discarding unsaved changes) and tells whether its
  // update stamp changed.
  bool CheckForChanges() override;

  // --- Header -------------------------------------------------------------

  // Copies the header out.
  void GetHeader(TVDBIndexHeader& Header) const { Header = FHeader; }
  const TVDBIndexHeader& Header() const { return FHeader; }
  // Puts back a copy of the header taken before a failed update, its dirty
  // flag included (the caller then cuts the blocks it no longer counts).
  void RestoreHeader(const TVDBIndexHeader& Header) { FHeader = Header; }
  // Secondary indexes; the setter marks the header dirty on a change.
  Byte IndexCount() const { return FHeader.IndexCount; }
  void SetIndexCount(Byte Value);
  // Whether slot 0 is the automatic primary index on the RecordID.
  bool AutoPrimaryIndex() const;
  // The root page and the first data page of a slot (0 to 31); a setter
  // marks the header dirty on a change.
  Integer GetRootPageNumber(Byte IndexPos) const;
  void SetRootPageNumber(Byte IndexPos, Integer Value);
  Integer GetDataRootPageNumber(Byte IndexPos) const;
  void SetDataRootPageNumber(Byte IndexPos, Integer Value);
  // NextFreePage when nonzero, else NextEndingPage (the page a new page
  // would get); the setter stores NextFreePage, dirty on a change.
  Integer GetNextFreePageNumber() const;
  void SetNextFreePageNumber(Integer Value);
  // True for 0; when the file has pages, also for 1 to IOBlocksUsed.
  bool ValidPageNumber(Integer PageNum) const;

  // --- Definitions --------------------------------------------------------
  // IndexPos is a slot, 0 to 31 (std::out_of_range otherwise).

  // The slot itself, not a copy.
  TVDBIndexDefinition& GetIndexDefinition(Byte IndexPos);
  const TVDBIndexDefinition& GetIndexDefinition(Byte IndexPos) const;
  // Stores a definition in a slot: name (cut to 60 characters), key size,
  // flags, compression, key statistics and key fields; IndexChanged clear;
  // the slot's root page 0; header and definitions dirty. The foreign-key
  // settings and RemoveIndex of the slot stay.
  void SetIndexDefinition(Byte IndexPos, const TVDBIndexDefinition& Buffer);
  // Takes only the name and the key fields (a rename, or field numbers
  // changed by an altered structure); definitions dirty.
  void UpdateIndexDefinition(Byte IndexPos, const TVDBIndexDefinition& Buffer);
  // Defines the primary index in slot 0: 9993 when a primary index other
  // than the automatic one exists, 9487 for more than 128 key fields, 12292
  // for a BLOB key field.
  void AddPrimaryIndex(const TVDBIndexDefinition& NewIndexDefinition);
  // Appends a secondary index: 9487 when there are 30 already or for more
  // than 128 key fields, 10010 without a name, 10022 for a name that does
  // not start like an identifier, 10027 for a name in use, 12292 for a BLOB
  // key field.
  void AddSecondaryIndex(const TVDBIndexDefinition& NewIndexDefinition);
  // With AdjustIndexDefinitions and a secondary slot (1 to 30): the slots
  // above move down one place together with their root and data root pages
  // and the index count drops by one. Otherwise the slot's root page
  // becomes 0 and its definition stays (for a rebuild); slot 0 is reset to
  // the automatic primary index. Header and definitions dirty. The pages of
  // the removed tree are the caller's.
  void DeleteIndex(Byte IndexPos, bool AdjustIndexDefinitions);
  // Whether one of the slots 0 to IndexCount is named NewName (without
  // regard to case, under the user locale).
  bool IndexExists(const AnsiString& NewName) const;

  // Reads the definitions area (deciphered in an encrypted table) into slots
  // 0 to IndexCount and slot 31; the other slots are not touched.
  void ReadIndexDefinitions();
  // Nothing (false) unless Force or the definitions are dirty; otherwise
  // writes slots 0 to IndexCount and slot 31 (zeros in the unused slots),
  // enciphered in an encrypted table, flushing when the session asks for it
  // (true).
  bool WriteIndexDefinitions(bool Force);
  // The definitions area as WriteIndexDefinitions stores it.
  std::vector<Byte> StoredIndexDefinitions();
  // Whether the header and the definitions, written now, would store the
  // bytes the file holds (the dirty flag aside).
  bool HeaderWrittenAsStored();
  // Resets all 32 slots.
  void ClearIndexDefinitions();
  bool IndexesAreDirty() const { return FIndexesAreDirty; }

 protected:
  // Raises ErrorCode naming the table, the database and IndexName.
  [[noreturn]] void RaiseIndexError(Word ErrorCode, const AnsiString& IndexName,
                                    const AnsiString& FieldName = AnsiString()) const;
  // 12292 for the first BLOB field (from the last key field to the first).
  void CheckKeyFields(const TVDBIndexDefinition& Definition, const AnsiString& IndexName) const;
  // The slot, checked.
  static std::size_t SlotIndex(Byte IndexPos);
  void ClearHeaderAndDefinitions();
  // Fixes the page size from the data header for as long as the file is
  // open; 8961 for a size no table may have.
  void TakePageSize();
  // The page size: fixed while the file is open, else the data header's.
  Integer PageSize() const;
  [[noreturn]] void RaisePageSizeChanged() const;
  // The whole pages the file holds.
  Int64 PagesInFile();
  // OpenFile, with or without the version and signature check.
  void OpenHeader(bool CheckVersion);

  TVDBIndexHeader FHeader;
  Integer FIndexPageSize = 0;
  bool FIndexesAreDirty = false;
  bool FMadeAnew = false;
  std::array<bool, IndexDefinitionSlots> FKeySizeCorrected{};
  std::array<TVDBIndexDefinition, IndexDefinitionSlots> FIndexDefinitions;
};

}  // namespace vdb::core
