#include "engine/core/vdb_error_messages.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vdb::core {
namespace {

// Codes 11276 to 11308 concern connections to a database server. This engine
// never raises them; they stay so that codes and texts remain stable.
constexpr std::array<TVDBErrorMessage, 112> kMessages{{
    {8705, "Beginning of table '%s' unexpectedly encountered", "T"},
    {8706, "End of table '%s' unexpectedly encountered", "T"},
    {8708, "Record has been changed or deleted by another user, session, or table cursor in the table '%s'", "T"},
    {8709, "No current record in the table '%s'", "T"},
    {8710, "Record not found in the table '%s'", "T"},
    {8711, "End of BLOB field in the table '%s' reached prematurely", "T"},
    {8961, "Header information corrupt in the table '%s'", "T"},
    {8962, "Data record buffers corrupt in the table '%s'", "T"},
    {8963, "BLOB block buffers corrupt in the table '%s'", "T"},
    {8965, "Index page buffers corrupt in the table '%s'", "T"},
    {9217, "Error reading from the table or backup file '%s'", "T"},
    {9218, "Error writing to the table or backup file '%s'", "T"},
    {9477, "Maximum record size exceeded in the table '%s'", "T"},
    {9479, "The table '%s' is full and cannot contain any more data", "T"},
    {9480, "The database '%s' is full and cannot contain any more tables", "D"},
    {9482, "Too many filters defined for the table '%s'", "T"},
    {9487, "Maximum or minimum limits on the index page size, the number of indexes, or the number of fields in an index exceeded in the table '%s'", "T"},
    {9492, "Maximum or minimum limits on number of fields exceeded in the table '%s'", "T"},
    {9494, "Too many BLOBs opened in the table '%s'", "T"},
    {9498, "Too many BLOB fields or invalid BLOB block size specified for the table '%s'", "T"},
    {9729, "Duplicate key found in the index '%s' of the table '%s'", "IT"},
    {9730, "The value for the field '%s' in the table '%s' is below the minimum allowable value", "FT"},
    {9731, "The value for the field '%s' in the table '%s' is above the maximum allowable value", "FT"},
    {9732, "A value must be provided for the field '%s' in the table '%s'", "FT"},
    {9985, "Invalid field number or name '%s' specified for the table '%s'", "FT"},
    {9993, "A primary index is already defined for the table '%s' and cannot be added again", "T"},
    {9998, "Invalid BLOB offset into the table '%s' specified", "T"},
    {10000, "Invalid field definition specified for the field '%s' in the table '%s'", "FT"},
    {10006, "Invalid default expression or min/max constraint specified for the field '%s' in the table '%s'", "FT"},
    {10010, "The secondary index name is missing or not specified for the table '%s'", "T"},
    {10015, "Password provided for the table '%s' is invalid", "T"},
    {10022, "Invalid secondary index name '%s' specified for the table '%s'", "IT"},
    {10023, "Invalid field number '%s' specified in the index '%s' for the table '%s'", "FIT"},
    {10026, "Invalid key size specified in the index '%s' for the table '%s'", "IT"},
    {10027, "The secondary index '%s' already exists for the table '%s'", "IT"},
    {10029, "Invalid BLOB length in the table '%s'", "T"},
    {10030, "Invalid BLOB handle for the table '%s' specified", "T"},
    {10031, "The table '%s' is already in use", "T"},
    {10038, "Invalid or duplicate field name '%s' specified for the table '%s'", "FT"},
    {10050, "Invalid filter handle specified for the table '%s'", "T"},
    {10051, "Filter error for the table '%s' - %s at line %u, column %u", "TMLC"},
    {10221, "Cannot read lock the lock file for the database '%s'", "D"},
    {10222, "Cannot read unlock the lock file for the database '%s'", "D"},
    {10223, "Cannot write lock the lock file for the database '%s'", "D"},
    {10224, "Cannot write unlock the lock file for the database '%s'", "D"},
    {10225, "Cannot read lock the table '%s'", "T"},
    {10226, "Cannot read unlock the table '%s'", "T"},
    {10227, "Cannot write lock the table '%s'", "T"},
    {10228, "Cannot write unlock the table '%s'", "T"},
    {10229, "Transaction cannot lock the database '%s'", "D"},
    {10230, "Transaction cannot unlock the database '%s'", "D"},
    {10241, "Cannot lock the table '%s'", "T"},
    {10242, "Cannot unlock the table or record in the table '%s'", "T"},
    {10243, "Cannot lock the session (ID: %u)", "S"},
    {10253, "The table '%s' must be opened exclusively", "T"},
    {10258, "Cannot lock record in the table '%s'", "T"},
    {10498, "Insufficient rights to the table '%s', a password is required", "T"},
    {10753, "Invalid BLOB field '%s' specified for the table '%s'", "FT"},
    {11010, "Table or backup file '%s' does not exist", "T"},
    {11012, "Too many operating system files open while attempting to open the table '%s'", "T"},
    {11013, "Access denied to table or backup file '%s'", "T"},
    {11014, "Invalid operating system file handle for the table '%s'", "T"},
    {11016, "There is insufficient operating system memory available for the current operation", ""},
    {11023, "Access denied to logical operating system device for the table '%s'", "T"},
    {11025, "The table or backup file '%s' has been moved", "T"},
    {11047, "An unknown operating system error %u occurred with the table or backup file '%s'", "OT"},
    {11276, "The connection to the database server at '%s' has been lost", "R"},
    {11277, "The database server at '%s' requires an encrypted connection", "R"},
    {11279, "An unknown error ('%s') occurred with the connection to the database server at '%s', please check the server log", "MR"},
    {11280, "A connection to the database server at '%s' cannot be established", "R"},
    {11281, "A connection to the database server at '%s' cannot be established, the server is not accepting new logins", "R"},
    {11282, "A connection to the database server at '%s' cannot be established, the maximum number of server or user connections has been reached", "R"},
    {11283, "A connection to the database server at '%s' cannot be established, the client address is blocked", "R"},
    {11285, "A server callback error occurred for the database server at '%s'", "R"},
    {11286, "A call to the database server at '%s' failed, the client engine version does not match the server", "R"},
    {11287, "A connection to the database server at '%s' cannot be established, the login information provided is invalid", "R"},
    {11288, "The user '%s' is not authorized to perform this operation with the database '%s' on the database server at '%s'", "UDR"},
    {11289, "The user '%s' is not authorized to perform administration functions on the database server at '%s'", "UR"},
    {11290, "The user name is either invalid or blank", ""},
    {11291, "The user '%s' does not exist on the database server at '%s'", "UR"},
    {11292, "The user '%s' already exists on the database server at '%s'", "UR"},
    {11293, "The database name or directory is either invalid or blank", ""},
    {11294, "The database '%s' does not exist on the database server at '%s'", "DR"},
    {11295, "The database '%s' already exists on the database server at '%s'", "DR"},
    {11296, "The database user name is either invalid or blank", ""},
    {11297, "The database user '%s' does not exist for the database '%s' on the database server at '%s'", "UDR"},
    {11298, "The database user '%s' already exists for the database '%s' on the database server at '%s'", "UDR"},
    {11299, "The procedure name is either invalid or blank", ""},
    {11300, "The procedure '%s' does not exist on the database server at '%s'", "PR"},
    {11301, "The procedure '%s' already exists on the database server at '%s'", "PR"},
    {11302, "The procedure user name is either invalid or blank", ""},
    {11303, "The procedure user '%s' does not exist for the database '%s' on the database server at '%s'", "UPR"},
    {11304, "The procedure user '%s' already exists for the database '%s' on the database server at '%s'", "UPR"},
    {11305, "The event name is either invalid or blank", ""},
    {11306, "The event '%s' does not exist on the database server at '%s'", "ER"},
    {11307, "The event '%s' already exists on the database server at '%s'", "ER"},
    {11308, "An invalid or unknown request was made to the database server at '%s'", "R"},
    {11309, "An error occurred during the import into the table '%s' - %s", "TM"},
    {11310, "An error occurred during the export from the table '%s' - %s", "TM"},
    {11312, "An error occurred during the loading of a stream into the table '%s' - %s", "TM"},
    {11313, "An error occurred during the saving of the table '%s' to a stream - %s", "TM"},
    {11314, "An error occurred during a trigger on the table '%s' - %s", "TM"},
    {11315, "An error occurred during a transaction trigger on the database '%s' - %s", "DM"},
    {11949, "SQL parsing error - %s at line %u, column %u", "MLC"},
    {11950, "SQL execution error - %s", "M"},
    {12035, "The table '%s' is not the correct version", "T"},
    {12036, "The table or backup file '%s' is not valid", "T"},
    {12292, "Invalid field '%s' specified for the index '%s' in the table '%s'", "FIT"},
    {13060, "The table '%s' already exists", "T"},
    {15001, "Error compressing data", ""},
    {15002, "Error uncompressing data", ""},
    {15878, "The locale support for the table '%s' is not available or installed", "T"},
}};

constexpr bool SortedByCode() {
  for (std::size_t i = 1; i < kMessages.size(); ++i)
    if (kMessages[i - 1].Code >= kMessages[i].Code) return false;
  return true;
}
static_assert(SortedByCode(), "the error table must be ordered by code");

void AppendUnsigned(AnsiString& Out, Integer Value) {
  Out += std::to_string(static_cast<std::uint32_t>(Value));
}

void AppendText(AnsiString& Out, const AnsiString* Value) {
  if (Value) Out += *Value;
}

}  // namespace

std::span<const TVDBErrorMessage> EngineErrorMessages() { return kMessages; }

const TVDBErrorMessage* FindErrorMessage(Word ErrorCode) {
  auto it = std::lower_bound(kMessages.begin(), kMessages.end(), ErrorCode,
                             [](const TVDBErrorMessage& m, Word c) { return m.Code < c; });
  if (it == kMessages.end() || it->Code != ErrorCode) return nullptr;
  return &*it;
}

AnsiString FormatErrorMessage(Word ErrorCode, const TVDBErrorValues& Values) {
  const TVDBErrorMessage* m = FindErrorMessage(ErrorCode);
  if (!m) return DefaultErrorMessage;
  AnsiString out;
  const char* ctx = m->Context;
  for (const char* p = m->Text; *p; ++p) {
    // Every placeholder is "%s" or "%u"; the context names what fills it.
    if (p[0] == '%' && (p[1] == 's' || p[1] == 'u') && *ctx) {
      switch (*ctx++) {
        case 'T': AppendText(out, Values.TableName); break;
        case 'D': AppendText(out, Values.DatabaseName); break;
        case 'F': AppendText(out, Values.FieldName); break;
        case 'I': AppendText(out, Values.IndexName); break;
        case 'M': AppendText(out, Values.Message); break;
        case 'U': AppendText(out, Values.UserName); break;
        case 'P': AppendText(out, Values.ProcedureName); break;
        case 'E': AppendText(out, Values.EventName); break;
        case 'R': AppendText(out, Values.RemoteName); break;
        case 'L': AppendUnsigned(out, Values.Line); break;
        case 'C': AppendUnsigned(out, Values.Column); break;
        case 'S': AppendUnsigned(out, Values.SessionID); break;
        case 'O': AppendUnsigned(out, Values.OSErrorNumber); break;
        default: break;
      }
      ++p;
      continue;
    }
    out += *p;
  }
  return out;
}

}  // namespace vdb::core
