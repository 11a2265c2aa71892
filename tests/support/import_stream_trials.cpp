// The "fuzz-import" and "fuzz-stream" kinds of trial (import_stream_trials.h).
#include "support/import_stream_trials.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_os_system.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_engine_error.h"
#include "platform/silent_abort.h"
#include "support/repair_trial.h"
#include "support/test_cursor_tables.h"

namespace vdbtest {

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;

const std::vector<TestField> kFields{
    {.Name = "Code", .DataType = dtInteger},
    {.Name = "Name", .DataType = dtString, .Length = 20},
    {.Name = "Price", .DataType = dtFloat},
    {.Name = "Day", .DataType = dtDate},
    {.Name = "Notes", .DataType = dtBlob, .SubType = sdtMemo},
};
const std::vector<TestIndex> kIndexes{{"ByCode", {1}, true}, {"ByName", {2}}};

std::string RandomName(std::mt19937& Rng) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz '\"";
  std::string name;
  const int length = static_cast<int>(Rng() % 15);
  for (int i = 0; i < length; ++i) name += letters[Rng() % (sizeof letters - 1)];
  return name;
}

// A valid import text of Rows rows, with a header line when Header.
std::string ImportText(std::mt19937& Rng, int Rows, bool Header) {
  std::string text = Header ? "Code,Name,Price,Day,Notes\r\n" : "";
  for (int row = 1; row <= Rows; ++row) {
    std::string name = RandomName(Rng);
    std::string quoted = "\"";
    for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += "\"";
    text += std::to_string(row) + "," + quoted + "," + std::to_string(Rng() % 100000) + "." +
            std::to_string(Rng() % 100) + ",20" + std::to_string(10 + Rng() % 20) + "-0" +
            std::to_string(1 + Rng() % 9) + "-1" + std::to_string(Rng() % 9) + ",\r\n";
  }
  return text;
}

// One seeded damage of a text: bytes flipped, structure characters put in or
// taken out, a long line, a truncation.
void DamageText(std::mt19937& Rng, std::string& Text) {
  const auto at = [&] { return Text.empty() ? std::size_t{0} : Rng() % (Text.size() + 1); };
  static const char structure[] = {'"', '\'', '\r', '\n', ',', '\0'};
  switch (Rng() % 6) {
    case 0:
      if (!Text.empty()) Text[Rng() % Text.size()] ^= static_cast<char>(1u << (Rng() % 8));
      break;
    case 1:
      Text.insert(at(), 1, structure[Rng() % sizeof structure]);
      break;
    case 2: {
      const char c = structure[Rng() % sizeof structure];
      const std::size_t found = Text.find(c, at());
      if (found != std::string::npos) Text.erase(found, 1);
      break;
    }
    case 3: {
      // A long value: within the line bound or past it.
      const std::size_t length = Rng() % 2 == 0 ? 70000 + Rng() % 100000 : (1u << 20) + Rng() % 100000;
      Text.insert(at(), length, 'x');
      break;
    }
    case 4:
      Text.resize(at());
      break;
    default: {
      // A line again: a duplicate key.
      const std::size_t start = Text.rfind('\n', at());
      const std::size_t end = Text.find('\n', start == std::string::npos ? 0 : start + 1);
      if (end != std::string::npos) {
        const std::size_t from = start == std::string::npos ? 0 : start + 1;
        Text += Text.substr(from, end - from + 1);
      }
      break;
    }
  }
}

// The outcome of a call that may raise: "ok", the engine error's code (with
// whether it named a line), or "other: <what>".
struct TRaised {
  Word Code = 0;
  Integer Line = 0;
  std::string Other;
};

TRaised RaisedBy(const std::function<void()>& Call) {
  TRaised raised;
  try {
    Call();
  } catch (const vdb::dataset::EVDBEngineError& E) {
    raised.Code = E.ErrorCode();
    raised.Line = E.ErrorLine();
  } catch (const std::exception& E) {
    raised.Other = E.what();
  }
  return raised;
}

void CheckClean(const std::string& Folder, const std::string& Name, TrialResult& Result) {
  const TableRepairRun check = RunTableRepair(Folder, Name, true);
  if (!check.Clean() && Result.Failure.empty()) {
    Result.Failure = "table " + Name + " does not verify clean after the load";
    for (const std::string& line : check.Lines) Result.Log += "  " + line + "\n";
  }
}

TrialResult RunImportTrial(const std::string& Folder, unsigned Seed, TrialSize Size) {
  TrialResult result;
  std::mt19937 rng(Seed);
  const bool header = rng() % 2 == 0;
  std::string text = ImportText(rng, Size == TrialSize::Long ? 400 : 40, header);
  const int damages = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < damages; ++i) DamageText(rng, text);
  const std::string path = Folder + "/import.txt";
  {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  TRaised raised;
  {
    CursorDatabase db(Folder + "/");
    CreateTestTable(db.Database(), "Target", kFields, kIndexes);
    TVDBCursor& cursor = *db.NewCursor("Target");
    cursor.OpenCursor();
    std::vector<TVDBFieldDefinition*> slots(header ? 1024 : 0, nullptr);
    if (!header)
      for (Word position = 1; position <= cursor.FieldCount(); ++position)
        slots.push_back(cursor.GetFieldDefinitionByPos(position));
    Integer appended = 0;
    raised = RaisedBy([&] {
      appended = cursor.ImportTable(path, ',', static_cast<Word>(header ? 0 : slots.size()), slots, "yyyy-mm-dd",
                                    "hh:mm:ss", '.', header, false);
    });
    cursor.ForceRefresh();
    if (raised.Code == 0 && raised.Other.empty() && cursor.RecordCount() != appended)
      result.Failure = "the import appended " + std::to_string(appended) + " records, the table holds " +
                       std::to_string(cursor.RecordCount());
    cursor.CloseCursor(false);
  }
  if (!raised.Other.empty()) {
    result.Failure = "not an engine error: " + raised.Other;
  } else if (raised.Code == 0) {
    result.Outcome = "imported";
  } else if (raised.Line < 1 && raised.Code != 9985) {
    result.Failure = "engine error " + std::to_string(raised.Code) + " without a line";
  } else if (raised.Code == 11309) {
    result.Outcome = "11309";
  } else if (raised.Code == 9729 || raised.Code == 9985) {
    result.Outcome = std::to_string(raised.Code);
  } else {
    result.Failure = "unexpected engine error " + std::to_string(raised.Code);
  }
  CheckClean(Folder + "/", "Target", result);
  return result;
}

// --- Streams ---------------------------------------------------------------------------------

struct TStreamBlock {
  Byte* Buffer = nullptr;
  Integer Size = 0;
  ~TStreamBlock() { FreeBufferAndNil(Buffer); }
  std::vector<Byte> Bytes() const { return std::vector<Byte>(Buffer, Buffer + Size); }
};

void FillSource(TVDBCursor& Cursor, std::mt19937& Rng, int Rows) {
  std::vector<Byte> record(Cursor.RecordSize());
  for (Integer code = 1; code <= Rows; ++code) {
    Cursor.InitRecord(record.data());
    Cursor.PutField(1, record.data(), &code);
    const std::string name = RandomName(Rng);
    if (Rng() % 5 != 0) Cursor.PutField(2, record.data(), name.c_str());
    const double price = static_cast<double>(Rng() % 100000) / 100.0;
    Cursor.PutField(3, record.data(), &price);
    const Integer day = 730000 + static_cast<Integer>(Rng() % 5000);
    Cursor.PutField(4, record.data(), &day);
    if (Rng() % 2 == 0) {
      Integer size = 0;
      Cursor.OpenBlob(5, record.data(), 2, false, false, size);
      const std::string notes(Rng() % 300, 'n');
      Cursor.PutBlob(5, record.data(), 0, notes.data(), static_cast<Integer>(notes.size()), false);
      Cursor.AppendRecord(record.data());
      Cursor.FreeBlob(5, record.data(), false, false);
    } else {
      Cursor.AppendRecord(record.data());
    }
  }
  Cursor.ForceRefresh();
}

// One seeded damage of a mode 0 stream: bits flipped, a count or size in the
// header edited, a length set to an edge value, a truncation.
void DamageStream(std::mt19937& Rng, std::vector<Byte>& Bytes) {
  if (Bytes.empty()) return;
  const auto at = [&] { return Rng() % Bytes.size(); };
  switch (Rng() % 4) {
    case 0:
      Bytes[at()] ^= static_cast<Byte>(1u << (Rng() % 8));
      break;
    case 1: {
      // Somewhere in the header: the version, the field count or an entry.
      const std::size_t offset = 16 + Rng() % std::min<std::size_t>(Bytes.size() > 16 ? Bytes.size() - 16 : 1, 60);
      if (offset < Bytes.size()) Bytes[offset] = static_cast<Byte>(Rng());
      break;
    }
    case 2: {
      static const Integer edges[] = {0, -1, 1, 0x7FFFFFFF, static_cast<Integer>(0x80000000u), 65535, 65536};
      const std::size_t offset = at();
      const Integer value = edges[Rng() % (sizeof edges / sizeof edges[0])];
      for (std::size_t i = 0; i < 4 && offset + i < Bytes.size(); ++i)
        Bytes[offset + i] = static_cast<Byte>(static_cast<unsigned>(value) >> (8 * i));
      break;
    }
    default:
      Bytes.resize(at());
      break;
  }
}

TrialResult RunStreamTrial(const std::string& Folder, unsigned Seed, TrialSize Size) {
  TrialResult result;
  std::mt19937 rng(Seed);
  const int rows = Size == TrialSize::Long ? 200 : 20;
  const Byte mode = static_cast<Byte>(rng() % 3);
  TRaised raised;
  std::string target;
  {
    CursorDatabase db(Folder + "/");
    CreateTestTable(db.Database(), "Source", kFields, kIndexes);
    TVDBCursor& source = *db.NewCursor("Source");
    source.OpenCursor();
    FillSource(source, rng, rows);
    TStreamBlock stream;
    std::vector<Byte> bytes;
    if (mode == 0) {
      // Damage of any kind, loaded into another table.
      source.SaveToStream(stream.Buffer, stream.Size, 0, false);
      bytes = stream.Bytes();
      const int damages = 1 + static_cast<int>(rng() % 3);
      for (int i = 0; i < damages; ++i) DamageStream(rng, bytes);
      target = "Target";
      CreateTestTable(db.Database(), target, kFields, kIndexes);
      TVDBCursor& load = *db.NewCursor(target);
      load.OpenCursor();
      raised = RaisedBy([&] { load.LoadFromStream(bytes.data(), static_cast<Integer>(bytes.size()), 0, false, false); });
      load.CloseCursor(false);
    } else if (mode == 1) {
      // A truncated mode 1 stream into a fresh table.
      source.SaveToStream(stream.Buffer, stream.Size, 1, false);
      bytes = stream.Bytes();
      bytes.resize(rng() % (bytes.size() + 1));
      target = "Target";
      CreateTestTable(db.Database(), target, kFields, kIndexes);
      TVDBCursor& load = *db.NewCursor(target);
      load.OpenCursor();
      raised = RaisedBy([&] { load.LoadFromStream(bytes.data(), static_cast<Integer>(bytes.size()), 1, false, false); });
      load.CloseCursor(false);
    } else {
      // The changes of a cached-updates copy, truncated, applied to the table.
      TVDBCursor& copy = *source.GetCachedUpdatesCursor();
      std::vector<Byte> record(copy.RecordSize());
      copy.SetToBegin();
      Integer seen = 0;
      while (copy.GetNextRecord(record.data()) == vdb::cursor::ReadOK) {
        ++seen;
        if (seen % 7 == 0) {
          copy.GetCurrentRecord(record.data(), true);
          const double price = -1;
          copy.PutField(3, record.data(), &price);
          copy.ModifyRecord(record.data());
        } else if (seen % 11 == 0) {
          copy.GetCurrentRecord(record.data(), false);
          copy.DeleteRecord(record.data());
        }
      }
      for (Integer code = rows + 1; code <= rows + 5; ++code) {
        copy.InitRecord(record.data());
        copy.PutField(1, record.data(), &code);
        copy.AppendRecord(record.data());
      }
      copy.SaveToStream(stream.Buffer, stream.Size, 2, false);
      bytes = stream.Bytes();
      bytes.resize(rng() % (bytes.size() + 1));
      target = "Source";
      raised = RaisedBy([&] { source.LoadFromStream(bytes.data(), static_cast<Integer>(bytes.size()), 2, false, false); });
    }
    source.CloseCursor(false);
  }
  const std::string modeText = "mode " + std::to_string(mode) + ": ";
  if (!raised.Other.empty()) {
    result.Failure = modeText + "not an engine error: " + raised.Other;
  } else if (raised.Code == 0) {
    result.Outcome = modeText + "loaded";
  } else if (raised.Code == 11312 || raised.Code == 9985 || raised.Code == 9729) {
    // A damaged value may be a sound one that another record's key has.
    result.Outcome = modeText + std::to_string(raised.Code);
  } else {
    result.Failure = modeText + "unexpected engine error " + std::to_string(raised.Code);
  }
  CheckClean(Folder + "/", target, result);
  return result;
}

}  // namespace

TrialKind ImportTrialKind() {
  TrialKind kind;
  kind.Name = "fuzz-import";
  kind.TimeLimitSeconds = 60;
  kind.Run = RunImportTrial;
  return kind;
}

TrialKind StreamTrialKind() {
  TrialKind kind;
  kind.Name = "fuzz-stream";
  kind.TimeLimitSeconds = 60;

  kind.Run = RunStreamTrial;
  return kind;
}

}  // namespace vdbtest
