#include "app/units/physical_check.h"

#include <vector>

#include "app/units/database_schema.h"
#include "app/units/repair_log.h"
#include "engine/dataset/vdb_engine_instance.h"

namespace vdb::app {

namespace {

// Characters a path may hold ("*" and "?" among them).
bool IsValidPathText(const String& Path) {
  for (const char16_t Char : Path)
    if (Char < 32 || Char == u'<' || Char == u'>' || Char == u'|' || Char == u'"') return false;
  return true;
}

bool IsUncPath(const String& Path) {
  return Path.size() > 2 && Path[0] == u'/' && Path[1] == u'/' && Path[2] != u'/' && IsValidPathText(Path);
}

// The parent of a folder in universal naming form, "." and ".." resolved;
// never above the share.
String UncParentFolder(const String& Folder) {
  std::vector<String> Parts;
  std::size_t Start = 2;
  const String Path = Folder + u"../";
  while (Start < Path.size()) {
    std::size_t End = Path.find(u'/', Start);
    if (End == String::npos) End = Path.size();
    const String Part = Path.substr(Start, End - Start);
    Start = End + 1;
    if (Part.empty() || Part == u".") continue;
    if (Part == u"..") {
      if (Parts.size() > 2) Parts.pop_back();
      continue;
    }
    Parts.push_back(Part);
  }
  String Result = u"/";
  for (const String& Part : Parts) Result += u"/" + Part;
  return Result + u"/";
}

// The engine's data and index extensions.
void TableExtensions(String& Data, String& Index) {
  Data = u".dat";
  Index = u".idx";
  if (const dataset::TVDBEngineInstance* Engine = dataset::GetEngineInstance()) {
    Data = Engine->TableDataExtension();
    Index = Engine->TableIndexExtension();
  }
}

}  // namespace

String GetBlankZipFileName(int Kind, const String& DBPath) {
  if (Kind != dkJobs && Kind != dkLibrary) return String();
  const String Name = platform::Utf8ToHost(BlankDatabaseZipName(static_cast<TDatabaseKind>(Kind)));
  if (IsUncPath(DBPath)) return UncParentFolder(IncludeTrailingPathDelimiter(DBPath)) + u"DBZips/" + Name;
  return GetDBZipsFolder() + Name;
}

String BlankIndexTargetName(const String& DBPath, const String& TableName) {
  String DataExtension, IndexExtension;
  TableExtensions(DataExtension, IndexExtension);
  // The table's own files only: a name that is a pattern finds nothing.
  const bool Plain = TableName.find_first_of(u"*?/") == String::npos;
  std::vector<String> Names;
  if (Plain) {
    ListFiles(DBPath, TableName + IndexExtension, Names);
    if (!Names.empty()) return Names.front();
    ListFiles(DBPath, TableName + DataExtension, Names);
    if (!Names.empty())
      return Names.front().substr(0, Names.front().size() - DataExtension.size()) + IndexExtension;
  }
  return TableName + IndexExtension;
}

}  // namespace vdb::app
