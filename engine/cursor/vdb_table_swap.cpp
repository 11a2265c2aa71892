// The marker-file swap of a rewritten table copy (see the header for the
// protocol).
//
// The unit works on file names only, through the engine's file registry,
// so that the in-memory database and disk folders take the same path. It
// may assume that nobody in this process holds the table's files open while
// a swap runs: the caller closed the table, and the database's table
// managers do not keep exclusive tables open. A process that opened the
// table before the swap holds its files, so the first rename fails and the
// swap is undone. The marker is untrusted input like every file: it is read
// only for the flags it records, the names in it must be the names this
// unit derives, and a marker that does not read as one is refused with
// 8961 and nothing is moved.
#include "engine/cursor/vdb_table_swap.h"

#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_file.h"
#include "engine/core/vdb_file_registry.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_text_routines.h"

namespace vdb::cursor {

using namespace vdb::core;

namespace {

constexpr const char* MarkerSignature = "VDB table swap";
constexpr std::array<const char*, 3> KindNames = {"data", "index", "blob"};
// Largest marker read: it holds a few lines of file names.
constexpr Int64 MaxMarkerSize = 16384;
constexpr Word MarkerUnreadable = 8961;

const AnsiString& TableExtension(int Kind) {
  const TVDBEngineManager& engine = GetEngineManager();
  return Kind == 0 ? engine.FDataExtension : Kind == 1 ? engine.FIndexExtension : engine.FBlobExtension;
}

const AnsiString& BackupExtension(int Kind) {
  const TVDBEngineManager& engine = GetEngineManager();
  return Kind == 0 ? engine.FDataBackupExtension
                   : Kind == 1 ? engine.FIndexBackupExtension : engine.FBlobBackupExtension;
}

// The file-name part of a path.
AnsiString FilePart(const AnsiString& Name) {
  const std::size_t last = Name.find_last_of("/\\");
  return last == AnsiString::npos ? Name : Name.substr(last + 1);
}

}  // namespace

TVDBTableSwap::TVDBTableSwap(const AnsiString& Directory, bool InMemory, const AnsiString& TableName)
    : FDirectory(Directory), FInMemory(InMemory), FTableName(TableName) {}

TVDBTableSwap::TVDBTableSwap(const TVDBDatabaseManager& Database, const AnsiString& TableName)
    : TVDBTableSwap(Database.Directory(), Database.InMemory(), TableName) {}

// --- Names ------------------------------------------------------------------------------

AnsiString TVDBTableSwap::TableFileName(int Kind) const { return FDirectory + FTableName + TableExtension(Kind); }

AnsiString TVDBTableSwap::StagedFileName(int Kind) const {
  return FDirectory + FTableName + StagedExtensions.at(static_cast<std::size_t>(Kind));
}

AnsiString TVDBTableSwap::AsideFileName(int Kind, bool SuppressBackups) const {
  if (SuppressBackups) return FDirectory + FTableName + HeldExtensions.at(static_cast<std::size_t>(Kind));
  return FDirectory + FTableName + BackupExtension(Kind);
}

AnsiString TVDBTableSwap::MarkerFileName() const { return FDirectory + FTableName + SwapMarkerExtension; }

// --- File steps -------------------------------------------------------------------------

bool TVDBTableSwap::Exists(const AnsiString& FileName) const {
  return FileExists(GetEngineManager(), FileName, FInMemory, false);
}

void TVDBTableSwap::Rename(const AnsiString& FileName, const AnsiString& NewName, int* Step) const {
  if (Step != nullptr && RenameHook) RenameHook(++*Step);
  TVDBEngineFile file;
  file.SetFileName(FileName);
  file.SetInMemory(FInMemory);
  file.RenameFile(NewName);
}

void TVDBTableSwap::DeleteIfExists(const AnsiString& FileName) const {
  if (!Exists(FileName)) return;
  TVDBEngineFile file;
  file.SetFileName(FileName);
  file.SetInMemory(FInMemory);
  file.DeleteFile();
}

void TVDBTableSwap::RaiseTableError(Word ErrorCode) const {
  GetEngineManager().RaiseError(
      ErrorCode, {.DatabaseName = ExcludeTrailingDelimiter(FDirectory), .TableName = FTableName});
}

// --- Staging ----------------------------------------------------------------------------

void TVDBTableSwap::RemoveStagedCopy() const {
  for (int kind = 0; kind < 3; ++kind) DeleteIfExists(StagedFileName(kind));
}

void TVDBTableSwap::StageCopy(const AnsiString& CopyDirectory, bool CopyInMemory, const AnsiString& CopyTableName) {
  // A memory table cannot be staged on disk, nor the other way round.
  if (CopyInMemory != FInMemory) RaiseTableError(11023);
  RemoveStagedCopy();
  try {
    for (int kind = 0; kind < 3; ++kind) {
      const AnsiString from = CopyDirectory + CopyTableName + TableExtension(kind);
      if (!Exists(from)) continue;
      TVDBEngineFile file;
      file.SetFileName(from);
      file.SetInMemory(FInMemory);
      file.RenameFile(StagedFileName(kind));
      file.SetExclusive(true);
      file.OpenFile();
      file.Flush();
      file.CloseFile();
    }
  } catch (...) {
    try {
      RemoveStagedCopy();
    } catch (...) {
    }
    throw;
  }
}

// --- The marker -------------------------------------------------------------------------

AnsiString TVDBTableSwap::MarkerText(const TState& State) const {
  std::ostringstream text;
  text << MarkerSignature << "\n" << "backups " << (State.SuppressBackups ? "no" : "yes") << "\n";
  for (int kind = 0; kind < 3; ++kind) {
    const auto k = static_cast<std::size_t>(kind);
    if (State.Source[k]) {
      text << "source " << KindNames[k] << " " << FilePart(TableFileName(kind)) << "\n";
      text << "aside " << KindNames[k] << " " << FilePart(AsideFileName(kind, State.SuppressBackups)) << "\n";
    }
    if (State.Staged[k]) text << "staged " << KindNames[k] << " " << FilePart(StagedFileName(kind)) << "\n";
  }
  return text.str();
}

TVDBTableSwap::TState TVDBTableSwap::ParseMarker(const AnsiString& Text) const {
  TState state;
  std::istringstream lines(Text);
  std::string line;
  if (!std::getline(lines, line) || line != MarkerSignature) RaiseTableError(MarkerUnreadable);
  if (!std::getline(lines, line) || (line != "backups yes" && line != "backups no"))
    RaiseTableError(MarkerUnreadable);
  state.SuppressBackups = line == "backups no";
  while (std::getline(lines, line)) {
    // "<role> <kind> <file name>"; the name may hold spaces.
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos) RaiseTableError(MarkerUnreadable);
    const std::string role = line.substr(0, first);
    const std::string kindName = line.substr(first + 1, second - first - 1);
    const std::string name = line.substr(second + 1);
    int kind = -1;
    for (int k = 0; k < 3; ++k)
      if (kindName == KindNames[static_cast<std::size_t>(k)]) kind = k;
    if (kind < 0) RaiseTableError(MarkerUnreadable);
    AnsiString expected;
    if (role == "source") {
      state.Source[static_cast<std::size_t>(kind)] = true;
      expected = TableFileName(kind);
    } else if (role == "staged") {
      state.Staged[static_cast<std::size_t>(kind)] = true;
      expected = StagedFileName(kind);
    } else if (role == "aside") {
      expected = AsideFileName(kind, state.SuppressBackups);
    } else {
      RaiseTableError(MarkerUnreadable);
    }
    if (CompareTextAnsi(name, FilePart(expected)) != 0) RaiseTableError(MarkerUnreadable);
  }
  // Without the copy's data file there is nothing to swap in.
  if (!state.Staged[0]) RaiseTableError(MarkerUnreadable);
  return state;
}

// --- Completing and undoing -------------------------------------------------------------

bool TVDBTableSwap::CopyComplete(const TState& State) const {
  for (int kind = 0; kind < 3; ++kind) {
    if (!State.Staged[static_cast<std::size_t>(kind)]) continue;
    if (!Exists(StagedFileName(kind)) && !Exists(TableFileName(kind))) return false;
  }
  return true;
}

void TVDBTableSwap::Complete(const TState& State) const {
  int step = 0;
  // A table file is still the table's own while its staged replacement has
  // not moved in (or when the copy has no file of that kind).
  for (int kind = 0; kind < 3; ++kind) {
    const auto k = static_cast<std::size_t>(kind);
    if (!State.Source[k] || !Exists(TableFileName(kind))) continue;
    if (State.Staged[k] && !Exists(StagedFileName(kind))) continue;
    const AnsiString aside = AsideFileName(kind, State.SuppressBackups);
    // An older backup gives way to the new one.
    DeleteIfExists(aside);
    Rename(TableFileName(kind), aside, &step);
  }
  for (int kind = 0; kind < 3; ++kind) {
    if (!State.Staged[static_cast<std::size_t>(kind)] || !Exists(StagedFileName(kind))) continue;
    Rename(StagedFileName(kind), TableFileName(kind), &step);
  }
  if (!State.SuppressBackups) return;
  for (int kind = 0; kind < 3; ++kind) DeleteIfExists(AsideFileName(kind, true));
}

void TVDBTableSwap::Undo(const TState& State) const {
  std::exception_ptr first;
  const auto attempt = [&](auto&& Action) {
    try {
      Action();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  };
  // A table file whose staged file is gone is the copy's: it goes back.
  for (int kind = 0; kind < 3; ++kind) {
    if (!State.Staged[static_cast<std::size_t>(kind)]) continue;
    if (Exists(StagedFileName(kind)) || !Exists(TableFileName(kind))) continue;
    attempt([&] { Rename(TableFileName(kind), StagedFileName(kind), nullptr); });
  }
  for (int kind = 0; kind < 3; ++kind) {
    if (!State.Source[static_cast<std::size_t>(kind)] || Exists(TableFileName(kind))) continue;
    const AnsiString aside = AsideFileName(kind, State.SuppressBackups);
    if (Exists(aside)) attempt([&] { Rename(aside, TableFileName(kind), nullptr); });
  }
  if (first) std::rethrow_exception(first);
  RemoveStagedCopy();
}

// --- Running ----------------------------------------------------------------------------

void TVDBTableSwap::Run(bool SuppressBackups) {
  TState state;
  state.SuppressBackups = SuppressBackups;
  for (int kind = 0; kind < 3; ++kind) {
    state.Source[static_cast<std::size_t>(kind)] = Exists(TableFileName(kind));
    state.Staged[static_cast<std::size_t>(kind)] = Exists(StagedFileName(kind));
  }
  if (!state.Staged[0] || !state.Source[0]) RaiseTableError(11010);
  // Held files of an older swap are no one's any more.
  for (int kind = 0; kind < 3; ++kind) DeleteIfExists(AsideFileName(kind, true));

  TVDBEngineFile marker;
  marker.SetFileName(MarkerFileName());
  marker.SetInMemory(FInMemory);
  marker.CreateFile();
  try {
    const AnsiString text = MarkerText(state);
    marker.Write(text.data(), static_cast<Integer>(text.size()));
    marker.Flush();
  } catch (...) {
    try {
      marker.CloseFile();
      marker.DeleteFile();
    } catch (...) {
    }
    throw;
  }

  try {
    Complete(state);
  } catch (...) {
    bool undone = false;
    try {
      Undo(state);
      undone = true;
    } catch (...) {
    }
    try {
      marker.CloseFile();
      if (undone) marker.DeleteFile();
    } catch (...) {
    }
    throw;
  }
  marker.CloseFile();
  // Once the last rename is made the swap is done: a marker that cannot be
  // removed only makes the next open find nothing left to do.
  try {
    marker.DeleteFile();
  } catch (...) {
  }
}

bool TVDBTableSwap::FinishPending() {
  if (!Exists(MarkerFileName())) return false;
  TVDBEngineFile marker;
  marker.SetFileName(MarkerFileName());
  marker.SetInMemory(FInMemory);
  marker.SetExclusive(true);
  // Another process holding the marker is running the swap: the table is
  // in use.
  try {
    marker.OpenFile();
  } catch (const std::exception&) {
    if (!Exists(MarkerFileName())) return false;
    RaiseTableError(11013);
  }
  // An empty marker: the swapping process died after creating it and before
  // writing it, so before the first rename. The table's files are as they
  // were; the staged copy goes with the marker.
  if (marker.GetSize() == 0) {
    marker.CloseFile();
    marker.DeleteFile();
    RemoveStagedCopy();
    return true;
  }
  AnsiString text;
  try {
    const Int64 size = marker.GetSize();
    if (size <= 0 || size > MaxMarkerSize) RaiseTableError(MarkerUnreadable);
    text.resize(static_cast<std::size_t>(size));
    marker.Seek(0, soFromBeginning);
    marker.Read(text.data(), static_cast<Integer>(size), false);
    const TState state = ParseMarker(text);
    if (CopyComplete(state)) {
      try {
        Complete(state);
      } catch (...) {
        Undo(state);
      }
    } else {
      Undo(state);
    }
  } catch (...) {
    marker.CloseFile();
    throw;
  }
  marker.CloseFile();
  marker.DeleteFile();
  return true;
}

void FinishPendingTableSwap(TVDBDatabaseManager& Database, const AnsiString& TableName) {
  if (Database.TableExists(TableName, true, false)) return;
  TVDBTableSwap(Database, TableName).FinishPending();
}

}  // namespace vdb::cursor
