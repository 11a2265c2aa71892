#include "app/units/kept_tables.h"

#include "app/units/table_files.h"
#include "engine/core/vdb_os_files.h"

namespace vdb::app {

namespace {

std::string MarkerName(const String& Folder, const String& TableName) {
  return TableFileName(Folder, TableName, platform::PathToHost(KeepMarkerExtension));
}

}  // namespace

bool MarkTableKept(const String& Folder, const String& TableName) {
  const std::string Name = MarkerName(Folder, TableName);
  if (core::OSFileExists(Name)) return true;
  const core::Integer Handle = core::OSCreateFile(Name, false, false);
  if (Handle == core::InvalidOSHandle) return false;
  const bool Flushed = core::OSFlushFile(Handle);
  const bool Closed = core::OSCloseFile(Handle);
  return Flushed && Closed && core::OSSyncFolderOf(Name);
}

bool UnmarkTableKept(const String& Folder, const String& TableName) {
  const std::string Name = MarkerName(Folder, TableName);
  if (!core::OSFileExists(Name)) return true;
  if (!core::OSDeleteFile(Name)) return false;
  core::OSSyncFolderOf(Name);
  return true;
}

bool TableMarkedKept(const String& Folder, const String& TableName) {
  return core::OSFileExists(MarkerName(Folder, TableName));
}

}  // namespace vdb::app
