#include "engine/core/vdb_engine_manager.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "engine/core/vdb_error_messages.h"
#include "engine/core/vdb_locale_string_list.h"
#include "engine/core/vdb_object_list.h"
#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_os_system.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_sync.h"
#include "engine/dataset/vdb_engine_error.h"
#include "engine/dataset/vdb_engine_instance.h"
#include "platform/string_list.h"

namespace vdb::core {

namespace {

constexpr const char* kStopWords[] = {"A",   "AN",   "AND",  "BE",    "FOR",  "HOW", "IN",   "IS",
                                      "IT",  "OF",   "ON",   "OR",    "THAT", "THE", "THIS", "TO",
                                      "WAS", "WHAT", "WHEN", "WHICH", "WHY",  "WILL"};
static_assert(std::size(kStopWords) == 22);

Integer CompareLocaleNames(TVDBBaseObject* First, TVDBBaseObject* Second) {
  // Case-sensitive, under the user locale.
  return LocaleCompareStr(UserLocaleID, static_cast<TVDBLocale*>(First)->FName,
                          static_cast<TVDBLocale*>(Second)->FName, false, 0);
}

// The identity map, for a locale list that holds nothing yet.
const Byte* IdentityCharMap() {
  static const auto map = [] {
    std::array<Byte, 256> m{};
    for (int i = 0; i < 256; ++i) m[static_cast<std::size_t>(i)] = static_cast<Byte>(i);
    return m;
  }();
  return map.data();
}

// Runs application code of a trigger-type hook with the session marked as
// inside the engine: the mark is set before the call when it was not set,
// and cleared after the call (also when it raises) only in that case, so
// that nested hooks leave an outer mark alone.
template <class Call>
void CallApplicationHook(TVDBSessionManager* SessionManager, Call&& call) {
  if (SessionManager == nullptr || SessionManager->InsideEngine()) {
    call();
    return;
  }
  SessionManager->SetInsideEngine(true);
  struct TClearMark {
    TVDBSessionManager* Session;
    ~TClearMark() { Session->SetInsideEngine(false); }
  } clearMark{SessionManager};
  call();
}

}  // namespace

// --- Lifecycle ------------------------------------------------------------

TVDBEngineManager::TVDBEngineManager()
    : FLocaleSection(std::make_unique<TVDBCriticalSection>()),
      FErrorSection(std::make_unique<TVDBCriticalSection>()),
      FSessionManagerSection(std::make_unique<TVDBCriticalSection>()),
      FLocaleList(std::make_unique<TVDBObjectList>(true)),
      FSessionManagerList(std::make_unique<TVDBObjectList>(true)),
      FPhysicalFileList(std::make_unique<TVDBObjectList>(true)),
      FMemoryFileList(std::make_unique<TVDBObjectList>(true)),
      FPhysicalFileListSection(std::make_unique<TVDBReadWriteLock>()),
      FMemoryFileListSection(std::make_unique<TVDBReadWriteLock>()) {
  SetSignature("VDB_SIG");
}

TVDBEngineManager::~TVDBEngineManager() {
  Reset();
  FSessionManagerList.reset();
  FSessionManagerSection.reset();
  FLocaleList.reset();
  FPhysicalFileList.reset();
  FPhysicalFileListSection.reset();
  FMemoryFileList.reset();
  FMemoryFileListSection.reset();
  FErrorSection.reset();
  FLocaleSection.reset();
}

void TVDBEngineManager::Initialize(const AnsiString& LockFile) {
  PopulateLocales();
  {
    std::lock_guard<std::mutex> guard(FRandomSection);
    FRandomGenerator.seed(static_cast<std::mt19937::result_type>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count()));
  }
  FLockFileName = LockFile;
  FMaximumFileSize = 128000000000LL;
  FMaximumNumRecords = 1000000000;

  FFileLockByte = std::numeric_limits<Int64>::max();
  FRecordLockByte = std::numeric_limits<Int64>::max();
  FFileLockRange = 0xFFFF;
  FTransLockRange = 0x1000;
  FReadLockRange = 0xFFFF;
  FWriteLockRange = 0xFFFF;
  FTransWriteLockRange = FTransLockRange * FWriteLockRange;
  FRecordLockRange = FMaximumNumRecords;
  FTransLockByte = FFileLockByte - FFileLockRange;
  FReadLockByte = FTransLockByte - FTransLockRange;
  FWriteLockByte = FReadLockByte;
  FTransWriteLockByte = FReadLockByte;
  FSemaphoreLockByte = FRecordLockByte - FRecordLockRange;
  FSemaphoreLockRange = 0x400;

  if (FOnGetCustomFunctions) {
    // Definitions of an earlier Initialize are released before the event
    // fills the array again.
    for (void*& definition : FFunctionDefinitions) FreeBufferAndNil(definition);
    FFunctionDefinitionCount = 0;
    FOnGetCustomFunctions(&FFunctionDefinitionCount, FFunctionDefinitions.data(), MaxFunctionDefinitions);
    // The array holds no more than its capacity, whatever the event said.
    FFunctionDefinitionCount = std::min(FFunctionDefinitionCount, MaxFunctionDefinitions);
  }
  FInitialized = true;
}

void TVDBEngineManager::Reset() {
  if (FSessionManagerList) {
    TVDBCriticalSectionGuard guard(*FSessionManagerSection);
    FSessionManagerList->Clear();
  }
  // Each definition is released; the count goes with them, so that no
  // lookup reaches a released definition.
  for (void*& definition : FFunctionDefinitions) FreeBufferAndNil(definition);
  FFunctionDefinitionCount = 0;
  if (FPhysicalFileList) {
    FPhysicalFileListSection->EnterWrite(VDBInfiniteWait);
    FPhysicalFileList->Clear();
    FPhysicalFileListSection->LeaveWrite();
  }
  if (FMemoryFileList) {
    FMemoryFileListSection->EnterWrite(VDBInfiniteWait);
    FMemoryFileList->Clear();
    FMemoryFileListSection->LeaveWrite();
  }
  if (FLocaleList) FLocaleList->Clear();
  FInitialized = false;
}

void TVDBEngineManager::SetSignature(const AnsiString& Value) {
  FSignature = Value;
  MD5OfString(Value, FSignatureDigest);
}

bool TVDBEngineManager::ValidVersion(Byte VersionByte) {
  return VersionByte < 7;
}

AnsiString TVDBEngineManager::VersionToStr(Byte VersionByte) {
  static const char* const kVersions[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  if (VersionByte >= std::size(kVersions)) return {};
  return kVersions[VersionByte];
}

Integer TVDBEngineManager::Random(Integer Range) {
  if (Range <= 1) return 0;
  std::lock_guard<std::mutex> guard(FRandomSection);
  std::uniform_int_distribution<Integer> dist(0, Range - 1);
  return dist(FRandomGenerator);
}

// --- Sessions -------------------------------------------------------------

void TVDBEngineManager::StartSession(TVDBSessionManager*& Value) {
  TVDBCriticalSectionGuard guard(*FSessionManagerSection);
  auto session = std::make_unique<TVDBSessionManager>(this);
  FSessionManagerList->Add(session.get());
  Value = session.release();
}

void TVDBEngineManager::CloseSession(TVDBSessionManager* Value) {
  if (Value == nullptr) return;
  TVDBCriticalSectionGuard guard(*FSessionManagerSection);
  FSessionManagerList->Remove(Value);
}

// --- Errors ---------------------------------------------------------------

void TVDBEngineManager::RaiseError(Word ErrorCode, const AnsiString& ErrorRemoteName,
                                   const AnsiString& ErrorUserName, const AnsiString& ErrorDatabaseName,
                                   const AnsiString& ErrorTableName, const AnsiString& ErrorFieldName,
                                   const AnsiString& ErrorIndexName, const AnsiString& ErrorMessage,
                                   const AnsiString& ErrorProcedureName,
                                   const AnsiString& ErrorScheduledEventName, Integer ErrorLine,
                                   Integer ErrorColumn, Integer ErrorSessionID) {
  // The section is held from recording until the exception has copied the
  // record, and left as the exception propagates, so that two threads
  // raising at once cannot mix their contexts.
  TVDBCriticalSectionGuard guard(*FErrorSection);
  FLastErrorNumber = ErrorCode;
  FLastOSErrorNumber = FOSErrorNumber;
  FLastOSRawErrorNumber = FOSRawErrorNumber;
  FLastSocketErrorNumber = FSocketErrorNumber;
  FLastErrorRemoteName = ErrorRemoteName;
  FLastErrorUserName = ErrorUserName;
  FLastErrorDatabaseName = ErrorDatabaseName;
  FLastErrorTableName = ErrorTableName;
  FLastErrorFieldName = ErrorFieldName;
  FLastErrorIndexName = ErrorIndexName;
  FLastErrorMessage = ErrorMessage;
  FLastErrorProcedureName = ErrorProcedureName;
  FLastErrorEventName = ErrorScheduledEventName;
  FLastErrorLine = ErrorLine;
  FLastErrorColumn = ErrorColumn;
  FLastErrorSessionID = ErrorSessionID;
  FOSErrorNumber = 0;
  FOSRawErrorNumber = 0;
  FSocketErrorNumber = 0;
  dataset::RaiseEngineError(ErrorCode);
}

void TVDBEngineManager::RaiseError(Word ErrorCode, const TVDBErrorContext& Context) {
  RaiseError(ErrorCode, Context.RemoteName, Context.UserName, Context.DatabaseName, Context.TableName,
             Context.FieldName, Context.IndexName, Context.Message, Context.ProcedureName,
             Context.ScheduledEventName, Context.Line, Context.Column, Context.SessionID);
}

void TVDBEngineManager::GetErrorString(Word ErrorCode, char* Msg) const {
  // Re-entrant: the raising thread already holds the section.
  TVDBCriticalSectionGuard guard(*FErrorSection);
  TVDBErrorValues values{&FLastErrorRemoteName, &FLastErrorUserName,      &FLastErrorDatabaseName,
                         &FLastErrorTableName,  &FLastErrorFieldName,     &FLastErrorIndexName,
                         &FLastErrorMessage,    &FLastErrorProcedureName, &FLastErrorEventName,
                         FLastErrorLine,        FLastErrorColumn,         FLastErrorSessionID,
                         FLastOSRawErrorNumber};
  AnsiString text = FormatErrorMessage(ErrorCode, values);
  std::size_t n = std::min(text.size(), MaxErrorMessageLength);
  std::memcpy(Msg, text.data(), n);
  Msg[n] = '\0';
}

Integer TVDBEngineManager::OSError() {
  Integer raw = OSLastError();
  Integer code = MapOSError(raw);
  TVDBCriticalSectionGuard guard(*FErrorSection);
  FOSErrorNumber = code;
  FOSRawErrorNumber = raw;
  return code;
}

Word TVDBEngineManager::ConvertExceptionToCode(const std::exception& E) {
  if (auto* ee = dynamic_cast<const dataset::EVDBEngineError*>(&E)) return ee->ErrorCode();
  return 11047;
}

Word TVDBEngineManager::ConvertExceptionToCode(const std::exception_ptr& E) {
  try {
    if (E) std::rethrow_exception(E);
  } catch (const std::exception& e) {
    return ConvertExceptionToCode(e);
  } catch (...) {
  }
  return 11047;
}

// --- Locales --------------------------------------------------------------

void TVDBEngineManager::PopulateLocales() {
  FLocaleList->Clear();
  for (Integer id : SupportedWindowsLocales()) {
    const TVDBWindowsLocale* entry = FindWindowsLocale(id);
    AnsiString name = WindowsLocaleName(id);
    if (!entry || name.empty()) continue;
    FLocaleList->Add(new TVDBLocale(this, id, name, entry->ShortName));
    if (PrimaryLanguageID(id) == 7 && SubLanguageID(id) == 1)
      FLocaleList->Add(
          new TVDBLocale(this, MakeLocaleID(MakeLanguageID(7, 1), 1), "German (German Phone Book)", "DEP"));
  }
  FLocaleList->Sort(CompareLocaleNames);
  FLocaleList->Insert(0, new TVDBLocale(this, 0, "ANSI Standard", "ANSI"));
}

bool TVDBEngineManager::IsValidLocale(Integer LocaleID) const {
  return LocaleID == 0 || IsLocaleInstalled(LocaleID);
}

bool TVDBEngineManager::IsValidLocaleConstant(const AnsiString& LocaleConstant) const {
  for (Integer i = 0; i < FLocaleList->Count(); ++i)
    if (CompareTextAnsi(FLocaleList->Get<TVDBLocale>(i)->FName, LocaleConstant) == 0) return true;
  return false;
}

Integer TVDBEngineManager::ConvertLocaleConstantToID(const AnsiString& LocaleConstant) const {
  for (Integer i = 0; i < FLocaleList->Count(); ++i) {
    TVDBLocale* locale = FLocaleList->Get<TVDBLocale>(i);
    if (CompareTextAnsi(locale->FName, LocaleConstant) == 0) return locale->FLocaleID;
  }
  return 0;
}

AnsiString TVDBEngineManager::ConvertIDToLocaleConstant(Integer LocaleID) const {
  for (Integer i = 0; i < FLocaleList->Count(); ++i) {
    TVDBLocale* locale = FLocaleList->Get<TVDBLocale>(i);
    if (locale->FLocaleID == LocaleID) return locale->FName;
  }
  return {};
}

const Byte* TVDBEngineManager::GetLocaleCharMap(Integer LocaleID) const {
  if (FLocaleList->Count() == 0) return IdentityCharMap();
  for (Integer i = 0; i < FLocaleList->Count(); ++i) {
    TVDBLocale* locale = FLocaleList->Get<TVDBLocale>(i);
    if (locale->FLocaleID == LocaleID) return locale->GetCharMap();
  }
  return FLocaleList->Get<TVDBLocale>(0)->GetCharMap();
}

void TVDBEngineManager::GetLocaleNames(platform::TStringList& List) const {
  List.Clear();
  for (Integer i = 0; i < FLocaleList->Count(); ++i) {
    TVDBLocale* locale = FLocaleList->Get<TVDBLocale>(i);
    List.AddObject(locale->FName, reinterpret_cast<void*>(static_cast<std::intptr_t>(locale->FLocaleID)));
  }
}

void TVDBEngineManager::LockLocaleSettings() {
  FLocaleSection->Enter();
}
void TVDBEngineManager::UnlockLocaleSettings() {
  FLocaleSection->Leave();
}

void TVDBEngineManager::GetDefaultLocaleSettings(Integer LocaleID, TVDBLocaleSettings& LocaleSettings) const {
  if (LocaleID == 0)
    AnsiStandardLocaleSettings(LocaleSettings);
  else
    ReadLocaleSettings(LocaleID, LocaleSettings);
}

void TVDBEngineManager::GetLocaleSettings(TVDBLocaleSettings& S) const {
  const TVDBFormatSettings& F = FFormatSettings;
  S.CurrencyString = F.CurrencyString;
  S.CurrencyFormat = F.CurrencyFormat;
  S.NegCurrFormat = F.NegCurrFormat;
  S.ThousandSeparator = F.ThousandSeparator;
  S.DecimalSeparator = F.DecimalSeparator;
  S.CurrencyDecimals = F.CurrencyDecimals;
  S.DateSeparator = F.DateSeparator;
  S.ShortDateFormat = F.ShortDateFormat;
  S.LongDateFormat = F.LongDateFormat;
  S.TimeSeparator = F.TimeSeparator;
  S.TimeAMString = F.TimeAMString;
  S.TimePMString = F.TimePMString;
  S.ShortTimeFormat = F.ShortTimeFormat;
  S.LongTimeFormat = F.LongTimeFormat;
  S.ShortMonthNames = F.ShortMonthNames;
  S.LongMonthNames = F.LongMonthNames;
  S.ShortDayNames = F.ShortDayNames;
  S.LongDayNames = F.LongDayNames;
}

void TVDBEngineManager::SetLocaleSettings(const TVDBLocaleSettings& S) {
  TVDBFormatSettings& F = FFormatSettings;
  F.CurrencyString = S.CurrencyString;
  F.CurrencyFormat = S.CurrencyFormat;
  F.NegCurrFormat = S.NegCurrFormat;
  F.ThousandSeparator = S.ThousandSeparator;
  F.DecimalSeparator = S.DecimalSeparator;
  F.CurrencyDecimals = S.CurrencyDecimals;
  F.DateSeparator = S.DateSeparator;
  F.ShortDateFormat = S.ShortDateFormat;
  F.LongDateFormat = S.LongDateFormat;
  F.TimeSeparator = S.TimeSeparator;
  F.TimeAMString = S.TimeAMString;
  F.TimePMString = S.TimePMString;
  F.ShortTimeFormat = S.ShortTimeFormat;
  F.LongTimeFormat = S.LongTimeFormat;
  F.ShortMonthNames = S.ShortMonthNames;
  F.LongMonthNames = S.LongMonthNames;
  F.ShortDayNames = S.ShortDayNames;
  F.LongDayNames = S.LongDayNames;
}

// --- Application hooks ----------------------------------------------------

void TVDBEngineManager::Trigger(Byte TriggerType, TVDBSessionManager* SessionManager,
                                TVDBDatabaseManager* DatabaseManager, cursor::TVDBCursor* Cursor,
                                Integer RecordNumber, Byte* RecordBuffer, Byte* OldRecordBuffer) {
  if (!FOnTrigger) return;
  CallApplicationHook(SessionManager, [&] {
    FOnTrigger(TriggerType, SessionManager, DatabaseManager, Cursor, RecordNumber, RecordBuffer,
               OldRecordBuffer);
  });
}

void TVDBEngineManager::Error(Byte ErrorType, TVDBSessionManager* SessionManager,
                              TVDBDatabaseManager* DatabaseManager, cursor::TVDBCursor* Cursor,
                              Integer RecordNumber, Byte* RecordBuffer, const std::exception& E,
                              Byte& Response) {
  if (!FOnError) return;
  CallApplicationHook(SessionManager, [&] {
    FOnError(ErrorType, SessionManager, DatabaseManager, Cursor, RecordNumber, RecordBuffer, E, Response);
  });
}

void TVDBEngineManager::RecordLockTrigger(Byte TriggerType, TVDBSessionManager* SessionManager,
                                          TVDBDatabaseManager* DatabaseManager, cursor::TVDBCursor* Cursor,
                                          Integer RecordNumber) {
  if (!FOnRecordLockTrigger) return;
  CallApplicationHook(SessionManager, [&] {
    FOnRecordLockTrigger(TriggerType, SessionManager, DatabaseManager, Cursor, RecordNumber);
  });
}

void TVDBEngineManager::TransactionTrigger(Byte TriggerType, TVDBSessionManager* SessionManager,
                                           TVDBDatabaseManager* DatabaseManager,
                                           platform::TStringList* Tables) {
  if (!FOnTransactionTrigger) return;
  CallApplicationHook(SessionManager,
                      [&] { FOnTransactionTrigger(TriggerType, SessionManager, DatabaseManager, Tables); });
}

void TVDBEngineManager::SQLTrigger(TVDBSessionManager* SessionManager, TVDBDatabaseManager* DatabaseManager,
                                   Byte StatementType, const AnsiString& SQL, double ExecutionTime,
                                   Integer RowsAffected) {
  if (!FOnSQLTrigger) return;
  CallApplicationHook(SessionManager, [&] {
    FOnSQLTrigger(SessionManager, DatabaseManager, StatementType, SQL, ExecutionTime, RowsAffected);
  });
}

void TVDBEngineManager::CustomFunction(const AnsiString& FunctionName, Word InParamCount,
                                       void* InParamDefinitions, Byte* InRecordBuffer, Byte ResultDataType,
                                       Byte ResultSubType, Integer& ResultSize, void*& ResultBuffer) {
  ResultBuffer = nullptr;
  if (FOnCustomFunction)
    FOnCustomFunction(FunctionName, InParamCount, InParamDefinitions, InRecordBuffer, ResultDataType,
                      ResultSubType, ResultSize, ResultBuffer);
}

void* TVDBEngineManager::GetFunctionDefinitionByPos(Word FunctionIndex) const {
  if (FunctionIndex == 0 || FunctionIndex > FFunctionDefinitionCount ||
      FunctionIndex > MaxFunctionDefinitions)
    return nullptr;
  return FFunctionDefinitions[FunctionIndex - 1];
}

void* TVDBEngineManager::GetFunctionDefinitionByName(const AnsiString& NameOfFunction) const {
  Word count = std::min(FFunctionDefinitionCount, MaxFunctionDefinitions);
  for (Word i = 0; i < count; ++i) {
    const Byte* definition = static_cast<const Byte*>(FFunctionDefinitions[i]);
    if (!definition) continue;
    // The name is a length-prefixed string at the start of the definition.
    AnsiString name(reinterpret_cast<const char*>(definition + 1), definition[0]);
    if (CompareTextAnsi(name, NameOfFunction) == 0) return FFunctionDefinitions[i];
  }
  return nullptr;
}

void TVDBEngineManager::TextIndexFilter(const AnsiString& TableName, const AnsiString& FieldName,
                                        void* InBuffer, Integer InBytes, void*& OutBuffer,
                                        Integer& OutBytes) {
  OutBuffer = InBuffer;
  OutBytes = InBytes;
  if (!FOnTextIndexFilter) return;
  void* result = nullptr;
  try {
    AnsiString text(static_cast<const char*>(InBuffer),
                    InBuffer && InBytes > 0 ? static_cast<std::size_t>(InBytes) : 0);
    FOnTextIndexFilter(TableName, FieldName, text);
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<Integer>::max())) return;
    Integer size = 0;
    GrowZeroedBuffer(static_cast<Integer>(std::max<std::size_t>(text.size(), 1)), result, size, false);
    std::memcpy(result, text.data(), text.size());
    OutBuffer = result;
    OutBytes = static_cast<Integer>(text.size());
  } catch (...) {
    // A failing filter leaves the text as it was.
    FreeBufferAndNil(result);
    OutBuffer = InBuffer;
    OutBytes = InBytes;
  }
}

void TVDBEngineManager::TextIndexTokenFilter(const AnsiString& TableName, const AnsiString& FieldName,
                                             const AnsiString& TextIndexToken, bool& Include) {
  Include = true;
  if (!FOnTextIndexTokenFilter) return;
  try {
    FOnTextIndexTokenFilter(TableName, FieldName, TextIndexToken, Include);
  } catch (...) {
    Include = true;
  }
}

void TVDBEngineManager::BuildWordList(const AnsiString& TableName, const AnsiString& FieldName,
                                      const void* WordBuffer, Integer WordBufferSize,
                                      TVDBLocaleStringList& WordList, const TVDBCharSet& SpaceChars,
                                      const TVDBCharSet& IncludeChars, bool Occurrences, bool PartialWords) {
  constexpr std::size_t MaxWordLength = 61;
  constexpr std::intptr_t MaxOccurrences = 65535;
  WordList.Clear();
  const Byte* text = static_cast<const Byte*>(WordBuffer);
  const Integer size = text != nullptr ? std::max<Integer>(WordBufferSize, 0) : 0;
  AnsiString word;
  word.reserve(MaxWordLength);
  Integer start = 0;
  const auto finish = [&] {
    if (word.empty()) return;
    bool include = true;
    TextIndexTokenFilter(TableName, FieldName, word, include);
    if (include) {
      int index = 0;
      if (!WordList.Find(word, index)) {
        WordList.AddObject(word, reinterpret_cast<void*>(static_cast<std::intptr_t>(Occurrences ? 1 : start)));
      } else if (Occurrences) {
        const std::intptr_t count = WordListValue(WordList, index);
        if (count < MaxOccurrences) WordList.SetObject(index, reinterpret_cast<void*>(count + 1));
      }
    }
    word.clear();
  };
  for (Integer i = 0; i < size; ++i) {
    const Byte c = text[i];
    const bool keptStar = PartialWords && c == '*';
    if (SpaceChars.Contains(c) && !keptStar) {
      finish();
      continue;
    }
    // A character in neither set neither joins nor ends the word.
    if (!IncludeChars.Contains(c) && !keptStar) continue;
    if (word.empty()) start = i;
    if (word.size() < MaxWordLength) word.push_back(static_cast<char>(c));
  }
  finish();
}

Integer TVDBEngineManager::WordListValue(const platform::TStringList& WordList, int Index) {
  return static_cast<Integer>(reinterpret_cast<std::intptr_t>(WordList.Objects(Index)));
}

void TVDBEngineManager::GetDefaultTextIndexParams(platform::TStringList& StopWordsList,
                                                  TVDBCharSet& TextSpaceChars,
                                                  TVDBCharSet& TextIncludeChars) const {
  StopWordsList.SetCapacity(22);
  for (const char* word : kStopWords) StopWordsList.Add(word);
  TextSpaceChars = GetDefaultTextIndexSpaceChars();
  TextIncludeChars = GetDefaultTextIndexIncludeChars();
}

TVDBCharSet TVDBEngineManager::GetDefaultTextIndexSpaceChars() {
  TVDBCharSet set;
  set.IncludeRange(1, 32);
  set.IncludeRange(42, 47);  // * + , - . /
  set.IncludeRange(58, 62);  // : ; < = >
  set.Include(92);           // backslash
  set.Include(96);           // grave accent
  return set;
}

TVDBCharSet TVDBEngineManager::GetDefaultTextIndexIncludeChars() {
  TVDBCharSet set;
  set.IncludeRange('0', '9');
  set.IncludeRange('A', 'Z');
  set.IncludeRange('a', 'z');
  set.Include('_');
  set.IncludeRange(128, 254);
  return set;
}

// --- The engine manager of the process -------------------------------------

TVDBEngineManager& GetEngineManager() {
  dataset::TVDBEngineInstance* instance = dataset::GetEngineInstance();
  if (!instance || !instance->FHandle)
    throw std::logic_error("no engine exists: create the engine instance before any engine routine runs");
  return *instance->FHandle;
}

}  // namespace vdb::core
