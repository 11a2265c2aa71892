// Writing a blank-database ZIP: the listed tables created empty in a private
// folder, their index files read into memory and stored as the ZIP's
// members, the ZIP moved to its name.
#include "app/demo/blank_database_zip.h"

#include <zip.h>

#include <memory>
#include <vector>

#include "app/demo/demo_session.h"
#include "app/demo/schema_tables.h"
#include "engine/core/vdb_os_files.h"
#include "platform/exception.h"
#include "platform/host_string.h"
#include "platform/os_file.h"

namespace vdb::app::demo {

namespace {

[[noreturn]] void Fail(const std::string& ZipFileName, const std::string& Reason) {
  throw platform::Exception(u"The blank-database ZIP <" + platform::PathToHost(ZipFileName) + u"> cannot be written: " +
                            platform::PathToHost(Reason));
}

std::vector<char> ReadWholeFile(const std::string& FileName, const std::string& ZipFileName) {
  platform::TOSFile file;
  if (!file.Open(FileName, platform::TOSFile::omRead)) Fail(ZipFileName, core::OSErrorText(file.Error()));
  const std::int64_t size = file.Size();
  if (size < 0) Fail(ZipFileName, core::OSErrorText(file.Error()));
  std::vector<char> bytes(static_cast<std::size_t>(size));
  if (file.Read(bytes.data(), size) != size) Fail(ZipFileName, "the index file " + FileName + " cannot be read");
  return bytes;
}

// Writes the members (name and bytes) into a new ZIP TempName.
void WriteZip(const std::string& TempName, const std::vector<std::pair<std::string, std::vector<char>>>& Members,
              const std::string& ZipFileName) {
  int error = 0;
  zip_t* archive = ::zip_open(TempName.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
  if (archive == nullptr) {
    zip_error_t details;
    ::zip_error_init_with_code(&details, error);
    const std::string reason = ::zip_error_strerror(&details);
    ::zip_error_fini(&details);
    Fail(ZipFileName, reason);
  }
  const auto failWith = [&](const std::string& Reason) {
    ::zip_discard(archive);
    Fail(ZipFileName, Reason);
  };
  for (const auto& [name, bytes] : Members) {
    zip_source_t* source = ::zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (source == nullptr) failWith(::zip_strerror(archive));
    if (::zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      ::zip_source_free(source);
      failWith(::zip_strerror(archive));
    }
  }
  if (::zip_close(archive) != 0) failWith(::zip_strerror(archive));
  platform::TOSFile written;
  if (!written.Open(TempName, platform::TOSFile::omRead) || !written.Sync())
    Fail(ZipFileName, core::OSErrorText(written.Error()));
}

}  // namespace

void WriteBlankDatabaseZip(TDatabaseKind Kind, const core::AnsiString& Password, const std::string& ZipFileName) {
  if (core::OSFileExists(ZipFileName)) Fail(ZipFileName, "the file exists");
  std::unique_ptr<TPrivateFolder> folder;
  try {
    folder = std::make_unique<TPrivateFolder>();
  } catch (const platform::Exception& E) {
    Fail(ZipFileName, platform::HostToPath(E.Message()));
  }
  const std::string tables = folder->Path() + "tables/";
  if (!core::OSForceFolders(tables, 0700)) Fail(ZipFileName, core::OSErrorText(core::OSLastError()));

  std::vector<std::pair<std::string, std::vector<char>>> members;
  {
    const TDemoSession session(tables, Password);
    for (const TTableInfoRec& entry : PhysicalCheckTables(Kind)) {
      const TSchemaTable* table = FindSchemaTable(Kind, entry.TableName);
      if (table == nullptr) Fail(ZipFileName, "the table " + entry.TableName + " has no definition");
      CreateSchemaTable(session.Database(), *table, Password);
    }
  }
  for (const TTableInfoRec& entry : PhysicalCheckTables(Kind)) {
    const std::string indexFile = tables + entry.TableName + DemoTableIndexExtension();
    members.emplace_back(BlankIndexMemberName(entry.TableName), ReadWholeFile(indexFile, ZipFileName));
  }

  const std::string tempName = folder->Path() + BlankDatabaseZipName(Kind);
  WriteZip(tempName, members, ZipFileName);
  if (!core::OSRenameFile(tempName, ZipFileName)) {
    const core::Integer error = core::OSLastError();
    Fail(ZipFileName, core::OSFileExists(ZipFileName) ? "the file exists" : core::OSErrorText(error));
  }
  core::OSSyncFolderOf(ZipFileName);
}

}  // namespace vdb::app::demo
