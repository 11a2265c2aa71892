// The dataset base over an in-memory record source: navigation through a
// ring of ten buffers, Resync after a row is deleted, remaking the buffers
// at a new size, bookmarks, fields at open, calculated fields, data links,
// errors in the hooks, refusals and the connection registration.
#include "platform/dataset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/custom_connection.h"
#include "platform/data_link.h"
#include "platform/exception_handler.h"
#include "platform/field_classes.h"
#include "support/memory_dataset.h"
#include "support/recording_link.h"

namespace vdb::platform {
namespace {

using vdbtest::MemoryDataSet;
using vdbtest::MemoryRecordSource;
using vdbtest::NumberedRows;
using vdbtest::RecordingLink;

// A dataset over rows 1 to Rows with a ring of Buffers buffers (a link
// asks for them).
struct Fixture {
  explicit Fixture(int Rows, int Buffers = 10) : Source(NumberedRows(Rows)), DataSet(Source.get()) {
    Link.SetBufferCount(Buffers);
    Link.SetDataSet(&DataSet);
  }
  std::unique_ptr<MemoryRecordSource> Source;
  MemoryDataSet DataSet;
  RecordingLink Link;
};

// The ring holds consecutive rows of the source, each once, with the
// active one among them; the fields show the active row.
void ExpectSoundRing(MemoryDataSet& D, const MemoryRecordSource& Source) {
  const std::vector<std::int32_t> Ring = D.RingRows();
  ASSERT_FALSE(Ring.empty());
  ASSERT_LE(static_cast<int>(Ring.size()), D.BufferCount());
  const int First = Source.IndexOf(Ring.front());
  ASSERT_GE(First, 0) << "stale row " << Ring.front();
  for (std::size_t I = 0; I < Ring.size(); ++I)
    EXPECT_EQ(Ring[I], Source.IdAt(First + static_cast<int>(I))) << "at ring position " << I;
  ASSERT_LT(D.ActiveRecord(), D.FilledBuffers());
  EXPECT_EQ(D.FieldByName(u"ID")->AsInteger(), D.ActiveRow());
}

std::string MessageOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const Exception& E) {
    return HostToUtf8(E.Message());
  }
  return "(nothing raised)";
}

TEST(DataSetNavigationTest, FirstToEofAndLastToBofVisitEveryRowOnceInOrder) {
  Fixture F(10000);
  MemoryDataSet& D = F.DataSet;
  D.Open();
  EXPECT_EQ(D.BufferCount(), 10);
  TField* Id = D.FieldByName(u"ID");
  TField* Name = D.FieldByName(u"Name");

  std::vector<int> Seen;
  for (D.First(); !D.Eof(); D.Next()) Seen.push_back(Id->AsInteger());
  ASSERT_EQ(Seen.size(), 10000u);
  for (int I = 0; I < 10000; ++I) ASSERT_EQ(Seen[static_cast<std::size_t>(I)], I + 1);
  EXPECT_EQ(HostToUtf8(Name->AsString()), "Row 10000");
  ExpectSoundRing(D, *F.Source);

  Seen.clear();
  for (D.Last(); !D.Bof(); D.Prior()) Seen.push_back(Id->AsInteger());
  ASSERT_EQ(Seen.size(), 10000u);
  for (int I = 0; I < 10000; ++I) ASSERT_EQ(Seen[static_cast<std::size_t>(I)], 10000 - I);
  ExpectSoundRing(D, *F.Source);
}

TEST(DataSetNavigationTest, MoveByLandsOnTheRightRow) {
  struct Case {
    const char* Name;
    int Start;  // row to start from (First then MoveBy(Start - 1))
    int Distance;
    int Row;     // row it lands on
    int Moved;   // result of MoveBy
    bool Eof, Bof;
  };
  const Case Cases[] = {
      {"forward from the first", 1, 250, 251, 250, false, false},
      {"back to the first", 251, -250, 1, -250, false, false},
      {"forward in the middle", 4000, 250, 4250, 250, false, false},
      {"back in the middle", 4000, -250, 3750, -250, false, false},
      {"forward past the end", 9900, 250, 10000, 100, true, false},
      {"back past the beginning", 100, -250, 1, -99, false, true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Fixture F(10000);
    MemoryDataSet& D = F.DataSet;
    D.Open();
    D.First();
    D.MoveBy(C.Start - 1);
    ASSERT_EQ(D.ActiveRow(), C.Start);
    EXPECT_EQ(D.MoveBy(C.Distance), C.Moved);
    EXPECT_EQ(D.ActiveRow(), C.Row);
    EXPECT_EQ(D.Eof(), C.Eof);
    EXPECT_EQ(D.Bof(), C.Bof);
    EXPECT_EQ(D.RecNo(), C.Row);
    ExpectSoundRing(D, *F.Source);
  }
}

TEST(DataSetNavigationTest, AnEmptySourceOpensAtBofAndEofAndNothingMoves) {
  Fixture F(0);
  MemoryDataSet& D = F.DataSet;
  int Scrolls = 0;
  D.AfterScroll = [&](TDataSet*) { ++Scrolls; };
  D.Open();
  EXPECT_TRUE(D.IsEmpty());
  EXPECT_TRUE(D.Bof());
  EXPECT_TRUE(D.Eof());
  EXPECT_EQ(D.MoveBy(5), 0);
  EXPECT_EQ(D.MoveBy(-5), 0);
  D.Last();
  D.First();
  D.Resync({});
  EXPECT_TRUE(D.Bof() && D.Eof());
  EXPECT_TRUE(D.Bookmark().empty());
  EXPECT_TRUE(D.FieldByName(u"ID")->IsNull());
  EXPECT_EQ(Scrolls, 2);  // First and Last scroll even onto nothing
  // A row that appears is found by the next Refresh.
  const std::int32_t Row = F.Source->AppendRow();
  F.Source->SetInteger(Row, 0, 7);
  D.Refresh();
  EXPECT_FALSE(D.IsEmpty());
  EXPECT_EQ(D.FieldByName(u"ID")->AsInteger(), 7);
}

TEST(DataSetNavigationTest, ResyncAfterTheSourceDeletedRowsLeavesNoStaleOrDoubleRow) {
  // The active row (5000, in the middle of the ring) is deleted: by the
  // dataset's own source with the cursor moving on to the next row (then an
  // exact, centred Resync), or by someone else under the cursor (then a
  // Resync that takes a neighbour, or a Refresh). A row deleted elsewhere in
  // the ring must go as well.
  enum class How { ExactCentre, Neighbour, Refresh };
  for (How H : {How::ExactCentre, How::Neighbour, How::Refresh}) {
    SCOPED_TRACE(static_cast<int>(H));
    Fixture F(10000);
    MemoryDataSet& D = F.DataSet;
    D.Open();
    D.MoveBy(5004);
    D.MoveBy(-5);
    ASSERT_EQ(D.ActiveRow(), 5000);
    ASSERT_EQ(D.RingRows().front(), 4996);
    D.UpdateCursorPos();
    F.Source->Delete(4998);
    if (H == How::ExactCentre) {
      D.DeleteActiveRow();
      D.Resync({rmExact, rmCenter});
      EXPECT_EQ(D.ActiveRecord(), (D.BufferCount() - 1) / 2);
    } else {
      F.Source->Delete(5000);
      if (H == How::Neighbour) D.Resync({});
      else D.Refresh();
    }
    EXPECT_EQ(D.ActiveRow(), 5001);
    const std::vector<std::int32_t> Ring = D.RingRows();
    EXPECT_EQ(std::set<std::int32_t>(Ring.begin(), Ring.end()).size(), Ring.size());
    EXPECT_EQ(static_cast<int>(Ring.size()), D.BufferCount());
    ExpectSoundRing(D, *F.Source);
    // The ring goes on from there in both directions.
    D.MoveBy(10);
    EXPECT_EQ(D.ActiveRow(), 5011);
    D.MoveBy(-15);
    EXPECT_EQ(D.ActiveRow(), 4994);
    ExpectSoundRing(D, *F.Source);
  }
}

TEST(DataSetNavigationTest, ExactResyncOnAVanishedRowRaisesAndKeepsTheRing) {
  Fixture F(100);
  MemoryDataSet& D = F.DataSet;
  D.Open();
  D.MoveBy(5);
  const std::vector<std::int32_t> Before = D.RingRows();
  D.UpdateCursorPos();
  F.Source->Delete(D.ActiveRow());
  EXPECT_EQ(MessageOf([&] { D.Resync({rmExact}); }), "No current record");
  EXPECT_EQ(D.RingRows(), Before);
}

TEST(DataSetBuffersTest, RemakingTheBuffersAtALargerSizeKeepsThePosition) {
  Fixture F(1000);
  MemoryDataSet& D = F.DataSet;
  D.Open();
  D.MoveBy(500);
  D.MoveBy(-3);
  const std::int32_t Row = D.ActiveRow();
  const int Index = D.ActiveRecord();
  const Integer OldSize = D.BufferSize();
  ASSERT_EQ(D.LiveBuffers(), D.BufferCount() + 1);

  D.ChangeLayout(60);
  EXPECT_EQ(D.BufferSize(), OldSize + 60);
  EXPECT_EQ(D.BookmarkSize(), 64);
  EXPECT_EQ(D.LiveBuffers(), D.BufferCount() + 1);
  EXPECT_EQ(D.ActiveRow(), Row);
  EXPECT_EQ(D.ActiveRecord(), Index);
  ExpectSoundRing(D, *F.Source);
  // A bookmark of the new size works.
  const TBookmark Mark = D.Bookmark();
  EXPECT_EQ(Mark.size(), 64u);
  D.First();
  D.GotoBookmark(Mark);
  EXPECT_EQ(D.ActiveRow(), Row);
}

TEST(DataSetBuffersTest, AFailingAllocationWhileRemakingLeavesTheDatasetInactive) {
  Fixture F(1000);
  MemoryDataSet& D = F.DataSet;
  D.Open();
  D.MoveBy(20);
  F.Link.Heard.clear();
  D.AllocationsLeft = 4;
  EXPECT_THROW(D.ChangeLayout(60), std::bad_alloc);
  EXPECT_FALSE(D.Active());
  EXPECT_EQ(D.State(), dsInactive);
  EXPECT_EQ(D.LiveBuffers(), 0);
  EXPECT_EQ(D.FieldCount(), 0);  // the default fields went with the cursor
  EXPECT_EQ(F.Link.Heard, std::vector<std::string>{"inactive"});
  // It opens again once memory is there.
  D.AllocationsLeft = -1;
  D.Open();
  EXPECT_EQ(D.ActiveRow(), 1);
}

TEST(DataSetBookmarkTest, ABookmarkBringsBackItsRowAfterScrollingAway) {
  Fixture F(10000);
  MemoryDataSet& D = F.DataSet;
  D.Open();
  D.MoveBy(4999);
  ASSERT_EQ(D.ActiveRow(), 5000);
  const TBookmark Mark = D.Bookmark();
  ASSERT_EQ(Mark.size(), 4u);
  D.Last();
  ASSERT_EQ(D.ActiveRow(), 10000);
  EXPECT_EQ(D.CompareBookmarks(Mark, D.Bookmark()), -1);
  EXPECT_TRUE(D.BookmarkValid(Mark));

  D.GotoBookmark(Mark);
  EXPECT_EQ(D.ActiveRow(), 5000);
  EXPECT_EQ(D.ActiveRecord(), 4);  // centred in the ring of ten
  ExpectSoundRing(D, *F.Source);
  EXPECT_EQ(D.CompareBookmarks(Mark, D.Bookmark()), 0);

  // A bookmark of another size is refused rather than read past its end.
  EXPECT_EQ(MessageOf([&] { D.GotoBookmark(TBookmark{1, 2}); }), "Invalid bookmark");
  EXPECT_EQ(D.ActiveRow(), 5000);
}

TEST(DataSetBookmarkTest, EmptyBookmarksCompareBeforeNone) {
  Fixture F(10);
  MemoryDataSet& D = F.DataSet;
  EXPECT_TRUE(D.Bookmark().empty());  // closed
  D.Open();
  const TBookmark Full = D.Bookmark();
  struct Case {
    TBookmark A, B;
    int Result;
  };
  const Case Cases[] = {{{}, {}, 0}, {{}, Full, 1}, {Full, {}, -1}};
  for (const Case& C : Cases) {
    EXPECT_EQ(D.CompareBookmarks(C.A, C.B), C.Result);
    EXPECT_EQ(D.TDataSet::CompareBookmarks(C.A, C.B), C.Result);
  }
}

TEST(DataSetFieldsTest, DefaultFieldsAreMadeAtOpenAndDestroyedAtClose) {
  Fixture F(3);
  MemoryDataSet& D = F.DataSet;
  D.Open();
  EXPECT_TRUE(D.DefaultFields());
  ASSERT_EQ(D.FieldCount(), 3);
  EXPECT_EQ(D.ComponentCount(), 3);  // owned by the dataset
  EXPECT_EQ(D.Fields()[2]->FieldNo(), 3);
  EXPECT_EQ(D.FieldByName(u"Value")->AsInteger(), 10);
  D.Close();
  EXPECT_EQ(D.FieldCount(), 0);
  EXPECT_EQ(D.ComponentCount(), 0);
  EXPECT_FALSE(D.DefaultFields());
}

TEST(DataSetFieldsTest, PersistentFieldsAreBoundNotRemade) {
  Fixture F(3);
  MemoryDataSet& D = F.DataSet;
  TComponent Module(nullptr);
  auto* Value = new TIntegerField(&Module);
  Value->SetFieldName(u"Value");
  Value->SetDataSet(&D);
  auto* Name = new TStringField(&Module);
  Name->SetFieldName(u"Name");
  Name->SetSize(20);
  Name->SetDataSet(&D);
  for (int Round = 0; Round < 2; ++Round) {
    D.Open();
    EXPECT_FALSE(D.DefaultFields());
    ASSERT_EQ(D.FieldCount(), 2);
    EXPECT_EQ(D.Fields()[0], Value);
    EXPECT_EQ(Value->FieldNo(), 2);
    EXPECT_EQ(Name->FieldNo(), 3);
    D.Next();
    EXPECT_EQ(Value->AsInteger(), 20);
    EXPECT_EQ(HostToUtf8(Name->AsString()), "Row 2");
    D.Close();
    EXPECT_EQ(D.FieldCount(), 2);
    EXPECT_EQ(Value->FieldNo(), 0);
  }
}

TEST(DataSetFieldsTest, APersistentFieldThatDoesNotMatchItsDefinitionRefusesTheOpen) {
  struct Case {
    const char* FieldName;
    bool Text;
    Integer Size;
    const char* Message;
  };
  const Case Cases[] = {
      {"Missing", false, 0, "Field 'Missing' not found"},
      {"Name", false, 0, "Type mismatch for field 'Name', expecting: Integer actual: String"},
      {"Name", true, 10, "Size mismatch for field 'Name', expecting: 10 actual: 20"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Message);
    Fixture F(3);
    MemoryDataSet& D = F.DataSet;
    TField* Field = C.Text ? static_cast<TField*>(new TStringField(&D)) : new TIntegerField(&D);
    if (C.Size) Field->SetSize(C.Size);
    Field->SetFieldName(AnsiToHost(C.FieldName));
    Field->SetDataSet(&D);
    EXPECT_EQ(MessageOf([&] { D.Open(); }), C.Message);
    EXPECT_FALSE(D.Active());
    EXPECT_EQ(D.LiveBuffers(), 0);
    EXPECT_EQ(D.FieldCount(), 1);  // a persistent field stays
  }
}

TEST(DataSetCalcFieldsTest, AValueSetInOnCalcFieldsShowsAfterAScroll) {
  Fixture F(50);
  MemoryDataSet& D = F.DataSet;
  auto* Id = new TIntegerField(&D);
  Id->SetFieldName(u"ID");
  Id->SetDataSet(&D);
  auto* Label = new TStringField(&D);
  Label->SetFieldName(u"Label");
  Label->SetSize(12);
  Label->SetFieldKind(fkCalculated);
  Label->SetDataSet(&D);
  auto* Twice = new TIntegerField(&D);
  Twice->SetFieldName(u"Twice");
  Twice->SetFieldKind(fkCalculated);
  Twice->SetDataSet(&D);
  int Calls = 0;
  D.OnCalcFields = [&](TDataSet* DataSet) {
    ++Calls;
    EXPECT_EQ(DataSet->State(), dsCalcFields);
    EXPECT_TRUE(Twice->IsNull());  // the area starts cleared
    Twice->SetAsInteger(Id->AsInteger() * 2);
    if (Id->AsInteger() % 2 == 0) Label->SetAsString(u"even");
  };
  D.Open();
  EXPECT_EQ(Calls, 10);  // one per row read into the ring
  // The area: Label's flag and 13 bytes, then Twice's flag and 4 bytes.
  EXPECT_EQ(Label->Offset(), 0);
  EXPECT_EQ(Twice->Offset(), 14);
  EXPECT_EQ(D.CalcFieldsSize(), 19);
  EXPECT_LT(Twice->FieldNo(), 1);

  D.MoveBy(13);
  EXPECT_EQ(D.ActiveRow(), 14);
  EXPECT_EQ(Twice->AsInteger(), 28);
  EXPECT_EQ(HostToUtf8(Label->AsString()), "even");
  D.Next();
  EXPECT_EQ(Twice->AsInteger(), 30);
  EXPECT_TRUE(Label->IsNull());
  // The area lies behind the record image of the buffer.
  const Byte* Area = D.ActiveBuffer() + F.Source->RecordSize();
  EXPECT_EQ(Area[Twice->Offset()], 1);
  std::int32_t Stored;
  std::memcpy(&Stored, Area + Twice->Offset() + 1, 4);
  EXPECT_EQ(Stored, 30);
  EXPECT_EQ(D.State(), dsBrowse);
  // A data field cannot be written while the calculated fields are made.
  EXPECT_EQ(MessageOf([&] {
              D.SetTempState(dsCalcFields);
              struct Restore {
                MemoryDataSet& D;
                ~Restore() { D.RestoreState(dsBrowse); }
              } R{D};
              Id->SetAsInteger(1);
            }),
            "Dataset is not in edit or insert mode");
}

TEST(DataSetLinkTest, ALinkHearsOpenScrollAndCloseButNothingWhileControlsAreDisabled) {
  Fixture F(100);
  MemoryDataSet& D = F.DataSet;
  RecordingLink& L = F.Link;
  D.Open();
  EXPECT_EQ(L.Heard, std::vector<std::string>{"active"});
  L.Heard.clear();
  D.Next();
  EXPECT_EQ(L.Heard, (std::vector<std::string>{"check", "scrolled 0"}));
  L.Heard.clear();
  D.MoveBy(9);  // the ring of ten moves by one
  EXPECT_EQ(L.Heard, (std::vector<std::string>{"check", "scrolled 1"}));
  L.Heard.clear();

  D.DisableControls();
  D.DisableControls();
  D.Next();
  D.Last();
  D.Refresh();
  D.EnableControls();
  EXPECT_TRUE(L.Heard.empty());
  D.EnableControls();
  EXPECT_EQ(L.Heard, std::vector<std::string>{"changed"});
  L.Heard.clear();

  // Closed and opened again while disabled: the state change only.
  D.DisableControls();
  D.Close();
  D.EnableControls();
  EXPECT_EQ(L.Heard, std::vector<std::string>{"inactive"});
  L.Heard.clear();
  D.Open();
  D.Close();
  EXPECT_EQ(L.Heard, (std::vector<std::string>{"active", "inactive"}));
}

TEST(DataSetLinkTest, LinksAndTheDatasetMayGoInEitherOrder) {
  auto Source = NumberedRows(30);
  RecordingLink Outer;
  {
    MemoryDataSet D(Source.get());
    {
      RecordingLink Inner;
      Inner.SetBufferCount(20);
      Inner.SetDataSet(&D);
      Outer.SetDataSet(&D);
      D.Open();
      EXPECT_EQ(D.BufferCount(), 20);
      EXPECT_EQ(D.FilledBuffers(), 20);
    }
    // The ring shrinks to the remaining link's one buffer, keeping the row.
    EXPECT_EQ(D.BufferCount(), 1);
    EXPECT_EQ(D.LiveBuffers(), 2);
    EXPECT_EQ(D.ActiveRow(), 1);
    D.Next();
    EXPECT_EQ(D.ActiveRow(), 2);
  }
  EXPECT_EQ(Outer.DataSet(), nullptr);
  EXPECT_FALSE(Outer.Active());
  EXPECT_EQ(Outer.Heard, (std::vector<std::string>{"active", "check", "scrolled 1", "inactive"}));
}

TEST(DataSetLinkTest, AFieldChangeMarksTheDatasetModifiedAndAPropertyChangeTheDefinitionsOutOfDate) {
  Fixture F(5);
  MemoryDataSet& D = F.DataSet;
  D.Open();
  F.Link.Heard.clear();
  TField* Id = D.FieldByName(u"ID");
  EXPECT_FALSE(D.Modified());
  D.DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(Id));
  EXPECT_TRUE(D.Modified());
  EXPECT_EQ(F.Link.Heard, std::vector<std::string>{"record"});
  EXPECT_TRUE(D.FieldDefs().Updated());
  D.DataEvent(dePropertyChange);
  EXPECT_FALSE(D.FieldDefs().Updated());
}

TEST(DataSetEventTest, ActiveSetWhileLoadingOpensWhenLoadingEnds) {
  auto Source = NumberedRows(4);
  TComponent Module(nullptr);
  auto* D = new MemoryDataSet(Source.get(), &Module);
  Module.BeginLoading();
  D->SetActive(true);
  EXPECT_FALSE(D->Active());
  Module.EndLoading();
  EXPECT_TRUE(D->Active());
  EXPECT_EQ(D->ActiveRow(), 1);
}

// Records what reaches the process's exception handler.
struct Recorder {
  Recorder() {
    SetApplicationExceptionHandler([this](std::exception_ptr Error) {
      String Text;
      ExceptionText(Error, Text);
      Messages.push_back(HostToUtf8(Text));
    });
  }
  ~Recorder() { SetApplicationExceptionHandler(nullptr); }
  std::vector<std::string> Messages;
};

TEST(DataSetErrorTest, AHookRaisingWhileTheRingFillsReachesTheHandlerOnceAndTheDatasetGoesOn) {
  Recorder R;
  Fixture F(100);
  MemoryDataSet& D = F.DataSet;
  bool Fail = true;
  D.OnRead = [&](std::int32_t Row) {
    if (Row == 5 && Fail) {
      Fail = false;
      throw EDatabaseError(u"row 5 unreadable");
    }
  };
  D.Open();
  EXPECT_EQ(R.Messages, std::vector<std::string>{"row 5 unreadable"});
  EXPECT_TRUE(D.Active());
  EXPECT_EQ(D.RingRows(), (std::vector<std::int32_t>{1, 2, 3, 4}));
  std::vector<int> Seen;
  for (; !D.Eof(); D.Next()) Seen.push_back(D.FieldByName(u"ID")->AsInteger());
  EXPECT_EQ(Seen.size(), 100u);
  EXPECT_EQ(Seen[4], 5);
  EXPECT_EQ(R.Messages.size(), 1u);
}

TEST(DataSetErrorTest, TheClosedAndOpenStatesRefuseWhatNeedsTheOther) {
  Fixture F(5);
  MemoryDataSet& D = F.DataSet;
  EXPECT_EQ(MessageOf([&] { D.Next(); }), "Cannot perform this operation on a closed dataset");
  EXPECT_EQ(MessageOf([&] { D.First(); }), "Cannot perform this operation on a closed dataset");
  D.Open();
  EXPECT_EQ(MessageOf([&] { D.CheckInactive(); }), "Cannot perform this operation on an open dataset");
  // A field cannot join an open dataset.
  TComponent Module(nullptr);
  auto* Extra = new TIntegerField(&Module);
  EXPECT_EQ(MessageOf([&] { Extra->SetDataSet(&D); }), "Cannot perform this operation on an open dataset");
  D.SetName(u"Items");
  D.Close();
  EXPECT_EQ(MessageOf([&] { D.Next(); }), "Items: Cannot perform this operation on a closed dataset");
}

TEST(DataSetEventTest, TheOpenCloseAndScrollEventsRunInOrder) {
  Fixture F(5);
  MemoryDataSet& D = F.DataSet;
  std::vector<std::string> Trace;
  auto Step = [&](const char* Name) { return [&Trace, Name](TDataSet*) { Trace.push_back(Name); }; };
  D.BeforeOpen = Step("BeforeOpen");
  D.AfterOpen = Step("AfterOpen");
  D.BeforeClose = Step("BeforeClose");
  D.AfterClose = Step("AfterClose");
  D.BeforeScroll = Step("BeforeScroll");
  D.AfterScroll = Step("AfterScroll");
  D.Open();
  D.Next();
  D.Last();
  D.Next();  // at the end already: no move
  D.Close();
  EXPECT_EQ(Trace, (std::vector<std::string>{"BeforeOpen", "AfterOpen", "AfterScroll", "BeforeScroll", "AfterScroll",
                                             "BeforeScroll", "AfterScroll", "BeforeClose", "AfterClose"}));
  // A BeforeOpen that raises keeps the dataset closed.
  D.BeforeOpen = [](TDataSet*) { throw EDatabaseError(u"not now"); };
  EXPECT_EQ(MessageOf([&] { D.Open(); }), "not now");
  EXPECT_FALSE(D.Active());
}

class PlainConnection : public TCustomConnection {
 public:
  using TCustomConnection::TCustomConnection;

 protected:
  bool GetConnected() const override { return false; }
};

TEST(DataSetConnectionTest, ADestroyedDatasetLeavesItsConnection) {
  auto Source = NumberedRows(3);
  PlainConnection Connection(nullptr);
  auto First = std::make_unique<MemoryDataSet>(Source.get());
  MemoryDataSet Second(Source.get());
  First->SetConnection(&Connection);
  Second.SetConnection(&Connection);
  First->Open();
  ASSERT_EQ(Connection.DataSetCount(), 2);
  First.reset();
  ASSERT_EQ(Connection.DataSetCount(), 1);
  EXPECT_EQ(Connection.DataSets(0), &Second);
  Second.SetConnection(nullptr);
  EXPECT_EQ(Connection.DataSetCount(), 0);
  {
    auto Early = std::make_unique<PlainConnection>(nullptr);
    Second.SetConnection(Early.get());
  }
  EXPECT_EQ(Second.Connection(), nullptr);
}

TEST(DataSetFieldDefsTest, TheDefinitionsOfAClosedDatasetComeThroughAShortOpen) {
  Fixture F(3);
  MemoryDataSet& D = F.DataSet;
  D.FieldDefs().Update();
  ASSERT_EQ(D.FieldDefs().Count(), 3);
  EXPECT_EQ(HostToUtf8(D.FieldDefs().Items(2)->Name()), "Name");
  EXPECT_FALSE(D.Active());
  EXPECT_EQ(D.FieldCount(), 0);
  EXPECT_EQ(D.LiveBuffers(), 0);
}

}  // namespace
}  // namespace vdb::platform
