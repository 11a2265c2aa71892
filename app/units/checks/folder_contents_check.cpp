#include "app/units/checks/folder_contents_check.h"

#include <unordered_set>

namespace vdb::app::checks {

namespace {

constexpr char16_t Heading[] = u"Checking Folder Contents";
constexpr char16_t CRLF[] = u"\r\n";

// What is wrong with an entry, empty when nothing.
String EntryFinding(const TCheckIdList& Folders, const TCheckIdList& Jobs, Integer FolderID, Integer JobID) {
  if (!Folders.Contains(FolderID)) return u"Entry found for non-existent folder (id " + UnsignedText(FolderID) + u")";
  if (!Jobs.Contains(JobID)) return u"Entry found for non-existent job (id " + UnsignedText(JobID) + u")";
  return String();
}

// The job's comment says where it went; a failure of this is passed over.
void NoteOrphanMoved(dataset::TVDBTable& Jobs, Integer JobID) {
  if (!Jobs.Locate(u"JobID", platform::TVariant(JobID), {})) return;
  try {
    Jobs.Edit();
    platform::TField& Comment = *Jobs.FieldByName(u"Comment");
    Comment.SetAsString(u"Orphan - moved to SuperUser by Check & Repair on " + CheckNowText() + CRLF +
                        Comment.AsString());
    Jobs.Post();
  } catch (...) {
    CancelPendingEdit(Jobs);
  }
}

}  // namespace

bool TCheckFolderContents::Run(TCheckContext& Context) const {
  TJobCheckLists& Lists = Context.Lists;
  if (SkippedForPartialList(Context, Lists.FJFolderIDs.get(),
                            u"SKIPPING check of Folder Contents due to errors in Job Folders check") ||
      SkippedForPartialList(Context, Lists.FJobIDs.get(),
                            u"SKIPPING check of Folder Contents due to errors in Jobs check"))
    return false;
  TCheckScope Scope(Context, Heading);
  return Scope.Run([&] {
    const TCheckIdList& Folders = RequiredList(Lists.FJFolderIDs, FolderListMissing);
    const TCheckIdList& Jobs = RequiredList(Lists.FJobIDs, JobListMissing);
    dataset::TVDBTable& Contents = Scope.OpenTbl2(u"FolderContents");
    Scope.BeginStepProgress(Heading, Contents.RecordCount() + static_cast<int>(Jobs.Count()));
    platform::TField& FolderID = *Contents.FieldByName(u"FolderID");
    platform::TField& JobID = *Contents.FieldByName(u"JobID");
    // The jobs of the entries that stay.
    std::unordered_set<Integer> Placed;
    Contents.First();
    while (!Contents.Eof()) {
      if (Scope.Stopped()) return;
      const Integer Job = JobID.AsInteger();
      const String Finding = EntryFinding(Folders, Jobs, FolderID.AsInteger(), Job);
      if (!Finding.empty() && Scope.Finding(Finding)) {
        // The table then stands on the entry after it.
        Contents.Delete();
        Scope.Repaired(u"Entry deleted");
      } else {
        Placed.insert(Job);
        Contents.Next();
      }
      Scope.StepProgress();
    }

    const auto Orphan = [&](Integer Job) {
      const String Finding = u"Job <" + GetJobDescription(Context, Job) + u"> is an orphan, it is not in a job folder";
      // Without SuperUser's root folder there is no folder to put it in.
      if (Lists.FSUfid == 0) {
        Scope.Unrepairable(Finding);
        return;
      }
      if (!Scope.Finding(Finding)) return;
      Contents.Append();
      FolderID.SetAsInteger(Lists.FSUfid);
      JobID.SetAsInteger(Job);
      Contents.Post();
      Placed.insert(Job);
      NoteOrphanMoved(Context.tblJobs, Job);
      Scope.Repaired(u"Job has been placed in SuperUser's folder");
    };
    for (const Integer Job : Jobs.Items()) {
      if (Scope.Stopped()) return;
      if (!Placed.contains(Job)) Orphan(Job);
      Scope.StepProgress();
    }
  });
}

}  // namespace vdb::app::checks
