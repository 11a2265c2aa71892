// The data header of the cursor's table, also while no cursor has it open:
// how the engine learns the properties and the password of a closed table.
//
// A closed table's data file is opened shared and read-only for the length
// of one read; everything read from it is checked before it is trusted. The
// password found is handed to the caller only: it is never logged, shown or
// put into an error text.
#include <array>
#include <span>

#include "engine/core/vdb_byte_order.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_file.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_password.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_table_file_signature.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/cursor/vdb_cursor.h"

namespace vdb::cursor {

using namespace vdb::core;

namespace {

// The header of data files before version 6: 127 bytes, little-endian.
namespace old_header {
constexpr std::size_t Size = 127;
constexpr std::size_t UpdateStamp = 0;
constexpr std::size_t BlobBlockSize = 4;
constexpr std::size_t VersionNum = 8;
constexpr std::size_t NextFreeRecord = 9;
constexpr std::size_t NextEndingRecord = 13;
constexpr std::size_t LastRecordID = 17;
constexpr std::size_t RecordLength = 21;
constexpr std::size_t FieldCount = 23;
constexpr std::size_t BlobFieldCount = 25;
constexpr std::size_t LastUpdated = 27;
constexpr std::size_t Description = 35;
constexpr std::size_t DescriptionCapacity = 50;
constexpr std::size_t Encrypted = 86;
constexpr std::size_t Password = 87;
constexpr std::size_t PasswordCapacity = 15;
constexpr std::size_t LanguageID = 103;
constexpr std::size_t SortID = 105;
constexpr std::size_t UserMajorVersion = 107;
constexpr std::size_t UserMinorVersion = 109;
constexpr std::size_t LastBlobSignature = 112;
// The index page size of every table of those versions.
constexpr Integer IndexPageSize = 4096;
}  // namespace old_header

// Undoes the scrambling of one short string of the old header in place and
// returns its text; false when the length byte it yields cannot be right.
// Each field, length byte first, is scrambled on its own with the engine's
// pair of fixed bytes for the old header.
bool UnscrambleShortString(std::span<Byte> Field, std::size_t Capacity, AnsiString& Text) {
  const TVDBEngineManager& engine = GetEngineManager();
  ScrambleBuffer(Field.data(), static_cast<Integer>(Field.size()), engine.FOldHeaderScrambleSeed,
                 engine.FOldHeaderScrambleKey);
  if (Field[0] > Capacity) return false;
  Text = GetShortString(Field, 0, Capacity);
  return true;
}

}  // namespace

void TVDBCursor::GetDataHeader(TVDBDataHeader& Header, AnsiString& Password) {
  Password.clear();
  TVDBSessionManager* session = FDatabaseManager->SessionManager();
  if (FIsOpen) {
    Table().GetDataHeader(Header);
    if (Header.Encrypted && session != nullptr) {
      if (const TVDBPassword* found = session->FindPasswordByDigest(Header.Digest))
        Password = found->FPassword;
    }
    return;
  }
  AnsiString oldPassword;
  const bool oldHeader = ReadClosedDataHeader(Header, oldPassword);
  if (!Header.Encrypted || session == nullptr) return;
  // The session must know the password; its prompt may supply it.
  for (;;) {
    if (oldHeader) {
      if (session->CheckForPassword(oldPassword)) {
        Password = oldPassword;
        return;
      }
    } else if (const TVDBPassword* found = session->FindPasswordByDigest(Header.Digest)) {
      Password = found->FPassword;
      return;
    }
    if (!session->AskForPassword()) RaiseTableError(10498);
  }
}

bool TVDBCursor::ReadClosedDataHeader(TVDBDataHeader& Header, AnsiString& OldPassword) {
  CheckTableFileName(FTableName);
  TVDBEngineManager& engine = GetEngineManager();
  TVDBEngineFile file;
  file.SetFileName(ForceFileExtension(IncludeTrailingDelimiter(FDatabaseManager->Directory()) + FTableName,
                                      engine.FDataExtension, engine.FDataExtension));
  file.SetInMemory(FDatabaseManager->InMemory());
  file.SetExclusive(false);
  file.SetReadOnly(false);
  file.OpenFile();
  TVDBEngineFileCloser close(file);
  std::array<Byte, DataHeaderSize> bytes{};
  {
    TVDBEngineFileGuard guard(file);
    if (file.Seek(0, soFromBeginning) != 0) RaiseTableError(9217);
    file.Read(bytes.data(), static_cast<Integer>(bytes.size()), false);
  }
  ReadDataHeader(bytes, Header);
  if (!TVDBEngineManager::ValidVersion(Header.VersionNum)) RaiseTableError(12036);
  if (Header.VersionNum == TableFileVersion) {
    if (TableFileHeaderError(Header.VersionNum, Header.FileSignature) != 0) RaiseTableError(12036);
    return false;
  }
  ReadOldDataHeader(std::span<Byte>(bytes).first(old_header::Size), Header, OldPassword);
  return true;
}

void TVDBCursor::ReadOldDataHeader(std::span<Byte> Bytes, TVDBDataHeader& Header,
                                   AnsiString& OldPassword) const {
  namespace o = old_header;
  Header = TVDBDataHeader();
  Header.UpdateStamp = GetInteger(Bytes, o::UpdateStamp);
  Header.BlobBlockSize = GetInteger(Bytes, o::BlobBlockSize);
  Header.VersionNum = Bytes[o::VersionNum];
  Header.NextFreeRecord = GetInteger(Bytes, o::NextFreeRecord);
  Header.NextEndingRecord = GetInteger(Bytes, o::NextEndingRecord);
  Header.LastRecordID = GetInteger(Bytes, o::LastRecordID);
  Header.LastAutoIncID = Header.LastRecordID;
  Header.RecordLength = GetWord(Bytes, o::RecordLength);
  Header.FieldCount = GetWord(Bytes, o::FieldCount);
  Header.BlobFieldCount = GetWord(Bytes, o::BlobFieldCount);
  Header.LastUpdated = GetDouble(Bytes, o::LastUpdated);
  Header.Encrypted = Bytes[o::Encrypted] != 0;
  Header.LocaleID = MakeLocaleID(GetWord(Bytes, o::LanguageID), GetWord(Bytes, o::SortID));
  Header.UserMajorVersion = GetWord(Bytes, o::UserMajorVersion);
  Header.UserMinorVersion = GetWord(Bytes, o::UserMinorVersion);
  Header.LastBlobSignature = GetInteger(Bytes, o::LastBlobSignature);
  Header.IndexPageSize = o::IndexPageSize;
  Header.RecordCount = 0;
  Header.FileSignature = GetEngineManager().FSignatureDigest;
  Header.Digest = TMD5Digest();
  const std::span<Byte> description = Bytes.subspan(o::Description, o::DescriptionCapacity + 1);
  const std::span<Byte> password = Bytes.subspan(o::Password, o::PasswordCapacity + 1);
  OldPassword.clear();
  if (!Header.Encrypted) {
    Header.Description = GetShortString(description, 0, o::DescriptionCapacity);
    return;
  }
  if (!UnscrambleShortString(password, o::PasswordCapacity, OldPassword) ||
      !UnscrambleShortString(description, o::DescriptionCapacity, Header.Description)) {
    OldPassword.clear();
    RaiseTableError(12036);
  }
}

}  // namespace vdb::cursor
