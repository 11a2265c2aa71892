#include "engine/dataset/vdb_engine_instance.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/core/vdb_engine_version.h"
#include "engine/core/vdb_locale.h"
#include "engine/core/vdb_sync.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_session.h"
#include "platform/collection.h"
#include "platform/db_error.h"

namespace vdb::dataset {

using core::TVDBCriticalSectionGuard;
using platform::AnsiToHost;
using platform::HostToAnsi;
using platform::HostText;

namespace {

// Written only when the engine is created and destroyed.
std::atomic<TVDBEngineInstance*> gEngineInstance{nullptr};

// Holds a host string list's update bracket for a scope.
class TListUpdate {
 public:
  explicit TListUpdate(platform::host::TStrings& List) : FList(List) { FList.BeginUpdate(); }
  ~TListUpdate() { FList.EndUpdate(); }
  TListUpdate(const TListUpdate&) = delete;
  TListUpdate& operator=(const TListUpdate&) = delete;

 private:
  platform::host::TStrings& FList;
};

}  // namespace

TVDBEngineInstance::TVDBEngineInstance()
    : FSection(std::make_unique<core::TVDBCriticalSection>()),
      FSessionSection(std::make_unique<core::TVDBCriticalSection>()) {
  auto manager = std::make_unique<core::TVDBEngineManager>();
  TVDBEngineInstance* expected = nullptr;
  if (!gEngineInstance.compare_exchange_strong(expected, this))
    throw std::logic_error("an engine instance exists already");
  FHandle = manager.release();
  // The engine manager starts from the same defaults; they are not pushed.
  FEngineSignature = HostText("VDB_SIG");
  FLockFileName = HostText("vdb.lck");
  FTableDataExtension = HostText(".dat");
  FTableIndexExtension = HostText(".idx");
  FTableBlobExtension = HostText(".blb");
  FTableDataBackupExtension = HostText(".dbk");
  FTableIndexBackupExtension = HostText(".ibk");
  FTableBlobBackupExtension = HostText(".bbk");
  FTableDataUpgradeExtension = HostText(".dup");
  FTableIndexUpgradeExtension = HostText(".iup");
  FTableBlobUpgradeExtension = HostText(".bup");
  FTableDataTempExtension = HostText(".dat");
  FTableIndexTempExtension = HostText(".idx");
  FTableBlobTempExtension = HostText(".blb");
}

TVDBEngineInstance::~TVDBEngineInstance() {
  FDestroying = true;
  try {
    SetActive(false);
  } catch (...) {
    // A handler that raises while the engine goes cannot stop it going; the
    // engine manager is reset below in any case.
  }
  // Each session's destructor takes it out of the registry.
  for (;;) {
    TVDBSession* last = nullptr;
    {
      TVDBCriticalSectionGuard guard(*FSessionSection);
      if (FSessions.empty()) break;
      last = FSessions.back();
    }
    delete last;
    TVDBCriticalSectionGuard guard(*FSessionSection);
    // A session that failed to leave the registry is not met twice.
    if (!FSessions.empty() && FSessions.back() == last) FSessions.pop_back();
  }
  std::unique_ptr<core::TVDBEngineManager> manager(FHandle);
  manager.reset();
  FHandle = nullptr;
  TVDBEngineInstance* self = this;
  gEngineInstance.compare_exchange_strong(self, nullptr);
}

TVDBEngineInstance* GetEngineInstance() noexcept {
  return gEngineInstance.load();
}

// --- Switching the engine ---------------------------------------------------

bool TVDBEngineInstance::Active() const {
  TVDBCriticalSectionGuard guard(*FSection);
  return FHandle->FInitialized;
}

void TVDBEngineInstance::SetActive(bool Value) {
  TVDBCriticalSectionGuard guard(*FSection);
  if (Value == FHandle->FInitialized) return;
  if (Value)
    SwitchOn();
  else
    SwitchOff();
}

void TVDBEngineInstance::SwitchOn() {
  if (OnStartup) {
    platform::TNotifyEvent event = OnStartup;
    event(this);
  }
  // An exception here leaves the engine manager uninitialised.
  FHandle->Initialize(platform::HostToPath(FLockFileName));
}

void TVDBEngineInstance::SwitchOff() {
  // Every session goes, whatever one of them raises; the first exception
  // is raised again once the engine is off.
  std::exception_ptr first;
  {
    TVDBCriticalSectionGuard guard(*FSessionSection);
    for (std::size_t i = FSessions.size(); i-- > 0;) {
      if (i >= FSessions.size()) continue;
      TVDBSession* session = FSessions[i];
      if (session->AcquiredHandle()) continue;
      try {
        session->SetActive(false);
      } catch (...) {
        if (!first) first = std::current_exception();
      }
    }
  }
  FHandle->Reset();
  if (OnShutdown) {
    try {
      platform::TNotifyEvent event = OnShutdown;
      event(this);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

void TVDBEngineInstance::CheckEngineActive() const {
  if (!Active()) platform::DatabaseError(HostText("Cannot perform this operation when the engine is not active"));
}

void TVDBEngineInstance::CheckEngineInactive() const {
  if (Active()) platform::DatabaseError(HostText("Cannot perform this operation when the engine is active"));
}

// --- Settings -----------------------------------------------------------------

String TVDBEngineInstance::EngineVersion() {
  return HostText(core::EngineVersionText);
}

template <class T, class ApplyFn>
void TVDBEngineInstance::ChangeSetting(T& Field, const T& Value, ApplyFn Apply) {
  if (Field == Value) return;
  CheckEngineInactive();
  Field = Value;
  Apply();
}

void TVDBEngineInstance::ChangeExtension(String& Field, const String& Value, core::AnsiString& EngineField) {
  if (Value.empty()) platform::DatabaseError(HostText("Invalid table file extension"));
  const String extension = Value.front() == u'.' ? Value : u"." + Value;
  ChangeSetting(Field, extension, [&] { EngineField = HostToAnsi(Field); });
}

void TVDBEngineInstance::SetEngineType(TEngineType Value) {
  ChangeSetting(FEngineType, Value, [&] { FHandle->FIsServer = FEngineType == etServer; });
}

void TVDBEngineInstance::SetEngineSignature(const String& Value) {
  ChangeSetting(FEngineSignature, Value, [&] { FHandle->SetSignature(HostToAnsi(FEngineSignature)); });
}

void TVDBEngineInstance::SetLockFileName(const String& Value) {
  ChangeSetting(FLockFileName, Value, [] {});
}

void TVDBEngineInstance::SetMaxTableDataBufferSize(Integer Value) {
  ChangeSetting(FMaxTableDataBufferSize, std::max<Integer>(Value, 8192),
                [&] { FHandle->FMaxDataBufferSize = FMaxTableDataBufferSize; });
}

void TVDBEngineInstance::SetMaxTableDataBufferCount(Integer Value) {
  ChangeSetting(FMaxTableDataBufferCount, std::max<Integer>(Value, 16),
                [&] { FHandle->FMaxDataBufferCount = FMaxTableDataBufferCount; });
}

void TVDBEngineInstance::SetMaxTableIndexBufferSize(Integer Value) {
  ChangeSetting(FMaxTableIndexBufferSize, std::max<Integer>(Value, 32768),
                [&] { FHandle->FMaxIndexBufferSize = FMaxTableIndexBufferSize; });
}

void TVDBEngineInstance::SetMaxTableIndexBufferCount(Integer Value) {
  ChangeSetting(FMaxTableIndexBufferCount, std::max<Integer>(Value, 8),
                [&] { FHandle->FMaxIndexBufferCount = FMaxTableIndexBufferCount; });
}

void TVDBEngineInstance::SetMaxTableBlobBufferSize(Integer Value) {
  ChangeSetting(FMaxTableBlobBufferSize, std::max<Integer>(Value, 8192),
                [&] { FHandle->FMaxBlobBufferSize = FMaxTableBlobBufferSize; });
}

void TVDBEngineInstance::SetMaxTableBlobBufferCount(Integer Value) {
  ChangeSetting(FMaxTableBlobBufferCount, std::max<Integer>(Value, 32),
                [&] { FHandle->FMaxBlobBufferCount = FMaxTableBlobBufferCount; });
}

void TVDBEngineInstance::SetTableDataExtension(const String& Value) {
  ChangeExtension(FTableDataExtension, Value, FHandle->FDataExtension);
}
void TVDBEngineInstance::SetTableIndexExtension(const String& Value) {
  ChangeExtension(FTableIndexExtension, Value, FHandle->FIndexExtension);
}
void TVDBEngineInstance::SetTableBlobExtension(const String& Value) {
  ChangeExtension(FTableBlobExtension, Value, FHandle->FBlobExtension);
}
void TVDBEngineInstance::SetTableDataBackupExtension(const String& Value) {
  ChangeExtension(FTableDataBackupExtension, Value, FHandle->FDataBackupExtension);
}
void TVDBEngineInstance::SetTableIndexBackupExtension(const String& Value) {
  ChangeExtension(FTableIndexBackupExtension, Value, FHandle->FIndexBackupExtension);
}
void TVDBEngineInstance::SetTableBlobBackupExtension(const String& Value) {
  ChangeExtension(FTableBlobBackupExtension, Value, FHandle->FBlobBackupExtension);
}
void TVDBEngineInstance::SetTableDataUpgradeExtension(const String& Value) {
  ChangeExtension(FTableDataUpgradeExtension, Value, FHandle->FDataUpgradeExtension);
}
void TVDBEngineInstance::SetTableIndexUpgradeExtension(const String& Value) {
  ChangeExtension(FTableIndexUpgradeExtension, Value, FHandle->FIndexUpgradeExtension);
}
void TVDBEngineInstance::SetTableBlobUpgradeExtension(const String& Value) {
  ChangeExtension(FTableBlobUpgradeExtension, Value, FHandle->FBlobUpgradeExtension);
}
void TVDBEngineInstance::SetTableDataTempExtension(const String& Value) {
  ChangeExtension(FTableDataTempExtension, Value, FHandle->FDataTempExtension);
}
void TVDBEngineInstance::SetTableIndexTempExtension(const String& Value) {
  ChangeExtension(FTableIndexTempExtension, Value, FHandle->FIndexTempExtension);
}
void TVDBEngineInstance::SetTableBlobTempExtension(const String& Value) {
  ChangeExtension(FTableBlobTempExtension, Value, FHandle->FBlobTempExtension);
}

void TVDBEngineInstance::SetCreateTempTablesInDatabase(bool Value) {
  ChangeSetting(FCreateTempTablesInDatabase, Value,
                [&] { FHandle->FTempTablesInDatabase = FCreateTempTablesInDatabase; });
}

void TVDBEngineInstance::SetTableFilterIndexThreshhold(core::Byte Value) {
  if (Value > 100) {
    // Ignored: the stored value stays, and is handed on again.
    FHandle->FFilterIndexThreshhold = FTableFilterIndexThreshhold;
    return;
  }
  ChangeSetting(FTableFilterIndexThreshhold, Value,
                [&] { FHandle->FFilterIndexThreshhold = FTableFilterIndexThreshhold; });
}

void TVDBEngineInstance::SetTableReadLockTimeout(core::Word Value) {
  ChangeSetting(FTableReadLockTimeout, Value, [&] { FHandle->FReadLockTimeout = FTableReadLockTimeout; });
}

void TVDBEngineInstance::SetTableWriteLockTimeout(core::Word Value) {
  ChangeSetting(FTableWriteLockTimeout, Value, [&] { FHandle->FWriteLockTimeout = FTableWriteLockTimeout; });
}

void TVDBEngineInstance::SetTableTransLockTimeout(core::Word Value) {
  ChangeSetting(FTableTransLockTimeout, Value, [&] { FHandle->FTransLockTimeout = FTableTransLockTimeout; });
}

void TVDBEngineInstance::SetTableMaxReadLockCount(core::Word Value) {
  if (Value == 0) return;
  ChangeSetting(FTableMaxReadLockCount, Value, [&] { FHandle->FMaxReadLockCount = FTableMaxReadLockCount; });
}

// --- Session registry -----------------------------------------------------------

void TVDBEngineInstance::AddSession(TVDBSession* ASession) {
  TVDBCriticalSectionGuard guard(*FSessionSection);
  if (FSessions.empty()) ASession->FDefault = true;
  FSessions.push_back(ASession);
}

void TVDBEngineInstance::RemoveSession(TVDBSession* ASession) {
  TVDBCriticalSectionGuard guard(*FSessionSection);
  auto it = std::find(FSessions.begin(), FSessions.end(), ASession);
  if (it != FSessions.end()) FSessions.erase(it);
}

Integer TVDBEngineInstance::SessionCount() const {
  TVDBCriticalSectionGuard guard(*FSessionSection);
  return static_cast<Integer>(FSessions.size());
}

TVDBSession* TVDBEngineInstance::GetSession(Integer Index) const {
  TVDBCriticalSectionGuard guard(*FSessionSection);
  if (Index < 0 || static_cast<std::size_t>(Index) >= FSessions.size())
    platform::DatabaseErrorFmt(HostText("List index out of bounds (%d)"), {std::int64_t{Index}});
  return FSessions[static_cast<std::size_t>(Index)];
}

TVDBSession* TVDBEngineInstance::FindSession(const String& SessionName) const {
  if (SessionName.empty()) return GetDefaultSession();
  TVDBCriticalSectionGuard guard(*FSessionSection);
  for (TVDBSession* session : FSessions)
    if (platform::SameText(session->SessionName(), SessionName)) return session;
  return nullptr;
}

TVDBSession* TVDBEngineInstance::GetSessionByName(const String& SessionName) const {
  TVDBSession* session = FindSession(SessionName);
  if (!session) platform::DatabaseErrorFmt(HostText("Session name '%s' is not valid"), {SessionName});
  return session;
}

void TVDBEngineInstance::GetSessionNames(platform::host::TStrings& List) const {
  TListUpdate update(List);
  List.Clear();
  TVDBCriticalSectionGuard guard(*FSessionSection);
  for (TVDBSession* session : FSessions) List.Add(session->SessionName());
}

TVDBSession* TVDBEngineInstance::OpenSession(const String& SessionName) {
  // The session lock is not held while the session starts: starting takes
  // the activation lock, which is never taken under the session lock.
  TVDBSession* session = FindSession(SessionName);
  std::unique_ptr<TVDBSession> created;
  if (!session) {
    created = std::make_unique<TVDBSession>(nullptr);
    created->SetSessionName(SessionName);
    session = created.get();
  }
  session->SetActive(true);
  // The registry keeps a session it made (the instance destroys it).
  (void)created.release();
  return session;
}

Integer TVDBEngineInstance::AllocateSessionNumber() {
  TVDBCriticalSectionGuard guard(*FSessionSection);
  auto it = std::find(FSessionNumbers.begin(), FSessionNumbers.end(), false);
  const auto number = static_cast<Integer>(it - FSessionNumbers.begin());
  if (it == FSessionNumbers.end())
    FSessionNumbers.push_back(true);
  else
    *it = true;
  return number;
}

void TVDBEngineInstance::ReleaseSessionNumber(Integer Number) {
  if (FDestroying || Number < 0) return;
  TVDBCriticalSectionGuard guard(*FSessionSection);
  if (static_cast<std::size_t>(Number) < FSessionNumbers.size())
    FSessionNumbers[static_cast<std::size_t>(Number)] = false;
}

// --- Engine services ------------------------------------------------------------

void TVDBEngineInstance::BuildWordList(const String& TableName, const String& FieldName,
                                       const String& WordBuffer, TVDBStringList& WordList,
                                       const String& SpaceChars, const String& IncludeChars,
                                       bool Occurrences, bool PartialWords) {
  core::TVDBCharSet spaceSet, includeSet;
  core::StrToCharSet(HostToAnsi(SpaceChars), spaceSet);
  core::StrToCharSet(HostToAnsi(IncludeChars), includeSet);
  const core::AnsiString text = HostToAnsi(WordBuffer);
  FHandle->BuildWordList(HostToAnsi(TableName), HostToAnsi(FieldName), text.data(),
                         static_cast<Integer>(text.size()), WordList, spaceSet, includeSet, Occurrences,
                         PartialWords);
}

void TVDBEngineInstance::GetDefaultTextIndexParams(platform::host::TStrings& StopWordsList,
                                                   String& TextSpaceChars, String& TextIncludeChars) {
  platform::TStringList stopWords;
  core::TVDBCharSet spaceSet, includeSet;
  FHandle->GetDefaultTextIndexParams(stopWords, spaceSet, includeSet);
  TListUpdate update(StopWordsList);
  for (int i = 0; i < stopWords.Count(); ++i) StopWordsList.Add(AnsiToHost(stopWords.Strings(i)));
  TextSpaceChars = AnsiToHost(core::CharSetToStr(spaceSet));
  TextIncludeChars = AnsiToHost(core::CharSetToStr(includeSet));
}

bool TVDBEngineInstance::IsValidLocale(Integer LocaleID) const {
  CheckEngineActive();
  return FHandle->IsValidLocale(LocaleID);
}

bool TVDBEngineInstance::IsValidLocaleConstant(const String& LocaleConstant) const {
  CheckEngineActive();
  return FHandle->IsValidLocaleConstant(HostToAnsi(LocaleConstant));
}

Integer TVDBEngineInstance::ConvertLocaleConstantToID(const String& LocaleConstant) const {
  CheckEngineActive();
  return FHandle->ConvertLocaleConstantToID(HostToAnsi(LocaleConstant));
}

String TVDBEngineInstance::ConvertIDToLocaleConstant(Integer LocaleID) const {
  CheckEngineActive();
  return AnsiToHost(FHandle->ConvertIDToLocaleConstant(LocaleID));
}

void TVDBEngineInstance::GetLocaleNames(platform::host::TStrings& List) const {
  CheckEngineActive();
  platform::TStringList names;
  FHandle->GetLocaleNames(names);
  TListUpdate update(List);
  List.Clear();
  for (int i = 0; i < names.Count(); ++i) List.AddObject(AnsiToHost(names.Strings(i)), names.Objects(i));
}

}  // namespace vdb::dataset
