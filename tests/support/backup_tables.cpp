#include "support/backup_tables.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_file.h"
#include "engine/core/vdb_file_registry.h"
#include "engine/core/vdb_md5.h"
#include "engine/cursor/vdb_cursor.h"
#include "support/engine_error_code.h"
#include "support/file_contents.h"

namespace vdbtest {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;

namespace {

constexpr Word FID = 1;

std::unique_ptr<TVDBCursor> OpenShared(CursorDatabase& Db, const std::string& Name, bool Exclusive = false) {
  std::unique_ptr<TVDBCursor> cursor(Db.NewCursor(Name));
  cursor->SetExclusive(Exclusive);
  cursor->OpenCursor();
  return cursor;
}

void PutValue(TVDBCursor& Cursor, Word Field, std::vector<Byte>& Record, const std::vector<Byte>& Value) {
  Integer size = 0;
  Cursor.OpenBlob(Field, Record.data(), 2, false, false, size);
  Cursor.PutBlob(Field, Record.data(), 0, Value.data(), static_cast<Integer>(Value.size()), false);
}

void PutLE(std::vector<Byte>& Out, std::uint64_t Value, int Bytes) {
  for (int i = 0; i < Bytes; ++i) Out.push_back(static_cast<Byte>(Value >> (8 * i)));
}

void PutShort(std::vector<Byte>& Out, const std::string& Text) {
  Out.push_back(static_cast<Byte>(Text.size()));
  Out.insert(Out.end(), Text.begin(), Text.end());
}

// A reader over the bytes that fails (false) at the first field that is
// not whole.
struct TCursorBytes {
  const std::vector<Byte>& Bytes;
  std::size_t At = 0;
  bool Take(std::size_t Count, const Byte*& Data) {
    if (Count > Bytes.size() - At) return false;
    Data = Bytes.data() + At;
    At += Count;
    return true;
  }
  bool LE(int Count, std::uint64_t& Value) {
    const Byte* data = nullptr;
    if (!Take(static_cast<std::size_t>(Count), data)) return false;
    Value = 0;
    for (int i = 0; i < Count; ++i) Value |= std::uint64_t(data[i]) << (8 * i);
    return true;
  }
  bool Short(std::string& Text) {
    const Byte* data = nullptr;
    if (!Take(1, data)) return false;
    const std::size_t length = data[0];
    if (!Take(length, data)) return false;
    Text.assign(reinterpret_cast<const char*>(data), length);
    return true;
  }
  bool Body(Int64 Size, std::vector<Byte>& Body) {
    const std::size_t start = At;
    const Byte* data = nullptr;
    // The compressed form: the marker, the level, one chunk per block.
    TMD5Digest digest;
    MD5OfString("VDB_COMP", digest);
    Byte marker[16];
    MD5DigestToBytes(digest, marker);
    if (Bytes.size() - At >= 16 && std::memcmp(Bytes.data() + At, marker, 16) == 0) {
      if (!Take(17, data)) return false;
      for (Int64 left = Size; left > 0; left -= 65536) {
        std::uint64_t length = 0;
        if (!LE(4, length) || !Take(static_cast<std::size_t>(length), data)) return false;
      }
    } else if (Size < 0 || !Take(static_cast<std::size_t>(Size), data)) {
      return false;
    }
    Body.assign(Bytes.begin() + static_cast<std::ptrdiff_t>(start), Bytes.begin() + static_cast<std::ptrdiff_t>(At));
    return true;
  }
  bool File(BackupStoredFile& File, bool WithName = true) {
    std::uint64_t size = 0;
    if (WithName && !Short(File.Name)) return false;
    if (!LE(8, size)) return false;
    File.Size = static_cast<Int64>(size);
    return Body(File.Size, File.Body);
  }
};

}  // namespace

void CreateItemsTable(CursorDatabase& Db, const std::string& Name, int Count, int First) {
  CreateTestTable(Db.Database(), Name,
                  {{.Name = "ID", .DataType = dtInteger},
                   {.Name = "Name", .DataType = dtString, .Length = 30},
                   {.Name = "Qty", .DataType = dtInteger}},
                  {{"ByID", {FID}, true}, {"ByName", {2}}});
  auto cursor = OpenShared(Db, Name);
  std::vector<Byte> record(cursor->RecordSize());
  for (Integer id = First; id < First + Count; ++id) {
    cursor->InitRecord(record.data());
    const std::string name = "Item " + std::to_string(id % 37);
    const Integer qty = id * 3;
    cursor->PutField(FID, record.data(), &id);
    cursor->PutField(2, record.data(), name.c_str());
    cursor->PutField(3, record.data(), &qty);
    cursor->AppendRecord(record.data());
  }
  cursor->CloseCursor(false);
}

void AppendItem(CursorDatabase& Db, const std::string& Name, int ID) {
  auto cursor = OpenShared(Db, Name);
  std::vector<Byte> record(cursor->RecordSize());
  cursor->InitRecord(record.data());
  const Integer id = ID;
  const std::string name = "Appended";
  cursor->PutField(FID, record.data(), &id);
  cursor->PutField(2, record.data(), name.c_str());
  cursor->AppendRecord(record.data());
  cursor->CloseCursor(false);
}

void CreateNotesTable(CursorDatabase& Db, const std::string& Name, int Count, int BlobBytes) {
  CreateTestTable(Db.Database(), Name,
                  {{.Name = "ID", .DataType = dtInteger},
                   {.Name = "Memo", .DataType = dtBlob, .SubType = sdtMemo},
                   {.Name = "Data", .DataType = dtBlob}},
                  {{"ByID", {FID}, true}});
  auto cursor = OpenShared(Db, Name);
  std::vector<Byte> record(cursor->RecordSize());
  for (Integer id = 1; id <= Count; ++id) {
    cursor->InitRecord(record.data());
    cursor->PutField(FID, record.data(), &id);
    if (id % 5 != 0) {
      std::vector<Byte> memo(static_cast<std::size_t>(BlobBytes / 2 + id), static_cast<Byte>('a' + id % 26));
      PutValue(*cursor, 2, record, memo);
    }
    std::vector<Byte> data(static_cast<std::size_t>(BlobBytes));
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<Byte>(i * 7 + static_cast<std::size_t>(id));
    PutValue(*cursor, 3, record, data);
    cursor->AppendRecord(record.data());
    for (Word field : {Word(2), Word(3)})
      while (cursor->ValidBlobHandle(field, record.data(), false)) cursor->FreeBlob(field, record.data(), false, false);
  }
  cursor->CloseCursor(false);
}

bool TableIDs(CursorDatabase& Db, const std::string& Name, std::set<Integer>& IDs) {
  const Word error = EngineErrorCode([&] {
    auto cursor = OpenShared(Db, Name);
    std::vector<Byte> record(cursor->RecordSize());
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == vdb::cursor::ReadOK) {
      Integer id = 0;
      bool blank = true;
      cursor->GetField(FID, record.data(), &id, blank);
      IDs.insert(id);
    }
    cursor->CloseCursor(false);
  });
  return error == 0;
}

bool TableVerifiesClean(CursorDatabase& Db, const std::string& Name, std::vector<std::string>* Lines) {
  return TableVerifiesClean(Db.Database(), Name, Lines);
}

bool TableVerifiesClean(TVDBDatabaseManager& Database, const std::string& Name, std::vector<std::string>* Lines) {
  // The database owns the cursor; deleting it unregisters it.
  std::unique_ptr<TVDBCursor> cursor(new TVDBCursor(&Database));
  cursor->SetTableName(Name);
  cursor->SetExclusive(true);
  std::vector<std::string> findings;
  cursor->SetOnLog([&](const AnsiString& Line) {
    if (Line.rfind("Verification of table ", 0) != 0) findings.push_back(Line);
  });
  bool sound = false;
  const Word error = EngineErrorCode([&] { sound = cursor->RepairTable(true, false, false, false, false, false); });
  if (error != 0) findings.push_back("error " + std::to_string(error));
  if (Lines != nullptr) *Lines = findings;
  return sound && error == 0 && findings.empty();
}

std::map<std::string, std::vector<Byte>> DatabaseTableFiles(CursorDatabase& Db, const std::string& Name) {
  std::map<std::string, std::vector<Byte>> files;
  TVDBEngineManager& engine = GetEngineManager();
  const bool memory = Db.Database().InMemory();
  for (const AnsiString* extension : {&engine.FDataExtension, &engine.FIndexExtension, &engine.FBlobExtension}) {
    const AnsiString name = Db.Database().Directory() + Name + *extension;
    if (!FileExists(engine, name, memory, false)) continue;
    if (!memory) {
      files[*extension] = ReadFileBytes(name);
      continue;
    }
    TVDBEngineFile file;
    file.SetFileName(name);
    file.SetInMemory(true);
    file.SetReadOnly(true);
    file.OpenFile();
    std::vector<Byte> bytes(static_cast<std::size_t>(file.GetSize()));
    file.Seek(0, soFromBeginning);
    if (!bytes.empty()) file.Read(bytes.data(), static_cast<Integer>(bytes.size()), false);
    file.CloseFile();
    files[*extension] = std::move(bytes);
  }
  return files;
}

bool BackupImage::Parse(const std::vector<Byte>& Bytes, BackupImage& Image) {
  TCursorBytes in{Bytes};
  const Byte* data = nullptr;
  std::uint64_t value = 0;
  if (!in.Take(16, data)) return false;
  Image.Signature.assign(data, data + 16);
  if (!in.LE(8, value)) return false;
  Image.Version = static_cast<Int64>(value);
  if (!in.LE(8, value)) return false;
  std::memcpy(&Image.Time, &value, 8);
  if (!in.Short(Image.Description) || !in.LE(4, value)) return false;
  Image.Count = static_cast<Integer>(value);
  if (Image.Count < 0) return false;
  Image.Names.resize(static_cast<std::size_t>(Image.Count));
  for (std::string& name : Image.Names)
    if (!in.Short(name)) return false;
  Image.Sections.resize(Image.Names.size());
  for (BackupSection& section : Image.Sections) {
    if (!in.Short(section.Data.Name) || !in.LE(4, value)) return false;
    section.BlobFields = static_cast<Integer>(value);
    if (!in.File(section.Data, false) || !in.File(section.Index)) return false;
    if (section.BlobFields > 0) {
      section.Blob.emplace();
      if (!in.File(*section.Blob)) return false;
    }
  }
  return in.At == Bytes.size();
}

std::vector<Byte> BackupImage::Encode() const {
  std::vector<Byte> out(Signature);
  PutLE(out, static_cast<std::uint64_t>(Version), 8);
  std::uint64_t time = 0;
  std::memcpy(&time, &Time, 8);
  PutLE(out, time, 8);
  PutShort(out, Description);
  PutLE(out, static_cast<std::uint32_t>(Count), 4);
  for (const std::string& name : Names) PutShort(out, name);
  const auto file = [&](const BackupStoredFile& File) {
    PutLE(out, static_cast<std::uint64_t>(File.Size), 8);
    out.insert(out.end(), File.Body.begin(), File.Body.end());
  };
  for (const BackupSection& section : Sections) {
    PutShort(out, section.Data.Name);
    PutLE(out, static_cast<std::uint32_t>(section.BlobFields), 4);
    file(section.Data);
    PutShort(out, section.Index.Name);
    file(section.Index);
    if (section.Blob) {
      PutShort(out, section.Blob->Name);
      file(*section.Blob);
    }
  }
  return out;
}

std::vector<std::size_t> ChunkLengthOffsets(const std::vector<Byte>& Body) {
  std::vector<std::size_t> offsets;
  std::size_t at = 17;
  while (at + 4 <= Body.size()) {
    offsets.push_back(at);
    const std::uint32_t length =
        Body[at] | (Body[at + 1] << 8) | (Body[at + 2] << 16) | (std::uint32_t(Body[at + 3]) << 24);
    at += 4 + length;
  }
  return offsets;
}

}  // namespace vdbtest
