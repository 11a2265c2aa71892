#include "app/units/checks/job_folders_check.h"

#include "app/units/checks/folder_repairs.h"
#include "platform/collection.h"

namespace vdb::app::checks {

namespace {

constexpr char16_t Heading[] = u"Checking Job Folders structure";
constexpr char16_t RootLevel[] = u"Root level";
constexpr char16_t UnderSuperUser[] = u"\\SuperUser";
// A last auto-increment value above this one is warned of.
constexpr Integer FolderAutoIncLimit = 1000000;

String FolderText(const TJFolderData& Folder) { return u"<" + RecordText(Folder.Name) + u">"; }

// Judges the tree read into the lists, repairing as it goes.
class TFolderAnalysis {
 public:
  TFolderAnalysis(TCheckScope& Scope, dataset::TVDBTable& Folders)
      : FScope(Scope), FContext(Scope.Context()), FFolders(Folders), FLists(Scope.Context().Lists) {}

  void Run() {
    SuperUserRootFolder();
    RootFoldersAtTheTop();
    ParentsExist();
    Cycles();
  }

 private:
  std::vector<TJFolderData>& Data() { return *FLists.FJFolderData; }
  Integer ID(std::size_t Index) const { return FLists.FJFolderIDs->Items()[Index]; }
  // The position of the folder's parent in the lists, or -1.
  std::ptrdiff_t ParentIndex(std::size_t Index) const {
    const Integer Parent = (*FLists.FJFolderData)[Index].ParentID;
    return Parent == 0 ? -1 : FLists.FJFolderIDs->IndexOf(Parent);
  }
  void Move(std::size_t Index, Integer NewParent, const String& TargetText) {
    MoveFolder(FContext, FFolders, ID(Index), NewParent, TargetText);
    Data()[Index].ParentID = NewParent;
  }

  void SuperUserRootFolder() {
    if (FLists.FSUfid != 0) return;
    if (FScope.Finding(u"No root folder exists for SuperUser"))
      FLists.FSUfid = CreateUserRootFolder(FContext, SuperUserName, &FFolders);
  }

  void RootFoldersAtTheTop() {
    for (std::size_t I = 0; I < Data().size(); ++I) {
      const TJFolderData& Folder = Data()[I];
      if (!Folder.IsUserRootFolder || Folder.ParentID == 0) continue;
      if (FScope.Finding(u"User root folder " + FolderText(Folder) + u" is not at the root level"))
        Move(I, 0, RootLevel);
    }
  }

  void ParentsExist() {
    for (std::size_t I = 0; I < Data().size(); ++I) {
      const TJFolderData& Folder = Data()[I];
      if (Folder.ParentID == 0 || FLists.FJFolderIDs->Contains(Folder.ParentID)) continue;
      if (FScope.Finding(u"Folder " + FolderText(Folder) + u" has no parent")) Move(I, FLists.FSUfid, UnderSuperUser);
    }
  }

  void Cycles() {
    std::vector<bool> OnPath(Data().size(), false);
    std::vector<std::size_t> Path;
    for (std::size_t Start = 0; Start < Data().size(); ++Start) {
      Path.clear();
      std::ptrdiff_t At = static_cast<std::ptrdiff_t>(Start);
      while (At >= 0 && !Data()[static_cast<std::size_t>(At)].Scanned) {
        const auto F = static_cast<std::size_t>(At);
        OnPath[F] = true;
        Path.push_back(F);
        const std::ptrdiff_t Parent = ParentIndex(F);
        if (Parent >= 0 && OnPath[static_cast<std::size_t>(Parent)]) {
          CycleFound(Path, static_cast<std::size_t>(Parent));
          break;
        }
        At = Parent;
      }
      for (const std::size_t F : Path) {
        OnPath[F] = false;
        Data()[F].Scanned = true;
      }
    }
  }

  // The last folder of Path names as its parent the folder at Closing,
  // which is on Path: the folders from there on form a cycle.
  void CycleFound(const std::vector<std::size_t>& Path, std::size_t Closing) {
    std::size_t Named = Path.back();
    const std::ptrdiff_t SuperUser = FLists.FSUfid == 0 ? -1 : FLists.FJFolderIDs->IndexOf(FLists.FSUfid);
    bool Within = false;
    for (const std::size_t F : Path) {
      if (F == Closing) Within = true;
      if (Within && static_cast<std::ptrdiff_t>(F) == SuperUser) Named = F;
    }
    if (!FScope.Finding(u"Folder " + FolderText(Data()[Named]) + u" is circularly referenced")) return;
    if (static_cast<std::ptrdiff_t>(Named) == SuperUser)
      Move(Named, 0, RootLevel);
    else
      Move(Named, FLists.FSUfid, UnderSuperUser);
  }

  TCheckScope& FScope;
  TCheckContext& FContext;
  dataset::TVDBTable& FFolders;
  TJobCheckLists& FLists;
};

}  // namespace

bool TCheckJobFolders::Run(TCheckContext& Context) const {
  TCheckScope Scope(Context, Heading);
  return Scope.Run([&] {
    dataset::TVDBTable& Folders = Scope.OpenTbl2(u"Folders");
    Scope.CheckLastAutoInc(Folders, FolderAutoIncLimit);
    TJobCheckLists& Lists = Context.Lists;
    Lists.NewFolderLists();
    Scope.BeginStepProgress(Heading, Folders.RecordCount());
    platform::TField& ID = *Folders.FieldByName(u"FolderID");
    platform::TField& Name = *Folders.FieldByName(u"Name");
    platform::TField& Parent = *Folders.FieldByName(u"ParentID");
    platform::TField& Root = *Folders.FieldByName(u"IsUserRootFolder");
    for (Folders.First(); !Folders.Eof(); Folders.Next()) {
      if (Scope.Stopped()) return;
      TJFolderData Folder{Name.AsString(), Parent.AsInteger(), Root.AsBoolean(), false};
      if (platform::SameText(Folder.Name, SuperUserName)) Lists.FSUfid = ID.AsInteger();
      Lists.AddFolder(ID.AsInteger(), std::move(Folder));
      Scope.StepProgress();
    }
    Lists.FJFolderIDs->SetReadToEnd();
    TFolderAnalysis(Scope, Folders).Run();
  });
}

}  // namespace vdb::app::checks
