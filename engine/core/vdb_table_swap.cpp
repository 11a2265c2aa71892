// The recorded swap of a rewritten table copy (see the header for the
// marker and its recovery).
//
// The unit works on file names only, through the engine's file registry,
// so that the in-memory database and disk folders take the same path (the
// in-memory database has no folder to sync). It may assume that nobody in
// this process holds the table's files open while a swap runs: the caller
// closed the table, and the database's table managers do not keep
// exclusive tables open. A process that opened the table meanwhile holds
// its files, so the first rename fails and the swap is undone. The marker
// is untrusted input like every file: it is read only for the lines it may
// hold, in the order they may come, the names in it must be the names this
// unit derives, and a marker that does not read as one is refused with 8961
// and nothing is moved.
#include "engine/core/vdb_table_swap.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_file_registry.h"
#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_text_routines.h"

namespace vdb::core {

namespace {

constexpr const char* MarkerSignature = "VDB table swap";
constexpr std::array<const char*, 3> KindNames = {"data", "index", "blob"};
// Largest marker read: it holds a few lines of file names.
constexpr Int64 MaxMarkerSize = 16384;
constexpr Word AccessDenied = 11013;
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

const AnsiString& UpgradeExtension(int Kind) {
  const TVDBEngineManager& engine = GetEngineManager();
  return Kind == 0 ? engine.FDataUpgradeExtension
                   : Kind == 1 ? engine.FIndexUpgradeExtension : engine.FBlobUpgradeExtension;
}

// The marker's line for each choice of what becomes of the table's files.
constexpr std::array<const char*, 3> AsideLines = {"backups yes", "backups no", "backups upgrade"};

// The file-name part of a path.
AnsiString FilePart(const AnsiString& Name) {
  const std::size_t last = Name.find_last_of("/\\");
  return last == AnsiString::npos ? Name : Name.substr(last + 1);
}

AnsiString KindLine(const char* Word, int Kind, const AnsiString& FileName) {
  return AnsiString(Word) + " " + KindNames.at(static_cast<std::size_t>(Kind)) + " " + FilePart(FileName);
}

// The markers this process holds, so that its own opens of a table being
// swapped do not take the swap for another process's.
std::mutex gHeldMutex;
std::set<AnsiString> gHeldMarkers;

AnsiString HeldKey(const AnsiString& MarkerName) {
  AnsiString key = TrimAnsi(MarkerName);
  LocaleUpperCase(0, key);
  return key;
}

bool HeldHere(const AnsiString& MarkerName) {
  std::lock_guard<std::mutex> lock(gHeldMutex);
  return gHeldMarkers.count(HeldKey(MarkerName)) != 0;
}

void SetHeldHere(const AnsiString& MarkerName, bool Held) {
  std::lock_guard<std::mutex> lock(gHeldMutex);
  if (Held)
    gHeldMarkers.insert(HeldKey(MarkerName));
  else
    gHeldMarkers.erase(HeldKey(MarkerName));
}

}  // namespace

TVDBTableSwap::TVDBTableSwap(const AnsiString& Directory, bool InMemory, const AnsiString& TableName)
    : FDirectory(Directory), FInMemory(InMemory), FTableName(TableName) {
  FMarker.SetFileName(MarkerFileName());
  FMarker.SetInMemory(FInMemory);
  FMarker.SetExclusive(true);
}

TVDBTableSwap::TVDBTableSwap(const TVDBDatabaseManager& Database, const AnsiString& TableName)
    : TVDBTableSwap(Database.Directory(), Database.InMemory(), TableName) {}

TVDBTableSwap::~TVDBTableSwap() {
  if (!FHeld) return;
  // Nothing was moved yet: what was staged goes with the marker.
  if (FState.Phase == TPhase::Staging || FState.Phase == TPhase::Planned) {
    try {
      RemoveStagedFiles();
      DropMarker();
      return;
    } catch (...) {
    }
  }
  Release();
}

// --- Names ------------------------------------------------------------------------------

AnsiString TVDBTableSwap::TableFileName(int Kind) const { return FDirectory + FTableName + TableExtension(Kind); }

AnsiString TVDBTableSwap::StagedFileName(int Kind) const {
  return FDirectory + FTableName + StagedExtensions.at(static_cast<std::size_t>(Kind));
}

AnsiString TVDBTableSwap::AsideFileName(int Kind, TAside Aside) const {
  switch (Aside) {
    case TAside::Delete: return FDirectory + FTableName + HeldExtensions.at(static_cast<std::size_t>(Kind));
    case TAside::Upgrade: return FDirectory + FTableName + UpgradeExtension(Kind);
    case TAside::Backup: break;
  }
  return FDirectory + FTableName + BackupExtension(Kind);
}

AnsiString TVDBTableSwap::MarkerFileName() const { return FDirectory + FTableName + SwapMarkerExtension; }

AnsiString TVDBTableSwap::ModelFileName(int Kind) const {
  // A kind the table has no file of yet takes after its data file.
  return Kind == 0 || Exists(TableFileName(Kind)) ? TableFileName(Kind) : TableFileName(0);
}

std::vector<TVDBTableSwap::TMove> TVDBTableSwap::ForwardMoves(const TState& State) const {
  std::vector<TMove> moves;
  for (int kind = 0; kind < 3; ++kind) {
    if (!State.Source[static_cast<std::size_t>(kind)]) continue;
    const AnsiString aside = AsideFileName(kind, State.Aside);
    moves.push_back({TableFileName(kind), aside, KindLine("aside", kind, aside)});
  }
  for (int kind = 0; kind < 3; ++kind) {
    if (!State.Staged[static_cast<std::size_t>(kind)]) continue;
    moves.push_back({StagedFileName(kind), TableFileName(kind), KindLine("placed", kind, TableFileName(kind))});
  }
  return moves;
}

std::vector<TVDBTableSwap::TMove> TVDBTableSwap::BackwardMoves(const TState& State) const {
  const std::vector<TMove> forward = ForwardMoves(State);
  std::vector<TMove> moves;
  for (std::size_t i = std::min(State.Forward, forward.size()); i-- > 0;) {
    const TMove& move = forward[i];
    const bool placed = move.Line.rfind("placed ", 0) == 0;
    const AnsiString kind = move.Line.substr(move.Line.find(' ') + 1);
    moves.push_back({move.To, move.From,
                     (placed ? "unplaced " : "restored ") + kind.substr(0, kind.find(' ')) + " " +
                         FilePart(move.From)});
  }
  return moves;
}

// --- File steps -------------------------------------------------------------------------

bool TVDBTableSwap::Exists(const AnsiString& FileName) const {
  return FileExists(GetEngineManager(), FileName, FInMemory, false);
}

void TVDBTableSwap::Operation(const char* Name, const AnsiString& FileName) const {
  ++FOperations;
  if (StepHook) StepHook(Name, FOperations, FileName);
}

void TVDBTableSwap::Rename(const AnsiString& FileName, const AnsiString& NewName) const {
  Operation("rename", FileName);
  TVDBEngineFile file;
  file.SetFileName(FileName);
  file.SetInMemory(FInMemory);
  file.RenameFile(NewName);
}

void TVDBTableSwap::DeleteIfExists(const AnsiString& FileName) const {
  if (!Exists(FileName)) return;
  Operation("delete", FileName);
  TVDBEngineFile file;
  file.SetFileName(FileName);
  file.SetInMemory(FInMemory);
  file.DeleteFile();
}

void TVDBTableSwap::SyncFolder() const {
  if (FInMemory) return;
  Operation("sync", MarkerFileName());
  if (!OSSyncFolderOf(MarkerFileName())) {
    GetEngineManager().RaiseError(static_cast<Word>(MapOSError()),
                                  {.DatabaseName = ExcludeTrailingDelimiter(FDirectory), .TableName = FTableName});
  }
}

void TVDBTableSwap::RemoveStagedFiles() const {
  for (int kind = 0; kind < 3; ++kind) DeleteIfExists(StagedFileName(kind));
}

void TVDBTableSwap::RaiseTableError(Word ErrorCode) const {
  GetEngineManager().RaiseError(
      ErrorCode, {.DatabaseName = ExcludeTrailingDelimiter(FDirectory), .TableName = FTableName});
}

void TVDBTableSwap::AppendLine(const AnsiString& Line) {
  const AnsiString text = Line + "\n";
  FMarker.Seek(0, soFromEnd);
  FMarker.Write(text.data(), static_cast<Integer>(text.size()));
  FMarker.Flush();
}

void TVDBTableSwap::Release() {
  if (!FHeld) return;
  FHeld = false;
  SetHeldHere(MarkerFileName(), false);
  try {
    FMarker.CloseFile();
  } catch (...) {
  }
}

void TVDBTableSwap::DropMarker() {
  Release();
  try {
    TVDBEngineFile marker;
    marker.SetFileName(MarkerFileName());
    marker.SetInMemory(FInMemory);
    Operation("delete", MarkerFileName());
    marker.DeleteFile();
    SyncFolder();
  } catch (...) {
  }
}

// --- The marker -------------------------------------------------------------------------

TVDBTableSwap::TState TVDBTableSwap::ParseMarker(const AnsiString& Text) const {
  TState state;
  std::istringstream lines(Text);
  std::string line;
  bool first = true;
  std::vector<TMove> forward;
  std::vector<TMove> backward;
  const auto kindOf = [&](const std::string& Line, const char* Word) {
    const AnsiString prefix = AnsiString(Word) + " ";
    if (Line.rfind(prefix, 0) != 0) return -1;
    for (int kind = 0; kind < 3; ++kind)
      if (Line.rfind(prefix + KindNames[static_cast<std::size_t>(kind)] + " ", 0) == 0) return kind;
    return -1;
  };
  // Only whole lines count: the last one may have been cut by a kill.
  while (std::getline(lines, line) && !lines.eof()) {
    if (first) {
      if (line != MarkerSignature) RaiseTableError(MarkerUnreadable);
      first = false;
      continue;
    }
    switch (state.Phase) {
      case TPhase::Staging: {
        const auto aside = std::find(AsideLines.begin(), AsideLines.end(), line);
        if (aside != AsideLines.end()) {
          state.Aside = static_cast<TAside>(aside - AsideLines.begin());
          state.Phase = TPhase::Planned;
          continue;
        }
        const int kind = kindOf(line, "staged");
        if (kind < 0 || state.Staged[static_cast<std::size_t>(kind)] ||
            CompareTextAnsi(line, KindLine("staged", kind, StagedFileName(kind))) != 0)
          RaiseTableError(MarkerUnreadable);
        state.Staged[static_cast<std::size_t>(kind)] = true;
        continue;
      }
      case TPhase::Planned: {
        if (line == "swap") {
          // Without the copy's data file there is nothing to swap. A table
          // without a data file of its own is one that receives its first
          // files.
          if (!state.Staged[0]) RaiseTableError(MarkerUnreadable);
          state.Phase = TPhase::Swapping;
          forward = ForwardMoves(state);
          continue;
        }
        const int kind = kindOf(line, "source");
        if (kind < 0 || state.Source[static_cast<std::size_t>(kind)] ||
            CompareTextAnsi(line, KindLine("source", kind, TableFileName(kind))) != 0)
          RaiseTableError(MarkerUnreadable);
        state.Source[static_cast<std::size_t>(kind)] = true;
        continue;
      }
      case TPhase::Swapping:
        if (line == "done" && state.Forward == forward.size()) {
          state.Phase = TPhase::Done;
        } else if (line == "undo") {
          state.Phase = TPhase::Undoing;
          backward = BackwardMoves(state);
        } else if (state.Forward < forward.size() && CompareTextAnsi(line, forward[state.Forward].Line) == 0) {
          ++state.Forward;
        } else {
          RaiseTableError(MarkerUnreadable);
        }
        continue;
      case TPhase::Undoing:
        if (state.Backward >= backward.size() || CompareTextAnsi(line, backward[state.Backward].Line) != 0)
          RaiseTableError(MarkerUnreadable);
        ++state.Backward;
        continue;
      case TPhase::Done:
        // Nothing may follow the end line.
        RaiseTableError(MarkerUnreadable);
    }
  }
  // A marker cut inside its first line records nothing; anything else
  // there is not one of ours.
  if (first && AnsiString(MarkerSignature).compare(0, Text.size(), Text) != 0) RaiseTableError(MarkerUnreadable);
  return state;
}

TVDBTableSwap::TState TVDBTableSwap::ReadMarker(TVDBEngineFile& File) const {
  const Int64 size = File.GetSize();
  if (size < 0 || size > MaxMarkerSize) RaiseTableError(MarkerUnreadable);
  AnsiString text(static_cast<std::size_t>(size), '\0');
  File.Seek(0, soFromBeginning);
  if (size > 0) File.Read(text.data(), static_cast<Integer>(size), false);
  return ParseMarker(text);
}

// --- Completing and undoing -------------------------------------------------------------

void TVDBTableSwap::Resolve(const std::vector<TMove>& Moves, std::size_t& Count) {
  if (Count >= Moves.size()) return;
  const TMove& next = Moves[Count];
  const bool from = Exists(next.From);
  const bool to = Exists(next.To);
  if (from && !to) return;
  if (!from && to) {
    ++Count;
    AppendLine(next.Line);
    return;
  }
  RaiseTableError(MarkerUnreadable);
}

void TVDBTableSwap::Complete() {
  const std::vector<TMove> moves = ForwardMoves(FState);
  while (FState.Forward < moves.size()) {
    const TMove& move = moves[FState.Forward];
    if (RenameHook) RenameHook(++FRenames);
    Rename(move.From, move.To);
    ++FState.Forward;
    AppendLine(move.Line);
  }
  // The copy in place must survive a power loss before the call says so.
  SyncFolder();
  AppendLine("done");
  FState.Phase = TPhase::Done;
}

void TVDBTableSwap::Undo() {
  if (FState.Phase != TPhase::Undoing) {
    FState.Phase = TPhase::Undoing;
    FState.Backward = 0;
    // A record that cannot take the line is still right about every
    // rename made; the undo goes on from what this run knows.
    try {
      AppendLine("undo");
    } catch (...) {
    }
  }
  const std::vector<TMove> moves = BackwardMoves(FState);
  while (FState.Backward < moves.size()) {
    const TMove& move = moves[FState.Backward];
    Rename(move.From, move.To);
    ++FState.Backward;
    try {
      AppendLine(move.Line);
    } catch (...) {
    }
  }
  // Every file set aside is back in its place: the copy may go.
  RemoveStagedFiles();
}

void TVDBTableSwap::CleanUp() {
  bool clean = true;
  if (FState.Aside == TAside::Delete) {
    for (int kind = 0; kind < 3; ++kind) {
      try {
        DeleteIfExists(AsideFileName(kind, TAside::Delete));
      } catch (...) {
        clean = false;
      }
    }
  }
  // Files that would not go stay recorded for the next open.
  if (clean)
    DropMarker();
  else
    Release();
}

// --- Running ----------------------------------------------------------------------------

void TVDBTableSwap::Begin() {
  if (FHeld) return;
  if (HeldHere(MarkerFileName())) RaiseTableError(AccessDenied);
  if (Exists(MarkerFileName())) FinishPending();
  // A marker left after the finish (its clean-up failed once more) is
  // finished at the next open; a marker someone else created meanwhile is
  // theirs.
  if (Exists(MarkerFileName())) RaiseTableError(AccessDenied);
  FMarker.CreateFile();
  FHeld = true;
  SetHeldHere(MarkerFileName(), true);
  FState = TState();
  try {
    AppendLine(MarkerSignature);
    SyncFolder();
    // Staged files of a run that never recorded them are no one's.
    RemoveStagedFiles();
  } catch (...) {
    DropMarker();
    throw;
  }
}

void TVDBTableSwap::StageCopy(const AnsiString& CopyDirectory, bool CopyInMemory, const AnsiString& CopyTableName) {
  if (!FHeld || FState.Phase != TPhase::Staging) RaiseTableError(AccessDenied);
  // A memory table cannot be staged on disk, nor the other way round.
  if (CopyInMemory != FInMemory) RaiseTableError(11023);
  try {
    for (int kind = 0; kind < 3; ++kind) {
      const auto k = static_cast<std::size_t>(kind);
      const AnsiString from = CopyDirectory + CopyTableName + TableExtension(kind);
      if (FState.Staged[k] || !Exists(from)) continue;
      TVDBEngineFile file;
      file.SetFileName(from);
      file.SetInMemory(FInMemory);
      file.RenameFile(StagedFileName(kind));
      file.SetExclusive(true);
      file.OpenFile();
      file.TakeGroupAndModeOf(ModelFileName(kind));
      file.Flush();
      file.CloseFile();
      AppendLine(KindLine("staged", kind, StagedFileName(kind)));
      FState.Staged[k] = true;
    }
    SyncFolder();
  } catch (...) {
    try {
      RemoveStagedFiles();
      FState.Staged = {};
    } catch (...) {
    }
    throw;
  }
}

void TVDBTableSwap::StageFiles(std::initializer_list<int> Kinds) {
  for (const int kind : Kinds) {
    if (!FHeld || FState.Phase != TPhase::Staging || kind < 0 || kind > 2 ||
        FState.Staged[static_cast<std::size_t>(kind)])
      RaiseTableError(AccessDenied);
    TVDBEngineFile file;
    file.SetFileName(StagedFileName(kind));
    file.SetInMemory(FInMemory);
    file.SetExclusive(true);
    file.OpenFile();
    file.TakeGroupAndModeOf(ModelFileName(kind));
    file.Flush();
    file.CloseFile();
    AppendLine(KindLine("staged", kind, StagedFileName(kind)));
    FState.Staged[static_cast<std::size_t>(kind)] = true;
  }
  // Nothing is moved before the folder holds every staged file.
  SyncFolder();
}

void TVDBTableSwap::Run(bool SuppressBackups, bool NewTable) {
  Run(SuppressBackups ? TAside::Delete : TAside::Backup, NewTable);
}

void TVDBTableSwap::Run(TAside Aside, bool NewTable) {
  if (!FHeld || FState.Phase != TPhase::Staging) RaiseTableError(AccessDenied);
  if (!FState.Staged[0] || (!NewTable && !Exists(TableFileName(0)))) RaiseTableError(11010);
  FState.Aside = Aside;
  for (int kind = 0; kind < 3; ++kind) FState.Source[static_cast<std::size_t>(kind)] = Exists(TableFileName(kind));
  // Held files no marker names are no one's; an older backup (or upgrade
  // file) gives way to the new one. Nothing of the table is moved yet.
  for (int kind = 0; kind < 3; ++kind) {
    DeleteIfExists(AsideFileName(kind, TAside::Delete));
    if (Aside != TAside::Delete && FState.Source[static_cast<std::size_t>(kind)])
      DeleteIfExists(AsideFileName(kind, Aside));
  }
  AppendLine(AsideLines.at(static_cast<std::size_t>(Aside)));
  FState.Phase = TPhase::Planned;
  for (int kind = 0; kind < 3; ++kind)
    if (FState.Source[static_cast<std::size_t>(kind)]) AppendLine(KindLine("source", kind, TableFileName(kind)));
  AppendLine("swap");
  FState.Phase = TPhase::Swapping;
  FRenames = 0;
  try {
    Complete();
  } catch (...) {
    try {
      Undo();
      DropMarker();
    } catch (...) {
      // The record stays with the files for the next open.
      Release();
    }
    throw;
  }
  CleanUp();
}

bool TVDBTableSwap::FinishPending() {
  if (FHeld) return false;
  if (!Exists(MarkerFileName())) return false;
  if (HeldHere(MarkerFileName())) RaiseTableError(AccessDenied);
  // Another process holding the marker is running the swap: the table is
  // in use.
  try {
    FMarker.OpenFile();
  } catch (const std::exception&) {
    if (!Exists(MarkerFileName())) return false;
    RaiseTableError(AccessDenied);
  }
  FHeld = true;
  SetHeldHere(MarkerFileName(), true);
  try {
    FState = ReadMarker(FMarker);
    FRenames = static_cast<int>(FState.Forward);
    switch (FState.Phase) {
      case TPhase::Staging:
      case TPhase::Planned:
        // Nothing of the table was moved.
        RemoveStagedFiles();
        DropMarker();
        break;
      case TPhase::Swapping:
        Resolve(ForwardMoves(FState), FState.Forward);
        FRenames = static_cast<int>(FState.Forward);
        try {
          Complete();
        } catch (...) {
          Undo();
          DropMarker();
          break;
        }
        CleanUp();
        break;
      case TPhase::Undoing:
        Resolve(BackwardMoves(FState), FState.Backward);
        Undo();
        DropMarker();
        break;
      case TPhase::Done:
        CleanUp();
        break;
    }
  } catch (...) {
    // What cannot be finished stays with its record.
    Release();
    throw;
  }
  return true;
}

bool TVDBTableSwap::Unfinished() const {
  if (!Exists(MarkerFileName())) return false;
  TVDBEngineFile marker;
  marker.SetFileName(MarkerFileName());
  marker.SetInMemory(FInMemory);
  marker.SetReadOnly(true);
  try {
    marker.OpenFile();
  } catch (const std::exception&) {
    // Held by a swap under way (or gone meanwhile).
    return Exists(MarkerFileName());
  }
  bool unfinished = true;
  try {
    unfinished = ReadMarker(marker).Phase != TPhase::Done;
  } catch (...) {
  }
  try {
    marker.CloseFile();
  } catch (...) {
  }
  return unfinished;
}

void FinishPendingTableSwap(TVDBDatabaseManager& Database, const AnsiString& TableName) {
  if (Database.TableExists(TableName, true, false)) return;
  TVDBTableSwap swap(Database, TableName);
  if (HeldHere(swap.MarkerFileName())) return;
  swap.FinishPending();
}

bool TableSwapUnfinished(const TVDBDatabaseManager& Database, const AnsiString& TableName) {
  return TVDBTableSwap(Database, TableName).Unfinished();
}

}  // namespace vdb::core
