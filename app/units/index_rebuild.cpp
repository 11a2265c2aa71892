#include "app/units/index_rebuild.h"

#include <cerrno>
#include <vector>

#include "app/units/path_utils.h"
#include "app/units/table_files.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_os_files.h"
#include "engine/cursor/vdb_table_restore_point.h"
#include "platform/collection.h"

namespace vdb::app {

namespace {

constexpr char Signature[] = "VDB index rebuild";
constexpr char IndexLine[] = "index ";
constexpr char NoIndexLine[] = "no index";
constexpr char AsideLine[] = "aside";
constexpr char DoneLine[] = "done";
// The largest marker read: it holds a few short lines.
constexpr core::Int64 MaxMarkerSize = 4096;
constexpr core::Word MarkerUnreadable = 8961;

bool SameText(const std::string& A, const std::string& B) {
  return platform::SameText(platform::PathToHost(A), platform::PathToHost(B));
}

}  // namespace

TIndexRebuild::TIndexRebuild(const String& Folder, const String& TableName)
    : FFolder(platform::HostToPath(IncludeTrailingPathDelimiter(Folder))), FTableName(TableName) {
  FMarker.SetFileName(MarkerFileName());
  FMarker.SetExclusive(true);
}

TIndexRebuild::~TIndexRebuild() {
  try {
    FMarker.CloseFile();
  } catch (...) {
  }
}

std::string TIndexRebuild::MarkerFileName() const {
  return InFolder(platform::HostToPath(FTableName) + IndexRebuildMarkerExtension);
}

bool TIndexRebuild::Pending(const String& Folder, const String& TableName) {
  return core::OSFileExists(TIndexRebuild(Folder, TableName).MarkerFileName());
}

std::string TIndexRebuild::InFolder(const std::string& Name) const {
  return FFolder + Name;
}

void TIndexRebuild::RaiseOSError(const std::string& FileName) const {
  core::GetEngineManager().RaiseError(static_cast<core::Word>(core::MapOSError()),
                                      {.TableName = platform::HostToPath(BareFileName(FileName))});
}

void TIndexRebuild::AppendLine(const std::string& Line) {
  const std::string Text = Line + "\n";
  FMarker.Seek(0, core::soFromEnd);
  FMarker.Write(Text.data(), static_cast<core::Integer>(Text.size()));
  FMarker.Flush();
}

void TIndexRebuild::Begin(const String& IndexFileName) {
  FState = TState();
  FState.HadIndex = !IndexFileName.empty();
  FState.IndexFileName = FState.HadIndex
                             ? platform::HostToPath(IndexFileName)
                             : platform::HostToPath(BareFileName(TableFileName(
                                   platform::PathToHost(FFolder), FTableName, IndexFileExtension())));
  // A record an earlier run left is finished first, never overwritten.
  if (core::OSFileExists(MarkerFileName())) {
    core::SetOSLastError(EEXIST);
    RaiseOSError(MarkerFileName());
  }
  FMarker.CreateFile();
  try {
    AppendLine(std::string(Signature) + "\n" +
               (FState.HadIndex ? IndexLine + FState.IndexFileName : std::string(NoIndexLine)));
    if (!core::OSSyncFolderOf(MarkerFileName())) RaiseOSError(MarkerFileName());
  } catch (...) {
    Drop();
    throw;
  }
  if (!FState.HadIndex) return;
  if (!core::OSRenameFile(IndexPath(), AsidePath())) {
    const core::Integer Error = core::OSLastError();
    Drop();
    core::SetOSLastError(Error);
    RaiseOSError(IndexPath());
  }
  FState.Aside = true;
  try {
    AppendLine(AsideLine);
    if (!core::OSSyncFolderOf(AsidePath())) RaiseOSError(AsidePath());
  } catch (...) {
    // Unrecorded, the rename is undone at once; when even that fails the
    // record judges it at the next run.
    if (core::OSRenameFile(AsidePath(), IndexPath())) {
      core::OSSyncFolderOf(IndexPath());
      Drop();
    }
    throw;
  }
}

void TIndexRebuild::Finish() {
  if (FState.HadIndex) {
    // Once the old file is gone the record can only say "finished"; a
    // "done" that cannot be written leaves that to the removal alone.
    bool Recorded = true;
    try {
      AppendLine(DoneLine);
    } catch (...) {
      Recorded = false;
    }
    if (!core::OSDeleteFile(AsidePath())) {
      if (!Recorded) RaiseOSError(AsidePath());
      return;  // the next run removes what is left
    }
    core::OSSyncFolderOf(AsidePath());
  }
  Drop();
}

void TIndexRebuild::PutBack() {
  PutBackAndDrop();
}

void TIndexRebuild::PutBackAndDrop() {
  cursor::TVDBTableRestorePoint Repair(FFolder, false, platform::HostToPath(FTableName));
  if (FState.HadIndex && core::OSFileExists(AsidePath())) {
    // The old file goes back flushed.
    const core::Integer Handle = core::OSOpenFile(AsidePath(), true, true, false, false);
    if (Handle == core::InvalidOSHandle) RaiseOSError(AsidePath());
    const bool Flushed = core::OSFlushFile(Handle);
    core::OSCloseFile(Handle);
    if (!Flushed) RaiseOSError(AsidePath());
    if (!Repair.ReplacePendingCopy(cursor::TVDBTableRestorePoint::IndexKind, AsidePath())) {
      const bool Placed = core::OSFileExists(IndexPath()) ? core::OSReplaceFile(AsidePath(), IndexPath())
                                                          : core::OSRenameFile(AsidePath(), IndexPath());
      if (!Placed) RaiseOSError(IndexPath());
      if (!core::OSSyncFolderOf(IndexPath())) RaiseOSError(IndexPath());
    }
  }
  // The repair's own restore point, when it is left, puts the data file
  // back (and the old index file, handed to it above). When it cannot do
  // so now, the next open of the table does it.
  try {
    Repair.FinishPending();
  } catch (...) {
  }
  if (!FState.HadIndex && core::OSFileExists(IndexPath())) {
    if (!core::OSDeleteFile(IndexPath())) RaiseOSError(IndexPath());
    core::OSSyncFolderOf(IndexPath());
  }
  Drop();
}

void TIndexRebuild::Drop() {
  FMarker.CloseFile();
  if (core::OSFileExists(MarkerFileName())) {
    FMarker.DeleteFile();
    core::OSSyncFolderOf(MarkerFileName());
  }
}

TIndexRebuild::TState TIndexRebuild::ReadMarker() {
  const auto Unreadable = [this] {
    core::GetEngineManager().RaiseError(MarkerUnreadable,
                                        {.TableName = platform::HostToPath(BareFileName(MarkerFileName()))});
  };
  FMarker.OpenFile();
  const core::Int64 Size = FMarker.GetSize();
  if (Size < 0 || Size > MaxMarkerSize) Unreadable();
  std::string Text(static_cast<std::size_t>(Size), '\0');
  FMarker.Seek(0, core::soFromBeginning);
  if (Size > 0) FMarker.Read(Text.data(), static_cast<core::Integer>(Size), false);
  // The complete lines; one cut short (no line end) was not written.
  std::vector<std::string> Lines;
  for (std::size_t Start = 0, End; (End = Text.find('\n', Start)) != std::string::npos; Start = End + 1)
    Lines.push_back(Text.substr(Start, End - Start));
  TState State;
  if (Lines.empty()) return State;
  if (Lines[0] != Signature) Unreadable();
  if (Lines.size() < 2) return State;
  if (Lines[1] == NoIndexLine) {
    State.IndexFileName = platform::HostToPath(
        BareFileName(TableFileName(platform::PathToHost(FFolder), FTableName, IndexFileExtension())));
  } else {
    if (Lines[1].rfind(IndexLine, 0) != 0) Unreadable();
    // Only the table's own index file, by its bare name.
    const std::string Name = Lines[1].substr(sizeof IndexLine - 1);
    const std::string Own = platform::HostToPath(FTableName + IndexFileExtension());
    if (Name.find_first_of("/\\:") != std::string::npos || !SameText(Name, Own)) Unreadable();
    State.HadIndex = true;
    State.IndexFileName = Name;
  }
  for (std::size_t I = 2; I < Lines.size(); ++I) {
    if (Lines[I] == AsideLine && State.HadIndex && !State.Aside)
      State.Aside = true;
    else if (Lines[I] == DoneLine && State.Aside && !State.Done)
      State.Done = true;
    else
      Unreadable();
  }
  return State;
}

bool TIndexRebuild::FinishPending() {
  if (!core::OSFileExists(MarkerFileName())) return false;
  // Another process holding the record is rebuilding the index: 11013.
  FState = ReadMarker();
  // The rename after the last recorded line is judged by its two names.
  if (FState.HadIndex && !FState.Aside && core::OSFileExists(AsidePath()) && !core::OSFileExists(IndexPath()))
    FState.Aside = true;
  // Nothing was named or set aside, so nothing moved.
  if (FState.IndexFileName.empty() || (FState.HadIndex && !FState.Aside)) {
    Drop();
    return false;
  }
  if (FState.Done) {
    if (core::OSFileExists(AsidePath()) && !core::OSDeleteFile(AsidePath())) RaiseOSError(AsidePath());
    Drop();
    return false;
  }
  PutBackAndDrop();
  return true;
}

}  // namespace vdb::app
