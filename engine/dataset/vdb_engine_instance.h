// The engine instance: the single engine object of the dataset layer.
//
// It owns the engine manager (FHandle, which the engine core reaches through
// GetEngineInstance), keeps the engine's settings with their defaults and
// rules and hands them to the engine manager, switches the engine on and
// off, and keeps the registry of sessions that the components look up by
// name, with the numbers of automatically named sessions. The engine
// component is a facade over it: the first engine component creates the
// instance and the last one destroys it.
//
// Two re-entrant sections guard it: FSection the switching of the engine
// and the reading of its state, FSessionSection the session list and the
// session numbers. FSection may be held while FSessionSection is taken
// (switching off deactivates the sessions), never the other way round.
//
// The engine is always a local one; the server settings are kept and
// otherwise ignored.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/dataset/vdb_string_list.h"
#include "platform/events.h"
#include "platform/host_string.h"
#include "platform/string_list.h"

namespace vdb::core {
class TVDBCriticalSection;
}

namespace vdb::dataset {

using core::Integer;
using platform::String;

class TVDBSession;

enum TEngineType : core::Byte { etClient = 0, etServer = 1 };

// The settings of a server engine: stored so that stored components load,
// otherwise unused. The passwords are never written, logged or shown.
struct TVDBServerSettings {
  String ServerName;
  String ServerDescription;
  String ServerMainAddress;
  Integer ServerMainPort = 12005;
  Integer ServerMainThreadCacheSize = 10;
  String ServerAdminAddress;
  Integer ServerAdminPort = 12006;
  Integer ServerAdminThreadCacheSize = 1;
  bool ServerEncryptedOnly = false;
  String ServerEncryptionPassword;
  String ServerConfigFileName;
  String ServerConfigPassword;
};

class TVDBEngineInstance : public platform::TObject {
 public:
  // Creates the engine manager, the sections and the session registry and
  // becomes the process's engine instance; the engine is off. Throws
  // std::logic_error when an engine instance exists already.
  TVDBEngineInstance();
  // Switches the engine off, destroys every registered session (the last
  // registered first), frees the engine manager; the process has no engine
  // instance afterwards.
  ~TVDBEngineInstance() override;

  // The engine manager, created and owned by the instance.
  core::TVDBEngineManager* FHandle = nullptr;
  core::TVDBEngineManager* Handle() const noexcept { return FHandle; }

  // --- Switching the engine ------------------------------------------------

  // Whether the engine manager is initialised.
  bool Active() const;
  // On: OnStartup, then the engine manager's Initialize with the lock file
  // name. Off: every session deactivated (the last registered first), the
  // engine manager reset, then OnShutdown. Assigning the current value does
  // nothing.
  void SetActive(bool Value);
  // "Cannot perform this operation when the engine is not active" /
  // "... is active".
  void CheckEngineActive() const;
  void CheckEngineInactive() const;

  // --- Settings ------------------------------------------------------------
  // A setting marked "inactive only" refuses a changed value while the
  // engine is on; assigning the value it holds is always accepted.

  static String EngineVersion();
  void SetEngineVersion(const String&) {}  // assignments are ignored
  TEngineType EngineType() const { return FEngineType; }
  void SetEngineType(TEngineType Value);
  const String& EngineSignature() const { return FEngineSignature; }
  void SetEngineSignature(const String& Value);
  bool FilterRecordCounts() const { return FFilterRecordCounts; }
  void SetFilterRecordCounts(bool Value) { FFilterRecordCounts = Value; }
  // Handed to the engine manager when the engine is switched on.
  const String& LockFileName() const { return FLockFileName; }
  void SetLockFileName(const String& Value);

  // Buffer limits per table file kind; values below the least are raised
  // to it (8192, 16, 32768, 8, 8192, 32).
  Integer MaxTableDataBufferSize() const { return FMaxTableDataBufferSize; }
  void SetMaxTableDataBufferSize(Integer Value);
  Integer MaxTableDataBufferCount() const { return FMaxTableDataBufferCount; }
  void SetMaxTableDataBufferCount(Integer Value);
  Integer MaxTableIndexBufferSize() const { return FMaxTableIndexBufferSize; }
  void SetMaxTableIndexBufferSize(Integer Value);
  Integer MaxTableIndexBufferCount() const { return FMaxTableIndexBufferCount; }
  void SetMaxTableIndexBufferCount(Integer Value);
  Integer MaxTableBlobBufferSize() const { return FMaxTableBlobBufferSize; }
  void SetMaxTableBlobBufferSize(Integer Value);
  Integer MaxTableBlobBufferCount() const { return FMaxTableBlobBufferCount; }
  void SetMaxTableBlobBufferCount(Integer Value);

  // File extensions: a text without a leading "." gets one; an empty text
  // is refused with "Invalid table file extension" (it would make two files
  // of a table one).
  const String& TableDataExtension() const { return FTableDataExtension; }
  void SetTableDataExtension(const String& Value);
  const String& TableIndexExtension() const { return FTableIndexExtension; }
  void SetTableIndexExtension(const String& Value);
  const String& TableBlobExtension() const { return FTableBlobExtension; }
  void SetTableBlobExtension(const String& Value);
  const String& TableDataBackupExtension() const { return FTableDataBackupExtension; }
  void SetTableDataBackupExtension(const String& Value);
  const String& TableIndexBackupExtension() const { return FTableIndexBackupExtension; }
  void SetTableIndexBackupExtension(const String& Value);
  const String& TableBlobBackupExtension() const { return FTableBlobBackupExtension; }
  void SetTableBlobBackupExtension(const String& Value);
  const String& TableDataUpgradeExtension() const { return FTableDataUpgradeExtension; }
  void SetTableDataUpgradeExtension(const String& Value);
  const String& TableIndexUpgradeExtension() const { return FTableIndexUpgradeExtension; }
  void SetTableIndexUpgradeExtension(const String& Value);
  const String& TableBlobUpgradeExtension() const { return FTableBlobUpgradeExtension; }
  void SetTableBlobUpgradeExtension(const String& Value);
  const String& TableDataTempExtension() const { return FTableDataTempExtension; }
  void SetTableDataTempExtension(const String& Value);
  const String& TableIndexTempExtension() const { return FTableIndexTempExtension; }
  void SetTableIndexTempExtension(const String& Value);
  const String& TableBlobTempExtension() const { return FTableBlobTempExtension; }
  void SetTableBlobTempExtension(const String& Value);

  bool CreateTempTablesInDatabase() const { return FCreateTempTablesInDatabase; }
  void SetCreateTempTablesInDatabase(bool Value);
  // A value above 100 is ignored.
  core::Byte TableFilterIndexThreshhold() const { return FTableFilterIndexThreshhold; }
  void SetTableFilterIndexThreshhold(core::Byte Value);
  core::Word TableReadLockTimeout() const { return FTableReadLockTimeout; }
  void SetTableReadLockTimeout(core::Word Value);
  core::Word TableWriteLockTimeout() const { return FTableWriteLockTimeout; }
  void SetTableWriteLockTimeout(core::Word Value);
  core::Word TableTransLockTimeout() const { return FTableTransLockTimeout; }
  void SetTableTransLockTimeout(core::Word Value);
  // 0 is ignored.
  core::Word TableMaxReadLockCount() const { return FTableMaxReadLockCount; }
  void SetTableMaxReadLockCount(core::Word Value);

  // Stored only.
  const TVDBServerSettings& ServerSettings() const { return FServerSettings; }
  void SetServerSettings(const TVDBServerSettings& Value) { FServerSettings = Value; }

  // --- Session registry ----------------------------------------------------

  // Called by every session's constructor and destructor. The first
  // session registered is the default one.
  void AddSession(TVDBSession* ASession);
  void RemoveSession(TVDBSession* ASession);
  Integer SessionCount() const;
  // Index from 0 to SessionCount - 1, else "List index out of bounds (%d)".
  TVDBSession* GetSession(Integer Index) const;
  // The empty name gives the default session (read without a lock); any
  // other name the first session of that name without regard to case, or
  // nullptr.
  TVDBSession* FindSession(const String& SessionName) const;
  // FindSession, or "Session name '%s' is not valid".
  TVDBSession* GetSessionByName(const String& SessionName) const;
  // Clears the list and adds every session's name in registration order.
  void GetSessionNames(platform::host::TStrings& List) const;
  // The session of that name, or a new session without owner given that
  // name; either is made active.
  TVDBSession* OpenSession(const String& SessionName);
  // The lowest free number of an automatically named session; taken.
  Integer AllocateSessionNumber();
  // Gives the number back; nothing for a negative number or while the
  // instance is being destroyed.
  void ReleaseSessionNumber(Integer Number);

  // --- Engine services -----------------------------------------------------

  // The text split into full-text words (the space and include characters
  // each turned into a character set).
  void BuildWordList(const String& TableName, const String& FieldName, const String& WordBuffer,
                     TVDBStringList& WordList, const String& SpaceChars, const String& IncludeChars,
                     bool Occurrences, bool PartialWords);
  // Adds the default stop words to the list; the two sets come back as the
  // strings of their members #1 to #255.
  void GetDefaultTextIndexParams(platform::host::TStrings& StopWordsList, String& TextSpaceChars,
                                 String& TextIncludeChars);
  // The engine manager's locale services; each requires an active engine.
  bool IsValidLocale(Integer LocaleID) const;
  bool IsValidLocaleConstant(const String& LocaleConstant) const;
  Integer ConvertLocaleConstantToID(const String& LocaleConstant) const;
  String ConvertIDToLocaleConstant(Integer LocaleID) const;
  // Clears the list and adds every locale's name with its id as the object.
  void GetLocaleNames(platform::host::TStrings& List) const;

  // --- Events --------------------------------------------------------------
  // The sender is the instance.
  platform::TNotifyEvent OnStartup;
  platform::TNotifyEvent OnShutdown;

 private:
  // Applies a changed value of an "inactive only" setting: nothing when it
  // equals the current one, else refused while the engine is on, else
  // stored and handed on by Apply.
  template <class T, class ApplyFn>
  void ChangeSetting(T& Field, const T& Value, ApplyFn Apply);
  void ChangeExtension(String& Field, const String& Value, core::AnsiString& EngineField);
  void SwitchOn();
  void SwitchOff();

  std::unique_ptr<core::TVDBCriticalSection> FSection;
  bool FDestroying = false;
  TEngineType FEngineType = etClient;
  String FEngineSignature;
  std::vector<TVDBSession*> FSessions;
  std::unique_ptr<core::TVDBCriticalSection> FSessionSection;
  std::vector<bool> FSessionNumbers;
  bool FFilterRecordCounts = true;
  String FLockFileName;
  Integer FMaxTableDataBufferSize = 32768;
  Integer FMaxTableDataBufferCount = 8192;
  Integer FMaxTableIndexBufferSize = 65536;
  Integer FMaxTableIndexBufferCount = 8192;
  Integer FMaxTableBlobBufferSize = 32768;
  Integer FMaxTableBlobBufferCount = 8192;
  String FTableDataExtension;
  String FTableIndexExtension;
  String FTableBlobExtension;
  String FTableDataBackupExtension;
  String FTableIndexBackupExtension;
  String FTableBlobBackupExtension;
  String FTableDataUpgradeExtension;
  String FTableIndexUpgradeExtension;
  String FTableBlobUpgradeExtension;
  String FTableDataTempExtension;
  String FTableIndexTempExtension;
  String FTableBlobTempExtension;
  bool FCreateTempTablesInDatabase = false;
  core::Byte FTableFilterIndexThreshhold = 1;
  core::Word FTableReadLockTimeout = 90;
  core::Word FTableWriteLockTimeout = 90;
  core::Word FTableTransLockTimeout = 90;
  core::Word FTableMaxReadLockCount = 100;
  TVDBServerSettings FServerSettings;
};

// The process's engine instance; nullptr when no engine component exists.
TVDBEngineInstance* GetEngineInstance() noexcept;

}  // namespace vdb::dataset
