// The engine component: the component through which forms, data modules and
// code set the engine's settings and events.
//
// It holds almost no state of its own: every setting reads or writes the
// single engine instance, under the instance's rules. A process-wide count
// of engine components decides when the instance exists: the first
// component creates it, the last one destroys it. The component also offers
// the engine's session registry, its engine services and the text forms of
// SQL literals.
//
// Inside its owner's loading bracket (which stands for reading a stored
// form) a value assigned to Active is remembered and the engine is switched
// off, so that the settings loaded after it meet an inactive engine; once
// loading ends, Active takes the remembered value.
#pragma once

#include "engine/core/vdb_date_time.h"
#include "engine/core/vdb_field_types.h"
#include "engine/dataset/vdb_engine_instance.h"
#include "engine/dataset/vdb_string_list.h"
#include "platform/component.h"
#include "platform/host_string.h"
#include "platform/string_list.h"

namespace vdb::dataset {

class TVDBEngine : public platform::TComponent {
 public:
  // Creates the engine instance when none exists, and counts the component.
  explicit TVDBEngine(platform::TComponent* AOwner);
  // Uncounts the component; the last one destroys the engine instance.
  ~TVDBEngine() override;

  // --- Settings (those of the engine instance) ------------------------------

  bool Active() const { return Instance().Active(); }
  void SetActive(bool Value);
  static String EngineVersion() { return TVDBEngineInstance::EngineVersion(); }
  void SetEngineVersion(const String&) {}  // assignments are ignored
  // Whether Active is written when the component is stored.
  bool StoreActive() const { return FStoreActive; }
  void SetStoreActive(bool Value) { FStoreActive = Value; }
  TEngineType EngineType() const { return Instance().EngineType(); }
  void SetEngineType(TEngineType Value) { Instance().SetEngineType(Value); }
  String EngineSignature() const { return Instance().EngineSignature(); }
  void SetEngineSignature(const String& Value) { Instance().SetEngineSignature(Value); }
  bool FilterRecordCounts() const { return Instance().FilterRecordCounts(); }
  void SetFilterRecordCounts(bool Value) { Instance().SetFilterRecordCounts(Value); }
  String LockFileName() const { return Instance().LockFileName(); }
  void SetLockFileName(const String& Value) { Instance().SetLockFileName(Value); }
  Integer MaxTableDataBufferSize() const { return Instance().MaxTableDataBufferSize(); }
  void SetMaxTableDataBufferSize(Integer Value) { Instance().SetMaxTableDataBufferSize(Value); }
  Integer MaxTableDataBufferCount() const { return Instance().MaxTableDataBufferCount(); }
  void SetMaxTableDataBufferCount(Integer Value) { Instance().SetMaxTableDataBufferCount(Value); }
  Integer MaxTableIndexBufferSize() const { return Instance().MaxTableIndexBufferSize(); }
  void SetMaxTableIndexBufferSize(Integer Value) { Instance().SetMaxTableIndexBufferSize(Value); }
  Integer MaxTableIndexBufferCount() const { return Instance().MaxTableIndexBufferCount(); }
  void SetMaxTableIndexBufferCount(Integer Value) { Instance().SetMaxTableIndexBufferCount(Value); }
  Integer MaxTableBlobBufferSize() const { return Instance().MaxTableBlobBufferSize(); }
  void SetMaxTableBlobBufferSize(Integer Value) { Instance().SetMaxTableBlobBufferSize(Value); }
  Integer MaxTableBlobBufferCount() const { return Instance().MaxTableBlobBufferCount(); }
  void SetMaxTableBlobBufferCount(Integer Value) { Instance().SetMaxTableBlobBufferCount(Value); }
  String TableDataExtension() const { return Instance().TableDataExtension(); }
  void SetTableDataExtension(const String& Value) { Instance().SetTableDataExtension(Value); }
  String TableIndexExtension() const { return Instance().TableIndexExtension(); }
  void SetTableIndexExtension(const String& Value) { Instance().SetTableIndexExtension(Value); }
  String TableBlobExtension() const { return Instance().TableBlobExtension(); }
  void SetTableBlobExtension(const String& Value) { Instance().SetTableBlobExtension(Value); }
  String TableDataBackupExtension() const { return Instance().TableDataBackupExtension(); }
  void SetTableDataBackupExtension(const String& Value) { Instance().SetTableDataBackupExtension(Value); }
  String TableIndexBackupExtension() const { return Instance().TableIndexBackupExtension(); }
  void SetTableIndexBackupExtension(const String& Value) { Instance().SetTableIndexBackupExtension(Value); }
  String TableBlobBackupExtension() const { return Instance().TableBlobBackupExtension(); }
  void SetTableBlobBackupExtension(const String& Value) { Instance().SetTableBlobBackupExtension(Value); }
  String TableDataUpgradeExtension() const { return Instance().TableDataUpgradeExtension(); }
  void SetTableDataUpgradeExtension(const String& Value) { Instance().SetTableDataUpgradeExtension(Value); }
  String TableIndexUpgradeExtension() const { return Instance().TableIndexUpgradeExtension(); }
  void SetTableIndexUpgradeExtension(const String& Value) { Instance().SetTableIndexUpgradeExtension(Value); }
  String TableBlobUpgradeExtension() const { return Instance().TableBlobUpgradeExtension(); }
  void SetTableBlobUpgradeExtension(const String& Value) { Instance().SetTableBlobUpgradeExtension(Value); }
  String TableDataTempExtension() const { return Instance().TableDataTempExtension(); }
  void SetTableDataTempExtension(const String& Value) { Instance().SetTableDataTempExtension(Value); }
  String TableIndexTempExtension() const { return Instance().TableIndexTempExtension(); }
  void SetTableIndexTempExtension(const String& Value) { Instance().SetTableIndexTempExtension(Value); }
  String TableBlobTempExtension() const { return Instance().TableBlobTempExtension(); }
  void SetTableBlobTempExtension(const String& Value) { Instance().SetTableBlobTempExtension(Value); }
  bool CreateTempTablesInDatabase() const { return Instance().CreateTempTablesInDatabase(); }
  void SetCreateTempTablesInDatabase(bool Value) { Instance().SetCreateTempTablesInDatabase(Value); }
  core::Byte TableFilterIndexThreshhold() const { return Instance().TableFilterIndexThreshhold(); }
  void SetTableFilterIndexThreshhold(core::Byte Value) { Instance().SetTableFilterIndexThreshhold(Value); }
  core::Word TableReadLockTimeout() const { return Instance().TableReadLockTimeout(); }
  void SetTableReadLockTimeout(core::Word Value) { Instance().SetTableReadLockTimeout(Value); }
  core::Word TableWriteLockTimeout() const { return Instance().TableWriteLockTimeout(); }
  void SetTableWriteLockTimeout(core::Word Value) { Instance().SetTableWriteLockTimeout(Value); }
  core::Word TableTransLockTimeout() const { return Instance().TableTransLockTimeout(); }
  void SetTableTransLockTimeout(core::Word Value) { Instance().SetTableTransLockTimeout(Value); }
  core::Word TableMaxReadLockCount() const { return Instance().TableMaxReadLockCount(); }
  void SetTableMaxReadLockCount(core::Word Value) { Instance().SetTableMaxReadLockCount(Value); }
  const TVDBServerSettings& ServerSettings() const { return Instance().ServerSettings(); }
  void SetServerSettings(const TVDBServerSettings& Value) { Instance().SetServerSettings(Value); }

  // Stored in the instance directly.
  void SetOnStartup(platform::TNotifyEvent Value) { Instance().OnStartup = std::move(Value); }
  void SetOnShutdown(platform::TNotifyEvent Value) { Instance().OnShutdown = std::move(Value); }

  // --- Sessions (the engine instance's registry) ----------------------------

  Integer SessionCount() const { return Instance().SessionCount(); }
  TVDBSession* GetSession(Integer Index) const { return Instance().GetSession(Index); }
  TVDBSession* GetSessionByName(const String& SessionName) const {
    return Instance().GetSessionByName(SessionName);
  }
  TVDBSession* FindSession(const String& SessionName) const { return Instance().FindSession(SessionName); }
  void GetSessionNames(platform::host::TStrings& List) const { Instance().GetSessionNames(List); }
  TVDBSession* OpenSession(const String& SessionName) { return Instance().OpenSession(SessionName); }
  void AddSession(TVDBSession* ASession) { Instance().AddSession(ASession); }
  void RemoveSession(TVDBSession* ASession) { Instance().RemoveSession(ASession); }
  Integer AllocateSessionNumber() { return Instance().AllocateSessionNumber(); }
  void ReleaseSessionNumber(Integer Number) { Instance().ReleaseSessionNumber(Number); }

  // --- Engine services ------------------------------------------------------

  void BuildWordList(const String& TableName, const String& FieldName, const String& WordBuffer,
                     TVDBStringList& WordList, const String& SpaceChars, const String& IncludeChars,
                     bool Occurrences, bool PartialWords) {
    Instance().BuildWordList(TableName, FieldName, WordBuffer, WordList, SpaceChars, IncludeChars, Occurrences,
                             PartialWords);
  }
  void GetDefaultTextIndexParams(platform::host::TStrings& StopWordsList, String& TextSpaceChars,
                                 String& TextIncludeChars) {
    Instance().GetDefaultTextIndexParams(StopWordsList, TextSpaceChars, TextIncludeChars);
  }
  bool IsValidLocale(Integer LocaleID) const { return Instance().IsValidLocale(LocaleID); }
  bool IsValidLocaleConstant(const String& LocaleConstant) const {
    return Instance().IsValidLocaleConstant(LocaleConstant);
  }
  Integer ConvertLocaleConstantToID(const String& LocaleConstant) const {
    return Instance().ConvertLocaleConstantToID(LocaleConstant);
  }
  String ConvertIDToLocaleConstant(Integer LocaleID) const {
    return Instance().ConvertIDToLocaleConstant(LocaleID);
  }
  void GetLocaleNames(platform::host::TStrings& List) const { Instance().GetLocaleNames(List); }

  // --- Text forms of SQL literals -------------------------------------------
  // Numbers are written and read with "." whatever the engine's format
  // settings say; the readers raise EConvertError.

  // 'it''s'; a character below 32 outside the quotes as +#13.
  static String QuotedSQLStr(const String& Value);
  // 2024-03-05.
  static String DateToAnsiStr(core::TDateTime Value);
  // 13:05, 01:05 PM, 12:30:15.250 AM.
  static String TimeToAnsiStr(core::TDateTime Value, bool MilitaryTime);
  static String DateTimeToAnsiStr(core::TDateTime Value, bool MilitaryTime);
  static core::TDateTime AnsiStrToDate(const String& Value);
  static core::TDateTime AnsiStrToTime(const String& Value);
  static core::TDateTime AnsiStrToDateTime(const String& Value);
  static String BooleanToAnsiStr(bool Value);
  static bool AnsiStrToBoolean(const String& Value);
  static String FloatToAnsiStr(double Value);
  static double AnsiStrToFloat(const String& Value);
  static String CurrToAnsiStr(core::Currency Value);
  static core::Currency AnsiStrToCurr(const String& Value);

 protected:
  void Loaded() override;

 private:
  // The engine instance, which exists while any engine component does.
  static TVDBEngineInstance& Instance();

  bool FStreamedActive = false;
  bool FStoreActive = true;
};

}  // namespace vdb::dataset
