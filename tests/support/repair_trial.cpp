// The corruption trial through the cursor's verify and repair. The sound
// table is written record by record through the table manager (each record
// with its RecordID, hash, keys and BLOB chains), then verified: it must be
// clean before it is damaged. Every pass runs on a fresh exclusive cursor of
// a fresh session, as the tool runs them; the files are compared through the
// on-disk editor, never through the engine's caches.
#include "support/repair_trial.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "engine/core/vdb_blob_file.h"
#include "engine/core/vdb_data_header.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_index_definition.h"
#include "engine/core/vdb_index_file.h"
#include "engine/core/vdb_index_page.h"
#include "engine/core/vdb_repair_log.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_table_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/cursor/vdb_table_findings.h"
#include "support/engine_error_code.h"
#include "support/file_contents.h"
#include "support/index_tree_builder.h"
#include "support/table_file_editor.h"
#include "support/temp_table_settings.h"
#include "support/test_cursor_tables.h"
#include "support/test_table_owner.h"

namespace vdbtest {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;

namespace {

constexpr const char* TableName = "Estimates";
constexpr Word FCode = 1;
constexpr Word FName = 2;
constexpr Word FPrice = 3;
constexpr Word FCount = 4;
constexpr Word FBig = 5;
constexpr Word FBorn = 6;
constexpr Word FNotes = 7;
constexpr Word FPicture = 8;
constexpr Integer BlobCapacity = 512 - BlockHeaderSize;
// Where a chain's first block holds the value's total length.
constexpr std::size_t BlockTotalOffset = 14;

using TFiles = std::map<std::string, std::vector<Byte>>;
using TLines = std::vector<std::string>;

// The table a trial plays on: plain with no field required, or enciphered
// under Password with the code, the name and the notes required.
struct TTrialTable {
  std::string Password;
  bool Required = false;
  bool Enciphered() const { return !Password.empty(); }
};

// The table of the trial this process plays (set as the trial starts).
TTrialTable& TrialTable() {
  static TTrialTable table;
  return table;
}

// A session on Folder that holds the trial table's password.
class TTrialDatabase : public CursorDatabase {
 public:
  explicit TTrialDatabase(const std::string& Folder) : CursorDatabase(Folder) {
    if (TrialTable().Enciphered()) Session().AddPassword(TrialTable().Password);
  }
};

TableRepairRun RunTrialRepair(const std::string& Folder, bool VerifyOnly, bool StopWhereDataLost = false) {
  return RunTableRepair(Folder, TableName, VerifyOnly, false, StopWhereDataLost, TrialTable().Password);
}

// A record of the sound table: its stored bytes and the bytes of the blocks
// of each of its BLOB chains.
struct TRecordImage {
  bool InUse = false;
  std::vector<Byte> Bytes;
  std::vector<std::vector<Byte>> Blobs;
  std::set<Integer> Blocks;
};

// --- The sound table ---------------------------------------------------------------

struct TSoundTable {
  Integer Records = 0;
  std::set<Integer> Deleted;
};

std::vector<TestField> Fields() {
  const bool required = TrialTable().Required;
  return {{.Name = "Code", .DataType = dtInteger, .Required = required},
          {.Name = "Name", .DataType = dtString, .Length = 24, .Required = required},
          {.Name = "Price", .DataType = dtFloat},
          {.Name = "Count", .DataType = dtSmallInt},
          {.Name = "Big", .DataType = dtLargeInt},
          {.Name = "Born", .DataType = dtDate},
          {.Name = "Notes", .DataType = dtBlob, .SubType = sdtMemo, .Required = required},
          {.Name = "Picture", .DataType = dtBlob}};
}

// The blocks of a value of the notes drawn as Drawn: at least one when the
// notes are required (a write leaves no required value empty).
Integer NotesBlocks(unsigned Drawn, unsigned Choices) {
  const auto blocks = static_cast<Integer>(Drawn % Choices);
  return TrialTable().Required ? std::max<Integer>(blocks, 1) : blocks;
}

// A BLOB value of Blocks blocks drawn from Fill: words of a small
// vocabulary for a memo (the text index holds its words), bytes otherwise.
std::vector<Byte> BlobValue(Integer Blocks, unsigned Fill, bool Memo) {
  if (Blocks == 0) return {};
  const auto length = static_cast<std::size_t>((Blocks - 1) * BlobCapacity + 1 + Fill % BlobCapacity);
  std::vector<Byte> value;
  value.reserve(length + 16);
  static const char* const words[] = {"beam", "slab", "joist", "rafter", "lintel", "mortar", "rebar", "gravel",
                                      "timber", "screed", "render", "gutter", "flashing", "purlin"};
  for (unsigned k = 0; value.size() < length; ++k) {
    const std::string word = Memo ? std::string(words[(Fill / 7 + k * 5 + k / 3) % 14]) + " "
                                  : std::string(1, static_cast<char>((Fill * 7 + k) % 251));
    value.insert(value.end(), word.begin(), word.end());
  }
  value.resize(length);
  return value;
}

// Writes a BLOB value of Blocks blocks for field Field of Buffer, block by
// block through the table's block cache.
void WriteBlob(TVDBCursor& Cursor, Word Field, Integer Blocks, unsigned Fill, std::vector<Byte>& Buffer) {
  const Word offset = Cursor.GetPhysicalFieldDefinitionByPos(Field)->Offset;
  if (Blocks == 0) return;
  const std::vector<Byte> value = BlobValue(Blocks, Fill, Field == FNotes);
  const auto length = static_cast<Integer>(value.size());
  std::vector<TVDBBlock*> chain;
  for (Integer done = 0; done < length; done += BlobCapacity) {
    TVDBBlock* block = nullptr;
    if (!Cursor.AllocateBlock(block)) throw std::runtime_error("no BLOB block");
    const auto count = static_cast<Word>(std::min(BlobCapacity, length - done));
    block->PutBlockData(0, count, value.data() + done);
    chain.push_back(block);
  }
  const Integer signature = Cursor.NextBlobSignature();
  chain.front()->SetSignature(signature);
  chain.front()->SetTotalLength(length);
  for (std::size_t k = 0; k < chain.size(); ++k) {
    chain[k]->SetPrevNumber(k == 0 ? 0 : chain[k - 1]->Number());
    chain[k]->SetNextNumber(k + 1 < chain.size() ? chain[k + 1]->Number() : 0);
    chain[k]->SetIsDirty(true);
  }
  const Integer head = chain.front()->Number();
  for (TVDBBlock* block : chain) Cursor.ReleaseBlock(block);
  Buffer[offset] = 1;
  std::memcpy(Buffer.data() + offset + 1, &head, 4);
  std::memcpy(Buffer.data() + offset + 5, &signature, 4);
}

TSoundTable CreateSoundTable(const std::string& Folder, std::mt19937& Rng, TrialSize Size) {
  TSoundTable sound;
  sound.Records = Size == TrialSize::Long ? 150 + static_cast<Integer>(Rng() % 250)
                                          : 60 + static_cast<Integer>(Rng() % 60);
  TTrialDatabase db(Folder);
  std::vector<TVDBFieldDefinition> fields = MakeFieldDefinitions(Fields());
  std::vector<TVDBIndexDefinition> indexes(IndexDefinitionSlots);
  indexes[1] = MakeIndexDefinition(fields, {"ByCode", {FCode}, true});
  indexes[2] = MakeIndexDefinition(fields, {"ByName", {FName}});
  indexes[3] = MakeIndexDefinition(fields, {"ByPrice", {FPrice}});
  // The text index: the words of the name and of the notes.
  indexes[TextIndexPos].KeyFields[0] = FName;
  indexes[TextIndexPos].KeyFields[1] = FNotes;
  TVDBCursor* cursor = db.NewCursor(TableName);
  cursor->SetExclusive(true);
  cursor->CreateTable(0, 1, 0, TrialTable().Enciphered(), TrialTable().Password, "Estimates", 4096, 512, 0,
                      nullptr, TVDBCharSet{}, TVDBCharSet{}, false, static_cast<Word>(fields.size()), fields,
                      3, indexes, true);
  cursor->SetSourceTable(true);
  std::array<Byte, vdb::cursor::MaxKeyBufferSize> key{};
  for (Integer i = 1; i <= sound.Records; ++i) {
    std::vector<Byte> buffer(cursor->RecordSize(), 0);
    cursor->InitRecord(buffer.data());
    const Integer code = i * 3 + 1;
    const std::string name = "Name " + std::to_string(i % 23);
    const double price = static_cast<double>(i % 31) * 1.25;
    const std::int16_t count = static_cast<std::int16_t>(i % 500 - 250);
    const Int64 big = Int64{i} * 1000003;
    const Integer born = 730000 + i;
    cursor->PutField(FCode, buffer.data(), &code);
    cursor->PutField(FName, buffer.data(), name.c_str());
    cursor->PutField(FPrice, buffer.data(), &price);
    cursor->PutField(FCount, buffer.data(), &count);
    cursor->PutField(FBig, buffer.data(), &big);
    cursor->PutField(FBorn, buffer.data(), &born);
    WriteBlob(*cursor, FNotes, NotesBlocks(Rng(), 3), Rng(), buffer);
    WriteBlob(*cursor, FPicture, static_cast<Integer>(Rng() % 4), Rng(), buffer);
    TVDBCursor::PutRecordID(i, buffer.data());
    TVDBCursor::PutRecordHash(cursor->CalcRecordHash(buffer.data()), buffer.data());
    const Integer number = AppendTestRecord(*cursor->TableManager(), buffer.data());
    if (Rng() % 10 == 0) {
      sound.Deleted.insert(number);
      continue;
    }
    for (Byte slot = 0; slot <= cursor->TableManager()->IndexCount(); ++slot) {
      cursor->InternalSetIndexPos(slot);
      key.fill(0);
      cursor->GetKeyValues(buffer.data(), key.data());
      cursor->AddKey(key.data(), number);
    }
    cursor->AddAllRecordTextWords(buffer.data(), number);
    cursor->InternalSetIndexPos(NoIndexPos);
  }
  for (const Integer number : sound.Deleted) FreeTestRecord(*cursor->TableManager(), number);
  cursor->FlushBuffers(true, false, true, true, true);
  cursor->CloseCursor(false);
  delete cursor;
  return sound;
}

// --- What the table holds ----------------------------------------------------------------

// Where the sound table keeps its records and BLOB blocks. The trial reads
// the files by this layout, never by their headers: a damaged header may
// name any record length or block size, and a cut file may end inside one.
struct TLayout {
  Int64 FirstRecord = 0;
  Word RecordLength = 0;
  Word NotesOffset = 0;
  Word PictureOffset = 0;
  // The cipher of an enciphered table (nil for a plain one): each record
  // slot, BLOB block, index page and header is enciphered on its own.
  TestTableOwner* Cipher = nullptr;
};

constexpr Int64 BlobBlockSize = 512;

// Deciphers the area of Size bytes at Begin in Bytes, for an enciphered
// table; with Every, each whole area of that size from Begin on.
void Decipher(const TLayout& Layout, std::vector<Byte>& Bytes, Int64 Begin, Int64 Size, bool Every = false) {
  if (Layout.Cipher == nullptr || Size <= 0) return;
  for (Int64 at = Begin; at >= 0 && at + Size <= static_cast<Int64>(Bytes.size()); at += Size) {
    Layout.Cipher->Decrypt(Bytes.data() + at, static_cast<Integer>(Size));
    if (!Every) break;
  }
}

Integer IntAt(const std::vector<Byte>& Bytes, std::size_t Offset) {
  Integer value = 0;
  if (Offset + 4 <= Bytes.size()) std::memcpy(&value, Bytes.data() + Offset, 4);
  return value;
}

// The records as the files hold them, and the blocks of their BLOB chains
// (followed for at most the blocks in the file, so that a cycle ends).
std::vector<TRecordImage> ReadImages(const TableFileEditor& Editor, const TLayout& Layout) {
  std::vector<TRecordImage> images;
  std::vector<Byte> data = ReadFileBytes(Editor.Path(TableFile::Data));
  std::vector<Byte> blob = ReadFileBytes(Editor.Path(TableFile::Blob));
  Decipher(Layout, data, Layout.FirstRecord, Layout.RecordLength, true);
  Decipher(Layout, blob, BlobHeaderSize, BlobBlockSize, true);
  const auto dataSize = static_cast<Int64>(data.size());
  const auto blocks = static_cast<Integer>(
      std::max<Int64>(static_cast<Int64>(blob.size()) - Int64{BlobHeaderSize}, 0) / BlobBlockSize);
  const auto blockOffset = [](Integer Block) {
    return static_cast<std::size_t>(Int64{BlobHeaderSize} + (Block - 1) * BlobBlockSize);
  };
  for (Int64 at = Layout.FirstRecord; Layout.RecordLength > 0 && at + Layout.RecordLength <= dataSize;
       at += Layout.RecordLength) {
    TRecordImage image;
    image.Bytes.assign(data.begin() + at, data.begin() + at + Layout.RecordLength);
    image.InUse = image.Bytes[0] == 0;
    // The record's number or next-free link is not part of its content.
    if (image.Bytes.size() >= 5) std::fill_n(image.Bytes.begin() + 1, 4, 0);
    for (const Word offset : {Layout.NotesOffset, Layout.PictureOffset}) {
      std::vector<Byte> chain;
      Integer block = IntAt(image.Bytes, offset + 1u);
      for (Integer steps = 0; block > 0 && block <= blocks && steps < blocks; ++steps) {
        image.Blocks.insert(block);
        const std::size_t from = blockOffset(block);
        chain.insert(chain.end(), blob.begin() + static_cast<std::ptrdiff_t>(from),
                     blob.begin() + static_cast<std::ptrdiff_t>(from + BlobBlockSize));
        block = IntAt(blob, from + 4);
      }
      image.Blobs.push_back(std::move(chain));
    }
    images.push_back(std::move(image));
  }
  return images;
}

// The bytes of the BLOB value a chain (as ReadImages gives it) holds: the
// first block's total, from the blocks' data areas in turn; empty for no
// chain.
std::vector<Byte> BlobValue(const std::vector<Byte>& Chain) {
  std::vector<Byte> value;
  const auto blockSize = static_cast<std::size_t>(BlobBlockSize);
  if (Chain.size() < blockSize) return value;
  const auto total = static_cast<std::size_t>(std::max<Integer>(IntAt(Chain, BlockTotalOffset), 0));
  for (std::size_t at = 0; at + blockSize <= Chain.size() && value.size() < total; at += blockSize) {
    const std::size_t length =
        static_cast<std::size_t>(Chain[at + 8]) | (static_cast<std::size_t>(Chain[at + 9]) << 8);
    const std::size_t take = std::min({length, static_cast<std::size_t>(BlobCapacity), total - value.size()});
    const auto from = Chain.begin() + static_cast<std::ptrdiff_t>(at + BlockHeaderSize);
    value.insert(value.end(), from, from + static_cast<std::ptrdiff_t>(take));
  }
  return value;
}

// A log line as the trial keeps it: a byte that is no printable character
// (a damaged name may hold any, a zero among them) as \xNN.
std::string Printable(const std::string& Line) {
  std::string text;
  for (const char c : Line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      text += c;
      continue;
    }
    static const char digits[] = "0123456789abcdef";
    text += "\\x";
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

// Whether a line names physical record Number.
bool Names(const TLines& Lines, Integer Number) {
  const std::string name = "physical record # " + std::to_string(Number);
  return std::any_of(Lines.begin(), Lines.end(), [&](const std::string& Line) {
    for (std::size_t at = Line.find(name); at != std::string::npos; at = Line.find(name, at + 1)) {
      const std::size_t end = at + name.size();
      if (end == Line.size() || !std::isdigit(static_cast<unsigned char>(Line[end]))) return true;
    }
    return false;
  });
}

// Every index of the open table against a fresh build from its records:
// the same record numbers in the same order; empty when they agree.
std::string CheckIndexes(TVDBCursor& Cursor) {
  TVDBTableManager& table = *Cursor.TableManager();
  std::vector<std::vector<Byte>> records;
  for (Integer n = 1; n <= Cursor.PhysicalRecordsUsed(); ++n) {
    std::vector<Byte> record(Cursor.RecordSize(), 0);
    if (!Cursor.ReadRecordToBuffer(n, false, vdb::cursor::DirectionNone, record.data(), false))
      return "record " + std::to_string(n) + " cannot be read";
    records.push_back(std::move(record));
  }
  for (Byte slot = 0; slot <= table.IndexCount(); ++slot) {
    Cursor.InternalSetIndexPos(slot);
    Cursor.LoadKeyLayout();
    const Word size = Cursor.KeySize();
    std::vector<std::pair<std::vector<Byte>, Integer>> keys;
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (TVDBCursor::GetRecordStatus(records[i].data()) != vdb::cursor::RecordInUse) continue;
      std::vector<Byte> key(vdb::cursor::MaxKeyBufferSize, 0);
      Cursor.GetKeyValues(records[i].data(), key.data());
      keys.emplace_back(std::move(key), static_cast<Integer>(i + 1));
    }
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& A, const auto& B) {
      const Integer order = Cursor.CompareKeys(A.first.data(), B.first.data(), size);
      return order != 0 ? order < 0 : A.second < B.second;
    });
    const IndexTreeReport report = CheckIndexTree(
        *table.IndexFile(), slot, [&](const Byte* A, const Byte* B) { return Cursor.CompareKeys(A, B, size); });
    const std::string index = "index " + std::to_string(slot);
    if (!report.Sound()) return index + ": " + report.Findings.front();
    if (report.Leaves.size() != keys.size())
      return index + " holds " + std::to_string(report.Leaves.size()) + " keys for " +
             std::to_string(keys.size()) + " records";
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (report.Leaves[k].RecordNumber != keys[k].second)
        return index + ": key " + std::to_string(k + 1) + " leads to record " +
               std::to_string(report.Leaves[k].RecordNumber) + ", a fresh build to " +
               std::to_string(keys[k].second);
    }
  }
  Cursor.InternalSetIndexPos(NoIndexPos);
  return "";
}

// The tree of index Slot of the open table, walked under the slot's own
// key order.
IndexTreeReport IndexTree(TVDBCursor& Cursor, Byte Slot) {
  Cursor.InternalSetIndexPos(Slot);
  Cursor.LoadKeyLayout();
  const Word size = Cursor.KeySize();
  IndexTreeReport report = CheckIndexTree(*Cursor.TableManager()->IndexFile(), Slot,
                                          [&](const Byte* A, const Byte* B) { return Cursor.CompareKeys(A, B, size); });
  Cursor.InternalSetIndexPos(NoIndexPos);
  return report;
}

// Runs Check on table TableName in Folder, open on a fresh cursor (an
// exclusive one when Exclusive); a failure, or what the engine raised.
std::string OnOpenTable(const std::string& Folder, const std::function<std::string(TVDBCursor&)>& Check,
                        bool Exclusive = false) {
  TTrialDatabase db(Folder);
  TVDBCursor* cursor = db.NewCursor(TableName);
  cursor->SetExclusive(Exclusive);
  cursor->SetSourceTable(true);
  std::string failure;
  const Word error = EngineErrorCode([&] {
    cursor->OpenCursor();
    failure = Check(*cursor);
    cursor->CloseCursor(false);
  });
  delete cursor;
  return error != 0 ? "the repaired table cannot be read: engine error " + std::to_string(error) : failure;
}

// The text index against a fresh build: in a copy of the table's files, the
// text index is built again from an empty tree, record by record; it must
// hold the same words for the same records.
std::string CheckTextIndex(const std::string& Folder) {
  IndexTreeReport held, built;
  std::string failure = OnOpenTable(Folder, [&](TVDBCursor& Cursor) {
    held = IndexTree(Cursor, TextIndexPos);
    return std::string();
  });
  if (!failure.empty()) return failure;
  if (!held.Sound()) return "the text index: " + held.Findings.front();
  const std::string fresh = Folder + "/fresh";
  std::filesystem::create_directories(fresh);
  const TableFileEditor editor(Folder, TableName);
  const TableFileEditor copy(fresh, TableName);
  for (const TableFile file : {TableFile::Data, TableFile::Index, TableFile::Blob})
    WriteFileBytes(copy.Path(file), ReadFileBytes(editor.Path(file)));
  Integer inUse = 0;
  failure = OnOpenTable(
      fresh,
      [&](TVDBCursor& Cursor) {
        Cursor.TableManager()->IndexFile()->SetRootPageNumber(TextIndexPos, 0);
        std::vector<Byte> record(Cursor.RecordSize(), 0);
        for (Integer n = 1; n <= Cursor.PhysicalRecordsUsed(); ++n) {
          if (!Cursor.ReadRecordToBuffer(n, false, vdb::cursor::DirectionNone, record.data(), false))
            return "record " + std::to_string(n) + " cannot be read";
          if (TVDBCursor::GetRecordStatus(record.data()) != vdb::cursor::RecordInUse) continue;
          Cursor.AddAllRecordTextWords(record.data(), n);
          ++inUse;
        }
        built = IndexTree(Cursor, TextIndexPos);
        // Every record has a name, and so words, while the repaired
        // definitions still index the names.
        const TVDBIndexDefinition* text = Cursor.GetIndexDefinition(TextIndexPos);
        const bool indexed = text != nullptr && text->KeyFields[0] != 0;
        return indexed && inUse > 0 && built.Leaves.empty()
                   ? std::string("a fresh build of the text index holds no words")
                   : std::string();
      },
      true);
  std::filesystem::remove_all(fresh);
  if (!failure.empty()) return failure;
  if (held.Leaves.size() != built.Leaves.size())
    return "the text index holds " + std::to_string(held.Leaves.size()) + " words, a fresh build " +
           std::to_string(built.Leaves.size());
  for (std::size_t k = 0; k < held.Leaves.size(); ++k) {
    if (held.Leaves[k].Key != built.Leaves[k].Key || held.Leaves[k].RecordNumber != built.Leaves[k].RecordNumber)
      return "the text index: word " + std::to_string(k + 1) + " differs from a fresh build's";
  }
  return "";
}

std::string CheckIndexes(const std::string& Folder) {
  const std::string failure = OnOpenTable(Folder, [](TVDBCursor& Cursor) { return CheckIndexes(Cursor); });
  return failure.empty() ? CheckTextIndex(Folder) : failure;
}

// Opens BLOB field Field of Record read-write and replaces its value.
void PutBlobValue(TVDBCursor& Cursor, std::vector<Byte>& Record, Word Field, const std::vector<Byte>& Value) {
  Integer size = 0;
  Cursor.OpenBlob(Field, Record.data(), vdb::cursor::BlobOpenReadWrite, false, false, size);
  Cursor.TruncateBlob(Field, Record.data(), 0, false);
  Cursor.PutBlob(Field, Record.data(), 0, Value.data(), static_cast<Integer>(Value.size()), false);
}

void FreeBlobValues(TVDBCursor& Cursor, std::vector<Byte>& Record) {
  for (const Word field : {FNotes, FPicture}) {
    while (Cursor.ValidBlobHandle(field, Record.data(), false)) Cursor.FreeBlob(field, Record.data(), false, false);
  }
}

// The value of BLOB field Field of record Number as the cursor reads it.
std::vector<Byte> ReadBlobValue(TVDBCursor& Cursor, Integer Number, Word Field) {
  std::vector<Byte> record(Cursor.RecordSize(), 0);
  {
    TVDBCursor::ReadCheckScope check(Cursor, false);
    if (!Cursor.ReadRecordToBuffer(Number, false, vdb::cursor::DirectionNone, record.data(), false)) return {};
  }
  Integer size = 0;
  Cursor.OpenBlob(Field, record.data(), vdb::cursor::BlobOpenRead, false, false, size);
  std::vector<Byte> value(static_cast<std::size_t>(std::max<Integer>(size, 0)));
  Integer actual = 0;
  if (size > 0) Cursor.GetBlob(Field, record.data(), 0, value.data(), size, actual, false);
  Cursor.FreeBlob(Field, record.data(), false, false);
  value.resize(static_cast<std::size_t>(std::max<Integer>(actual, 0)));
  return value;
}

// The BLOB values a series of writes left, by record number and field.
using TWrittenBlobs = std::map<std::pair<Integer, Word>, std::vector<Byte>>;

// A few inserts with BLOB values, changes that rewrite a BLOB value (or
// empty it) and deletes through the cursor after the repair; empty or the
// failure. Written: the BLOB values of the records inserted and changed.
// The inserts take codes from FirstCode on.
std::string WriteAfterRepair(const std::string& Folder, std::mt19937& Rng, TWrittenBlobs& Written,
                             Integer FirstCode = 2000000) {
  TTrialDatabase db(Folder);
  TVDBCursor* cursor = db.NewCursor(TableName);
  cursor->SetSourceTable(true);
  std::string failure;
  std::vector<Byte> buffer;
  const Word error = EngineErrorCode([&] {
    cursor->OpenCursor();
    cursor->ReadUnlockTable();
    buffer.assign(cursor->RecordSize(), 0);
    for (Integer k = 0; k < 3; ++k) {
      cursor->InitRecord(buffer.data());
      const Integer code = FirstCode + k;
      const std::string name = "Added " + std::to_string(k);
      cursor->PutField(FCode, buffer.data(), &code);
      cursor->PutField(FName, buffer.data(), name.c_str());
      const std::vector<Byte> notes = BlobValue(1 + k, Rng(), true);
      const std::vector<Byte> picture = BlobValue(k, Rng(), false);
      PutBlobValue(*cursor, buffer, FNotes, notes);
      if (!picture.empty()) PutBlobValue(*cursor, buffer, FPicture, picture);
      cursor->AppendRecord(buffer.data());
      FreeBlobValues(*cursor, buffer);
      const Integer number = TVDBCursor::GetRecordNo(buffer.data());
      Written[{number, FNotes}] = notes;
      Written[{number, FPicture}] = picture;
    }
    const Integer used = cursor->PhysicalRecordsUsed();
    for (Integer k = 0; k < 6; ++k) {
      const Integer number = 1 + static_cast<Integer>(Rng() % static_cast<unsigned>(used));
      cursor->SetCurrentRecord(number);
      if (cursor->GetCurrentRecord(buffer.data(), false) != vdb::cursor::ReadOK ||
          TVDBCursor::GetRecordStatus(buffer.data()) != vdb::cursor::RecordInUse)
        continue;
      cursor->GetCurrentRecord(buffer.data(), true);
      if (k % 3 == 2) {
        cursor->CancelRecord();
        cursor->DeleteRecord(buffer.data());
        for (const Word field : {FNotes, FPicture}) Written.erase({number, field});
        continue;
      }
      // A new name, and one BLOB value rewritten: longer, shorter or empty.
      const std::string name = "Changed " + std::to_string(k);
      cursor->PutField(FName, buffer.data(), name.c_str());
      const Word field = k % 3 == 0 ? FNotes : FPicture;
      const std::vector<Byte> value = BlobValue(
          field == FNotes ? NotesBlocks(Rng(), 4) : static_cast<Integer>(Rng() % 4), Rng(), field == FNotes);
      PutBlobValue(*cursor, buffer, field, value);
      cursor->ModifyRecord(buffer.data(), true);
      FreeBlobValues(*cursor, buffer);
      Written[{number, field}] = value;
    }
    cursor->CloseCursor(false);
  });
  if (error == 0) {
    // The values read back as written, on a fresh open.
    failure = OnOpenTable(Folder, [&](TVDBCursor& Cursor) {
      for (const auto& [where, value] : Written) {
        const std::vector<Byte> read = ReadBlobValue(Cursor, where.first, where.second);
        if (read != value)
          return "the BLOB value of field " + std::to_string(where.second) + " of record " +
                 std::to_string(where.first) + " does not read back as written (" + std::to_string(read.size()) +
                 " bytes for " + std::to_string(value.size()) + ")";
      }
      return std::string();
    });
  }
  delete cursor;
  return error != 0 ? "a write after the repair failed with " + std::to_string(error) : failure;
}

// --- The damage ------------------------------------------------------------------------

// One damage: what it did, and the records it touched directly (all of them
// for a damage of a header or a definition).
struct TDamage {
  std::string Description;
  std::set<Integer> Records;
  bool Everything = false;
  // The damage reached the index file's header or definitions, or the data
  // file's header or field definitions: the repaired table may then hold
  // other valid index definitions without saying so.
  bool DefinitionsTouched = false;
  // No BLOB block but a head's total length was touched: every BLOB value
  // stays, block for block.
  bool BlobsKept = false;
};

// The damages that are kinds of their own, by kind name; the corruption
// kind draws from the others.
const std::vector<std::string>& OwnDamageKinds() {
  static const std::vector<std::string> kinds = {
      "missing-blob-file", "cut-blob-file",      "missing-index-file", "cut-index-file", "swapped-records",
      "duplicated-records", "stale-index-file", "status-byte",        "blob-total"};
  return kinds;
}

class TDamager {
 public:
  TDamager(const std::string& Folder, std::mt19937& Rng, const std::vector<TRecordImage>& Sound)
      : FFolder(Folder), FEditor(Folder, TableName), FRng(Rng), FSound(Sound) {
    for (std::size_t i = 0; i < Sound.size(); ++i) {
      for (const Integer block : Sound[i].Blocks) FBlockOwners[block].insert(static_cast<Integer>(i + 1));
    }
  }

  // One damage of the kind Kind (one of OwnDamageKinds), or of a kind
  // drawn from the others when Kind is empty. Older: the table's index file
  // as it was before the last writes (for a stale index file).
  TDamage Damage(const std::string& Kind = "", const std::vector<Byte>& Older = {}) {
    static const std::map<std::string, void (TDamager::*)()> own = {
        {"missing-blob-file", &TDamager::MissingBlobFile},   {"cut-blob-file", &TDamager::CutBlobFile},
        {"missing-index-file", &TDamager::MissingIndexFile}, {"cut-index-file", &TDamager::CutIndexFile},
        {"swapped-records", &TDamager::SwappedRecords},      {"duplicated-records", &TDamager::DuplicatedRecords},
        {"stale-index-file", &TDamager::StaleIndexFile},     {"status-byte", &TDamager::StatusByte},
        {"blob-total", &TDamager::BlobTotal}};
    if (!Kind.empty()) {
      FDamage.Description = Kind;
      FDamage.BlobsKept = Kind != "missing-blob-file" && Kind != "cut-blob-file" && Kind != "duplicated-records";
      FOlderIndex = Older;
      (this->*own.at(Kind))();
      return FDamage;
    }
    static const std::vector<std::pair<const char*, void (TDamager::*)()>> kinds = {
        {"data-header", &TDamager::DataHeader},     {"field-definition", &TDamager::FieldDefinition},
        {"index-definition", &TDamager::IndexDefinition}, {"index-page", &TDamager::IndexPage},
        {"blob-header", &TDamager::BlobBlockHeader}, {"blob-data", &TDamager::BlobData},
        {"record-header", &TDamager::RecordHeader}, {"record-field", &TDamager::RecordField},
        {"resize", &TDamager::Resize},               {"zeroed", &TDamager::Zeroed},
        {"count", &TDamager::Count},                 {"cross-link", &TDamager::CrossLink},
    };
    const auto& kind = kinds[FRng() % kinds.size()];
    FDamage.Description = kind.first;
    (this->*kind.second)();
    return FDamage;
  }

 private:
  Integer Below(Integer Limit) { return Limit <= 0 ? 0 : static_cast<Integer>(FRng() % static_cast<unsigned>(Limit)); }
  Byte Mask() { return static_cast<Byte>(FRng() % 3 == 0 ? 1 + FRng() % 255 : 1u << (FRng() % 8)); }
  Int64 FileSize(TableFile File) const {
    return static_cast<Int64>(ReadFileBytes(FEditor.Path(File)).size());
  }
  void Note(const std::string& What) { FDamage.Description += " " + What; }
  void Flip(TableFile File, Int64 Offset) {
    const Byte mask = Mask();
    FEditor.FlipByte(File, Offset, mask);
    std::ostringstream what;
    what << "@" << Offset << "^" << static_cast<int>(mask);
    Note(what.str());
  }
  // The records whose bytes lie in [Begin, End) of the data file, and the
  // owners of the blocks in that range of the BLOB file.
  void TouchRange(TableFile File, Int64 Begin, Int64 End) {
    if (File == TableFile::Data) {
      if (Begin < FEditor.RecordOffset(1)) FDamage.Everything = FDamage.DefinitionsTouched = true;
      for (std::size_t i = 0; i < FSound.size(); ++i) {
        const Int64 at = FEditor.RecordOffset(static_cast<Integer>(i + 1));
        if (at < End && at + FEditor.RecordLength() > Begin) FDamage.Records.insert(static_cast<Integer>(i + 1));
      }
    } else if (File == TableFile::Blob) {
      if (Begin < BlobHeaderSize) FDamage.Everything = true;
      for (const auto& [block, owners] : FBlockOwners) {
        const Int64 at = FEditor.BlockOffset(block);
        if (at < End && at + 512 > Begin) FDamage.Records.insert(owners.begin(), owners.end());
      }
    } else if (Begin < IndexFileHeaderSize) {
      FDamage.Everything = FDamage.DefinitionsTouched = true;
    }
  }
  Integer SomeRecord() { return 1 + Below(static_cast<Integer>(FSound.size())); }

  // An area of a file that an enciphered table enciphers on its own: the
  // index header, an index page, a BLOB block or a record slot. A damage that
  // sets a value sets it in the area's plain bytes, deciphered and then
  // enciphered again (a byte flipped in an enciphered area garbles what
  // follows in it instead).
  struct TArea {
    TableFile File = TableFile::Data;
    Int64 Begin = 0;
    Int64 Size = 0;
  };
  TArea IndexHeader() const { return {TableFile::Index, 0, static_cast<Int64>(IndexHeaderSize)}; }
  TArea Page(Integer Number) const {
    return {TableFile::Index, FEditor.PageOffset(Number), FEditor.IndexPageSize()};
  }
  TArea Block(Integer Number) const { return {TableFile::Blob, FEditor.BlockOffset(Number), BlobBlockSize}; }
  TArea Slot(Integer Number) const {
    return {TableFile::Data, FEditor.RecordOffset(Number), static_cast<Int64>(FEditor.RecordLength())};
  }
  Integer PlainInt(const TArea& Area, std::size_t Offset) const {
    if (Cipher == nullptr) return FEditor.ReadInt(Area.File, Area.Begin + static_cast<Int64>(Offset));
    std::vector<Byte> bytes = FEditor.Read(Area.File, Area.Begin, static_cast<std::size_t>(Area.Size));
    Cipher->Decrypt(bytes.data(), static_cast<Integer>(bytes.size()));
    return IntAt(bytes, Offset);
  }
  void SetPlain(const TArea& Area, std::size_t Offset, const void* Value, std::size_t Count) {
    if (Cipher == nullptr)
      return FEditor.Write(Area.File, Area.Begin + static_cast<Int64>(Offset), Value, Count);
    std::vector<Byte> bytes = FEditor.Read(Area.File, Area.Begin, static_cast<std::size_t>(Area.Size));
    Cipher->Decrypt(bytes.data(), static_cast<Integer>(bytes.size()));
    std::memcpy(bytes.data() + Offset, Value, Count);
    Cipher->Encrypt(bytes.data(), static_cast<Integer>(bytes.size()));
    FEditor.Write(Area.File, Area.Begin, bytes.data(), bytes.size());
  }
  void SetPlainInt(const TArea& Area, std::size_t Offset, Integer Value) {
    SetPlain(Area, Offset, &Value, 4);
  }
  void SetPlainWord(const TArea& Area, std::size_t Offset, Word Value) { SetPlain(Area, Offset, &Value, 2); }
  Integer PagesInUse() const { return PlainInt(IndexHeader(), index_header_offsets::NextEndingPage) - 1; }
  Integer SomeBlock() {
    if (FBlockOwners.empty()) return 0;
    auto it = FBlockOwners.begin();
    std::advance(it, Below(static_cast<Integer>(FBlockOwners.size())));
    return it->first;
  }

  void DataHeader() {
    FDamage.Everything = true;
    FDamage.DefinitionsTouched = true;
    Flip(TableFile::Data, Below(200));
  }
  void FieldDefinition() {
    FDamage.Everything = true;
    FDamage.DefinitionsTouched = true;
    const auto position = static_cast<Word>(1 + Below(8));
    Flip(TableFile::Data, FEditor.FieldDefinitionOffset(position) + Below(400));
  }
  void IndexDefinition() {
    FDamage.Everything = true;
    FDamage.DefinitionsTouched = true;
    Flip(TableFile::Index, static_cast<Int64>(IndexHeaderSize) + Below(4) * 768 + Below(400));
  }
  // A byte of any page, of a page of the text index or of its parameters,
  // or a child link of a branch page turned to another page.
  void IndexPage() {
    switch (FRng() % 3) {
      case 0: {
        const Integer pages = PagesInUse();
        if (pages < 1) return DataHeader();
        const Integer page = 1 + Below(pages);
        Note("page " + std::to_string(page));
        return FlipInPage(page);
      }
      case 1:
        return TextIndex();
      default:
        return ChildLink();
    }
  }
  void FlipInPage(Integer Page) {
    Flip(TableFile::Index, FEditor.PageOffset(Page) + Below(64) + (FRng() % 2 == 0 ? 0 : Below(900)));
  }
  // The tree of each index of the sound table, the text index's among them,
  // with the size of its keys and whether its branch entries carry counts.
  struct TTree {
    Byte Slot = 0;
    IndexTreeReport Report;
    Word KeySize = 0;
    bool Counts = true;
  };
  std::vector<TTree> Trees() {
    std::vector<TTree> trees;
    const std::string failure = OnOpenTable(FFolder, [&](TVDBCursor& Cursor) {
      for (Byte slot = 0; slot <= Cursor.TableManager()->IndexCount(); ++slot) trees.push_back({slot, {}, 0, true});
      trees.push_back({TextIndexPos, {}, 0, true});
      for (TTree& tree : trees) {
        tree.Report = IndexTree(Cursor, tree.Slot);
        const TVDBIndexDefinition& definition = Cursor.TableManager()->IndexFile()->GetIndexDefinition(tree.Slot);
        tree.KeySize = definition.KeySize;
        tree.Counts = !definition.NoKeyStatistics;
      }
      return std::string();
    });
    if (!failure.empty()) throw std::runtime_error("the sound table's indexes: " + failure);
    return trees;
  }
  void TextIndex() {
    FDamage.Description = "text-index";
    const Int64 root = static_cast<Int64>(index_header_offsets::DataRootPages) + 4 * Int64{TextIndexPos};
    const Integer parameters = PlainInt(IndexHeader(), static_cast<std::size_t>(root));
    if (parameters > 0 && FRng() % 2 == 0) {
      Note("parameters on page " + std::to_string(parameters));
      if (FRng() % 4 != 0) return FlipInPage(parameters);
      // The chain's first page named as one beyond the file, or as a page
      // of a tree.
      const Integer page = FRng() % 2 == 0 ? PagesInUse() + 1 + Below(50) : 1 + Below(PagesInUse());
      SetPlainInt(IndexHeader(), static_cast<std::size_t>(root), page);
      Note("-> " + std::to_string(page));
      return;
    }
    const std::vector<TTree> trees = Trees();
    const std::vector<Integer>& pages = trees.back().Report.PageNumbers;
    if (pages.empty()) return DataHeader();
    const Integer page = pages[static_cast<std::size_t>(Below(static_cast<Integer>(pages.size())))];
    Note("page " + std::to_string(page));
    FlipInPage(page);
  }
  // Two entries of branch pages leading to one page: an entry of one branch
  // page of a tree turned to a child of another entry of that tree.
  void ChildLink() {
    FDamage.Description = "child-link";
    std::vector<const TTree*> branched;
    const std::vector<TTree> trees = Trees();
    for (const TTree& tree : trees) {
      std::size_t children = 0;
      for (const auto& branch : tree.Report.Branches) children += branch.Children.size();
      if (children >= 2) branched.push_back(&tree);
    }
    if (branched.empty()) return CrossLink();
    const TTree& tree = *branched[static_cast<std::size_t>(Below(static_cast<Integer>(branched.size())))];
    std::vector<std::pair<Integer, std::size_t>> entries;  // branch page, entry
    for (const auto& branch : tree.Report.Branches) {
      for (std::size_t k = 0; k < branch.Children.size(); ++k) entries.emplace_back(branch.Page, k);
    }
    const std::size_t from = static_cast<std::size_t>(Below(static_cast<Integer>(entries.size())));
    std::size_t to = static_cast<std::size_t>(Below(static_cast<Integer>(entries.size() - 1)));
    if (to >= from) ++to;
    const auto child = [&](std::size_t Entry) {
      for (const auto& branch : tree.Report.Branches) {
        if (branch.Page == entries[Entry].first) return branch.Children[entries[Entry].second];
      }
      return Integer{0};
    };
    const std::size_t entrySize = tree.KeySize + 4u + (tree.Counts ? 4u : 0u);
    const TArea page = Page(entries[from].first);
    const std::size_t at = PageHeaderSize + entries[from].second * entrySize + tree.KeySize;
    if (PlainInt(page, at) != child(from))
      throw std::runtime_error("a branch entry is not where the trial looks for it");
    SetPlainInt(page, at, child(to));
    Note("index " + std::to_string(tree.Slot) + " page " + std::to_string(entries[from].first) + " entry " +
         std::to_string(entries[from].second + 1) + " -> page " + std::to_string(child(to)));
  }
  void BlobBlockHeader() {
    const Integer block = SomeBlock();
    if (block == 0) return DataHeader();
    FDamage.Records = FBlockOwners[block];
    Note("block " + std::to_string(block));
    Flip(TableFile::Blob, FEditor.BlockOffset(block) + Below(BlockHeaderSize));
  }
  void BlobData() {
    const Integer block = SomeBlock();
    if (block == 0) return DataHeader();
    FDamage.Records = FBlockOwners[block];
    Note("block " + std::to_string(block));
    Flip(TableFile::Blob, FEditor.BlockOffset(block) + BlockHeaderSize + Below(BlobCapacity));
  }
  void RecordHeader() {
    const Integer record = SomeRecord();
    FDamage.Records.insert(record);
    Note("record " + std::to_string(record));
    Flip(TableFile::Data, FEditor.RecordOffset(record) + Below(25));
  }
  void RecordField() {
    const Integer record = SomeRecord();
    FDamage.Records.insert(record);
    Note("record " + std::to_string(record));
    Flip(TableFile::Data, FEditor.RecordOffset(record) + 25 + Below(FEditor.RecordLength() - 25));
  }
  void Resize() {
    const auto file = static_cast<TableFile>(Below(3));
    std::vector<Byte> bytes = ReadFileBytes(FEditor.Path(file));
    const Int64 size = static_cast<Int64>(bytes.size());
    if (FRng() % 2 == 0) {
      const Int64 cut = FRng() % 4 == 0 ? Below(static_cast<Integer>(size)) : size - 1 - Below(2048);
      const Int64 to = std::clamp<Int64>(cut, 0, size);
      TouchRange(file, to, size);
      bytes.resize(static_cast<std::size_t>(to));
      Note("file " + std::to_string(static_cast<int>(file)) + " cut to " + std::to_string(to));
    } else {
      const Integer more = 1 + Below(3000);
      for (Integer k = 0; k < more; ++k) bytes.push_back(static_cast<Byte>(FRng()));
      Note("file " + std::to_string(static_cast<int>(file)) + " extended by " + std::to_string(more));
    }
    WriteFileBytes(FEditor.Path(file), bytes);
  }
  void Zeroed() {
    const auto file = static_cast<TableFile>(Below(3));
    const Int64 size = FileSize(file);
    const Int64 at = Below(static_cast<Integer>(std::max<Int64>(size - 512, 1)));
    const std::vector<Byte> zeros(512, 0);
    FEditor.Write(file, at, zeros.data(), static_cast<std::size_t>(std::min<Int64>(512, size - at)));
    TouchRange(file, at, at + 512);
    Note("file " + std::to_string(static_cast<int>(file)) + " zeroed at " + std::to_string(at));
  }
  void Count() {
    static const Integer values[] = {0, -1, std::numeric_limits<Integer>::max()};
    const Integer value = values[Below(3)];
    FDamage.Everything = true;
    switch (Below(6)) {
      case 0:
        FEditor.SetDataHeaderInt(data_header_offsets::RecordCount, value);
        Note("record count");
        break;
      case 1:
        FEditor.SetDataHeaderInt(data_header_offsets::NextFreeRecord, value);
        Note("next free record");
        break;
      case 2:
        FEditor.SetDataHeaderInt(data_header_offsets::LastRecordID, value);
        Note("last record ID");
        break;
      case 3:
        SetPlainInt(IndexHeader(), index_header_offsets::NextEndingPage, value);
        Note("pages in use");
        break;
      case 4: {
        const Integer pages = PagesInUse();
        if (pages < 1) break;
        const Integer page = 1 + Below(pages);
        SetPlainWord(Page(page), page_header_offsets::NumberOfKeys, static_cast<Word>(value));
        Note("key count of page " + std::to_string(page));
        break;
      }
      default: {
        const Integer block = SomeBlock();
        if (block == 0) break;
        SetPlainInt(Block(block), BlockTotalOffset, value);
        FDamage.Everything = false;
        FDamage.Records = FBlockOwners[block];
        Note("total length of block " + std::to_string(block));
        break;
      }
    }
    Note("= " + std::to_string(value));
  }
  void CrossLink() {
    if (FRng() % 2 == 0) {
      const Integer pages = PagesInUse();
      if (pages < 2) return DataHeader();
      const Integer a = 1 + Below(pages);
      const Integer b = 1 + Below(pages);
      if (FRng() % 2 == 0)
        SetPlainInt(Page(a), page_header_offsets::RightNumber, b);
      else
        SetPlainInt(Page(a), page_header_offsets::LeftNumber, b);
      Note("pages " + std::to_string(a) + " and " + std::to_string(b));
      return;
    }
    // Record A's BLOB field takes record B's chain.
    const Integer a = SomeRecord();
    const Integer b = SomeRecord();
    const std::size_t offset = FRng() % 2 == 0 ? NotesOffset : PictureOffset;
    SetPlainInt(Slot(a), offset + 1, PlainInt(Slot(b), offset + 1));
    FDamage.Records = {a, b};
    Note("records " + std::to_string(a) + " and " + std::to_string(b));
  }

  // --- The damages that are kinds of their own ---

  // The records whose BLOB chains use a block from First on (every record
  // with a BLOB value for 1).
  std::set<Integer> OwnersFrom(Integer First) const {
    std::set<Integer> owners;
    for (const auto& [block, records] : FBlockOwners) {
      if (block >= First) owners.insert(records.begin(), records.end());
    }
    return owners;
  }
  void Remove(TableFile File) {
    std::filesystem::remove(FEditor.Path(File));
  }
  void Cut(TableFile File, Int64 To) {
    std::vector<Byte> bytes = ReadFileBytes(FEditor.Path(File));
    bytes.resize(static_cast<std::size_t>(std::clamp<Int64>(To, 0, static_cast<Int64>(bytes.size()))));
    WriteFileBytes(FEditor.Path(File), bytes);
    Note("cut to " + std::to_string(bytes.size()));
  }
  void MissingBlobFile() {
    Remove(TableFile::Blob);
    FDamage.Records = OwnersFrom(1);
  }
  // Mostly inside a block (the header untouched), sometimes on a block
  // boundary or inside the header.
  void CutBlobFile() {
    const Int64 size = FileSize(TableFile::Blob);
    const auto blocks = static_cast<Integer>((size - BlobHeaderSize) / BlobBlockSize);
    if (blocks < 1 || FRng() % 6 == 0) {
      FDamage.Records = OwnersFrom(1);
      return Cut(TableFile::Blob, Below(BlobHeaderSize));
    }
    const Integer block = 1 + Below(blocks);
    const Int64 within = FRng() % 8 == 0 ? 0 : 1 + Below(static_cast<Integer>(BlobBlockSize) - 1);
    FDamage.Records = OwnersFrom(block);
    Cut(TableFile::Blob, FEditor.BlockOffset(block) + within);
  }
  void MissingIndexFile() { Remove(TableFile::Index); }
  // Inside the header or the definitions, or inside the pages.
  void CutIndexFile() {
    const Int64 size = FileSize(TableFile::Index);
    if (size <= IndexFileHeaderSize || FRng() % 3 == 0) {
      FDamage.DefinitionsTouched = true;
      return Cut(TableFile::Index, Below(static_cast<Integer>(std::min<Int64>(size, IndexFileHeaderSize))));
    }
    Cut(TableFile::Index, IndexFileHeaderSize + Below(static_cast<Integer>(size - IndexFileHeaderSize)));
  }
  // Two distinct slots (mostly records in use, sometimes any).
  std::pair<Integer, Integer> TwoSlots() {
    std::vector<Integer> inUse;
    for (std::size_t i = 0; i < FSound.size(); ++i) {
      if (FSound[i].InUse || FRng() % 4 == 0) inUse.push_back(static_cast<Integer>(i + 1));
    }
    if (inUse.size() < 2) throw std::runtime_error("the sound table holds fewer than two records");
    const auto some = [&] { return inUse[static_cast<std::size_t>(Below(static_cast<Integer>(inUse.size())))]; };
    const Integer a = some();
    Integer b = some();
    while (b == a) b = some();
    return {a, b};
  }
  void SwappedRecords() {
    const auto [a, b] = TwoSlots();
    const std::vector<Byte> first = FEditor.RecordBytes(a);
    const std::vector<Byte> second = FEditor.RecordBytes(b);
    FEditor.SetRecordBytes(a, 0, second.data(), second.size());
    FEditor.SetRecordBytes(b, 0, first.data(), first.size());
    FDamage.Records = {a, b};
    Note("records " + std::to_string(a) + " and " + std::to_string(b));
  }
  // Slot B takes a copy of slot A.
  void DuplicatedRecords() {
    const auto [a, b] = TwoSlots();
    const std::vector<Byte> copy = FEditor.RecordBytes(a);
    FEditor.SetRecordBytes(b, 0, copy.data(), copy.size());
    FDamage.Records = {a, b};
    Note("record " + std::to_string(a) + " over " + std::to_string(b));
  }
  void StaleIndexFile() {
    if (FOlderIndex.empty()) throw std::runtime_error("no older index file to put back");
    WriteFileBytes(FEditor.Path(TableFile::Index), FOlderIndex);
  }
  // Neither active nor deleted, on a record in use (mostly) or a deleted one.
  void StatusByte() {
    Integer record = SomeRecord();
    for (int tries = 0; tries < 8 && !FSound[static_cast<std::size_t>(record - 1)].InUse && FRng() % 4 != 0; ++tries)
      record = SomeRecord();
    FDamage.Records = {record};
    if (Cipher != nullptr) {
      // One byte of the enciphered slot changed so that the status it
      // deciphers to is neither: the link and the ID beside it are garbled
      // with it.
      const std::vector<Byte> slot = FEditor.RecordBytes(record);
      for (;;) {
        const auto mask = static_cast<Byte>(1 + Below(255));
        std::vector<Byte> plain = slot;
        plain[RecordStatusOffset] ^= mask;
        Cipher->Decrypt(plain.data(), static_cast<Integer>(plain.size()));
        if (plain[RecordStatusOffset] <= RecordStatusFree) continue;
        FEditor.FlipByte(TableFile::Data, FEditor.RecordOffset(record) + RecordStatusOffset, mask);
        Note("record " + std::to_string(record) + " ^" + std::to_string(mask) + " = " +
             std::to_string(plain[RecordStatusOffset]) + ", ID " +
             std::to_string(IntAt(plain, RecordIDOffset)));
        return;
      }
    }
    const auto value = static_cast<Byte>(2 + Below(254));
    FEditor.SetRecordStatus(record, value);
    Note("record " + std::to_string(record) + " = " + std::to_string(value));
  }
  // The total length of the head block of a chain: 0, negative, a little
  // more or less, far more, or the largest value.
  void BlobTotal() {
    std::vector<Integer> heads;
    for (const TRecordImage& image : FSound) {
      for (const Word offset : {NotesOffset, PictureOffset}) {
        const Integer head = IntAt(image.Bytes, offset + 1u);
        if (image.InUse && head > 0 && FBlockOwners.count(head) > 0) heads.push_back(head);
      }
    }
    if (heads.empty()) return BlobData();
    const Integer head = heads[static_cast<std::size_t>(Below(static_cast<Integer>(heads.size())))];
    const Integer total = PlainInt(Block(head), BlockTotalOffset);
    const Integer values[] = {0,
                              -1,
                              -total,
                              -(1 + Below(100000)),
                              total + 1 + Below(BlobCapacity),
                              std::max(1, total - 1 - Below(BlobCapacity)),
                              total * 3,
                              std::numeric_limits<Integer>::max()};
    Integer value = values[Below(8)];
    if (value == total) value = 0;
    // A total that ends on a full block of the chain reads as a sound
    // shorter value whose later blocks are spare.
    if (value > 0 && value < total && value % BlobCapacity == 0) --value;
    SetPlainInt(Block(head), BlockTotalOffset, value);
    FDamage.Records = FBlockOwners[head];
    Note("block " + std::to_string(head) + " total " + std::to_string(total) + " -> " + std::to_string(value));
  }

 public:
  Word NotesOffset = 0;
  Word PictureOffset = 0;
  // The cipher of an enciphered table; nil for a plain one.
  TestTableOwner* Cipher = nullptr;

 private:
  std::vector<Byte> FOlderIndex;
  std::string FFolder;
  TableFileEditor FEditor;
  std::mt19937& FRng;
  const std::vector<TRecordImage>& FSound;
  std::map<Integer, std::set<Integer>> FBlockOwners;
  TDamage FDamage;
};

// Whether records A and B share a key of an index (by the sound table's
// field values) or a block.
// The flag byte and the value of a key field.
struct TKeyField {
  std::size_t Offset = 0, Size = 0;
};

bool Related(const TRecordImage& A, const TRecordImage& B, std::vector<TKeyField> KeyFields) {
  for (const Integer block : A.Blocks) {
    if (B.Blocks.count(block) > 0) return true;
  }
  // The RecordID, the key of the automatic primary index.
  KeyFields.push_back({5, 4});
  for (const TKeyField& field : KeyFields) {
    const std::size_t end = field.Offset + field.Size;
    if (A.Bytes.size() >= end && B.Bytes.size() >= end &&
        std::equal(A.Bytes.begin() + field.Offset, A.Bytes.begin() + end, B.Bytes.begin() + field.Offset))
      return true;
  }
  return false;
}

// Where two snapshots of the files differ: the file, the first offset and
// how many bytes; empty when they are the same.
std::string Difference(const TFiles& Before, const TFiles& After) {
  for (const auto& [name, bytes] : After) {
    const auto was = Before.find(name);
    if (was == Before.end()) return name + " appeared";
    if (was->second == bytes) continue;
    const std::size_t common = std::min(bytes.size(), was->second.size());
    std::size_t first = common, count = 0;
    for (std::size_t i = 0; i < common; ++i) {
      if (bytes[i] == was->second[i]) continue;
      first = std::min(first, i);
      ++count;
    }
    return name + " from byte " + std::to_string(first) + " (" + std::to_string(count) + " bytes, " +
           std::to_string(was->second.size()) + " -> " + std::to_string(bytes.size()) + ")";
  }
  for (const auto& [name, bytes] : Before) {
    if (After.count(name) == 0) return name + " went";
  }
  return "";
}

// The files as a repair that finds nothing may still write them: such a
// repair writes the headers and the definitions back as it read them, with
// a new update stamp and time of the last update and the bytes the format
// leaves undefined as zeros. Those areas are left out (every byte of them
// for Clean, the stamps and the time otherwise); what the table holds
// (records, pages, blocks) stays. The headers of an enciphered table's index
// and BLOB files are compared deciphered (a new stamp garbles the whole
// header's ciphertext).
TFiles AsCompared(TFiles Files, const TLayout& Layout, bool Clean) {
  for (auto& [name, bytes] : Files) {
    const auto ends = [&](const char* Extension) {
      const std::string ext(Extension);
      return name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0;
    };
    std::size_t area = 4;
    if (ends(".dat")) {
      if (bytes.size() >= 71) std::fill_n(bytes.begin() + data_header_offsets::LastUpdated, 8, 0);
      if (Clean) area = static_cast<std::size_t>(Layout.FirstRecord);
    } else if (ends(".idx")) {
      Decipher(Layout, bytes, 0, IndexHeaderSize);
      if (Clean) area = static_cast<std::size_t>(IndexFileHeaderSize);
    } else {
      Decipher(Layout, bytes, 0, BlobHeaderSize);
      if (Clean) area = BlobHeaderSize;
    }
    std::fill_n(bytes.begin(), std::min(bytes.size(), area), 0);
  }
  return Files;
}

// --- The trial -------------------------------------------------------------------------

// Each field's type, sub-type, size, place in the record and Required and
// Hidden flags, as the table opens (what the record's hash covers among
// them).
std::vector<std::string> FieldDefinitionsOf(const std::string& Folder) {
  std::vector<std::string> definitions;
  TTrialDatabase db(Folder);
  TVDBCursor* cursor = db.NewCursor(TableName);
  cursor->OpenCursor();
  for (Word position = 1; position <= cursor->PhysicalFieldCount(); ++position) {
    const TVDBFieldDefinition& d = *cursor->GetPhysicalFieldDefinitionByPos(position);
    definitions.push_back(std::to_string(d.DataType) + "/" + std::to_string(d.SubType) + "/" +
                          std::to_string(d.DataSize) + "@" + std::to_string(d.Offset) + "/" +
                          (d.Required ? "required" : "optional") + (d.Hidden ? "/hidden" : ""));
  }
  cursor->CloseCursor(false);
  delete cursor;
  return definitions;
}

// Each index's definition as the table opens (the automatic primary index,
// the secondary indexes, then the text index): its name, flags and key
// fields.
std::vector<std::string> IndexDefinitionsOf(const std::string& Folder) {
  std::vector<std::string> definitions;
  const std::string failure = OnOpenTable(Folder, [&](TVDBCursor& Cursor) {
    const TVDBIndexFile& file = *Cursor.TableManager()->IndexFile();
    std::vector<Byte> slots;
    for (Byte slot = 0; slot <= Cursor.TableManager()->IndexCount(); ++slot) slots.push_back(slot);
    slots.push_back(TextIndexPos);
    for (const Byte slot : slots) {
      const TVDBIndexDefinition& d = file.GetIndexDefinition(slot);
      std::string text = std::to_string(slot) + " '" + d.IndexName + "' " + std::to_string(d.KeySize) + "/" +
                         (d.KeyUnique ? "unique" : "") + (d.KeyDescending ? " descending" : "") +
                         (d.KeyCaseInsensitive ? " case-insensitive" : "") + "/" +
                         std::to_string(d.KeyCompressionType) + (d.NoKeyStatistics ? "/no statistics" : "") + ":";
      for (std::size_t k = 0; k < d.KeyFields.size(); ++k) {
        if (d.KeyFields[k] != 0) text += " " + std::to_string(k) + "=" + std::to_string(d.KeyFields[k]);
      }
      definitions.push_back(text);
    }
    return std::string();
  });
  if (!failure.empty()) definitions.push_back(failure);
  return definitions;
}

// The part of a record that is its own: its hash and field values, without
// the BLOB fields' bytes (a repair may empty a value whose chain it cannot
// keep) and without its status, link and ID (which a repair may mend).
std::vector<Byte> OwnBytes(const TRecordImage& Image, const TLayout& Layout) {
  constexpr std::size_t Past = 9;
  if (Image.Bytes.size() <= Past) return {};
  std::vector<Byte> bytes(Image.Bytes.begin() + Past, Image.Bytes.end());
  for (const std::size_t offset : {Layout.NotesOffset, Layout.PictureOffset}) {
    if (offset >= Past && offset + 9 <= Image.Bytes.size()) std::fill_n(bytes.begin() + (offset - Past), 9, 0);
  }
  return bytes;
}

// No record lost whose own bytes were sound: every record in use in the
// sound table whose own bytes the damaged files still hold, in any slot
// whose status does not say deleted, is in use after the repair (in any
// slot), with its BLOB values block for block when BlobsKept; empty or the
// failure. (A status turned to deleted is a state the record may have: the
// repair cannot tell it from a deletion. A status that says neither keeps
// the record only with its own ID: in an enciphered table the byte that
// garbled the status garbled the ID with it, and an ID the record may not
// have had gives it no place.)
std::string CheckNoSoundRecordLost(const std::vector<TRecordImage>& Sound, const std::vector<TRecordImage>& Damaged,
                                   const std::vector<TRecordImage>& After, const TLayout& Layout, bool BlobsKept) {
  // The own bytes of each slot that may hold a record, and its ID when its
  // status is in doubt (none otherwise).
  std::multimap<std::vector<Byte>, std::optional<Integer>> damaged;
  std::multimap<std::vector<Byte>, const TRecordImage*> kept;
  for (const TRecordImage& image : Damaged) {
    if (image.Bytes.empty()) {
      damaged.emplace(OwnBytes(image, Layout), std::nullopt);
    } else if (image.Bytes[RecordStatusOffset] > RecordStatusFree) {
      damaged.emplace(OwnBytes(image, Layout), IntAt(image.Bytes, RecordIDOffset));
    } else if (image.Bytes[RecordStatusOffset] != vdb::cursor::RecordFree) {
      damaged.emplace(OwnBytes(image, Layout), std::nullopt);
    }
  }
  for (const TRecordImage& image : After) {
    if (image.InUse) kept.emplace(OwnBytes(image, Layout), &image);
  }
  for (std::size_t i = 0; i < Sound.size(); ++i) {
    if (!Sound[i].InUse) continue;
    const std::vector<Byte> own = OwnBytes(Sound[i], Layout);
    const Integer id = IntAt(Sound[i].Bytes, RecordIDOffset);
    const auto [from, to] = damaged.equal_range(own);
    if (std::none_of(from, to, [&](const auto& Slot) { return !Slot.second || *Slot.second == id; }))
      continue;
    const auto [first, last] = kept.equal_range(own);
    const std::string record = "record " + std::to_string(i + 1) + " of the sound table";
    if (first == last) return record + " is lost though the damage left its bytes sound";
    if (BlobsKept && std::none_of(first, last, [&](const auto& Kept) { return Kept.second->Blobs == Sound[i].Blobs; }))
      return record + " lost a BLOB value though the damage left its blocks sound";
  }
  return "";
}

// The names of the files in Folder but the lock file.
std::set<std::string> FolderFiles(const std::string& Folder) {
  std::set<std::string> names;
  const std::string lock = GetEngineManager().FLockFileName;
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
    const std::string name = entry.path().filename().string();
    if (name != lock) names.insert(name);
  }
  return names;
}

// A repair whose data-lost handler stops it, on a copy of the damaged
// table: when it stops or raises, every file is as it was, byte for byte,
// and nothing is left beside them; empty or the failure. Log gets its lines.
std::string CheckStoppedRepair(const std::string& Folder, std::string& Log) {
  const std::string copy = Folder + "/stopped";
  std::filesystem::create_directories(copy);
  const TableFileEditor editor(Folder, TableName);
  const TableFileEditor copied(copy, TableName);
  for (const TableFile file : {TableFile::Data, TableFile::Index, TableFile::Blob}) {
    if (std::filesystem::exists(editor.Path(file))) WriteFileBytes(copied.Path(file), ReadFileBytes(editor.Path(file)));
  }
  const TFiles files = copied.Snapshot();
  const std::set<std::string> names = FolderFiles(copy);
  const TableRepairRun run = RunTrialRepair(copy, false, true);
  Log += std::string("repair stopped where data would be lost") +
         (run.Error != 0 ? " (error " + run.Message + ")" : "") + ":\n";
  for (const std::string& line : run.Lines) Log += "  " + Printable(line) + "\n";
  const bool stopped = std::find(run.Lines.begin(), run.Lines.end(),
                                 vdb::cursor::table_findings::RepairStopped()) != run.Lines.end();
  std::string failure;
  if (run.Error != 0 || stopped) {
    const std::string what = stopped ? "a repair stopped where data would be lost" : "a repair that raised";
    if (const std::string changes = Difference(files, copied.Snapshot()); !changes.empty()) {
      failure = what + " changed the files: " + changes;
    } else if (FolderFiles(copy) != names) {
      failure = what + " left other files beside the table's";
    } else if (stopped && run.Result) {
      failure = what + " returned true";
    }
  }
  std::filesystem::remove_all(copy);
  return failure;
}

// The values of each record in use as the cursor reads them, its ID first,
// then each field's: "null" for a field that holds no value, its bytes
// otherwise (a string's text, a BLOB field's whole value); sorted, so that
// two tables holding the same records give the same rows. Empty or the
// failure.
using TRow = std::vector<std::string>;
std::string RecordRows(const std::string& Folder, std::vector<TRow>& Rows) {
  return OnOpenTable(Folder, [&](TVDBCursor& Cursor) {
    std::vector<Byte> record(Cursor.RecordSize(), 0);
    for (Integer n = 1; n <= Cursor.PhysicalRecordsUsed(); ++n) {
      if (!Cursor.ReadRecordToBuffer(n, false, vdb::cursor::DirectionNone, record.data(), false))
        return "record " + std::to_string(n) + " cannot be read";
      if (TVDBCursor::GetRecordStatus(record.data()) != vdb::cursor::RecordInUse) continue;
      TRow row{std::to_string(TVDBCursor::GetRecordID(record.data()))};
      for (Word position = 1; position <= Cursor.PhysicalFieldCount(); ++position) {
        const TVDBFieldDefinition& field = *Cursor.GetPhysicalFieldDefinitionByPos(position);
        if (field.DataType == dtBlob) {
          if (record[field.Offset] == 0) {
            row.emplace_back("null");
          } else {
            const std::vector<Byte> value = ReadBlobValue(Cursor, n, position);
            row.emplace_back(value.begin(), value.end());
          }
          continue;
        }
        std::vector<Byte> value(std::max<std::size_t>(field.DataSize, 16) + 1, 0);
        bool blank = true;
        Cursor.GetField(position, record.data(), value.data(), blank);
        if (blank)
          row.emplace_back("null");
        else if (field.DataType == dtString)
          row.emplace_back(reinterpret_cast<const char*>(value.data()));
        else
          row.emplace_back(value.begin(), value.begin() + field.DataSize);
      }
      Rows.push_back(std::move(row));
    }
    std::sort(Rows.begin(), Rows.end());
    return std::string();
  });
}

// The names of Folder's files, the backups an optimise makes left out.
std::set<std::string> FilesButBackups(const std::string& Folder) {
  std::set<std::string> names = FolderFiles(Folder);
  std::erase_if(names, [](const std::string& Name) {
    const std::string extension = std::filesystem::path(Name).extension().string();
    return extension == ".dbk" || extension == ".ibk" || extension == ".bbk";
  });
  return names;
}

// The repaired table optimised as the tool optimises (backups made, its
// temporary tables in the database folder under its own extensions): the
// optimise ends without an error, leaves no file but the table's and its
// backups, and the table holds the same records with the same values and
// verifies clean; empty or the failure. Log gets the verification's lines.
std::string CheckOptimise(const std::string& Folder, std::string& Log) {
  std::vector<TRow> rows;
  if (const std::string failure = RecordRows(Folder, rows); !failure.empty()) return failure;
  const std::set<std::string> names = FilesButBackups(Folder);
  {
    const ScopedTempTableSettings tool(TempTableSettings::ToolInDatabaseFolder);
    TTrialDatabase db(Folder);
    TVDBCursor* cursor = db.NewCursor(TableName);
    cursor->SetExclusive(true);
    std::string raised;
    try {
      cursor->OptimizeTable("", false, false);
    } catch (const std::exception& E) {
      raised = std::to_string(TVDBEngineManager::ConvertExceptionToCode(E)) + " " + E.what();
    }
    delete cursor;
    if (!raised.empty()) return "the optimise of a table the second verification passed failed: " + raised;
  }
  if (FilesButBackups(Folder) != names) return "the optimise left other files beside the table's";
  const TableRepairRun verify = RunTrialRepair(Folder, true);
  Log += std::string("verification after the optimise") +
         (verify.Error != 0 ? " (error " + verify.Message + ")" : "") + ":\n";
  for (const std::string& line : verify.Lines) Log += "  " + Printable(line) + "\n";
  if (!verify.Clean()) {
    const TLines findings = verify.Findings();
    const std::string why = verify.Error != 0 ? verify.Message : findings.empty() ? "" : findings.front();
    return "the optimised table does not verify clean" + (why.empty() ? "" : ": " + why);
  }
  std::vector<TRow> optimised;
  if (const std::string failure = RecordRows(Folder, optimised); !failure.empty())
    return "after the optimise, " + failure;
  if (optimised.size() != rows.size())
    return "the optimised table holds " + std::to_string(optimised.size()) + " records for " +
           std::to_string(rows.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (optimised[k] != rows[k])
      return "the optimise changed the values of the record of ID " + rows[k].front() + " (or its ID)";
  }
  return "";
}

// One trial: the damage Kind (one of OwnDamageKinds, or empty for a draw of
// the corruption kind's) to a sound table of the kind Table; with Optimise,
// a repaired table the second verification passes is optimised too.
TrialResult RunRepairTrial(const std::string& Folder, unsigned Seed, TrialSize Size, const std::string& Kind,
                           const TTrialTable& Table = {}, bool Optimise = false) {
  TrialResult result;
  TrialTable() = Table;
  std::optional<TestTableOwner> cipher;
  if (Table.Enciphered()) {
    cipher.emplace();
    cipher->SetPassword(Table.Password);
  }
  std::mt19937 rng(Seed);
  const TSoundTable sound = CreateSoundTable(Folder, rng, Size);
  // A stale index file is the table's own from before its last writes.
  std::vector<Byte> olderIndex;
  if (Kind == "stale-index-file") {
    olderIndex = ReadFileBytes(TableFileEditor(Folder, TableName).Path(TableFile::Index));
    TWrittenBlobs written;
    if (const std::string writes = WriteAfterRepair(Folder, rng, written, 3000000); !writes.empty()) {
      result.Failure = "the writes before the index file is put back: " + writes;
      return result;
    }
  }
  const TableFileEditor editor(Folder, TableName);
  TLayout layout;
  layout.FirstRecord = editor.RecordOffset(1);
  layout.RecordLength = editor.RecordLength();
  layout.Cipher = cipher ? &*cipher : nullptr;
  std::vector<TKeyField> keyFields;
  const std::vector<std::string> soundDefinitions = FieldDefinitionsOf(Folder);
  {
    TTrialDatabase db(Folder);
    TVDBCursor* cursor = db.NewCursor(TableName);
    cursor->OpenCursor();
    layout.NotesOffset = cursor->GetPhysicalFieldDefinitionByPos(FNotes)->Offset;
    layout.PictureOffset = cursor->GetPhysicalFieldDefinitionByPos(FPicture)->Offset;
    for (const Word field : {FCode, FName, FPrice}) {
      const TVDBFieldDefinition& definition = *cursor->GetPhysicalFieldDefinitionByPos(field);
      keyFields.push_back({definition.Offset, definition.DataSize + 1u});
    }
    cursor->CloseCursor(false);
    delete cursor;
  }
  const auto fail = [&](const std::string& Failure) {
    if (result.Failure.empty()) result.Failure = Failure;
  };
  const auto keep = [&](const char* Name, const TableRepairRun& Run) {
    if (!Run.KindMismatch.empty()) fail(std::string("the ") + Name + " gave a line the wrong kind: " + Run.KindMismatch);
    result.Log += std::string(Name) + (Run.Error != 0 ? " (error " + Run.Message + ")" : "") + ":\n";
    for (const std::string& line : Run.Lines) result.Log += "  " + Printable(line) + "\n";
  };

  // The sound table verifies clean.
  const TableRepairRun clean = RunTrialRepair(Folder, true);
  if (!clean.Clean()) {
    fail("the sound table does not verify clean: " +
         (clean.Error != 0 ? clean.Message : clean.Findings().empty() ? "" : clean.Findings().front()));
    return result;
  }
  const std::vector<TRecordImage> before = ReadImages(editor, layout);
  const std::vector<std::string> soundIndexes = IndexDefinitionsOf(Folder);

  TDamager damager(Folder, rng, before);
  damager.NotesOffset = layout.NotesOffset;
  damager.PictureOffset = layout.PictureOffset;
  damager.Cipher = layout.Cipher;
  const Integer lastID = editor.DataHeaderInt(data_header_offsets::LastRecordID);
  const TDamage damage = damager.Damage(Kind, olderIndex);
  const std::string where = " [" + damage.Description + "]";
  const std::vector<TRecordImage> damagedImages = ReadImages(editor, layout);

  // The verification writes nothing.
  const TFiles damaged = editor.Snapshot();
  const std::set<std::string> damagedNames = FolderFiles(Folder);
  const TableRepairRun verify = RunTrialRepair(Folder, true);
  keep("verification", verify);
  if (editor.Snapshot() != damaged) fail("the verification changed the files");

  // A repair stopped where data would be lost puts everything back (every
  // trial of the kinds of their own, a third of the others).
  if (!Kind.empty() || Seed % 3 == 0) {
    if (const std::string stopped = CheckStoppedRepair(Folder, result.Log); !stopped.empty()) fail(stopped);
  }

  const TableRepairRun repair = RunTrialRepair(Folder, false);
  keep("repair", repair);
  const TFiles repaired = editor.Snapshot();
  if (repair.Error != 0) {
    result.Outcome = "refused" + where;
    if (repaired != damaged) fail("a refused repair (" + repair.Message + ") changed the files");
    if (FolderFiles(Folder) != damagedNames) fail("a refused repair (" + repair.Message + ") left other files");
    if (verify.Error == 0 && verify.Result) fail("the verification passed a table its repair refuses");
    return result;
  }
  const bool notFixable = repair.NotFixable();
  const bool cleanRepair = repair.Findings().empty();
  const std::string changes =
      Difference(AsCompared(damaged, layout, cleanRepair), AsCompared(repaired, layout, cleanRepair));
  const bool changed = !changes.empty();
  if ((changed || notFixable) && verify.Error == 0 && verify.Result)
    fail("the verification passed a table the repair then changed: " + changes);
  if (notFixable && repaired != damaged) fail("a repair that logged what it cannot fix changed the files");
  result.Outcome = (notFixable ? "not fixable" : repair.Findings().empty() ? "clean" : "fixed") + where;

  // The second verification reports only what was not fixed.
  const TableRepairRun second = RunTrialRepair(Folder, true);
  keep("second verification", second);
  if (second.Error != 0 && !notFixable) fail("the second verification failed: " + second.Message);
  for (const std::string& line : second.Findings()) {
    const std::string asNotFixed = RepairText(line, reCannotBeFixed);
    if (std::find(repair.Lines.begin(), repair.Lines.end(), asNotFixed) == repair.Lines.end()) {
      fail("the second verification found \"" + line + "\"");
      break;
    }
  }
  if (!result.Failure.empty() || notFixable) return result;
  if (!second.Result) fail("the second verification of a repaired table failed");

  // The repaired table holds its index definitions, or the repair said it
  // lost them and the table holds only its automatic primary index. (A
  // damaged definition may read as another valid one.)
  const std::vector<std::string> repairedIndexes = IndexDefinitionsOf(Folder);
  const std::string lostLine =
      RepairText(vdb::core::header_findings::IndexDefinitionsLost(), reCannotBeFixed);
  const bool saidLost = std::find(repair.Lines.begin(), repair.Lines.end(), lostLine) != repair.Lines.end();
  if (saidLost) {
    if (repairedIndexes.size() != 2) fail("the repair lost the index definitions but the table holds other indexes");
  } else if (!damage.DefinitionsTouched && repairedIndexes != soundIndexes) {
    fail("the index definitions changed without a word (" + std::to_string(soundIndexes.size()) + " before, " +
         std::to_string(repairedIndexes.size()) + " after)");
  }
  // Other valid definitions may lose records to a unique key they make.
  const bool otherDefinitions = FieldDefinitionsOf(Folder) != soundDefinitions ||
                                (damage.DefinitionsTouched && !saidLost && repairedIndexes != soundIndexes);

  // No silent loss: what the repair changed and did not give back as it was
  // in the sound table is named, and was touched or related. (What the
  // damage itself changed and the repair left alone was judged by the
  // passes' findings above.)
  const std::vector<TRecordImage> after = ReadImages(editor, layout);
  const auto same = [](const std::vector<TRecordImage>& A, const std::vector<TRecordImage>& B, std::size_t I) {
    if (I >= A.size() || I >= B.size()) return I >= A.size() && I >= B.size();
    return A[I].InUse == B[I].InUse && A[I].Bytes == B[I].Bytes && A[I].Blobs == B[I].Blobs;
  };
  for (std::size_t i = 0; i < before.size() && result.Failure.empty(); ++i) {
    const auto number = static_cast<Integer>(i + 1);
    const TRecordImage& was = before[i];
    const bool gone = i >= after.size();
    if (!was.InUse && (gone || !after[i].InUse)) continue;
    // A record the damage itself took away stays judged by the findings:
    // records past the end of a cut data file are gone from the file before
    // the repair runs, and the repair names the cut ("Physical records not
    // aligned on even record size boundaries", then the record counts it
    // corrects), not each record it can no longer see.
    if (same(before, after, i) || same(damagedImages, after, i)) continue;
    const std::string what = "record " + std::to_string(number) + (gone ? " is gone" : " changed");
    if (!Names(repair.Lines, number)) {
      const TLines findings = repair.Findings();
      std::string lines;
      for (const std::string& line : findings) lines += " | " + line;
      fail(what + " and no repair line names it (" + std::to_string(findings.size()) + " findings" + lines + ")");
      break;
    }
    if (damage.Everything || damage.Records.count(number) > 0) continue;
    // Related to a touched record as it was, or as the damage left it.
    const bool related = std::any_of(damage.Records.begin(), damage.Records.end(), [&](Integer Touched) {
      const auto t = static_cast<std::size_t>(Touched - 1);
      return Touched >= 1 && ((t < before.size() && Related(was, before[t], keyFields)) ||
                              (t < damagedImages.size() && Related(was, damagedImages[t], keyFields)));
    });
    if (!related) fail(what + " though the damage did not touch it");
  }
  // A BLOB file that lost its tail leaves each value whole or empty: a value
  // that ran on into the lost blocks is emptied, not kept in part.
  if (Kind == "cut-blob-file") {
    for (std::size_t i = 0; i < before.size() && i < after.size() && result.Failure.empty(); ++i) {
      if (!before[i].InUse || !after[i].InUse) continue;
      for (std::size_t k = 0; k < before[i].Blobs.size() && k < after[i].Blobs.size(); ++k) {
        const std::vector<Byte> now = BlobValue(after[i].Blobs[k]);
        if (!now.empty() && now != BlobValue(before[i].Blobs[k])) {
          fail("record " + std::to_string(i + 1) +
               " kept part of a BLOB value that ran into the lost blocks");
          break;
        }
      }
    }
  }
  // A record whose status byte is in doubt comes back only with an ID the
  // table gave out, and its ID moves the next one on to none: freed, it
  // takes the next new ID at most.
  if (Kind == "status-byte") {
    for (std::size_t i = 0; i < after.size() && result.Failure.empty(); ++i) {
      const Integer id = IntAt(after[i].Bytes, RecordIDOffset);
      if (after[i].InUse && (id < 1 || id > lastID))
        fail("record " + std::to_string(i + 1) + " came back with ID " + std::to_string(id) +
             ", which the table (up to " + std::to_string(lastID) + ") never gave out");
    }
    if (const Integer last = editor.DataHeaderInt(data_header_offsets::LastRecordID); last > lastID + 1)
      fail("the repair moved the next record ID on from " + std::to_string(lastID) + " to " +
           std::to_string(last));
  }
  if (!otherDefinitions && result.Failure.empty()) {
    if (const std::string lost = CheckNoSoundRecordLost(before, damagedImages, after, layout, damage.BlobsKept);
        !lost.empty())
      fail(lost);
  }
  if (const std::string indexes = CheckIndexes(Folder); !indexes.empty()) fail(indexes);
  if (!result.Failure.empty()) return result;

  // Verification, repair and optimise agree: a table the second
  // verification passed optimises.
  if (Optimise) {
    if (const std::string optimised = CheckOptimise(Folder, result.Log); !optimised.empty()) {
      fail(optimised);
      return result;
    }
  }

  // The repaired table takes writes and stays sound. A damaged definition
  // can read as another valid one (a field's type, size or Required flag):
  // the writes, made by the sound table's definitions, are then not played.
  if (FieldDefinitionsOf(Folder) != soundDefinitions) {
    result.Outcome += " (other valid field definitions: no writes)";
    return result;
  }
  TWrittenBlobs written;
  if (const std::string writes = WriteAfterRepair(Folder, rng, written); !writes.empty()) fail(writes);
  const TableRepairRun third = RunTrialRepair(Folder, true);
  keep("verification after the writes", third);
  if (third.Error != 0 || !third.Result) {
    fail("the table does not verify clean after writes following its repair" +
         (third.Findings().empty() ? "" : ": " + third.Findings().front()));
  }
  if (const std::string indexes = CheckIndexes(Folder); !indexes.empty()) fail("after the writes, " + indexes);
  (void)sound;
  return result;
}

}  // namespace

std::vector<std::string> TableRepairRun::Findings() const {
  std::vector<std::string> findings;
  for (const std::string& line : Lines) {
    const bool startOrEnd =
        line.find(" of table ") != std::string::npos &&
        (line.find(" started at ") != std::string::npos || line.find(" completed at ") != std::string::npos);
    if (!startOrEnd) findings.push_back(line);
  }
  return findings;
}

bool TableRepairRun::NotFixable() const {
  // (The lost index definitions are reported so, while the repair goes on.)
  const std::string lost = vdb::core::header_findings::IndexDefinitionsLost();
  return std::any_of(Lines.begin(), Lines.end(), [&](const std::string& Line) {
    return Line.find(", error cannot be fixed") != std::string::npos && Line.rfind(lost, 0) != 0;
  });
}

TableRepairRun RunTableRepair(const std::string& Folder, const std::string& Name, bool VerifyOnly,
                              bool ForceIndexRebuild, bool StopWhereDataLost, const std::string& Password) {
  TableRepairRun run;
  CursorDatabase db(Folder);
  if (!Password.empty()) db.Session().AddPassword(Password);
  TVDBCursor* cursor = db.NewCursor(Name);
  cursor->SetExclusive(true);
  cursor->SetOnLog([&](const vdb::core::TVDBRepairLine& Line) {
    // Every line but the first is no opening, and nothing follows a closing.
    const bool OpeningInPlace = (Line.Kind == vdb::core::rlOpening) == run.Lines.empty();
    const bool AfterClosing = !run.Lines.empty() && run.Closed;
    if (run.KindMismatch.empty() &&
        (Line.TextKind() != vdb::core::RepairLineKind(Line.Text) || !OpeningInPlace || AfterClosing))
      run.KindMismatch = "line " + std::to_string(run.Lines.size() + 1) + " (kind " + std::to_string(Line.Kind) +
                         (Line.Ending ? ", ending " + std::to_string(*Line.Ending) : std::string()) + "): " + Line.Text;
    run.Closed = Line.Kind == vdb::core::rlClosing;
    run.Lines.push_back(Line);
  });
  if (StopWhereDataLost) cursor->SetOnDataLost([](Byte, const AnsiString&, bool& Continue, bool&) { Continue = false; });
  try {
    run.Result = cursor->RepairTable(VerifyOnly, false, true, true, ForceIndexRebuild, false);
  } catch (const std::exception& E) {
    run.Error = TVDBEngineManager::ConvertExceptionToCode(E);
    run.Message = E.what();
  }
  delete cursor;
  return run;
}

std::vector<TrialKind> RepairTrialKinds() {
  std::vector<TrialKind> kinds = {RepairTrialKind()};
  for (const std::string& name : OwnDamageKinds()) {
    TrialKind kind;
    kind.Name = name;
    // (Each trial runs one repair more than the corruption kind's, on a
    // copy of the files, and its repairs sync what they write: on a loaded
    // machine a long trial waits for the disk well past a minute.)
    kind.TimeLimitSeconds = 60;
    kind.LongTimeLimitSeconds = 180;
    kind.FixedSeeds = 4;
    // missing-index-file 1069: a rewritten BLOB value that ended with a full
    // block kept its next block linked as a spare, which the verification
    // counted into the value.
    if (name == "missing-index-file") kind.RegressionSeeds = {1069};
    kind.Run = [name](const std::string& Folder, unsigned Seed, TrialSize Size) {
      return RunRepairTrial(Folder, Seed, Size, name);
    };
    kinds.push_back(std::move(kind));
  }
  TrialKind enciphered;
  enciphered.Name = "enciphered-required";
  enciphered.TimeLimitSeconds = 60;
  enciphered.LongTimeLimitSeconds = 180;
  // One seed of each damage.
  enciphered.FixedSeeds = static_cast<unsigned>(OwnDamageKinds().size()) + 1;
  // 149: a key field after the end of an index's list, which the open and
  // the verification pass, stopped the optimise. 1919: so did a compression
  // level on a field that is no BLOB field.
  enciphered.RegressionSeeds = {149, 1919};
  enciphered.Run = [](const std::string& Folder, unsigned Seed, TrialSize Size) {
    std::vector<std::string> damages = OwnDamageKinds();
    damages.emplace_back();
    const TTrialTable table{.Password = "Estimating 2024", .Required = true};
    return RunRepairTrial(Folder, Seed, Size, damages[Seed % damages.size()], table, true);
  };
  kinds.push_back(std::move(enciphered));
  return kinds;
}

TrialKind RepairTrialKind() {
  TrialKind kind;
  kind.Name = "corruption";
  kind.TimeLimitSeconds = 60;
  kind.FixedSeeds = 20;
  // 653: a damaged data header named another BLOB block size, and the
  // trial read the damaged files by it.
  // 20331: records the sorted rebuild deleted for a duplicate key kept
  // their memo words in the text index. 20779: a broken link of the
  // free-record chain, mended by the repair, went unreported. 23271: a
  // verification walked and sized its tables by a damaged record count
  // far beyond the file. 48185, 48332: a flipped definition byte that reads
  // as another valid definition (a Required flag; a string field's type),
  // which the trial's writes did not allow for. 76431: a damaged record
  // length in the data header; the verification read the records by it and
  // a memo field past the end of the record buffer. 1806: a unique index's
  // key field turned to another field, whose values repeat; the repair
  // corrected the key size to it and the rebuild deleted most records, and
  // the writes after it met the unique key.
  kind.RegressionSeeds = {653, 1806, 20331, 20779, 23271, 48185, 48332, 76431};
  kind.Run = [](const std::string& Folder, unsigned Seed, TrialSize Size) {
    return RunRepairTrial(Folder, Seed, Size, "");
  };
  return kind;
}

}  // namespace vdbtest
