#include "support/corruption_trial.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "engine/core/vdb_blob_file.h"
#include "engine/core/vdb_byte_order.h"
#include "engine/core/vdb_data_file.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_routines.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_index_file.h"
#include "engine/core/vdb_repair_log.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_table_manager.h"
#include "support/engine_error_code.h"
#include "support/file_contents.h"
#include "support/test_cursor_tables.h"
#include "support/test_table_database.h"

namespace vdbtest {

using namespace vdb::core;
namespace fs = std::filesystem;

namespace {

constexpr const char* TrialTableName = "Orders";
constexpr const char* TrialPassword = "trial key";
constexpr Integer TrialPageSize = 1024;
constexpr Integer TrialBlockSize = 512;
constexpr Integer TrialIndexPages = 3;
constexpr std::size_t NotesPosition = 3;

// Twelve fields of every size class, the third a memo.
std::vector<TVDBFieldDefinition> TrialFields() {
  return MakeFieldDefinitions({
      {.Name = "ID", .DataType = dtInteger},
      {.Name = "Name", .DataType = dtString, .Length = 20},
      {.Name = "Notes", .DataType = dtBlob, .SubType = sdtMemo},
      {.Name = "Born", .DataType = dtDate},
      {.Name = "Amount", .DataType = dtBCD, .Decimals = 2},
      {.Name = "Title", .DataType = dtString, .SubType = sdtWideString, .Length = 10},
      {.Name = "Code", .DataType = dtBytes, .Length = 10},
      {.Name = "Flag", .DataType = dtBoolean},
      {.Name = "Count", .DataType = dtSmallInt},
      {.Name = "Price", .DataType = dtFloat},
      {.Name = "Stamp", .DataType = dtTimeStamp},
      {.Name = "Big", .DataType = dtLargeInt},
  });
}

// Every field holds a value: its null flag and bytes that depend on the
// record and the field. The memo holds its first block and its length.
void FillRecord(TVDBByteSpan Bytes, Integer Record, const std::vector<TVDBFieldDefinition>& Fields,
                Integer FirstBlock, Integer BlobLength) {
  for (std::size_t f = 0; f < Fields.size(); ++f) {
    const TVDBFieldDefinition& d = Fields[f];
    PutByte(Bytes, d.Offset, 1);
    if (f + 1 == NotesPosition) {
      PutInteger(Bytes, d.Offset + 1u, FirstBlock);
      PutInteger(Bytes, d.Offset + 5u, BlobLength);
      continue;
    }
    for (Word j = 0; j < d.DataSize; ++j) {
      PutByte(Bytes, d.Offset + 1u + j, static_cast<Byte>(Record * 31 + j * 7 + f * 13));
    }
  }
}

struct TBlockImage {
  Integer Number = 0;
  TVDBBlockHeader Header;
  std::vector<Byte> Data;
};

struct TBlobImage {
  std::vector<TBlockImage> Blocks;
};

// What the table holds, read through the table manager.
struct TContent {
  std::vector<std::vector<Byte>> Records;
  std::vector<TBlobImage> Blobs;
};

// Writes one BLOB value as a chain of blocks appended to the file.
void WriteBlob(TVDBTableManager& Table, Integer Length, Integer Seed) {
  const Integer signature = Table.GetNextBlobSignature();
  const Integer dataSize = TrialBlockSize - BlockHeaderSize;
  TVDBBlock* previous = nullptr;
  Integer done = 0;
  while (done < Length || previous == nullptr) {
    TVDBBlock* block = nullptr;
    Table.GetBlock(nullptr, Table.GetNextFreeBlockNumber(), false, rdNone, block);
    block->Initialize(0);
    const auto count = static_cast<Word>(std::min(dataSize, Length - done));
    std::vector<Byte> data(static_cast<std::size_t>(count));
    for (Word j = 0; j < count; ++j) data[j] = static_cast<Byte>(Seed * 17 + (done + j) * 3);
    if (previous == nullptr) {
      block->SetSignature(signature);
      block->SetTotalLength(Length);
    } else {
      block->SetPrevNumber(previous->Number());
      previous->SetNextNumber(block->Number());
      Table.PutBlock(previous);
    }
    block->PutBlockData(0, count, data.data());
    block->SetIsDirty(true);
    done += count;
    previous = block;
  }
  Table.PutBlock(previous);
}

TContent ReadContent(TVDBTableManager& Table, const std::vector<std::vector<Integer>>& BlobChains) {
  TContent content;
  const Integer records = Table.PhysicalRecordsUsed();
  for (Integer n = 1; n <= records; ++n) {
    TVDBRecord* record = nullptr;
    Table.GetRecord(nullptr, n, false, rdNone, record);
    const auto size = static_cast<std::size_t>(std::min(record->BufferSize(), Table.RecordSize()));
    content.Records.emplace_back(record->Buffer(), record->Buffer() + size);
    // The record's own number lives in its header while it is in memory.
    std::fill_n(content.Records.back().begin() + RecordNumberOffset, 4, 0);
    Table.PutRecord(record);
  }
  for (const std::vector<Integer>& chain : BlobChains) {
    TBlobImage image;
    for (const Integer number : chain) {
      TBlockImage blockImage;
      blockImage.Number = number;
      if (number <= Table.PhysicalBlocksUsed()) {
        TVDBBlock* block = nullptr;
        Table.GetBlock(nullptr, number, false, rdNone, block);
        blockImage.Header = block->Header();
        blockImage.Data.resize(block->Length() <= TrialBlockSize - BlockHeaderSize ? block->Length() : 0);
        if (!blockImage.Data.empty()) block->GetBlockData(0, block->Length(), blockImage.Data.data());
        Table.PutBlock(block);
      }
      image.Blocks.push_back(std::move(blockImage));
    }
    content.Blobs.push_back(std::move(image));
  }
  return content;
}

bool SameBlock(const TBlockImage& A, const TBlockImage& B) {
  return A.Number == B.Number && A.Header.PrevNumber == B.Header.PrevNumber &&
         A.Header.NextNumber == B.Header.NextNumber && A.Header.Length == B.Header.Length &&
         A.Header.Signature == B.Header.Signature && A.Header.TotalLength == B.Header.TotalLength &&
         A.Data == B.Data;
}

// The folder with the lock file of its database and a session that knows
// the trial password.
struct TTrialDatabase {
  explicit TTrialDatabase(const std::string& Folder) : Database(Folder) {
    Database.FSession->AddPassword(TrialPassword);
    Table = Database.NewTableManager(TrialTableName);
  }
  ~TTrialDatabase() { Table.reset(); }
  TestTableDatabase Database;
  std::unique_ptr<TVDBTableManager> Table;
};

// The table of a trial: written, then read back as the baseline.
struct TTrialTable {
  TContent Baseline;
  std::vector<std::vector<Integer>> BlobChains;
};

TTrialTable CreateTrialTable(const std::string& Folder, const TrialTableOptions& Options) {
  TTrialTable result;
  const std::vector<TVDBFieldDefinition> fields = TrialFields();
  {
    TestTableDatabase database(Folder);
    database.FSession->AddPassword(TrialPassword);
    std::unique_ptr<TVDBTableManager> table = database.NewTableManager(TrialTableName, true);
    std::vector<const TVDBFieldDefinition*> pointers;
    for (const TVDBFieldDefinition& d : fields) pointers.push_back(&d);
    std::vector<TVDBIndexDefinition> secondary(2);
    const auto index = [&](TVDBIndexDefinition& Definition, const char* Name, Word FieldNum) {
      Definition.IndexName = Name;
      Definition.KeyFieldCount = 1;
      Definition.KeyFields[0] = FieldNum;
      Definition.KeySize = static_cast<Word>(GetFieldKeySize(fields[FieldNum - 1]) + 1 + 4);
    };
    index(secondary[0], "ByName", 2);
    index(secondary[1], "ByID", 1);
    std::vector<const TVDBIndexDefinition*> indexes(IndexDefinitionSlots, nullptr);
    indexes[1] = &secondary[0];
    indexes[2] = &secondary[1];
    table->CreateTable(1033, 1, 0, Options.Encrypted, Options.Encrypted ? TrialPassword : "", "Trial table",
                       TrialPageSize, TrialBlockSize, -1, static_cast<Word>(fields.size()), pointers, 2,
                       indexes, false, false);
    for (Integer r = 1; r <= Options.Records; ++r) {
      Integer first = 0;
      Integer length = 0;
      if (r % 3 == 0) {
        length = 60 + (r * 137) % 1200;
        const Integer before = table->PhysicalBlocksUsed();
        WriteBlob(*table, length, r);
        first = before + 1;
        std::vector<Integer> chain;
        for (Integer b = first; b <= table->PhysicalBlocksUsed(); ++b) chain.push_back(b);
        result.BlobChains.push_back(chain);
      }
      TVDBRecord* record = nullptr;
      table->GetRecord(nullptr, table->PhysicalRecordsUsed() + 1, false, rdNone, record);
      record->SetStatus(RecordStatusInUse);
      record->SetID(table->GetNextRecordID());
      FillRecord(TVDBByteSpan(record->Buffer(), static_cast<std::size_t>(record->BufferSize())), r, fields,
                 first, length);
      record->SetIsDirty(true);
      table->PutRecord(record);
      table->IncRecordCount();
    }
    for (Integer p = 0; p < TrialIndexPages; ++p) AppendIndexPage(*table);
    table->FlushBuffers(false, true, true, true, false);
    table->CloseTable(false, false);
  }
  TTrialDatabase trial(Folder);
  trial.Table->OpenTable(false, true);
  result.Baseline = ReadContent(*trial.Table, result.BlobChains);
  trial.Table->CloseTable(false, false);
  return result;
}

std::string FilePath(const std::string& Folder, DamageArea Area) {
  switch (Area) {
    case DamageArea::DataHeader:
    case DamageArea::FieldDefinitions:
      return Folder + "/" + TrialTableName + ".dat";
    case DamageArea::IndexHeader:
    case DamageArea::IndexDefinitions:
    case DamageArea::IndexPages:
      return Folder + "/" + TrialTableName + ".idx";
    case DamageArea::BlobHeader:
    case DamageArea::BlobBlocks:
      return Folder + "/" + TrialTableName + ".blb";
    case DamageArea::LockFile:
    default:
      return Folder + "/" + GetEngineManager().FLockFileName;
  }
}

using TImages = std::map<std::string, std::vector<Byte>>;

// The three table files as they are on disk.
TImages TableFiles(const std::string& Folder) {
  TImages images;
  for (const char* ext : {".dat", ".idx", ".blb"}) {
    const std::string path = Folder + "/" + TrialTableName + ext;
    images[ext] = ReadFileBytes(path);
  }
  return images;
}

std::string ChangedFile(const TImages& Before, const TImages& After, bool SkipIndex) {
  for (const auto& [ext, bytes] : Before) {
    if (SkipIndex && ext == ".idx") continue;
    if (After.at(ext) != bytes) return ext;
  }
  return "";
}

// (The line of index definitions that the open lost reports what the repair
// cannot give back, not a finding it leaves alone: the repair goes on.)
bool LoggedNotFixable(const std::vector<AnsiString>& Lines) {
  const AnsiString lost = vdb::core::header_findings::IndexDefinitionsLost();
  return std::any_of(Lines.begin(), Lines.end(), [&](const AnsiString& Line) {
    return Line.find(", error cannot be fixed") != AnsiString::npos && Line.rfind(lost, 0) != 0;
  });
}

// One run of RepairHeaders on a fresh open for Purpose: the open's error, or
// the lines and results.
struct TPass {
  Word OpenError = 0;
  std::vector<AnsiString> Lines;
  bool DataValid = true, IndexValid = true, BlobValid = true, Fixable = true;
  bool IndexReplaced = false;
};

TPass RunPass(const std::string& Folder, TVDBOpenPurpose Purpose) {
  TPass pass;
  std::optional<TTrialDatabase> trial;
  pass.OpenError = EngineErrorCode([&] {
    trial.emplace(Folder);
    trial->Table->OpenTable(false, false, Purpose);
  });
  if (pass.OpenError != 0) return pass;
  TVDBTableManager& table = *trial->Table;
  const TVDBRepairLogEvent log = [&](const AnsiString& Line) { pass.Lines.push_back(Line); };
  const Word error = EngineErrorCode([&] {
    table.RepairHeaders(log, Purpose != opRepair, pass.DataValid, pass.IndexValid, pass.BlobValid,
                        pass.Fixable);
    pass.IndexReplaced = std::find(pass.Lines.begin(), pass.Lines.end(),
                                   header_findings::IndexFileRebuilt()) != pass.Lines.end();
    if (Purpose == opRepair && pass.Fixable) {
      // As the cursor's repair does: every index is rebuilt when the header
      // pass found it invalid, then everything is written.
      if (!pass.IndexValid) table.EmptyIndex();
      table.FlushBuffers(false, false, false, false, false);
    }
  });
  // A header pass that raises refuses the table like its open.
  if (error != 0) pass.OpenError = error;
  table.CloseTable(false, false);
  return pass;
}

}  // namespace

const char* DamageAreaName(DamageArea Area) {
  switch (Area) {
    case DamageArea::DataHeader:
      return "data-header";
    case DamageArea::FieldDefinitions:
      return "field-definitions";
    case DamageArea::IndexHeader:
      return "index-header";
    case DamageArea::IndexDefinitions:
      return "index-definitions";
    case DamageArea::IndexPages:
      return "index-pages";
    case DamageArea::BlobHeader:
      return "blob-header";
    case DamageArea::BlobBlocks:
      return "blob-blocks";
    case DamageArea::LockFile:
    default:
      return "lock-file";
  }
}

HeaderTrialResult RunHeaderTrial(const std::string& Folder, const TrialTableOptions& Options,
                           const Damage& Damage) {
  HeaderTrialResult result;
  const TTrialTable created = CreateTrialTable(Folder, Options);

  // The damage.
  const std::string path = FilePath(Folder, Damage.Area);
  std::vector<Byte> bytes = ReadFileBytes(path);
  if (bytes.empty()) {
    result.Outcome = "clean";
    return result;
  }
  const auto at = static_cast<std::size_t>(Damage.Offset) % bytes.size();
  bytes[at] = Damage.SetValue ? Damage.Value : static_cast<Byte>(bytes[at] ^ Damage.Value);
  WriteFileBytes(path, bytes);
  // The BLOB values whose blocks the damage hit.
  Integer hitBlock = 0;
  if (Damage.Area == DamageArea::BlobBlocks && static_cast<Int64>(at) >= BlobHeaderSize) {
    hitBlock = static_cast<Integer>((static_cast<Int64>(at) - BlobHeaderSize) / TrialBlockSize + 1);
  }
  const auto fail = [&](const std::string& Why) {
    if (result.Failure.empty()) result.Failure = Why;
  };

  // A normal open: it may refuse, never crash.
  {
    std::optional<TTrialDatabase> trial;
    const Word error = EngineErrorCode([&] {
      trial.emplace(Folder);
      trial->Table->OpenTable(false, true);
    });
    if (error == 0) trial->Table->CloseTable(false, false);
  }

  // The verification writes nothing.
  const TImages damaged = TableFiles(Folder);
  const TPass verify = RunPass(Folder, opVerify);
  result.VerifyLines = verify.Lines;
  if (const std::string changed = ChangedFile(damaged, TableFiles(Folder), false); !changed.empty()) {
    fail("the verification changed " + changed);
  }

  // The repair.
  const TPass repair = RunPass(Folder, opRepair);
  result.RepairLines = repair.Lines;
  if (repair.OpenError != 0) {
    result.Outcome = verify.OpenError != 0 ? "open refused" : "repair refused";
    if (const std::string changed = ChangedFile(damaged, TableFiles(Folder), true); !changed.empty()) {
      fail("a refused repair changed " + changed);
    }
    return result;
  }
  const bool notFixable = LoggedNotFixable(repair.Lines) || !repair.Fixable;
  if (notFixable) {
    if (const std::string changed = ChangedFile(damaged, TableFiles(Folder), repair.IndexReplaced);
        !changed.empty()) {
      fail("a repair that logged what it cannot fix changed " + changed);
    }
  }
  result.Outcome = notFixable ? "not fixable" : repair.Lines.empty() ? "clean" : "fixed";

  // The table opens for use and holds what it held.
  {
    std::optional<TTrialDatabase> trial;
    const Word error = EngineErrorCode([&] {
      trial.emplace(Folder);
      trial->Table->OpenTable(false, true);
    });
    if (error != 0 && !notFixable) fail("the open after the repair refused with " + std::to_string(error));
    if (error == 0) {
      TContent content;
      const Word readError =
          EngineErrorCode([&] { content = ReadContent(*trial->Table, created.BlobChains); });
      trial->Table->CloseTable(false, false);
      if (readError != 0) {
        fail("reading the table after the repair failed with " + std::to_string(readError));
      } else if (content.Records != created.Baseline.Records) {
        fail("the records changed (" + std::to_string(created.Baseline.Records.size()) + " before, " +
             std::to_string(content.Records.size()) + " after)");
      } else {
        for (std::size_t b = 0; b < created.Baseline.Blobs.size(); ++b) {
          const TBlobImage& before = created.Baseline.Blobs[b];
          const bool hit = std::any_of(before.Blocks.begin(), before.Blocks.end(),
                                       [&](const TBlockImage& Block) { return Block.Number == hitBlock; });
          if (hit) continue;
          const TBlobImage& after = content.Blobs[b];
          const bool same =
              after.Blocks.size() == before.Blocks.size() &&
              std::equal(before.Blocks.begin(), before.Blocks.end(), after.Blocks.begin(), SameBlock);
          if (!same) {
            fail("the BLOB value in block " + std::to_string(before.Blocks.front().Number) + " changed");
            break;
          }
        }
      }
    }
  }

  // The second verification reports only what was not fixed.
  const TPass second = RunPass(Folder, opVerify);
  result.SecondVerifyLines = second.Lines;
  if (second.OpenError != 0 && !notFixable) {
    fail("the second verification could not open: " + std::to_string(second.OpenError));
  }
  for (const AnsiString& line : second.Lines) {
    const AnsiString asNotFixed = RepairText(line, reCannotBeFixed);
    if (std::find(repair.Lines.begin(), repair.Lines.end(), asNotFixed) == repair.Lines.end()) {
      fail("the second verification found \"" + line + "\"");
      break;
    }
  }
  return result;
}

Damage PickDamage(std::mt19937& Rng, DamageArea Area, const TrialTableOptions& Options) {
  const auto below = [&](Int64 Limit) {
    return static_cast<Int64>(Rng() % static_cast<std::uint32_t>(Limit));
  };
  const auto pick = [&](std::initializer_list<Int64> Offsets) {
    return *(Offsets.begin() + below(Offsets.size()));
  };
  Damage damage;
  damage.Area = Area;
  const Int64 fieldCount = static_cast<Int64>(TrialFields().size());
  switch (Area) {
    case DamageArea::DataHeader:
      // Mostly the values the checks read.
      damage.Offset =
          below(3) > 0
              ? pick({8, 9, 25, 29, 41, 45, 46, 47, 48, 49, 50, 51, 52, 53, 59, 60, 172, 189, 190, 191, 192})
              : below(198);
      break;
    case DamageArea::FieldDefinitions: {
      const Int64 slot = below(fieldCount);
      const Int64 within =
          below(3) > 0 ? pick({0, 1, 2, 3, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 176, 277, 378})
                       : below(static_cast<Int64>(FieldDefinitionSize));
      damage.Offset =
          static_cast<Int64>(DataHeaderSize) + slot * static_cast<Int64>(FieldDefinitionSize) + within;
      break;
    }
    case DamageArea::IndexHeader:
      damage.Offset =
          below(2) > 0 ? pick({8, 9, 25, 29, 30, 33, 34, 38, 42, 158, 162, 166, 170, 286}) : below(300);
      break;
    case DamageArea::IndexDefinitions: {
      const Int64 slot = pick({0, 1, 2, 31});
      damage.Offset = static_cast<Int64>(IndexHeaderSize) + slot * 768 + below(400);
      break;
    }
    case DamageArea::IndexPages:
      damage.Offset = IndexFileHeaderSize + below(TrialIndexPages * TrialPageSize);
      break;
    case DamageArea::BlobHeader:
      damage.Offset = below(40);
      break;
    case DamageArea::BlobBlocks: {
      const Int64 blocks = std::max<Int64>(Options.Records / 3, 1);
      damage.Offset = BlobHeaderSize + below(blocks * TrialBlockSize);
      break;
    }
    case DamageArea::LockFile:
    default:
      damage.Offset = below(4096);
      break;
  }
  if (below(4) == 0) {
    damage.SetValue = true;
    damage.Value = static_cast<Byte>(pick({0, 1, 0xFF, 0x7F, 0x80, 8, 2}));
  } else {
    damage.Value = static_cast<Byte>(1u << below(8));
    if (below(3) == 0) damage.Value = static_cast<Byte>(below(255) + 1);
  }
  return damage;
}

TrialKind HeaderTrialKind() {
  TrialKind kind;
  kind.Name = "header";
  kind.TimeLimitSeconds = 30;
  kind.FixedSeeds = 30;
  kind.Run = [](const std::string& Folder, unsigned Seed, TrialSize) {
    std::mt19937 rng(Seed);
    TrialTableOptions options;
    options.Encrypted = rng() % 3 == 0;
    options.Records = 20 + static_cast<int>(rng() % 40);
    const auto area = static_cast<DamageArea>(rng() % 8);
    const Damage damage = PickDamage(rng, area, options);
    TrialResult result = RunHeaderTrial(Folder, options, damage);
    std::ostringstream where;
    where << DamageAreaName(area) << "@" << damage.Offset << (damage.SetValue ? "=" : "^")
          << static_cast<int>(damage.Value) << (options.Encrypted ? " encrypted" : "");
    result.Outcome += " [" + where.str() + "]";
    return result;
  };
  return kind;
}

}  // namespace vdbtest
