// Changing a B+-tree: inserting and removing keys with page splits, merges,
// rebalancing of inner pages and root changes, the first keys and lower-key
// counts kept exact on the way, and the release of a whole tree onto the
// index file's free-page chain.
//
// Every update works on the current index slot under the caller's write
// lock. An update keeps a journal of the first image of each page it
// changes and of the slot's root page and the free-page chain head: when it
// fails half-way (a damaged tree, a page the cache cannot give, an
// allocation that fails) the journal puts every page and both header values
// back as they were, so that a failed update changes nothing. A branch page
// whose only change so far is the lower-key count of the entry a descent
// follows is journaled by that count alone (see TVDBPageJournal).
//
// Pages read from disk may be damaged: every page number is checked against
// the pages in use, a descent has at most 64 levels and meets no page twice,
// and the pages of a subtree are collected and checked before the first of
// them is released, so that a damaged tree never frees a page twice or makes
// the free chain cyclic.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/vdb_buffer_journal.h"
#include "engine/core/vdb_index_page.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/cursor/vdb_cursor_page_hold.h"

namespace vdb::cursor {

using core::TVDBPage;

namespace {

constexpr Word TableFull = 9479;
constexpr Word DuplicateKey = 9729;

// Requests of one page before a refusal counts as damage: the caller holds
// the write lock, so a refusal only repeats the cache's own change check.
constexpr Integer PageRequests = 4;

// One entry of a page, copied whole.
struct TEntryCopy {
  std::array<Byte, MaxKeyBufferSize> Key{};
  Integer Number = 0;
  Integer LowerKeyCount = 0;
  Byte Prefix = 0;
  Byte Trailing = 0;
};

TEntryCopy ReadEntry(const TVDBPage& Page, Integer KeyCounter) {
  TEntryCopy entry;
  std::memcpy(entry.Key.data(), Page.GetKey(KeyCounter), Page.KeySize());
  entry.Number = Page.GetRecordNumber(KeyCounter);
  entry.LowerKeyCount = Page.GetLowerKeyCount(KeyCounter);
  entry.Prefix = Page.GetPrefixCount(KeyCounter);
  entry.Trailing = Page.GetTrailingCount(KeyCounter);
  return entry;
}

// Inserts Entry after position After (0: in front); the new position.
Integer WriteEntry(TVDBPage& Page, Integer After, const TEntryCopy& Entry) {
  Integer counter = After;
  Page.InsertKey(Entry.Key.data(), counter);
  Page.SetRecordNumber(counter, Entry.Number);
  Page.SetLowerKeyCount(counter, Entry.LowerKeyCount);
  Page.SetPrefixCount(counter, Entry.Prefix);
  Page.SetTrailingCount(counter, Entry.Trailing);
  return counter;
}

}  // namespace

// --- The journal of one update ----------------------------------------------------------

// The first image of every page an update changes, with the index header
// (the root pages, the free-page chain head and the pages in use); the
// destructor puts them back unless the update committed, and pages the
// update appended leave the cache and the file. A journal opened inside
// another one's update leaves the work to the outer one.
//
// A descent raises or lowers one lower-key count on each branch page it
// passes; a page changed in no other way so far is not copied for that but
// noted with the entry, the direction and its dirty flag (KeepCount). Every
// other change of a page keeps its image first (Keep), so a page noted by
// count holds, until its image is kept, exactly its first content with the
// counts changed. The rollback puts the images back first, then undoes the
// noted counts, last noted first, and gives those pages their first dirty
// flag: each page ends byte for byte as it was.
class TVDBPageJournal {
 public:
  explicit TVDBPageJournal(TVDBCursor& Cursor) : FCursor(Cursor), FOuter(Cursor.FPageJournal != nullptr) {
    if (FOuter) return;
    core::TVDBIndexFile& file = *Cursor.TableManager()->IndexFile();
    file.GetHeader(FHeader);
    FPages.emplace(file);
    Cursor.FPageJournal = this;
  }
  ~TVDBPageJournal() {
    if (FOuter) return;
    FCursor.FPageJournal = nullptr;
    if (!FCommitted) Rollback();
  }
  TVDBPageJournal(const TVDBPageJournal&) = delete;
  TVDBPageJournal& operator=(const TVDBPageJournal&) = delete;

  void Commit() { FCommitted = true; }

  // Keeps the image of Page unless one is kept already.
  void Keep(const TVDBPage& Page) { FPages->Keep(Page, FCursor.IndexPos()); }
  // Notes, before a descent raises (Raised) or lowers the lower-key count of
  // entry Entry of the branch page Page, how to undo that; nothing when the
  // page's image is kept already (it holds the count as it was) or the page
  // was appended by the update (the rollback cuts it).
  void KeepCount(const TVDBPage& Page, Integer Entry, bool Raised) {
    Note(Page, Raised ? TUndo::Raised : TUndo::Lowered, Entry);
  }
  // Keeps what puts an uncompressed leaf Page back before a key is inserted
  // after its entry After: the insertion itself is undone (the entry taken
  // out again, the page header as it was); other pages keep their image.
  void KeepInsertion(const TVDBPage& Page, Integer After) {
    if (Page.KeyCompressionType() != core::kcNone || !Page.IsLeafPage()) {
      Keep(Page);
      return;
    }
    Note(Page, TUndo::Inserted, After + 1);
  }

 private:
  struct TUndo {
    enum TKind : Byte { Raised, Lowered, Inserted };
    Integer PageNumber;
    Byte DefinitionPos;
    TKind Kind;
    Integer Entry;
    bool Dirty;
    core::TVDBPageHeader Header;
  };

  void Note(const TVDBPage& Page, TUndo::TKind Kind, Integer Entry) {
    const Integer number = Page.Number();
    if (number < 1 || number > FPages->BlocksUsed() || FPages->Kept(number)) return;
    // Room for a record write's keys at once.
    if (FUndos.empty()) FUndos.reserve(16);
    FUndos.push_back({number, FCursor.IndexPos(), Kind, Entry, Page.IsDirty(), Page.Header()});
  }

  void Rollback() noexcept {
    core::TVDBIndexFile& file = *FCursor.TableManager()->IndexFile();
    const bool written = FPages->Written();
    try {
      core::TVDBIndexHeader now;
      file.GetHeader(now);
      file.RestoreHeader(core::HeaderToRestore(FHeader, now));
      FPages->Rollback();
    } catch (...) {
    }
    // The images hold each page as it was before its first change other
    // than these; the changes noted are undone from the last back.
    for (auto it = FUndos.rbegin(); it != FUndos.rend(); ++it) {
      core::TVDBBuffer* buffer = nullptr;
      try {
        // No change detection: the caller holds the write lock.
        if (!file.GetBuffer(nullptr, it->DefinitionPos, it->PageNumber, false, core::rdNone, buffer)) buffer = nullptr;
        if (buffer == nullptr) continue;
        auto& page = static_cast<TVDBPage&>(*buffer);
        switch (it->Kind) {
          case TUndo::Raised:
            page.DecLowerKeyCount(it->Entry);
            break;
          case TUndo::Lowered:
            page.IncLowerKeyCount(it->Entry);
            break;
          case TUndo::Inserted:
            page.TakeBackInsertedKey(it->Entry, it->Header);
            break;
        }
        file.RestoreDirtyFlag(page, it->Dirty, written);
      } catch (...) {
      }
      if (buffer != nullptr) file.PutBuffer(buffer);
    }
  }

  TVDBCursor& FCursor;
  bool FOuter;
  bool FCommitted = false;
  core::TVDBIndexHeader FHeader;
  std::optional<core::TVDBBufferJournal> FPages;
  std::vector<TUndo> FUndos;
};

void TVDBCursor::BeginPageJournal() {
  if (FPageJournal != nullptr) RaiseTableError(IndexPageBuffersCorrupt);
  new TVDBPageJournal(*this);
}

void TVDBCursor::EndPageJournal(bool Commit) {
  std::unique_ptr<TVDBPageJournal> journal(FPageJournal);
  if (journal != nullptr && Commit) journal->Commit();
}

namespace {

// A page of the current index held for an update: journaled when it is
// taken, given back when the holder ends.
class TUpdatePage {
 public:
  explicit TUpdatePage(TVDBCursor& Cursor) : FCursor(Cursor) {}
  TUpdatePage(TVDBCursor& Cursor, Integer PageNum) : FCursor(Cursor) { Take(PageNum); }
  ~TUpdatePage() { Release(); }
  TUpdatePage(const TUpdatePage&) = delete;
  TUpdatePage& operator=(const TUpdatePage&) = delete;

  // Takes page PageNum, which must be a page in use (8965 otherwise);
  // without Keep, the holder journals the page itself before changing it.
  void Take(Integer PageNum, bool Keep = true) {
    Release();
    if (PageNum < 1 || PageNum > FCursor.PhysicalPagesUsed()) FCursor.RaiseTableError(IndexPageBuffersCorrupt);
    TakeAny(PageNum, Keep);
  }
  // Takes page PageNum, also the page after the last one (a new page).
  void TakeAny(Integer PageNum, bool Keep = true) {
    Release();
    TVDBPage* page = nullptr;
    bool got = false;
    for (Integer i = 0; i < PageRequests && !got; ++i) got = FCursor.GetPage(PageNum, page);
    if (!got || page == nullptr) FCursor.RaiseTableError(IndexPageBuffersCorrupt);
    FPage = page;
    if (Keep) this->Keep();
  }
  // Journals the held page's image.
  void Keep() {
    if (FCursor.FPageJournal != nullptr) FCursor.FPageJournal->Keep(*FPage);
  }
  // Hands the held page over to the caller, who gives it back (PutPage).
  TVDBPage* Detach() {
    TVDBPage* page = FPage;
    FPage = nullptr;
    return page;
  }
  void Release() {
    if (FPage != nullptr) FCursor.PutPage(FPage);
    FPage = nullptr;
  }
  TVDBPage& operator*() const { return *FPage; }
  TVDBPage* operator->() const { return FPage; }

 private:
  TVDBCursor& FCursor;
  TVDBPage* FPage = nullptr;
};

}  // namespace

// --- Pages --------------------------------------------------------------------------------

Integer TVDBCursor::AllocateTreePage() {
  if (AllocatePageHook) AllocatePageHook();
  const Integer head = GetNextFreePageNumber();
  const Integer used = PhysicalPagesUsed();
  // The chain head is a free page in use or the page after the last one;
  // anything else is a damaged chain, which must not hand out a live page.
  if (head < 1 || head > used + 1) RaiseTableError(IndexPageBuffersCorrupt);
  if (head <= used) {
    TUpdatePage page(*this, head);
    if (page->NumberOfKeys() != 0) RaiseTableError(IndexPageBuffersCorrupt);
  }
  TVDBPage* page = nullptr;
  bool got = false;
  for (Integer i = 0; i < PageRequests && !got; ++i) got = AllocatePage(page);
  if (!got || page == nullptr) RaiseTableError(IndexPageBuffersCorrupt);
  const Integer number = page->Number();
  // A page taken from the chain is journaled; an appended one is cut again
  // when the update fails.
  if (FPageJournal != nullptr) FPageJournal->Keep(*page);
  PutPage(page);
  return number;
}

// --- The descent of an update --------------------------------------------------------------

// From the root to the leaf for Key, recording each level's entry and
// parent page; once the leaf is reached, the lower-key count of each entry
// followed is raised for an insertion and lowered for a removal (the
// journal undoes both when the update fails: by the count on a page changed
// in no other way). An insertion takes the last entry not above Key (0 on
// the leaf when every key is above it); a removal needs Key itself on the
// leaf, whose image is kept for the change the caller makes. With
// RefuseEqual, an insertion whose leaf holds Key already changes nothing and
// gives false. KeysBefore, when given, learns the keys of the index below
// the leaf's first key (the lower-key counts of the entries before those
// followed).
template <class THold>
bool TVDBCursor::DescendForUpdate(const Byte* Key, bool Insertion, THold& Page, bool RefuseEqual,
                                  Integer* KeysBefore) {
  FCurIndexLevel = 1;
  ClearLevelKeyCounters();
  ClearParentPages();
  Page.Take(GetRootPageNumber(), false);
  if ((Page->PageType() != core::ptRootPage && Page->PageType() != core::ptRootLeafPage) ||
      Page->NumberOfKeys() == 0) {
    RaiseTableError(IndexPageBuffersCorrupt);
  }
  // The branch pages passed, held until their counts are changed.
  struct TBranches {
    TVDBCursor& Cursor;
    std::array<TVDBPage*, MaxIndexLevels> Pages{};
    std::array<Integer, MaxIndexLevels> Entries{};
    Integer Count = 0;
    ~TBranches() {
      for (Integer i = 0; i < Count; ++i) Cursor.PutPage(Pages[static_cast<std::size_t>(i)]);
    }
  } branches{*this};
  std::array<Integer, MaxIndexLevels> path{};
  while (true) {
    path[FCurIndexLevel - 1] = Page->Number();
    bool equal = false;
    Integer entry = SearchPage(*Page, Key, FKeySize, false, equal);
    if (Page->IsLeafPage()) {
      if (!Insertion && !equal) RaiseTableError(IndexPageBuffersCorrupt);
      if (Insertion && equal && RefuseEqual) return false;
      if (Insertion && !equal && entry == 1 && CompareKeys(Page->GetKey(1), Key, FKeySize) > 0) entry = 0;
      SetLevelKeyCounter(entry);
      if (KeysBefore != nullptr) *KeysBefore = 0;
      for (Integer i = 0; i < branches.Count; ++i) {
        TVDBPage& branch = *branches.Pages[static_cast<std::size_t>(i)];
        const Integer followed = branches.Entries[static_cast<std::size_t>(i)];
        if (KeysBefore != nullptr) *KeysBefore += branch.GetPageKeyCount(followed);
        if (FPageJournal != nullptr) FPageJournal->KeepCount(branch, followed, Insertion);
        if (Insertion) {
          branch.IncLowerKeyCount(followed);
        } else {
          branch.DecLowerKeyCount(followed);
        }
      }
      // The leaf of an insertion is journaled by the caller.
      if (!Insertion) Page.Keep();
      return true;
    }
    SetLevelKeyCounter(entry);
    if (!Page->IsBranchPage()) RaiseTableError(IndexPageBuffersCorrupt);
    const Integer child = Page->GetRecordNumber(entry);
    if (FCurIndexLevel >= MaxIndexLevels) RaiseTableError(IndexPageBuffersCorrupt);
    if (std::find(path.begin(), path.begin() + FCurIndexLevel, child) != path.begin() + FCurIndexLevel) {
      RaiseTableError(IndexPageBuffersCorrupt);
    }
    const Integer parent = Page->Number();
    branches.Entries[static_cast<std::size_t>(branches.Count)] = entry;
    branches.Pages[static_cast<std::size_t>(branches.Count++)] = Page.Detach();
    Page.Take(child, false);
    if (Page->PageType() != core::ptInternalPage && Page->PageType() != core::ptLeafPage) {
      RaiseTableError(IndexPageBuffersCorrupt);
    }
    IncIndexLevel();
    SetParentPage(parent);
  }
}

// --- Insertion -----------------------------------------------------------------------------

bool TVDBCursor::AddKey(const Byte* Key, Integer RecordNumber, bool RefuseEqual, TAddedKey* Added) {
  if (Added != nullptr) *Added = TAddedKey{};
  TVDBPageJournal journal(*this);
  if (GetRootPageNumber() == 0) {
    TUpdatePage root(*this, AllocateTreePage());
    root->SetPageType(core::ptRootLeafPage);
    Integer counter = 0;
    root->InsertKey(Key, counter);
    root->SetRecordNumber(counter, RecordNumber);
    root->UpdateKeyCompression(counter, true, false);
    SetRootPageNumber(root->Number());
    journal.Commit();
    return true;
  }
  TUpdatePage page(*this);
  // The descent reaches the leaf a search for Key reaches: an equal key is
  // there when the index holds one.
  Integer keysBefore = 0;
  if (!DescendForUpdate(Key, true, page, RefuseEqual, Added != nullptr ? &keysBefore : nullptr)) {
    journal.Commit();
    return false;
  }
  if (FPageJournal != nullptr) FPageJournal->KeepInsertion(*page, GetLevelKeyCounter());
  const Integer entries = page->NumberOfKeys();
  InsertKeyInPage(*page, Key, 0, RecordNumber);
  // Without a split the key stays where it went on the leaf, every key
  // below it counted by the descent or before it on the leaf.
  const Integer at = GetLevelKeyCounter();
  if (Added != nullptr && page->NumberOfKeys() == entries + 1 && at >= 1 && at <= page->NumberOfKeys())
    *Added = {page->Number(), at, keysBefore + at};
  journal.Commit();
  return true;
}

void TVDBCursor::InsertKeyInPage(TVDBPage& Page, const Byte* Key, Integer LowerKeyCount, Integer Number) {
  Integer counter = GetLevelKeyCounter();
  Page.InsertKey(Key, counter);
  SetLevelKeyCounter(counter);
  Page.SetRecordNumber(counter, Number);
  Page.SetLowerKeyCount(counter, LowerKeyCount);
  Page.UpdateKeyCompression(counter, true, false);
  PropagateFirstKey(Page, Page.GetKey(counter));
  if (!Page.PageDataOverflowed()) return;

  // A leaf journaled by its insertion alone keeps its image now.
  if (FPageJournal != nullptr) FPageJournal->Keep(Page);
  TUpdatePage newPage(*this, AllocateTreePage());
  const bool wasRoot = Page.PageType() == core::ptRootPage || Page.PageType() == core::ptRootLeafPage;
  SplitPage(Page, *newPage);
  std::array<Byte, MaxKeyBufferSize> newFirst{};
  std::memcpy(newFirst.data(), newPage->GetKey(1), FKeySize);
  if (wasRoot) {
    if (FCurIndexLevel != 1) RaiseTableError(TableFull);
    TUpdatePage root(*this, AllocateTreePage());
    root->SetPageType(core::ptRootPage);
    Integer entry = 0;
    root->InsertKey(Page.GetKey(1), entry);
    root->SetRecordNumber(entry, Page.Number());
    root->SetLowerKeyCount(entry, Page.GetTotalLowerKeyCount());
    root->InsertKey(newFirst.data(), entry);
    root->SetRecordNumber(entry, newPage->Number());
    root->SetLowerKeyCount(entry, newPage->GetTotalLowerKeyCount());
    SetRootPageNumber(root->Number());
    return;
  }
  const Integer parentNumber = GetParentPage();
  if (parentNumber == 0) RaiseTableError(IndexPageBuffersCorrupt);
  const Integer newNumber = newPage->Number();
  const Integer newCount = newPage->GetTotalLowerKeyCount();
  newPage.Release();
  DecIndexLevel();
  struct Restore {
    TVDBCursor& Cursor;
    ~Restore() { Cursor.IncIndexLevel(); }
  } restore{*this};
  TUpdatePage parent(*this, parentNumber);
  parent->SetLowerKeyCount(GetLevelKeyCounter(), Page.GetTotalLowerKeyCount());
  InsertKeyInPage(*parent, newFirst.data(), newCount, newNumber);
}

void TVDBCursor::PropagateFirstKey(TVDBPage& /*Page*/, const Byte* Key) {
  if (GetLevelKeyCounter() != 1) return;
  const Byte level = FCurIndexLevel;
  struct Restore {
    TVDBCursor& Cursor;
    Byte Level;
    ~Restore() { Cursor.FCurIndexLevel = Level; }
  } restore{*this, level};
  std::array<Byte, MaxKeyBufferSize> key{};
  std::memcpy(key.data(), Key, FKeySize);
  while (FCurIndexLevel > 1 && GetLevelKeyCounter() == 1) {
    const Integer parentNumber = GetParentPage();
    if (parentNumber == 0) return;
    DecIndexLevel();
    TUpdatePage parent(*this, parentNumber);
    if (GetLevelKeyCounter() == 0) SetLevelKeyCounter(1);
    parent->UpdateKey(key.data(), GetLevelKeyCounter());
  }
}

void TVDBCursor::SplitPage(TVDBPage& Page, TVDBPage& NewPage) {
  const Integer count = Page.NumberOfKeys();
  const Integer keep = count - count / 2;
  const bool branch = Page.IsBranchPage();
  NewPage.SetPageType(branch ? core::ptInternalPage : core::ptLeafPage);
  for (Integer k = keep + 1, at = 0; k <= count; ++k) at = WriteEntry(NewPage, at, ReadEntry(Page, k));
  Page.SetNumberOfKeys(static_cast<Word>(keep));
  Page.SetPageType(branch ? core::ptInternalPage : core::ptLeafPage);

  NewPage.SetRightNumber(Page.RightNumber());
  if (Page.RightNumber() != 0) {
    TUpdatePage right(*this, Page.RightNumber());
    right->SetLeftNumber(NewPage.Number());
  }
  Page.SetRightNumber(NewPage.Number());
  NewPage.SetLeftNumber(Page.Number());
  Page.SetIsDirty(true);
  NewPage.SetIsDirty(true);

  // The first entry of a page shares no prefix.
  NewPage.SetPrefixCount(1, 0);
  NewPage.UpdateKeyCompression(1, true, true);
  Page.RecalcCompressedSize();
  NewPage.RecalcCompressedSize();
  if (FKeyCompressionType != core::kcNone && !branch) {
    const Integer limit = IndexPageBufferSize();
    const auto moveLastToNew = [&] {
      const Integer last = Page.NumberOfKeys();
      const TEntryCopy entry = ReadEntry(Page, last);
      Page.UpdateKeyCompression(last, false, false);
      Integer counter = last;
      Page.DeleteKey(counter);
      WriteEntry(NewPage, 0, entry);
      NewPage.UpdateKeyCompression(1, true, false);
    };
    const auto moveFirstToPage = [&] {
      const TEntryCopy entry = ReadEntry(NewPage, 1);
      NewPage.UpdateKeyCompression(1, false, false);
      Integer counter = 1;
      NewPage.DeleteKey(counter);
      if (NewPage.NumberOfKeys() > 0) NewPage.UpdateKeyCompression(1, true, true);
      NewPage.RecalcCompressedSize();
      const Integer at = WriteEntry(Page, Page.NumberOfKeys(), entry);
      Page.UpdateKeyCompression(at, true, false);
    };
    if (Page.CompressedSize() > limit) {
      while (Page.CompressedSize() > limit && Page.NumberOfKeys() > 1) moveLastToNew();
      if (NewPage.CompressedSize() > limit) RaiseTableError(IndexPageBuffersCorrupt);
    } else if (NewPage.CompressedSize() > limit) {
      while (NewPage.CompressedSize() > limit && NewPage.NumberOfKeys() > 1) moveFirstToPage();
      if (Page.CompressedSize() > limit) RaiseTableError(IndexPageBuffersCorrupt);
    }
  }
  if (Page.PageDataOverflowed() || NewPage.PageDataOverflowed()) RaiseTableError(IndexPageBuffersCorrupt);
}

// --- Deletion -------------------------------------------------------------------------------

void TVDBCursor::DeleteKey(const Byte* Key) {
  if (!KeyFound(Key)) RaiseTableError(IndexPageBuffersCorrupt);
  TVDBPageJournal journal(*this);
  RemoveKey(Key);
  journal.Commit();
}

void TVDBCursor::ModifyKey(const Byte* OldKey, const Byte* NewKey, Integer RecordNumber) {
  if (!KeyFound(OldKey)) RaiseTableError(IndexPageBuffersCorrupt);
  TVDBPageJournal journal(*this);
  RemoveKey(OldKey);
  AddKey(NewKey, RecordNumber);
  journal.Commit();
}

bool TVDBCursor::KeyExists(const Byte* Key) { return KeyFound(Key); }

void TVDBCursor::RaiseKeyViolation() {
  RaiseTableError(DuplicateKey,
                  {.IndexName = FIndexName.empty() ? AnsiString(core::PrimaryIndexErrorName) : FIndexName});
}

bool TVDBCursor::IndexIsUnique(Byte IndexPos) {
  const core::TVDBIndexDefinition* definition = Table().GetIndexDefinition(IndexPos);
  return definition != nullptr && definition->KeyUnique;
}

void TVDBCursor::RemoveKey(const Byte* Key) {
  TVDBPageJournal journal(*this);
  if (GetRootPageNumber() == 0) RaiseTableError(IndexPageBuffersCorrupt);
  TUpdatePage page(*this);
  DescendForUpdate(Key, false, page);
  RemoveKeyFromPage(*page);
  journal.Commit();
}

void TVDBCursor::RemoveKeyFromPage(TVDBPage& Page) {
  Integer counter = GetLevelKeyCounter();
  Page.UpdateKeyCompression(counter, false, false);
  Page.DeleteKey(counter);
  SetLevelKeyCounter(counter);
  if (Page.NumberOfKeys() > 0) PropagateFirstKey(Page, Page.GetKey(counter));

  const bool hasParent = FCurIndexLevel > 1;
  struct Restore {
    TVDBCursor& Cursor;
    bool Up = false;
    ~Restore() {
      if (Up) Cursor.IncIndexLevel();
    }
  } restore{*this};

  if (Page.IsBranchPage()) {
    if (!hasParent) {
      // A root with a single entry gives way to its child.
      if (Page.NumberOfKeys() != 1) return;
      TUpdatePage child(*this, Page.GetRecordNumber(1));
      if (child->PageType() != core::ptInternalPage && child->PageType() != core::ptLeafPage) {
        RaiseTableError(IndexPageBuffersCorrupt);
      }
      child->SetPageType(child->IsLeafPage() ? core::ptRootLeafPage : core::ptRootPage);
      child->SetLeftNumber(0);
      child->SetRightNumber(0);
      child->SetIsDirty(true);
      SetRootPageNumber(child->Number());
      ReleasePage(&Page);
      return;
    }
    const Integer maximum = Page.GetMaximumKeys();
    if (Page.NumberOfKeys() >= maximum / 2) return;
    // An inner page left without entries goes like an empty leaf (only
    // where a page holds very few keys).
    if (Page.NumberOfKeys() == 0) return RemoveEmptyPage(Page);
    const Integer parentNumber = GetParentPage();
    if (parentNumber == 0) RaiseTableError(IndexPageBuffersCorrupt);
    DecIndexLevel();
    restore.Up = true;
    TUpdatePage parent(*this, parentNumber);
    const Integer c = GetLevelKeyCounter();
    const Integer entries = parent->NumberOfKeys();
    if (c < 1 || c > entries || parent->GetRecordNumber(c) != Page.Number()) {
      RaiseTableError(IndexPageBuffersCorrupt);
    }
    // Only a sibling under the same parent takes part: its counts live in
    // the same parent page.
    if (entries == 1) return;
    const Integer n = Page.NumberOfKeys();
    if (c > 1) {
      const Integer leftNumber = parent->GetRecordNumber(c - 1);
      if (Page.LeftNumber() != leftNumber) RaiseTableError(IndexPageBuffersCorrupt);
      TUpdatePage left(*this, leftNumber);
      if (left->PageType() != Page.PageType() || left->RightNumber() != Page.Number()) {
        RaiseTableError(IndexPageBuffersCorrupt);
      }
      if (n + left->NumberOfKeys() < maximum) {
        MergeIntoLeft(Page, *left);
        ReleasePage(&Page);
        parent->SetLowerKeyCount(c - 1, left->GetTotalLowerKeyCount());
        left.Release();
        RemoveKeyFromPage(*parent);
      } else {
        BorrowFromLeft(Page, *left);
        parent->UpdateKey(Page.GetKey(1), c);
        parent->SetLowerKeyCount(c, Page.GetTotalLowerKeyCount());
        parent->SetLowerKeyCount(c - 1, left->GetTotalLowerKeyCount());
      }
    } else {
      const Integer rightNumber = parent->GetRecordNumber(c + 1);
      if (Page.RightNumber() != rightNumber) RaiseTableError(IndexPageBuffersCorrupt);
      TUpdatePage right(*this, rightNumber);
      if (right->PageType() != Page.PageType() || right->LeftNumber() != Page.Number()) {
        RaiseTableError(IndexPageBuffersCorrupt);
      }
      if (n + right->NumberOfKeys() < maximum) {
        MergeIntoRight(Page, *right);
        ReleasePage(&Page);
        parent->UpdateKey(right->GetKey(1), c + 1);
        parent->SetLowerKeyCount(c + 1, right->GetTotalLowerKeyCount());
        right.Release();
        RemoveKeyFromPage(*parent);
      } else {
        BorrowFromRight(Page, *right);
        parent->SetLowerKeyCount(c, Page.GetTotalLowerKeyCount());
        parent->UpdateKey(right->GetKey(1), c + 1);
        parent->SetLowerKeyCount(c + 1, right->GetTotalLowerKeyCount());
      }
    }
    return;
  }

  if (Page.NumberOfKeys() > 0) return;
  if (!hasParent) {
    ReleasePage(&Page);
    SetRootPageNumber(0);
    return;
  }
  RemoveEmptyPage(Page);
}

void TVDBCursor::RemoveEmptyPage(TVDBPage& Page) {
  const Integer parentNumber = GetParentPage();
  if (parentNumber == 0) RaiseTableError(IndexPageBuffersCorrupt);
  DecIndexLevel();
  struct Restore {
    TVDBCursor& Cursor;
    ~Restore() { Cursor.IncIndexLevel(); }
  } restore{*this};
  TUpdatePage parent(*this, parentNumber);
  if (Page.RightNumber() != 0) {
    TUpdatePage right(*this, Page.RightNumber());
    if (right->LeftNumber() != Page.Number()) RaiseTableError(IndexPageBuffersCorrupt);
    right->SetLeftNumber(Page.LeftNumber());
  }
  if (Page.LeftNumber() != 0) {
    TUpdatePage left(*this, Page.LeftNumber());
    if (left->RightNumber() != Page.Number()) RaiseTableError(IndexPageBuffersCorrupt);
    left->SetRightNumber(Page.RightNumber());
  }
  Page.SetLeftNumber(0);
  ReleasePage(&Page);
  RemoveKeyFromPage(*parent);
}

// --- Moving entries between inner pages --------------------------------------------------

void TVDBCursor::BorrowFromLeft(TVDBPage& Page, TVDBPage& Sibling) {
  const Integer n = Page.NumberOfKeys();
  const Integer m = Sibling.NumberOfKeys();
  const Integer keep = n + m - (n + m) / 2;
  for (Integer k = m; k > keep; --k) WriteEntry(Page, 0, ReadEntry(Sibling, k));
  Sibling.SetNumberOfKeys(static_cast<Word>(std::min(keep, m)));
  Page.SetIsDirty(true);
  Sibling.SetIsDirty(true);
}

void TVDBCursor::BorrowFromRight(TVDBPage& Page, TVDBPage& Sibling) {
  const Integer n = Page.NumberOfKeys();
  const Integer m = Sibling.NumberOfKeys();
  const Integer keep = n + m - (n + m) / 2;
  const Integer take = std::max<Integer>(m - keep, 0);
  for (Integer k = 1; k <= take; ++k) WriteEntry(Page, Page.NumberOfKeys(), ReadEntry(Sibling, k));
  for (Integer k = 0; k < take; ++k) {
    Integer counter = 1;
    Sibling.DeleteKey(counter);
  }
  Page.SetIsDirty(true);
  Sibling.SetIsDirty(true);
}

void TVDBCursor::MergeIntoLeft(TVDBPage& Page, TVDBPage& Sibling) {
  for (Integer k = 1; k <= Page.NumberOfKeys(); ++k)
    WriteEntry(Sibling, Sibling.NumberOfKeys(), ReadEntry(Page, k));
  Sibling.SetRightNumber(Page.RightNumber());
  if (Page.RightNumber() != 0) {
    TUpdatePage right(*this, Page.RightNumber());
    right->SetLeftNumber(Sibling.Number());
  }
  Page.SetNumberOfKeys(0);
  Page.SetLeftNumber(0);
  Page.SetRightNumber(0);
  Sibling.SetIsDirty(true);
}

void TVDBCursor::MergeIntoRight(TVDBPage& Page, TVDBPage& Sibling) {
  for (Integer k = Page.NumberOfKeys(); k >= 1; --k) WriteEntry(Sibling, 0, ReadEntry(Page, k));
  Sibling.SetLeftNumber(Page.LeftNumber());
  if (Page.LeftNumber() != 0) {
    TUpdatePage left(*this, Page.LeftNumber());
    left->SetRightNumber(Sibling.Number());
  }
  Page.SetNumberOfKeys(0);
  Page.SetLeftNumber(0);
  Page.SetRightNumber(0);
  Sibling.SetIsDirty(true);
}

// --- Releasing a tree ----------------------------------------------------------------------

void TVDBCursor::FreeIndexPages(Integer PageNumber) {
  // The pages of the subtree are collected and checked first: a page met
  // twice, a number outside the pages in use, a free page, a page of the
  // wrong kind or more than 64 levels is damage, and nothing is freed.
  const Integer used = PhysicalPagesUsed();
  std::vector<bool> seen(static_cast<std::size_t>(std::max<Integer>(used, 0)) + 1, false);
  std::vector<Integer> pages;
  struct TLevelItem {
    Integer Number;
    Integer Depth;
  };
  std::vector<TLevelItem> pending{{PageNumber, 1}};
  while (!pending.empty()) {
    const TLevelItem item = pending.back();
    pending.pop_back();
    if (item.Number < 1 || item.Number > used || item.Depth > MaxIndexLevels || seen[static_cast<std::size_t>(item.Number)]) {
      RaiseTableError(IndexPageBuffersCorrupt);
    }
    seen[static_cast<std::size_t>(item.Number)] = true;
    TUpdatePage page(*this, item.Number);
    if (page->NumberOfKeys() == 0 || page->IsDataPage()) RaiseTableError(IndexPageBuffersCorrupt);
    if (item.Depth > 1 && page->PageType() != core::ptInternalPage && page->PageType() != core::ptLeafPage) {
      RaiseTableError(IndexPageBuffersCorrupt);
    }
    if (page->IsBranchPage()) {
      for (Integer k = page->NumberOfKeys(); k >= 1; --k) pending.push_back({page->GetRecordNumber(k), item.Depth + 1});
    }
    pages.push_back(item.Number);
  }
  TVDBPageJournal journal(*this);
  // Children before their parents, as the chain has them.
  for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
    TUpdatePage page(*this, *it);
    ReleasePage(&*page);
  }
  journal.Commit();
}

}  // namespace vdb::cursor
