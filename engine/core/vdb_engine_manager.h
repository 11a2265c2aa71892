// The engine manager: the single engine object of the process.
//
// It holds the settings every table operation reads (file extensions, buffer
// sizes and counts, size limits, lock time-outs, the lock file name and the
// byte-range lock layout), the engine signature and its digest, the locales,
// the last-error record, the registries of open files, the session list, the
// format settings and the hooks through which the application may take over
// encryption, compression, full-text filtering, custom functions and
// triggers.
//
// Every engine routine reaches it through GetEngineManager() and raises its
// failures through TVDBEngineManager::RaiseError.
#pragma once

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <random>

#include "engine/core/vdb_format_settings.h"
#include "engine/core/vdb_locale.h"
#include "engine/core/vdb_md5.h"
#include "engine/core/vdb_types.h"

namespace vdb::platform {
class TStringList;
}
namespace vdb::cursor {
class TVDBCursor;
}

namespace vdb::core {

class TVDBCriticalSection;
class TVDBLocaleStringList;
class TVDBReadWriteLock;
class TVDBObjectList;

class TVDBSessionManager;
class TVDBDatabaseManager;

// Context of an engine error, for the short form of RaiseError:
//   GetEngineManager().RaiseError(10031, {.TableName = name});
// Every member has a default initialiser so that designated initialisers may
// name only the members they need.
struct TVDBErrorContext {
  AnsiString RemoteName{};
  AnsiString UserName{};
  AnsiString DatabaseName{};
  AnsiString TableName{};
  AnsiString FieldName{};
  AnsiString IndexName{};
  AnsiString Message{};
  AnsiString ProcedureName{};
  AnsiString ScheduledEventName{};
  Integer Line = 0;
  Integer Column = 0;
  Integer SessionID = 0;
};

// Largest number of custom function definitions.
inline constexpr Word MaxFunctionDefinitions = 1023;

// --- Hook events ----------------------------------------------------------
// Buffers handed out through the crypto, compression and text-filter hooks
// are blocks of the engine's heap (std::malloc), freed with FreeBufferAndNil.

using TVDBCryptoInitEvent =
    std::function<void(const void* Key, Integer KeyLen, void*& OutData, Integer& OutDataBytes)>;
using TVDBEncryptBlockEvent = std::function<void(void* Data, void* BlockBuffer)>;
using TVDBDecryptBlockEvent = std::function<void(void* Data, void* BlockBuffer)>;
using TVDBCryptoResetEvent = std::function<void(void* Data)>;
using TVDBCompressEvent = std::function<void(const void* InBuffer, Integer InBytes, Byte Level,
                                             void*& OutBuffer, Integer& OutBytes)>;
using TVDBDecompressEvent =
    std::function<void(const void* InBuffer, Integer InBytes, void*& OutBuffer, Integer& OutBytes)>;
// May replace the text that the full-text index takes from a field.
using TVDBTextIndexFilterEvent =
    std::function<void(const AnsiString& TableName, const AnsiString& FieldName, AnsiString& TextToIndex)>;
// Decides whether a word goes into the full-text index.
using TVDBTextIndexTokenFilterEvent =
    std::function<void(const AnsiString& TableName, const AnsiString& FieldName,
                       const AnsiString& TextIndexToken, bool& Include)>;
// Evaluates a custom SQL function; ResultBuffer is a block of the engine's
// heap of ResultSize bytes (or stays nullptr).
using TVDBCustomFunctionEvent = std::function<void(
    const AnsiString& FunctionName, Word InParamCount, void* InParamDefinitions, Byte* InRecordBuffer,
    Byte ResultDataType, Byte ResultSubType, Integer& ResultSize, void*& ResultBuffer)>;
// Fills the function definitions: the count, the pointer array (each a block
// of the engine's heap, starting with its length-prefixed name) and the
// capacity of the array.
using TVDBGetCustomFunctionsEvent =
    std::function<void(Word* FunctionDefinitionCount, void** FunctionDefinitions, Word Capacity)>;
using TVDBTriggerEvent = std::function<void(Byte TriggerType, TVDBSessionManager* SessionManager,
                                            TVDBDatabaseManager* DatabaseManager, cursor::TVDBCursor* Cursor,
                                            Integer RecordNumber, Byte* RecordBuffer, Byte* OldRecordBuffer)>;
using TVDBErrorEvent =
    std::function<void(Byte ErrorType, TVDBSessionManager* SessionManager,
                       TVDBDatabaseManager* DatabaseManager, cursor::TVDBCursor* Cursor, Integer RecordNumber,
                       Byte* RecordBuffer, const std::exception& E, Byte& Response)>;
using TVDBRecordLockTriggerEvent = std::function<void(Byte TriggerType, TVDBSessionManager* SessionManager,
                                                      TVDBDatabaseManager* DatabaseManager,
                                                      cursor::TVDBCursor* Cursor, Integer RecordNumber)>;
using TVDBTransactionTriggerEvent =
    std::function<void(Byte TriggerType, TVDBSessionManager* SessionManager,
                       TVDBDatabaseManager* DatabaseManager, platform::TStringList* Tables)>;
using TVDBSQLTriggerEvent = std::function<void(
    TVDBSessionManager* SessionManager, TVDBDatabaseManager* DatabaseManager, Byte StatementType,
    const AnsiString& SQL, double ExecutionTime, Integer RowsAffected)>;

class TVDBEngineManager : public TVDBBaseObject {
 public:
  // Creates the sections, lists and registry locks and sets the defaults.
  // The size limits and the lock layout stay zero until Initialize.
  TVDBEngineManager();
  // Reset, then frees the session list and section, the locale list, both
  // registries and their locks, the error section and the locale section.
  ~TVDBEngineManager() override;

  // --- Lifecycle ----------------------------------------------------------

  // Builds the locale list, seeds the random generator, sets the lock file
  // name and the size limits, computes the lock layout and loads the custom
  // function definitions. The engine component passes further configuration
  // values after the lock file name that the engine core does not use.
  void Initialize(const AnsiString& LockFile);
  // Closes every session, frees the custom function definitions, clears
  // both file registries and the locale list. Settings stay as they are.
  void Reset();

  const AnsiString& Signature() const { return FSignature; }
  // Stores the signature and its MD5 digest.
  void SetSignature(const AnsiString& Value);

  // Whether a table file version byte is one this engine reads (below 7).
  static bool ValidVersion(Byte VersionByte);
  // "1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00" for 0 to 6; empty
  // for any other byte.
  static AnsiString VersionToStr(Byte VersionByte);

  // A pseudo-random number from 0 to Range - 1 (0 when Range <= 1), from the
  // generator that Initialize seeds from the clock. Safe from any thread.
  Integer Random(Integer Range);

  // --- Sessions -----------------------------------------------------------

  // Under the session section: creates a session manager owned by this
  // engine, returns it in Value and appends it to the session list.
  void StartSession(TVDBSessionManager*& Value);
  // Under the session section: removes Value from the session list, which
  // frees it. Nothing for a session that is not in the list.
  void CloseSession(TVDBSessionManager* Value);

  // --- Errors -------------------------------------------------------------

  // Records the error and its context and raises EVDBEngineError.
  [[noreturn]] void RaiseError(Word ErrorCode, const AnsiString& ErrorRemoteName,
                               const AnsiString& ErrorUserName, const AnsiString& ErrorDatabaseName,
                               const AnsiString& ErrorTableName, const AnsiString& ErrorFieldName,
                               const AnsiString& ErrorIndexName, const AnsiString& ErrorMessage,
                               const AnsiString& ErrorProcedureName,
                               const AnsiString& ErrorScheduledEventName, Integer ErrorLine,
                               Integer ErrorColumn, Integer ErrorSessionID);
  [[noreturn]] void RaiseError(Word ErrorCode, const TVDBErrorContext& Context = {});

  // Writes the message of ErrorCode, filled from the last-error record, into
  // Msg: at most 254 characters and a terminating zero (Msg holds 255 bytes).
  void GetErrorString(Word ErrorCode, char* Msg) const;

  // Maps the calling thread's last OS error to an engine code, keeps it
  // pending for the next RaiseError and returns it. The raw OS error number
  // is kept pending alongside it (the text of 11047 shows it).
  Integer OSError();

  // The code carried by an engine error; 11047 for any other exception.
  static Word ConvertExceptionToCode(const std::exception& E);
  static Word ConvertExceptionToCode(const std::exception_ptr& E);

  // --- Encryption and compression hooks ----------------------------------
  // Each calls its event when assigned, else the built-in Blowfish or zlib.
  void CryptoInit(const void* Key, Integer KeyLen, void*& OutData, Integer& OutDataBytes);
  void EncryptBlock(void* Data, void* BlockBuffer);
  void DecryptBlock(void* Data, void* BlockBuffer);
  void CryptoReset(void* Data);
  // Whole 8-byte blocks of Buffer in place; the tail stays as it is; the
  // chain is reset afterwards in every case.
  void Encrypt(void* Data, void* Buffer, Integer BufferSize);
  void Decrypt(void* Data, void* Buffer, Integer BufferSize);
  // OutBuffer is a new block of the engine's heap that the caller frees.
  // Any failure becomes engine error 15001 (Compress) or 15002 (Decompress).
  void Compress(const void* InBuffer, Integer InBytes, Byte Level, void*& OutBuffer, Integer& OutBytes);
  void Decompress(const void* InBuffer, Integer InBytes, void*& OutBuffer, Integer& OutBytes);

  // --- Locales ------------------------------------------------------------
  // The locale list changes only in Initialize and Reset and is read
  // without a lock.

  // Fills the locale list: "ANSI Standard" (id 0) first, then the supported
  // locales sorted by name.
  void PopulateLocales();
  // True for 0, else when the locale is installed.
  bool IsValidLocale(Integer LocaleID) const;
  // Whether a locale's name equals LocaleConstant without regard to case.
  bool IsValidLocaleConstant(const AnsiString& LocaleConstant) const;
  // The id of the first locale with that name; 0 when none.
  Integer ConvertLocaleConstantToID(const AnsiString& LocaleConstant) const;
  // The name of the first locale with that id; empty when none.
  AnsiString ConvertIDToLocaleConstant(Integer LocaleID) const;
  // The 256-byte collation map of the locale; for an id not in the list the
  // map of the first locale (id 0, the identity).
  const Byte* GetLocaleCharMap(Integer LocaleID) const;
  // Clears List and adds every locale's name with its id as the object.
  void GetLocaleNames(platform::TStringList& List) const;

  // The locale section: held from before GetLocaleSettings (save) until
  // after the final SetLocaleSettings (restore).
  void LockLocaleSettings();
  void UnlockLocaleSettings();
  // The formats of a locale: fixed values for 0, the locale's own otherwise.
  void GetDefaultLocaleSettings(Integer LocaleID, TVDBLocaleSettings& LocaleSettings) const;
  // Copies the engine's format settings into the record, and back.
  void GetLocaleSettings(TVDBLocaleSettings& LocaleSettings) const;
  void SetLocaleSettings(const TVDBLocaleSettings& NewLocaleSettings);

  // The format settings every number, date and time conversion uses.
  TVDBFormatSettings& FormatSettings() { return FFormatSettings; }
  const TVDBFormatSettings& FormatSettings() const { return FFormatSettings; }

  // --- Application hooks --------------------------------------------------
  // Nothing happens when the event is unassigned.
  void Trigger(Byte TriggerType, TVDBSessionManager* SessionManager, TVDBDatabaseManager* DatabaseManager,
               cursor::TVDBCursor* Cursor, Integer RecordNumber, Byte* RecordBuffer, Byte* OldRecordBuffer);
  void Error(Byte ErrorType, TVDBSessionManager* SessionManager, TVDBDatabaseManager* DatabaseManager,
             cursor::TVDBCursor* Cursor, Integer RecordNumber, Byte* RecordBuffer, const std::exception& E,
             Byte& Response);
  void RecordLockTrigger(Byte TriggerType, TVDBSessionManager* SessionManager,
                         TVDBDatabaseManager* DatabaseManager, cursor::TVDBCursor* Cursor,
                         Integer RecordNumber);
  void TransactionTrigger(Byte TriggerType, TVDBSessionManager* SessionManager,
                          TVDBDatabaseManager* DatabaseManager, platform::TStringList* Tables);
  void SQLTrigger(TVDBSessionManager* SessionManager, TVDBDatabaseManager* DatabaseManager,
                  Byte StatementType, const AnsiString& SQL, double ExecutionTime, Integer RowsAffected);

  // Sets ResultBuffer to nullptr, then calls OnCustomFunction when assigned.
  void CustomFunction(const AnsiString& FunctionName, Word InParamCount, void* InParamDefinitions,
                      Byte* InRecordBuffer, Byte ResultDataType, Byte ResultSubType, Integer& ResultSize,
                      void*& ResultBuffer);
  // The definition at 1-based FunctionIndex; nullptr for 0 or beyond the count.
  void* GetFunctionDefinitionByPos(Word FunctionIndex) const;
  // The first definition whose length-prefixed name equals NameOfFunction
  // without regard to case; nullptr when none.
  void* GetFunctionDefinitionByName(const AnsiString& NameOfFunction) const;

  // Without OnTextIndexFilter (or when it raises) OutBuffer is InBuffer;
  // otherwise a new block of OutBytes bytes. The caller frees OutBuffer only
  // when it differs from InBuffer.
  void TextIndexFilter(const AnsiString& TableName, const AnsiString& FieldName, void* InBuffer,
                       Integer InBytes, void*& OutBuffer, Integer& OutBytes);
  // Include is true without OnTextIndexTokenFilter or when it raises.
  void TextIndexTokenFilter(const AnsiString& TableName, const AnsiString& FieldName,
                            const AnsiString& TextIndexToken, bool& Include);

  // Splits the WordBufferSize bytes at WordBuffer into the distinct words
  // of the full-text index: characters of SpaceChars end a word, those of
  // IncludeChars make it up (at most 61 a word, the rest dropped), any other
  // character is skipped; with PartialWords "*" belongs to a word. Each word
  // the token filter lets through is added to WordList (cleared first),
  // whose entries' objects hold, with Occurrences, the number of times the
  // word occurs (at most 65535), else the offset where it first starts.
  // Stop words are not applied here.
  void BuildWordList(const AnsiString& TableName, const AnsiString& FieldName, const void* WordBuffer,
                     Integer WordBufferSize, TVDBLocaleStringList& WordList, const TVDBCharSet& SpaceChars,
                     const TVDBCharSet& IncludeChars, bool Occurrences, bool PartialWords);
  // The number an entry of a word list carries as its object.
  static Integer WordListValue(const platform::TStringList& WordList, int Index);

  // The default stop words (added to StopWordsList) and character sets of
  // the full-text index.
  void GetDefaultTextIndexParams(platform::TStringList& StopWordsList, TVDBCharSet& TextSpaceChars,
                                 TVDBCharSet& TextIncludeChars) const;
  static TVDBCharSet GetDefaultTextIndexSpaceChars();
  static TVDBCharSet GetDefaultTextIndexIncludeChars();

  // --- Settings -----------------------------------------------------------
  // Written before first use and read without locks.

  bool FInitialized = false;
  bool FIsServer = false;

  Int64 FMaximumFileSize = 0;
  Integer FMaximumNumRecords = 0;
  AnsiString FLockFileName = "vdb.lck";

  // Byte-range lock layout (set by Initialize). All offsets lie far above
  // any real file size, so that locks never cover data.
  Int64 FFileLockByte = 0;
  Int64 FRecordLockByte = 0;
  Int64 FFileLockRange = 0;
  Int64 FTransLockRange = 0;
  Int64 FReadLockRange = 0;
  Int64 FWriteLockRange = 0;
  Int64 FTransWriteLockRange = 0;
  Int64 FRecordLockRange = 0;
  Int64 FTransLockByte = 0;
  Int64 FReadLockByte = 0;
  Int64 FWriteLockByte = 0;
  Int64 FTransWriteLockByte = 0;
  Int64 FSemaphoreLockByte = 0;
  Int64 FSemaphoreLockRange = 0;

  AnsiString FSignature;
  TMD5Digest FSignatureDigest;

  AnsiString FDataExtension = ".dat";
  AnsiString FIndexExtension = ".idx";
  AnsiString FBlobExtension = ".blb";
  AnsiString FDataBackupExtension = ".dbk";
  AnsiString FIndexBackupExtension = ".ibk";
  AnsiString FBlobBackupExtension = ".bbk";
  AnsiString FDataUpgradeExtension = ".dup";
  AnsiString FIndexUpgradeExtension = ".iup";
  AnsiString FBlobUpgradeExtension = ".bup";
  AnsiString FDataTempExtension = ".dat";
  AnsiString FIndexTempExtension = ".idx";
  AnsiString FBlobTempExtension = ".blb";
  bool FTempTablesInDatabase = false;
  // The fixed bytes (seed, key) of the scrambling of encrypted tables of
  // the older formats: one pair for the old header's password and
  // description, one for everything else such a table holds. They must
  // match the tables being read. The scrambling hides nothing from anyone
  // who has these bytes: it is obfuscation, not encryption.
  Byte FOldHeaderScrambleSeed = 0x5A;
  Byte FOldHeaderScrambleKey = 0xC3;
  Byte FOldDataScrambleSeed = 0x3D;
  Byte FOldDataScrambleKey = 0xA7;

  Integer FMaxDataBufferSize = 32768;
  Integer FMaxDataBufferCount = 8192;
  Integer FMaxIndexBufferSize = 65536;
  Integer FMaxIndexBufferCount = 8192;
  Integer FMaxBlobBufferSize = 32768;
  Integer FMaxBlobBufferCount = 8192;

  Byte FFilterIndexThreshhold = 1;
  Word FReadLockTimeout = 90;
  Word FWriteLockTimeout = 90;
  Word FTransLockTimeout = 90;
  Word FMaxReadLockCount = 100;

  // Custom function definitions supplied by OnGetCustomFunctions.
  Word FFunctionDefinitionCount = 0;
  std::array<void*, MaxFunctionDefinitions> FFunctionDefinitions{};

  // --- Hooks --------------------------------------------------------------
  TVDBCryptoInitEvent FOnCryptoInit;
  TVDBEncryptBlockEvent FOnEncryptBlock;
  TVDBDecryptBlockEvent FOnDecryptBlock;
  TVDBCryptoResetEvent FOnCryptoReset;
  TVDBCompressEvent FOnCompress;
  TVDBDecompressEvent FOnDecompress;
  TVDBTextIndexFilterEvent FOnTextIndexFilter;
  TVDBTextIndexTokenFilterEvent FOnTextIndexTokenFilter;
  TVDBCustomFunctionEvent FOnCustomFunction;
  TVDBGetCustomFunctionsEvent FOnGetCustomFunctions;
  TVDBTriggerEvent FOnTrigger;
  TVDBErrorEvent FOnError;
  TVDBRecordLockTriggerEvent FOnRecordLockTrigger;
  TVDBTransactionTriggerEvent FOnTransactionTrigger;
  TVDBSQLTriggerEvent FOnSQLTrigger;

  // --- Sections, lists and registries -------------------------------------
  std::unique_ptr<TVDBCriticalSection> FLocaleSection;
  std::unique_ptr<TVDBCriticalSection> FErrorSection;  // re-entrant
  std::unique_ptr<TVDBCriticalSection> FSessionManagerSection;
  std::unique_ptr<TVDBObjectList> FLocaleList;          // TVDBLocale, owned
  std::unique_ptr<TVDBObjectList> FSessionManagerList;  // TVDBSessionManager, owned
  // Shared file registries (physical and in-memory files), owned, each
  // guarded by its readers/writer lock.
  std::unique_ptr<TVDBObjectList> FPhysicalFileList;
  std::unique_ptr<TVDBObjectList> FMemoryFileList;
  std::unique_ptr<TVDBReadWriteLock> FPhysicalFileListSection;
  std::unique_ptr<TVDBReadWriteLock> FMemoryFileListSection;
  // Formats of number, date and time conversions; starts with the values of
  // locale 0 and is changed only under the locale section.
  TVDBFormatSettings FFormatSettings;

  // The engine's random generator (seeded by Initialize).
  std::mutex FRandomSection;
  std::mt19937 FRandomGenerator;

  // --- Last-error record (guarded by the error section) -------------------
  Integer FOSErrorNumber = 0;      // pending engine code of an OS error
  Integer FOSRawErrorNumber = 0;   // pending raw OS error number, same life
  Integer FSocketErrorNumber = 0;  // never set in this system
  Word FLastErrorNumber = 0;
  Integer FLastOSErrorNumber = 0;
  Integer FLastOSRawErrorNumber = 0;
  Integer FLastSocketErrorNumber = 0;
  AnsiString FLastErrorRemoteName;
  AnsiString FLastErrorUserName;
  AnsiString FLastErrorDatabaseName;
  AnsiString FLastErrorTableName;
  AnsiString FLastErrorFieldName;
  AnsiString FLastErrorIndexName;
  AnsiString FLastErrorMessage;
  AnsiString FLastErrorProcedureName;
  AnsiString FLastErrorEventName;
  Integer FLastErrorLine = 0;
  Integer FLastErrorColumn = 0;
  Integer FLastErrorSessionID = 0;
};

// The engine manager of the process-wide engine instance. Throws a plain
// std::logic_error when no engine exists.
TVDBEngineManager& GetEngineManager();

}  // namespace vdb::core
