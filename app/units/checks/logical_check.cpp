#include "app/units/checks/logical_check.h"

#include "engine/dataset/vdb_engine_error.h"
#include "platform/exception.h"

namespace vdb::app::checks {

namespace {

// Closes Table when it is open, passing over a failure.
void CloseQuietly(dataset::TVDBTable& Table) {
  try {
    if (Table.Active()) Table.Close();
  } catch (...) {
  }
}

}  // namespace

String CurrentExceptionText() {
  try {
    throw;
  } catch (const platform::Exception& Error) {
    return Error.Message();
  } catch (const std::exception& Error) {
    return platform::Utf8ToHost(Error.what());
  } catch (...) {
    return u"Unknown exception";
  }
}

bool IsEngineError(const std::exception& Error, core::Word Code) {
  const auto* Engine = dynamic_cast<const dataset::EVDBEngineError*>(&Error);
  return Engine && Engine->ErrorCode() == Code;
}

bool SkippedForPartialList(TCheckContext& Context, const TCheckIdList* List, const String& SkipText) {
  if (!List || List->ReadToEnd() || Context.StopChecking) return false;
  Context.AddLogLine(Context.CurrentLevel, lkHeading, SkipText);
  return true;
}

TCheckIdList& RequiredList(const std::unique_ptr<TCheckIdList>& List, const String& MissingText) {
  if (!List) throw platform::Exception(MissingText);
  return *List;
}

void CancelPendingEdit(dataset::TVDBTable& Table) {
  try {
    if (Table.State() == platform::dsEdit || Table.State() == platform::dsInsert) Table.Cancel();
  } catch (...) {
  }
}

std::unique_ptr<dataset::TVDBTable> NewCheckTable(TCheckContext& Context, const String& TableName) {
  auto Table = std::make_unique<dataset::TVDBTable>(nullptr);
  Table->SetDatabaseName(Context.tbl2.DatabaseName());
  Table->SetTableName(TableName);
  return Table;
}

TCheckScope::TCheckScope(TCheckContext& Context, const String& Heading) : FContext(Context) {
  AddLine(lkHeading, Heading);
  ++FContext.CurrentLevel;
}

TCheckScope::~TCheckScope() {
  --FContext.CurrentLevel;
  try {
    FContext.StepBar.EndStepProgress();
  } catch (...) {
  }
  CloseQuietly(FContext.tbl2);
  try {
    FContext.tbl2.SetIndexName(String());
  } catch (...) {
  }
  for (const auto& Table : FOwnTables) CloseQuietly(*Table);
}

bool TCheckScope::Run(const std::function<void()>& Body) {
  try {
    Body();
  } catch (...) {
    const String Text = CurrentExceptionText();
    CancelPendingEdit(FContext.tbl2);
    CancelPendingEdit(FContext.tblJobs);
    CancelPendingEdit(FContext.tblLibSections);
    for (const auto& Table : FOwnTables) CancelPendingEdit(*Table);
    AddLine(lkException, Text);
    FErrors = true;
  }
  return FErrors;
}

dataset::TVDBTable& TCheckScope::OpenTbl2(const String& TableName, const String& IndexName) {
  FContext.tbl2.SetTableName(TableName);
  FContext.tbl2.SetIndexName(IndexName);
  FContext.tbl2.Open();
  return FContext.tbl2;
}

dataset::TVDBTable& TCheckScope::OpenOwnTable(const String& TableName) {
  FOwnTables.push_back(NewCheckTable(FContext, TableName));
  dataset::TVDBTable& Table = *FOwnTables.back();
  Table.Open();
  return Table;
}

bool TCheckScope::Finding(const String& Text) {
  AddLine(lkFinding, Text);
  if (!Repairing()) FErrors = true;
  return Repairing();
}

void TCheckScope::Unrepairable(const String& Text) {
  AddLine(lkFinding, Text);
  FErrors = true;
}

void TCheckScope::Repaired(const String& Text) { AddLine(lkRepair, Text); }

void TCheckScope::Warning(const String& Text) { AddLine(lkWarning, Text); }

void TCheckScope::CheckLastAutoInc(dataset::TVDBTable& Table, Integer Limit) {
  const Integer Value = Table.LastAutoIncValue();
  if (Value <= Limit) return;
  Warning(u"Warning: Table's LastAutoInc value is suspiciously high (" + UnsignedText(Value) +
          u") - Please contact your supplier for advice");
}

}  // namespace vdb::app::checks
