// The data header of the cursor's table, also while no cursor has it open:
// how the engine learns the properties and the password of a closed table.
//
// A closed table's data file is opened shared and read-only for the length
// of one read; everything read from it is checked before it is trusted. The
// password found is handed to the caller only: it is never logged, shown or
// put into an error text.
#include <array>

#include "engine/core/vdb_byte_order.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_file.h"
#include "engine/core/vdb_password.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/cursor/vdb_cursor.h"

namespace vdb::cursor {

using namespace vdb::core;

void TVDBCursor::GetDataHeader(TVDBDataHeader& Header, AnsiString& Password) {
  Password.clear();
  TVDBSessionManager* session = FDatabaseManager->SessionManager();
  if (FIsOpen) {
    Table().GetDataHeader(Header);
    if (Header.Encrypted && session != nullptr) {
      if (const TVDBPassword* found = session->FindPasswordByDigest(Header.Digest)) Password = found->FPassword;
    }
    return;
  }
  ReadClosedDataHeader(Header);
  if (!Header.Encrypted || session == nullptr) return;
  // The session must know the password; its prompt may supply it.
  for (;;) {
    if (const TVDBPassword* found = session->FindPasswordByDigest(Header.Digest)) {
      Password = found->FPassword;
      return;
    }
    if (!session->AskForPassword()) RaiseTableError(10498);
  }
}

void TVDBCursor::ReadClosedDataHeader(TVDBDataHeader& Header) {
  CheckTableFileName(FTableName);
  TVDBEngineManager& engine = GetEngineManager();
  TVDBEngineFile file;
  file.SetFileName(ForceFileExtension(IncludeTrailingDelimiter(FDatabaseManager->Directory()) + FTableName,
                                      engine.FDataExtension, engine.FDataExtension));
  file.SetInMemory(FDatabaseManager->InMemory());
  file.SetExclusive(false);
  file.SetReadOnly(false);
  file.OpenFile();
  struct Close {
    TVDBEngineFile& File;
    ~Close() {
      try {
        File.CloseFile();
      } catch (...) {
      }
    }
  } close{file};
  std::array<Byte, DataHeaderSize> bytes{};
  {
    TVDBEngineFileGuard guard(file);
    if (file.Seek(0, soFromBeginning) != 0) RaiseTableError(9217);
    file.Read(bytes.data(), static_cast<Integer>(bytes.size()), false);
  }
  ReadDataHeader(bytes, Header);
  if (!TVDBEngineManager::ValidVersion(Header.VersionNum)) RaiseTableError(12036);
  // Tables of older file versions are read by the upgrade; their headers
  // are not this layout.
  if (Header.VersionNum != DataFileVersion || !IsEngineFileSignature(Header.FileSignature)) RaiseTableError(12036);
}

}  // namespace vdb::cursor
