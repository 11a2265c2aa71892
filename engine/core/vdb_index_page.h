// Index pages: the cache buffers of the index file.
//
// A page is one block of the index file: a node of the B+-tree of one index,
// or a data page holding raw bytes. On disk a page is IndexPageSize bytes:
// the 13-byte page header, the entries in their on-disk form, then unused
// bytes (written as zeros).
//
// Page header (little-endian, offsets in bytes):
//
//   offset width field           meaning
//     0     1   PageType         0 root with child pages, 1 internal page,
//                                2 leaf page, 3 root that is also the only
//                                leaf, 4 data page
//     1     2   NumberOfKeys     entries on the page
//     3     4   LeftNumber       left sibling page
//     7     4   RightNumber      right sibling; the next free page of a free
//                                page; the next data page of a data page
//    11     2   CompressedSize   leaf pages of an index with key compression:
//                                bytes the entries take on disk; 0 otherwise
//
// Pages of types 0 and 1 are branch pages, pages of types 2 and 3 leaf pages.
//
// In memory every entry has the same size, KeySize + 10 bytes, so that the
// B+-tree code addresses entries by position; entry i (from 1) starts at
// (i - 1) x (KeySize + 10):
//
//   0 .. KeySize - 1   the key; in a non-unique index its last 4 bytes are
//                      the record number that makes the key unique
//   KeySize + 0        Int32: the record number (leaf) or child page (branch)
//   KeySize + 4        Int32: the lower-key count, the keys in the subtree
//                      below the entry (branch pages with key statistics)
//   KeySize + 8        P: the shared-prefix count (compression 1 and 3)
//   KeySize + 9        T: the trailing-zero count (compression 2 and 3)
//
// On disk, entry after entry after the header:
//
//   branch page with key statistics   key, number, lower-key count
//   branch page without               key, number
//   leaf page, compression 0          key, number
//   leaf page, compression 1          P, key bytes P .. KeySize - 1, number
//   leaf page, compression 2          T, key bytes 0 .. KeySize - T - 1, number
//                                     (non-unique: T counts the zeros before
//                                     the 4-byte record-number suffix, which
//                                     is always stored)
//   leaf page, compression 3          P, T, key bytes P .. KeySize - T - 1,
//                                     number (non-unique with KeySize - P >= 5:
//                                     the suffix is stored apart as for 2)
//   data page                         the whole data area, raw
//
// P is the number of leading bytes equal to those of the previous key (0 for
// the first entry of the page, whose P byte is written as 0 and not read);
// T the number of zero bytes at the end of the key. Both are at most 254.
// Reading restores the left-out bytes: the prefix from the previous key, the
// trailing bytes as zeros.
//
// Everything read from disk is checked while it is decoded: a count that
// does not fit the key, an entry that would run past the page data, or a
// compressed size other than the bytes the entries take raises the index
// file's buffer-corruption error (8965). Writing stores the size the entries
// really take, so a page this engine wrote always reads back.
#pragma once

#include <cstddef>

#include "engine/core/vdb_buffer.h"
#include "engine/core/vdb_byte_order.h"
#include "engine/core/vdb_types.h"

namespace vdb::core {

// Bytes of the page header.
inline constexpr std::size_t PageHeaderSize = 13;
// Bytes of one in-memory entry beyond the key: number, lower-key count, P, T.
inline constexpr std::size_t PageEntryExtraSize = 10;
// Largest shared-prefix and trailing-zero counts.
inline constexpr Integer MaxKeyCompressionCount = 254;

// Page types.
inline constexpr Byte ptRootPage = 0;
inline constexpr Byte ptInternalPage = 1;
inline constexpr Byte ptLeafPage = 2;
inline constexpr Byte ptRootLeafPage = 3;
inline constexpr Byte ptDataPage = 4;

// Key compression types of an index.
inline constexpr Byte kcNone = 0;
inline constexpr Byte kcPrefix = 1;
inline constexpr Byte kcTrailingZeros = 2;
inline constexpr Byte kcPrefixAndTrailingZeros = 3;

// Definition positions of pages that belong to no index: free pages and the
// data pages of the full-text index parameters.
inline constexpr Byte FreePageDefinitionPos = 128;
inline constexpr Byte DataPageDefinitionPos = 255;

// Offsets of the fields in the 13-byte stored header.
namespace page_header_offsets {
inline constexpr std::size_t PageType = 0;
inline constexpr std::size_t NumberOfKeys = 1;
inline constexpr std::size_t LeftNumber = 3;
inline constexpr std::size_t RightNumber = 7;
inline constexpr std::size_t CompressedSize = 11;
}  // namespace page_header_offsets

struct TVDBPageHeader {
  Byte PageType = 0;
  Word NumberOfKeys = 0;
  Integer LeftNumber = 0;
  Integer RightNumber = 0;
  Word CompressedSize = 0;
};

// Writes Header into the first PageHeaderSize bytes of Dest.
// std::out_of_range when Dest is shorter.
void WritePageHeader(const TVDBPageHeader& Header, TVDBByteSpan Dest);
// Reads the header from the first PageHeaderSize bytes of Source.
// std::out_of_range when Source is shorter.
void ReadPageHeader(TVDBConstByteSpan Source, TVDBPageHeader& Header);

class TVDBPage : public TVDBBuffer {
 public:
  explicit TVDBPage(TVDBBufferedFile* Owner);
  ~TVDBPage() override;

  // Size := the other page's Size; the buffer's copy (dirty flag, number,
  // content); then the header and the key parameters.
  void Copy(const TVDBBuffer& BufferToCopy) override;
  // Content zeroed, flags cleared, header zeroed, no entries. The key
  // parameters come from the index definition of slot DefinitionPos through
  // the table manager; FreePageDefinitionPos and DataPageDefinitionPos (and
  // a slot the table manager does not know) give zero parameters.
  void Initialize(Byte DefinitionPos) override;
  // Takes the page from its IndexPageSize bytes in ReadBuffer (deciphered in
  // place in an encrypted table) unless it is in use, dirty or flagged by a
  // flush (the flag is then cleared). Raises 8965 through the file's
  // RaiseBuffersCorrupt for an entry that does not fit the key or the page
  // data, or a compressed size other than the bytes the entries take; the
  // page is then left without entries. The page is clean.
  void Read(Byte* ReadBuffer) override;
  // Writes the IndexPageSize bytes of the page into WriteBuffer: the header,
  // the entries in their on-disk form, zeros after them (a page without keys
  // writes only its header unless it is a data page); enciphered in place in
  // an encrypted table. Write and dirty flags are cleared. The stored
  // CompressedSize is the size the entries take (kept in memory too).
  // Raises 8965 when the entries do not fit the page data.
  void Write(Byte* WriteBuffer) override;

  // Size := the file's BufferSize (a data page's buffer).
  void AllocateBuffer();

  // --- Entries (positions from 1) ------------------------------------------
  // A position outside the page's entries raises 8965 (the B+-tree code was
  // led there by inconsistent pages), except where noted.

  // The address of the entry's key (KeySize bytes).
  Byte* GetKey(Integer KeyCounter) const;
  // Inserts a new entry after position KeyCounter (0: at the front) with the
  // first KeySize bytes of NewBuffer as its key and every other byte zero
  // (the caller sets them); KeyCounter := the new entry's position; dirty.
  void InsertKey(const void* NewBuffer, Integer& KeyCounter);
  // Replaces the key of the entry with KeySize bytes of NewBuffer; dirty.
  void UpdateKey(const void* NewBuffer, Integer KeyCounter);
  // Removes the entry; KeyCounter := NumberOfKeys when it is now beyond the
  // last entry; dirty.
  void DeleteKey(Integer& KeyCounter);
  // Undoes InsertKey on a page changed in no other way since: the entry at
  // KeyCounter (the position InsertKey gave) goes, and the page header is
  // Header, the one it had before.
  void TakeBackInsertedKey(Integer KeyCounter, const TVDBPageHeader& Header);

  // The record number (leaf) or child page number (branch); 0 on a page
  // without keys. The setter marks the page dirty; nothing on a page without
  // keys.
  Integer GetRecordNumber(Integer KeyCounter) const;
  void SetRecordNumber(Integer KeyCounter, Integer Value);
  // 1 on a leaf or data page, 0 on a page without keys, else the entry's
  // lower-key count.
  Integer GetLowerKeyCount(Integer KeyCounter) const;
  // Change the count and mark the page dirty, only on a branch page with
  // keys of an index with key statistics; nothing otherwise.
  void SetLowerKeyCount(Integer KeyCounter, Integer Value);
  void IncLowerKeyCount(Integer KeyCounter);
  void DecLowerKeyCount(Integer KeyCounter);
  // The keys before the position: KeyCounter - 1 on a leaf page; on a
  // branch page the lower-key counts of entries 1 to KeyCounter - 1.
  Integer GetPageKeyCount(Integer KeyCounter) const;
  // NumberOfKeys on a leaf page; on a branch page the sum of all the
  // entries' lower-key counts.
  Integer GetTotalLowerKeyCount() const;
  // BufferSize div (KeySize + 8) on a branch page of an index with key
  // statistics; BufferSize div (KeySize + 4) on every other page.
  Integer GetMaximumKeys() const;
  // Whether the page must be split: more entries than MaximumKeys on a
  // branch page or an uncompressed leaf page; a CompressedSize above
  // BufferSize on a compressed leaf page.
  bool PageDataOverflowed() const;

  // --- Key compression ---------------------------------------------------

  // Keeps the counts and CompressedSize current on a compressed leaf page:
  // after the insertion of entry KeyCounter (Inserted) or before its
  // deletion (not Inserted), the counts of that entry and of the one after
  // it are recomputed and CompressedSize adjusted (not with CountsOnly, for
  // a caller that recomputes the size afterwards). On every other page
  // CompressedSize := 0.
  void UpdateKeyCompression(Integer KeyCounter, bool Inserted, bool CountsOnly);
  // CompressedSize := the on-disk size of all entries from their stored
  // counts: KeySize - P + 5 (compression 1), KeySize - T + 5 (2),
  // KeySize - P - T + 6 (3); 0 without compression.
  void RecalcCompressedSize();
  // The shared-prefix count of entry Second against entry First: 0 when
  // First is 0, else the common leading bytes of the two keys (at most 254).
  Byte CalcPrefixCount(Integer First, Integer Second) const;
  // The trailing-zero count of entry KeyCounter whose first Prefix bytes are
  // shared: unique index, the zeros ending at the key's last byte within
  // KeySize - Prefix bytes; non-unique, 0 when KeySize - Prefix < 5, else the
  // zeros ending at byte KeySize - 5 within KeySize - Prefix - 4 bytes.
  Byte CalcTrailingCount(Integer KeyCounter, Byte Prefix) const;
  // The two count bytes of an entry.
  Byte GetPrefixCount(Integer KeyCounter) const;
  void SetPrefixCount(Integer KeyCounter, Byte Value);
  Byte GetTrailingCount(Integer KeyCounter) const;
  void SetTrailingCount(Integer KeyCounter, Byte Value);

  // --- Properties ----------------------------------------------------------

  // Setters mark the page dirty only on a change; SetNumberOfKeys also
  // resizes the content to NumberOfKeys x (KeySize + 10).
  Byte PageType() const { return FHeader.PageType; }
  void SetPageType(Byte Value);
  Word NumberOfKeys() const { return FHeader.NumberOfKeys; }
  void SetNumberOfKeys(Word Value);
  Integer LeftNumber() const { return FHeader.LeftNumber; }
  void SetLeftNumber(Integer Value);
  Integer RightNumber() const { return FHeader.RightNumber; }
  void SetRightNumber(Integer Value);
  Word CompressedSize() const { return FHeader.CompressedSize; }
  Integer MaximumKeys() const { return GetMaximumKeys(); }
  Integer TotalLowerKeyCount() const { return GetTotalLowerKeyCount(); }
  const TVDBPageHeader& Header() const { return FHeader; }

  Word KeySize() const { return FKeySize; }
  bool KeyUnique() const { return FKeyUnique; }
  Byte KeyCompressionType() const { return FKeyCompressionType; }
  bool NoKeyStatistics() const { return FNoKeyStatistics; }

  // Page kinds by type: 0 and 1 branch pages, 2 and 3 leaf pages, 4 data.
  bool IsBranchPage() const { return FHeader.PageType <= ptInternalPage; }
  bool IsLeafPage() const { return FHeader.PageType == ptLeafPage || FHeader.PageType == ptRootLeafPage; }
  bool IsDataPage() const { return FHeader.PageType == ptDataPage; }

 protected:
  // Turns the on-disk entries (the page data after the header, DataSize
  // bytes) into in-memory entries and sizes the content to them.
  void DecompressKeys(const Byte* Data, Integer DataSize);
  // Writes the on-disk entries into Data (DataSize bytes, zeroed by the
  // caller); the result is the bytes they take. Stored counts that the keys
  // do not bear out are corrected (in memory too) before they are used.
  Integer CompressKeys(Byte* Data, Integer DataSize);
  // Bytes of page data after the header: the file's BufferSize.
  Integer PageDataSize() const;

  // Whether the page is a leaf page stored with key compression.
  bool IsCompressedLeaf() const { return FKeyCompressionType != kcNone && IsLeafPage(); }
  // Bytes of one in-memory entry.
  std::size_t EntrySize() const { return static_cast<std::size_t>(FKeySize) + PageEntryExtraSize; }
  // The first byte of entry KeyCounter (unchecked).
  Byte* EntryAt(Integer KeyCounter) const {
    return FBuffer + static_cast<std::size_t>(KeyCounter - 1) * EntrySize();
  }
  // Raises 8965 unless 1 <= KeyCounter <= NumberOfKeys.
  void CheckPosition(Integer KeyCounter) const;
  // The sum of the lower-key counts of entries 1 to Last (Last at most
  // NumberOfKeys) of a branch page.
  Int64 SumLowerKeyCounts(Integer Last) const;
  // The on-disk size of an entry of a compressed leaf from its stored counts.
  Integer CompressedEntrySize(Integer KeyCounter) const;
  // Recomputes P (against entry Previous) and T of entry KeyCounter as the
  // compression type asks.
  void RecalcCounts(Integer KeyCounter, Integer Previous);
  void SetCompressedSize(Integer Value);
  [[noreturn]] void RaiseCorrupt() const;

  TVDBPageHeader FHeader;
  Word FKeySize = 0;
  bool FKeyUnique = false;
  Byte FKeyCompressionType = 0;
  bool FNoKeyStatistics = false;
};

}  // namespace vdb::core
