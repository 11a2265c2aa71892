#include "app/units/table_files.h"

#include <initializer_list>

#include "app/units/index_rebuild.h"
#include "app/units/path_utils.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_table_swap.h"
#include "engine/cursor/vdb_table_restore_point.h"
#include "engine/dataset/vdb_engine_error.h"
#include "engine/dataset/vdb_engine_instance.h"

namespace vdb::app {

namespace {

// The engine's extension of that kind, or the default when no engine is
// running.
String EngineExtension(const String& (dataset::TVDBEngineInstance::*Accessor)() const,
                       const char16_t* Default) {
  if (const dataset::TVDBEngineInstance* Engine = dataset::GetEngineInstance()) {
    const String& Value = (Engine->*Accessor)();
    if (!Value.empty()) return Value;
  }
  return Default;
}

std::string FileWithExtension(const String& Folder, const String& TableName, const std::string& Extension) {
  return TableFileName(Folder, TableName, platform::PathToHost(Extension));
}

bool Exists(const std::string& FileName) {
  return core::OSFileExists(FileName);
}

[[noreturn]] void RaiseTableError(core::Word Code, const String& Folder, const String& TableName) {
  core::GetEngineManager().RaiseError(
      Code, {.DatabaseName = platform::HostToPath(ExcludeTrailingPathDelimiter(Folder)),
             .TableName = platform::HostToPath(TableName)});
}

}  // namespace

String DataFileExtension() {
  return EngineExtension(&dataset::TVDBEngineInstance::TableDataExtension, u".dat");
}
String IndexFileExtension() {
  return EngineExtension(&dataset::TVDBEngineInstance::TableIndexExtension, u".idx");
}
String BlobFileExtension() {
  return EngineExtension(&dataset::TVDBEngineInstance::TableBlobExtension, u".blb");
}

std::string TableFileName(const String& Folder, const String& TableName, const String& Extension) {
  const std::string Name = platform::HostToPath(IncludeTrailingPathDelimiter(Folder) + TableName + Extension);
  core::AnsiString Resolved;
  return core::OSResolveFileName(Name, Resolved) ? Resolved : Name;
}

String BareFileName(const std::string& FileName) {
  const std::size_t Slash = FileName.rfind('/');
  return platform::PathToHost(Slash == std::string::npos ? FileName : FileName.substr(Slash + 1));
}

String TableNeedsRepairBeforeOpen(const String& Folder, const String& TableName) {
  if (!Exists(TableFileName(Folder, TableName, DataFileExtension()))) return String();
  const std::string Index = TableFileName(Folder, TableName, IndexFileExtension());
  if (!Exists(Index)) return u"Index file " + BareFileName(Index) + u" does not exist";
  for (const char* Marker :
       {core::SwapMarkerExtension, cursor::RestorePointExtension, IndexRebuildMarkerExtension}) {
    const std::string Name = FileWithExtension(Folder, TableName, Marker);
    if (Exists(Name)) return u"An operation on its files did not finish (" + BareFileName(Name) + u")";
  }
  return String();
}

String NeedsRepairLine(const String& TableName, const String& Reason) {
  return u"Table <" + TableName + u"> needs repair: " + Reason;
}

bool TableFilesReadOnly(const String& Folder, const String& TableName) {
  for (const String& Extension : {DataFileExtension(), IndexFileExtension(), BlobFileExtension()})
    if (core::OSFileIsReadOnly(TableFileName(Folder, TableName, Extension)) == 1) return true;
  return false;
}

void CheckTableWritable(const String& Folder, const String& TableName) {
  const std::string Data = TableFileName(Folder, TableName, DataFileExtension());
  if (!Exists(Data)) RaiseTableError(dataset::EngineErrorFileNotFound, Folder, TableName);
  if (TableFilesReadOnly(Folder, TableName))
    RaiseTableError(dataset::EngineErrorAccessDenied, Folder, TableName);
  for (const String& Extension : {DataFileExtension(), IndexFileExtension(), BlobFileExtension()}) {
    const std::string Name = TableFileName(Folder, TableName, Extension);
    if (!Exists(Name)) continue;
    const core::Integer Handle = core::OSOpenFile(Name, false, true, false, false);
    if (Handle == core::InvalidOSHandle) RaiseTableError(dataset::EngineErrorAccessDenied, Folder, TableName);
    core::OSCloseFile(Handle);
  }
}

void TDataFileHold::Hold(const String& Folder, const String& TableName) {
  Release();
  const std::string Data = TableFileName(Folder, TableName, DataFileExtension());
  const core::Integer Handle = core::OSOpenFile(Data, true, true, false, false);
  if (Handle == core::InvalidOSHandle)
    RaiseTableError(static_cast<core::Word>(core::MapOSError()), Folder, TableName);
  FHandle = Handle;
}

void TDataFileHold::Release() {
  if (FHandle == InvalidHandle) return;
  core::OSCloseFile(FHandle);
  FHandle = InvalidHandle;
}

}  // namespace vdb::app
