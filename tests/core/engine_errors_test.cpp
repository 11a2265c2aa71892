// Engine error codes, their texts, the last-error record and the engine
// error exception.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_error_messages.h"
#include "engine/core/vdb_os_files.h"
#include "engine/dataset/vdb_engine_error.h"
#include "engine/dataset/vdb_engine_instance.h"
#include "support/child_process.h"
#include "support/test_engine.h"

using namespace vdb::core;
using vdb::dataset::EVDBEngineError;

namespace {

// Every engine code with its text when raised with the context below.
struct GoldenText {
  Word Code;
  const char* Text;
};
const GoldenText kGolden[] = {
    {8705, "Beginning of table 'Tab' unexpectedly encountered"},
    {8706, "End of table 'Tab' unexpectedly encountered"},
    {8708, "Record has been changed or deleted by another user, session, or table cursor in the table 'Tab'"},
    {8709, "No current record in the table 'Tab'"},
    {8710, "Record not found in the table 'Tab'"},
    {8711, "End of BLOB field in the table 'Tab' reached prematurely"},
    {8961, "Header information corrupt in the table 'Tab'"},
    {8962, "Data record buffers corrupt in the table 'Tab'"},
    {8963, "BLOB block buffers corrupt in the table 'Tab'"},
    {8965, "Index page buffers corrupt in the table 'Tab'"},
    {9217, "Error reading from the table or backup file 'Tab'"},
    {9218, "Error writing to the table or backup file 'Tab'"},
    {9477, "Maximum record size exceeded in the table 'Tab'"},
    {9479, "The table 'Tab' is full and cannot contain any more data"},
    {9480, "The database 'Db' is full and cannot contain any more tables"},
    {9482, "Too many filters defined for the table 'Tab'"},
    {9487,
     "Maximum or minimum limits on the index page size, the number of indexes, or the number of fields in an "
     "index exceeded in the table 'Tab'"},
    {9492, "Maximum or minimum limits on number of fields exceeded in the table 'Tab'"},
    {9494, "Too many BLOBs opened in the table 'Tab'"},
    {9498, "Too many BLOB fields or invalid BLOB block size specified for the table 'Tab'"},
    {9729, "Duplicate key found in the index 'Idx' of the table 'Tab'"},
    {9730, "The value for the field 'Fld' in the table 'Tab' is below the minimum allowable value"},
    {9731, "The value for the field 'Fld' in the table 'Tab' is above the maximum allowable value"},
    {9732, "A value must be provided for the field 'Fld' in the table 'Tab'"},
    {9985, "Invalid field number or name 'Fld' specified for the table 'Tab'"},
    {9993, "A primary index is already defined for the table 'Tab' and cannot be added again"},
    {9998, "Invalid BLOB offset into the table 'Tab' specified"},
    {10000, "Invalid field definition specified for the field 'Fld' in the table 'Tab'"},
    {10006,
     "Invalid default expression or min/max constraint specified for the field 'Fld' in the table 'Tab'"},
    {10010, "The secondary index name is missing or not specified for the table 'Tab'"},
    {10015, "Password provided for the table 'Tab' is invalid"},
    {10022, "Invalid secondary index name 'Idx' specified for the table 'Tab'"},
    {10023, "Invalid field number 'Fld' specified in the index 'Idx' for the table 'Tab'"},
    {10026, "Invalid key size specified in the index 'Idx' for the table 'Tab'"},
    {10027, "The secondary index 'Idx' already exists for the table 'Tab'"},
    {10029, "Invalid BLOB length in the table 'Tab'"},
    {10030, "Invalid BLOB handle for the table 'Tab' specified"},
    {10031, "The table 'Tab' is already in use"},
    {10038, "Invalid or duplicate field name 'Fld' specified for the table 'Tab'"},
    {10050, "Invalid filter handle specified for the table 'Tab'"},
    {10051, "Filter error for the table 'Tab' - Msg at line 7, column 12"},
    {10221, "Cannot read lock the lock file for the database 'Db'"},
    {10222, "Cannot read unlock the lock file for the database 'Db'"},
    {10223, "Cannot write lock the lock file for the database 'Db'"},
    {10224, "Cannot write unlock the lock file for the database 'Db'"},
    {10225, "Cannot read lock the table 'Tab'"},
    {10226, "Cannot read unlock the table 'Tab'"},
    {10227, "Cannot write lock the table 'Tab'"},
    {10228, "Cannot write unlock the table 'Tab'"},
    {10229, "Transaction cannot lock the database 'Db'"},
    {10230, "Transaction cannot unlock the database 'Db'"},
    {10241, "Cannot lock the table 'Tab'"},
    {10242, "Cannot unlock the table or record in the table 'Tab'"},
    {10243, "Cannot lock the session (ID: 33)"},
    {10253, "The table 'Tab' must be opened exclusively"},
    {10258, "Cannot lock record in the table 'Tab'"},
    {10498, "Insufficient rights to the table 'Tab', a password is required"},
    {10753, "Invalid BLOB field 'Fld' specified for the table 'Tab'"},
    {11010, "Table or backup file 'Tab' does not exist"},
    {11012, "Too many operating system files open while attempting to open the table 'Tab'"},
    {11013, "Access denied to table or backup file 'Tab'"},
    {11014, "Invalid operating system file handle for the table 'Tab'"},
    {11016, "There is insufficient operating system memory available for the current operation"},
    {11023, "Access denied to logical operating system device for the table 'Tab'"},
    {11025, "The table or backup file 'Tab' has been moved"},
    {11047, "An unknown operating system error 9999 occurred with the table or backup file 'Tab'"},
    {11276, "The connection to the database server at 'Rem' has been lost"},
    {11277, "The database server at 'Rem' requires an encrypted connection"},
    {11279,
     "An unknown error ('Msg') occurred with the connection to the database server at 'Rem', please check "
     "the server log"},
    {11280, "A connection to the database server at 'Rem' cannot be established"},
    {11281,
     "A connection to the database server at 'Rem' cannot be established, the server is not accepting new "
     "logins"},
    {11282,
     "A connection to the database server at 'Rem' cannot be established, the maximum number of server or "
     "user connections has been reached"},
    {11283,
     "A connection to the database server at 'Rem' cannot be established, the client address is blocked"},
    {11285, "A server callback error occurred for the database server at 'Rem'"},
    {11286,
     "A call to the database server at 'Rem' failed, the client engine version does not match the server"},
    {11287,
     "A connection to the database server at 'Rem' cannot be established, the login information provided is "
     "invalid"},
    {11288,
     "The user 'Usr' is not authorized to perform this operation with the database 'Db' on the database "
     "server at 'Rem'"},
    {11289,
     "The user 'Usr' is not authorized to perform administration functions on the database server at 'Rem'"},
    {11290, "The user name is either invalid or blank"},
    {11291, "The user 'Usr' does not exist on the database server at 'Rem'"},
    {11292, "The user 'Usr' already exists on the database server at 'Rem'"},
    {11293, "The database name or directory is either invalid or blank"},
    {11294, "The database 'Db' does not exist on the database server at 'Rem'"},
    {11295, "The database 'Db' already exists on the database server at 'Rem'"},
    {11296, "The database user name is either invalid or blank"},
    {11297, "The database user 'Usr' does not exist for the database 'Db' on the database server at 'Rem'"},
    {11298, "The database user 'Usr' already exists for the database 'Db' on the database server at 'Rem'"},
    {11299, "The procedure name is either invalid or blank"},
    {11300, "The procedure 'Proc' does not exist on the database server at 'Rem'"},
    {11301, "The procedure 'Proc' already exists on the database server at 'Rem'"},
    {11302, "The procedure user name is either invalid or blank"},
    {11303,
     "The procedure user 'Usr' does not exist for the database 'Proc' on the database server at 'Rem'"},
    {11304,
     "The procedure user 'Usr' already exists for the database 'Proc' on the database server at 'Rem'"},
    {11305, "The event name is either invalid or blank"},
    {11306, "The event 'Evt' does not exist on the database server at 'Rem'"},
    {11307, "The event 'Evt' already exists on the database server at 'Rem'"},
    {11308, "An invalid or unknown request was made to the database server at 'Rem'"},
    {11309, "An error occurred during the import into the table 'Tab' - Msg"},
    {11310, "An error occurred during the export from the table 'Tab' - Msg"},
    {11312, "An error occurred during the loading of a stream into the table 'Tab' - Msg"},
    {11313, "An error occurred during the saving of the table 'Tab' to a stream - Msg"},
    {11314, "An error occurred during a trigger on the table 'Tab' - Msg"},
    {11315, "An error occurred during a transaction trigger on the database 'Db' - Msg"},
    {11949, "SQL parsing error - Msg at line 7, column 12"},
    {11950, "SQL execution error - Msg"},
    {12035, "The table 'Tab' is not the correct version"},
    {12036, "The table or backup file 'Tab' is not valid"},
    {12292, "Invalid field 'Fld' specified for the index 'Idx' in the table 'Tab'"},
    {13060, "The table 'Tab' already exists"},
    {15001, "Error compressing data"},
    {15002, "Error uncompressing data"},
    {15878, "The locale support for the table 'Tab' is not available or installed"},
};

// Distinct values for every context argument, so that a text that takes the
// wrong one shows it.
const TVDBErrorContext kContext{.RemoteName = "Rem",
                                .UserName = "Usr",
                                .DatabaseName = "Db",
                                .TableName = "Tab",
                                .FieldName = "Fld",
                                .IndexName = "Idx",
                                .Message = "Msg",
                                .ProcedureName = "Proc",
                                .ScheduledEventName = "Evt",
                                .Line = 7,
                                .Column = 12,
                                .SessionID = 33};

// Raises and returns the exception.
EVDBEngineError Raise(Word Code, const TVDBErrorContext& Context = {}) {
  try {
    GetEngineManager().RaiseError(Code, Context);
  } catch (const EVDBEngineError& e) {
    return e;
  }
  throw std::logic_error("RaiseError returned");
}

// Leaves an OS error pending as a failing file routine would.
Integer PendOSError(Integer OSErrorValue) {
  SetOSLastError(OSErrorValue);
  return GetEngineManager().OSError();
}

TEST(EngineErrors, EveryCodeGivesItsTextWithItsContext) {
  ASSERT_EQ(std::size(kGolden), 112u);
  ASSERT_EQ(EngineErrorMessages().size(), 112u);
  for (const GoldenText& g : kGolden) {
    SCOPED_TRACE(g.Code);
    PendOSError(9999);  // shown by 11047 only
    EVDBEngineError e = Raise(g.Code, kContext);
    EXPECT_EQ(e.ErrorCode(), g.Code);
    EXPECT_EQ(e.ErrorText(), g.Text);
    EXPECT_EQ(std::string(e.what()), "VDB Engine Error # " + std::to_string(g.Code) + " " + g.Text);
  }
}

TEST(EngineErrors, UnknownCodesGiveTheDefaultText) {
  for (Word code : {Word{0}, Word{1}, Word{8704}, Word{11316}, Word{65535}}) {
    EVDBEngineError e = Raise(code, kContext);
    EXPECT_EQ(e.ErrorCode(), code);
    EXPECT_EQ(e.ErrorText(), "An unknown error occurred");
    EXPECT_EQ(std::string(e.what()),
              "VDB Engine Error # " + std::to_string(code) + " An unknown error occurred");
  }
}

TEST(EngineErrors, LongTextsAreCutTo254Characters) {
  std::string table(300, 'x');
  EVDBEngineError e = Raise(10031, {.TableName = table});
  std::string full = "The table '" + table + "' is already in use";
  EXPECT_EQ(e.ErrorText(), full.substr(0, 254));
  EXPECT_EQ(e.ErrorTableName(), table);  // the context itself is not cut

  char buffer[300];
  std::fill(std::begin(buffer), std::end(buffer), '#');
  GetEngineManager().GetErrorString(10031, buffer);
  EXPECT_EQ(std::string(buffer), full.substr(0, 254));
  EXPECT_EQ(buffer[255], '#');  // nothing written past the 255 bytes
}

TEST(EngineErrors, PlaceholdersFillInContextOrder) {
  EXPECT_EQ(Raise(9729, {.TableName = "Jobs", .IndexName = "Name"}).ErrorText(),
            "Duplicate key found in the index 'Name' of the table 'Jobs'");
  EXPECT_EQ(Raise(10051, {.TableName = "Jobs", .Message = "Expected expression", .Line = 1, .Column = 12})
                .ErrorText(),
            "Filter error for the table 'Jobs' - Expected expression at line 1, column 12");
  EXPECT_EQ(Raise(10243, {.SessionID = 4}).ErrorText(), "Cannot lock the session (ID: 4)");
  EXPECT_EQ(Raise(11016, kContext).ErrorText(),
            "There is insufficient operating system memory available for the current operation");
  EXPECT_EQ(Raise(15001, kContext).ErrorText(), "Error compressing data");
  EXPECT_EQ(Raise(15002, kContext).ErrorText(), "Error uncompressing data");
}

TEST(EngineErrors, ExceptionCopiesTheWholeRecord) {
  PendOSError(EACCES);
  EVDBEngineError e = Raise(11013, kContext);
  EXPECT_EQ(e.ErrorCode(), 11013);
  EXPECT_EQ(e.OSErrorCode(), 11013);
  EXPECT_EQ(e.SocketErrorCode(), 0);
  EXPECT_EQ(e.ErrorRemoteName(), "Rem");
  EXPECT_EQ(e.ErrorUserName(), "Usr");
  EXPECT_EQ(e.ErrorDatabaseName(), "Db");
  EXPECT_EQ(e.ErrorTableName(), "Tab");
  EXPECT_EQ(e.ErrorFieldName(), "Fld");
  EXPECT_EQ(e.ErrorIndexName(), "Idx");
  EXPECT_EQ(e.ErrorMessage(), "Msg");
  EXPECT_EQ(e.ErrorProcedureName(), "Proc");
  EXPECT_EQ(e.ErrorEventName(), "Evt");
  EXPECT_EQ(e.ErrorLine(), 7);
  EXPECT_EQ(e.ErrorColumn(), 12);
  EXPECT_EQ(std::string(e.what()), "VDB Engine Error # 11013 Access denied to table or backup file 'Tab'");

  TVDBEngineManager& em = GetEngineManager();
  EXPECT_EQ(em.FLastErrorNumber, 11013);
  EXPECT_EQ(em.FLastErrorSessionID, 33);
  EXPECT_EQ(em.FOSErrorNumber, 0);  // the pending number was taken

  // The next raise records no OS error, and clears the old context.
  EVDBEngineError next = Raise(8710, {.TableName = "Other"});
  EXPECT_EQ(next.OSErrorCode(), 0);
  EXPECT_EQ(next.ErrorFieldName(), "");
  EXPECT_EQ(next.ErrorLine(), 0);
  EXPECT_EQ(em.FLastErrorSessionID, 0);
}

TEST(EngineErrors, UnknownOSErrorShowsTheRawNumber) {
  EXPECT_EQ(PendOSError(ENOSPC), 11047);
  EVDBEngineError e = Raise(11047, {.TableName = "Jobs"});
  EXPECT_EQ(e.OSErrorCode(), 11047);  // the record keeps the mapped code
  EXPECT_EQ(e.ErrorText(), "An unknown operating system error " + std::to_string(ENOSPC) +
                               " occurred with the table or backup file 'Jobs'");
  // Both pending numbers are reset by the raise.
  EXPECT_EQ(Raise(11047, {.TableName = "Jobs"}).ErrorText(),
            "An unknown operating system error 0 occurred with the table or backup file 'Jobs'");
}

TEST(EngineErrors, OSErrorMapsAndStaysPendingUntilTheNextRaise) {
  struct Case {
    Integer OSError;
    Integer Code;
  };
  for (Case c : {Case{ENOENT, 11010}, Case{EACCES, 11013}, Case{EMFILE, 11012},
                 Case{OSErrorSharingViolation, 11013}, Case{EBADF, 11014}}) {
    SCOPED_TRACE(c.OSError);
    EXPECT_EQ(PendOSError(c.OSError), c.Code);
    EXPECT_EQ(GetEngineManager().FOSErrorNumber, c.Code);
    EXPECT_EQ(Raise(9217).OSErrorCode(), c.Code);
    EXPECT_EQ(GetEngineManager().FOSErrorNumber, 0);
  }
}

TEST(EngineErrors, ConvertExceptionToCode) {
  EXPECT_EQ(TVDBEngineManager::ConvertExceptionToCode(Raise(10031)), 10031);
  EXPECT_EQ(TVDBEngineManager::ConvertExceptionToCode(std::invalid_argument("not a number")), 11047);
  EXPECT_EQ(TVDBEngineManager::ConvertExceptionToCode(std::make_exception_ptr(Raise(9729))), 9729);
  EXPECT_EQ(TVDBEngineManager::ConvertExceptionToCode(std::make_exception_ptr(42)), 11047);
  EXPECT_EQ(TVDBEngineManager::ConvertExceptionToCode(std::exception_ptr()), 11047);
}

TEST(EngineErrors, EngineErrorIsADatabaseError) {
  try {
    GetEngineManager().RaiseError(12036, {.TableName = "Items"});
  } catch (const vdb::platform::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "VDB Engine Error # 12036 The table or backup file 'Items' is not valid");
    return;
  }
  FAIL() << "no database error";
}

TEST(EngineErrors, TextIsConvertedToTheHostEncoding) {
  // "Préis" in Windows-1252, and the euro sign at 0x80.
  EVDBEngineError e = Raise(10031, {.TableName = "Pr\xE9is \x80"});
  EXPECT_EQ(e.ErrorTableName(), "Pr\xE9is \x80");
  EXPECT_STREQ(e.what(), "VDB Engine Error # 10031 The table 'Pr\xC3\xA9is \xE2\x82\xAC' is already in use");
}

TEST(EngineErrors, ConcurrentRaisesKeepTheirOwnContext) {
  constexpr int kThreads = 8;
  constexpr int kRaises = 300;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &mismatches] {
      for (int k = 0; k < kRaises; ++k) {
        std::string table = "T" + std::to_string(t) + "_" + std::to_string(k);
        std::string index = "I" + std::to_string(t);
        try {
          GetEngineManager().RaiseError(9729, {.TableName = table, .IndexName = index, .Line = t});
        } catch (const EVDBEngineError& e) {
          std::string text = "Duplicate key found in the index '" + index + "' of the table '" + table + "'";
          if (e.ErrorTableName() != table || e.ErrorIndexName() != index || e.ErrorLine() != t ||
              e.ErrorText() != text)
            ++mismatches;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(EngineErrors, OnlyOneEngineInstance) {
  ASSERT_NE(vdb::dataset::GetEngineInstance(), nullptr);
  EXPECT_EQ(vdb::dataset::GetEngineInstance()->FHandle, &GetEngineManager());
  EXPECT_THROW(vdb::dataset::TVDBEngineInstance second, std::logic_error);
  EXPECT_EQ(vdb::dataset::GetEngineInstance()->FHandle, &GetEngineManager());
}

// Without an engine there is no instance and no engine manager.
bool gNoEngineChild = vdbtest::RegisterChild("no_engine", [](const std::vector<std::string>&) {
  vdbtest::EngineEnvironmentForChildEnd();
  if (vdb::dataset::GetEngineInstance() != nullptr) return 1;
  try {
    GetEngineManager();
    return 2;
  } catch (const std::logic_error& e) {
    if (std::string(e.what()).find("no engine") == std::string::npos) return 3;
  }
  vdbtest::EngineEnvironmentForChild();
  return vdb::dataset::GetEngineInstance() != nullptr ? 0 : 4;
});

TEST(EngineErrors, NoEngineGivesAPlainError) {
  vdbtest::Child child("no_engine");
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
