// The full-text index: splitting texts into words, the text-indexing
// parameters stored in data pages of the index file (and read back safely
// when those pages are damaged), the words of records entering, changing in
// and leaving the index as records are written, all or nothing with the
// ordinary keys, TEXTSEARCH and TEXTOCCURS, and the filter hooks.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/vdb_byte_order.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_index_page.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_locale_string_list.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/cursor/vdb_cursor.h"
#include "platform/string_list.h"
#include "support/engine_error_code.h"
#include "support/file_contents.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdbtest::EngineErrorCode;

constexpr Word FCode = 1;
constexpr Word FTitle = 2;
constexpr Word FBody = 3;

// The words of Text by the engine's splitter with the default sets, each
// with its object (count or first offset).
std::map<std::string, Integer> Split(const std::string& Text, bool Occurrences, bool PartialWords) {
  TVDBLocaleStringList words;
  GetEngineManager().BuildWordList("T", "F", Text.data(), static_cast<Integer>(Text.size()), words,
                                   TVDBEngineManager::GetDefaultTextIndexSpaceChars(),
                                   TVDBEngineManager::GetDefaultTextIndexIncludeChars(), Occurrences, PartialWords);
  std::map<std::string, Integer> result;
  for (int i = 0; i < words.Count(); ++i)
    result[words.Strings(i)] = TVDBEngineManager::WordListValue(words, i);
  return result;
}

TEST(TextWordSplitter, SplitsByTheTwoCharacterSets) {
  struct Case {
    std::string Text;
    bool Occurrences;
    bool PartialWords;
    std::map<std::string, Integer> Words;
  };
  const std::string longWord(70, 'x');
  const Case cases[] = {
      {"Hello, World", false, false, {{"Hello", 0}, {"World", 7}}},
      {"don't", false, false, {{"dont", 0}}},
      {"e-mail", false, false, {{"e", 0}, {"mail", 2}}},
      {longWord, false, false, {{std::string(61, 'x'), 0}}},
      {"The cat and THE dog", true, false, {{"The", 2}, {"cat", 1}, {"and", 1}, {"dog", 1}}},
      {"comp*", false, true, {{"comp*", 0}}},
      {"comp*ute", false, false, {{"comp", 0}, {"ute", 5}}},
      // Characters in neither set join nothing and end nothing.
      {"(a)b!c@d\xFF", false, false, {{"abcd", 1}}},
      // A repeated word keeps its first offset.
      {"red fox red", false, false, {{"red", 0}, {"fox", 4}}},
      {"", true, false, {}},
      {" ,.- ", true, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Split(c.Text, c.Occurrences, c.PartialWords), c.Words);
  }
  // Counts stop at 65535.
  std::string many;
  for (int i = 0; i < 65540; ++i) many += "w ";
  EXPECT_EQ(Split(many, true, false).at("w"), 65535);
}

TEST(TextWordSplitter, TheTokenFilterDecidesAndARaisingFilterIncludes) {
  TVDBEngineManager& engine = GetEngineManager();
  engine.FOnTextIndexTokenFilter = [](const AnsiString&, const AnsiString& Field, const AnsiString& Token,
                                      bool& Include) {
    if (Token == "boom") throw std::runtime_error("filter failed");
    Include = Field == "F" && Token != "skip";
  };
  EXPECT_EQ(Split("keep skip boom", false, false), (std::map<std::string, Integer>{{"keep", 0}, {"boom", 10}}));
  engine.FOnTextIndexTokenFilter = nullptr;
}

// A table whose Title and Body are text-indexed, with a few stop words.
class CursorTextTest : public ::testing::Test {
 protected:
  void TearDown() override {
    TVDBCursor::AllocatePageHook = nullptr;
    GetEngineManager().FOnTextIndexFilter = nullptr;
    GetEngineManager().FOnTextIndexTokenFilter = nullptr;
  }

  // Creates the table; StopWords nil gives the engine's defaults.
  void Create(const std::string& TableName, const std::vector<std::string>* StopWords = nullptr,
              Integer PageSize = 4096) {
    std::vector<TVDBFieldDefinition> fields = vdbtest::MakeFieldDefinitions({
        {.Name = "Code", .DataType = dtInteger},
        {.Name = "Title", .DataType = dtString, .Length = 60},
        {.Name = "Body", .DataType = dtString, .Length = 250},
    });
    std::vector<TVDBIndexDefinition> indexes(IndexDefinitionSlots);
    indexes[1].IndexName = "ByCode";
    indexes[1].KeyFields[0] = FCode;
    indexes[TextIndexPos].KeyFields[0] = FTitle;
    indexes[TextIndexPos].KeyFields[1] = FBody;
    vdb::platform::TStringList words;
    if (StopWords != nullptr)
      for (const std::string& word : *StopWords) words.Add(word);
    TVDBCursor* creator = Db.NewCursor(TableName);
    creator->SetExclusive(true);
    creator->CreateTable(0, 1, 0, false, "", "Notes", PageSize, 512, 0, StopWords != nullptr ? &words : nullptr,
                         TVDBCharSet{}, TVDBCharSet{}, false, static_cast<Word>(fields.size()), fields, 1, indexes,
                         false);
  }
  TVDBCursor* Open(const std::string& TableName, bool Exclusive = false) {
    TVDBCursor* cursor = Db.NewCursor(TableName);
    cursor->SetSourceTable(true);  // physical order
    cursor->SetExclusive(Exclusive);
    cursor->OpenCursor();
    cursor->ReadUnlockTable();
    return cursor;
  }
  void CreateAndOpen(const std::vector<std::string>* StopWords = nullptr) {
    Create(Name, StopWords);
    Cursor = Open(Name);
  }

  std::vector<Byte> Row(Integer Code, const std::string& Title, const std::string& Body = "") {
    std::vector<Byte> buffer(Cursor->RecordSize(), 0);
    Cursor->InitRecord(buffer.data());
    Cursor->PutField(FCode, buffer.data(), &Code);
    if (!Title.empty()) Cursor->PutField(FTitle, buffer.data(), Title.c_str());
    if (!Body.empty()) Cursor->PutField(FBody, buffer.data(), Body.c_str());
    return buffer;
  }
  Integer Insert(std::vector<Byte> Buffer) {
    Cursor->AppendRecord(Buffer.data(), true);
    return TVDBCursor::GetRecordNo(Buffer.data());
  }
  std::vector<Byte> Stored(Integer Number) {
    std::vector<Byte> buffer(Cursor->RecordSize(), 0);
    EXPECT_TRUE(Cursor->ReadRecordToBuffer(Number, false, vdb::cursor::DirectionNone, buffer.data(), false));
    return buffer;
  }
  // Changes record Number's Title and Body (and Code) through an edit.
  void Change(Integer Number, const std::string& Title, const std::string& Body = "", Integer Code = 0) {
    Cursor->SetCurrentRecord(Number);
    std::vector<Byte> edit(Cursor->RecordSize(), 0);
    ASSERT_EQ(Cursor->GetCurrentRecord(edit.data(), false), vdb::cursor::ReadOK);
    ASSERT_EQ(Cursor->GetCurrentRecord(edit.data(), true), vdb::cursor::ReadOK);
    if (Code != 0) Cursor->PutField(FCode, edit.data(), &Code);
    Cursor->PutField(FTitle, edit.data(), Title.empty() ? nullptr : Title.c_str());
    Cursor->PutField(FBody, edit.data(), Body.empty() ? nullptr : Body.c_str());
    Cursor->ModifyRecord(edit.data(), true, true);
  }
  void Remove(Integer Number) {
    Cursor->SetCurrentRecord(Number);
    std::vector<Byte> copy(Cursor->RecordSize(), 0);
    ASSERT_EQ(Cursor->GetCurrentRecord(copy.data(), false), vdb::cursor::ReadOK);
    ASSERT_EQ(Cursor->GetCurrentRecord(copy.data(), true), vdb::cursor::ReadOK);
    Cursor->CancelRecord();
    Cursor->DeleteRecord(copy.data(), true);
  }
  // Whether the text index holds Word of Field for record Number (by its
  // stored RecordID).
  bool HasWord(Word Field, const std::string& Text, Integer Number, Integer RecordID = 0) {
    if (RecordID == 0) RecordID = TVDBCursor::GetRecordID(Stored(Number).data());
    std::array<Byte, vdb::cursor::MaxKeyBufferSize> key{};
    key[0] = 1;
    EncodeWordKey(Field, key.data() + 1);
    std::memcpy(key.data() + 3, Text.data(), std::min<std::size_t>(Text.size(), 61));
    LocaleUpperCase(0, reinterpret_cast<char*>(key.data() + 3), 61);
    EncodeIntegerKey(RecordID, key.data() + 64);
    const Byte selected = Cursor->IndexPos();
    Cursor->InternalSetIndexPos(TextIndexPos);
    Cursor->ReadLockTable();
    const bool found = Cursor->KeyExistsForRecord(key.data(), Number);
    Cursor->ReadUnlockTable();
    Cursor->InternalSetIndexPos(selected);
    return found;
  }
  // Runs Call on slot 31 and selects the cursor's slot again.
  template <class F>
  auto OnTextIndex(F&& Call) {
    const Byte selected = Cursor->IndexPos();
    Cursor->InternalSetIndexPos(TextIndexPos);
    struct TRestore {
      TVDBCursor* Cursor;
      Byte Slot;
      ~TRestore() { Cursor->InternalSetIndexPos(Slot); }
    } restore{Cursor, selected};
    return Call();
  }
  bool WordsChecked(Integer Number) {
    std::vector<Byte> stored = Stored(Number);
    return OnTextIndex([&] { return Cursor->CheckRecordTextWords(stored.data(), Number); });
  }
  // What a failed write must leave as it was: the table's files after a
  // flush (beyond the headers, whose update stamps a flush of restored
  // pages renews) and the header values the cursor reports.
  struct TState {
    std::map<std::string, std::vector<Byte>> Files;
    std::vector<Integer> Counters;
    friend bool operator==(const TState&, const TState&) = default;
  };
  TState State() {
    TState state;
    for (auto& [file, bytes] : Files()) state.Files[file].assign(bytes.begin() + std::min<std::size_t>(512, bytes.size()), bytes.end());
    state.Counters = {Cursor->TotalRecordCount(), Cursor->NextFreeRecordNumber(), Cursor->LastRecordID(),
                      Cursor->PhysicalRecordsUsed(), Cursor->PhysicalPagesUsed(), Cursor->GetNextFreePageNumber(),
                      Cursor->GetTextRootPageNumber()};
    for (const Byte slot : {Byte{0}, Byte{1}, TextIndexPos})
      state.Counters.push_back(OnTextIndex([&] {
        Cursor->InternalSetIndexPos(slot);
        return Cursor->GetRootPageNumber();
      }));
    return state;
  }
  // The table's files after a flush of the cache.
  std::map<std::string, std::vector<Byte>> Files() {
    Cursor->FlushBuffers(true, false, false, false, false);
    std::map<std::string, std::vector<Byte>> files;
    for (const auto& entry : std::filesystem::directory_iterator(Db.Folder())) {
      const std::string file = entry.path().filename().string();
      if (file.rfind(Name + ".", 0) == 0 && file.find(".lck") == std::string::npos)
        files[file] = vdbtest::ReadFileBytes(entry.path().string());
    }
    return files;
  }
  bool Search(const std::string& Words, const std::string& Value) {
    return Cursor->TextSearch(FTitle, "Title", Words.data(), static_cast<Integer>(Words.size()), Value.data(),
                              static_cast<Integer>(Value.size()));
  }
  Integer Occurs(const std::string& Words, const std::string& Value) {
    return Cursor->TextOccurs(FTitle, "Title", Words.data(), static_cast<Integer>(Words.size()), Value.data(),
                              static_cast<Integer>(Value.size()));
  }
  static std::vector<std::string> Strings(const TVDBLocaleStringList& List) {
    std::vector<std::string> result;
    for (int i = 0; i < List.Count(); ++i) result.push_back(List.Strings(i));
    return result;
  }

  vdbtest::CursorDatabase Db;
  std::string Name = "Notes";
  TVDBCursor* Cursor = nullptr;
};

// --- Parameters ------------------------------------------------------------------------

TEST_F(CursorTextTest, ATableWithoutStoredParametersReadsTheDefaults) {
  vdbtest::CreateTestTable(Db.Database(), Name, {{.Name = "Title", .DataType = dtString, .Length = 20}});
  Cursor = Open(Name);
  EXPECT_EQ(Cursor->GetTextRootPageNumber(), 0);
  vdb::platform::TStringList defaults;
  TVDBCharSet space, include;
  GetEngineManager().GetDefaultTextIndexParams(defaults, space, include);
  ASSERT_EQ(Cursor->TextStopWords().Count(), 22);
  EXPECT_EQ(Cursor->TextSpaceChars(), space);
  EXPECT_EQ(Cursor->TextIncludeChars(), include);
  EXPECT_FALSE(Cursor->FTextParamsDirty);
}

TEST_F(CursorTextTest, StopWordsKeptAcrossPagesSurviveReopenAndEmpty) {
  // About 4,000 bytes of stop words on pages of 1,011 bytes.
  std::vector<std::string> words;
  for (int i = 0; i < 400; ++i) words.push_back("stop" + std::to_string(1000 + i));
  Create(Name, &words, 1024);
  Cursor = Open(Name, true);
  const std::vector<std::string> stored = Strings(Cursor->TextStopWords());
  ASSERT_EQ(stored.size(), 400u);
  EXPECT_EQ(stored.front(), "stop1000");
  EXPECT_EQ(stored.back(), "stop1399");
  // The chain runs over several pages.
  TVDBPage* root = nullptr;
  ASSERT_TRUE(Cursor->GetTextRootPage(root));
  EXPECT_GT(root->RightNumber(), 0);
  Cursor->PutPage(root);

  // New parameters written by the close are what the next cursor reads;
  // emptying the table keeps them.
  vdb::platform::TStringList fewer;
  fewer.Add("bolt");
  fewer.Add("nut");
  TVDBCharSet space;
  space.Include(' ');
  TVDBCharSet include = TVDBEngineManager::GetDefaultTextIndexIncludeChars();
  include.Include('-');
  Cursor->SetTextIndexParams(&fewer, space, include);
  Cursor->CloseCursor(false);
  Cursor = Open(Name, true);
  EXPECT_EQ(Strings(Cursor->TextStopWords()), (std::vector<std::string>{"bolt", "nut"}));
  EXPECT_EQ(Cursor->TextSpaceChars(), space);
  EXPECT_EQ(Cursor->TextIncludeChars(), include);
  Cursor->EmptyTable();
  Cursor->CloseCursor(false);
  Cursor = Open(Name);
  EXPECT_EQ(Strings(Cursor->TextStopWords()), (std::vector<std::string>{"bolt", "nut"}));
  EXPECT_EQ(Cursor->TextIncludeChars(), include);

  // No stop words at all is kept too (not replaced by the defaults).
  Cursor->CloseCursor(false);
  Cursor = Open(Name, true);
  Cursor->SetTextIndexParams(nullptr, space, include);
  Cursor->CloseCursor(false);
  Cursor = Open(Name);
  EXPECT_EQ(Cursor->TextStopWords().Count(), 0);
  EXPECT_EQ(Cursor->TextSpaceChars(), space);
}

TEST_F(CursorTextTest, DamagedStoredParametersAreIndexCorruptionNeverALongLoop) {
  std::vector<std::string> words;
  for (int i = 0; i < 400; ++i) words.push_back("stop" + std::to_string(1000 + i));
  struct Case {
    const char* What;
    // Damages the root page of the chain (Pages: the pages in use).
    std::function<void(TVDBPage& Root, Integer Pages)> Damage;
  };
  const Case cases[] = {
      {"negative count", [](TVDBPage& Root, Integer) { PutInteger(TVDBByteSpan(Root.Buffer(), 4), 0, -1); }},
      {"count beyond what the pages hold",
       [](TVDBPage& Root, Integer) { PutInteger(TVDBByteSpan(Root.Buffer(), 4), 0, 0x7FFFFFFF); }},
      {"word longer than a page",
       [](TVDBPage& Root, Integer) { PutInteger(TVDBByteSpan(Root.Buffer(), 8), 4, 5000); }},
      {"negative word length", [](TVDBPage& Root, Integer) { PutInteger(TVDBByteSpan(Root.Buffer(), 8), 4, -3); }},
      {"not a data page", [](TVDBPage& Root, Integer) { Root.SetPageType(ptLeafPage); }},
      {"chain meets its first page again", [](TVDBPage& Root, Integer) { Root.SetRightNumber(Root.Number()); }},
      {"chain ends early", [](TVDBPage& Root, Integer) { Root.SetRightNumber(0); }},
      {"chain leaves the file", [](TVDBPage& Root, Integer Pages) { Root.SetRightNumber(Pages + 5); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Name = "Damaged" + std::to_string(++n);
    Create(Name, &words, 1024);
    Cursor = Open(Name, true);
    TVDBPage* root = nullptr;
    ASSERT_TRUE(Cursor->GetTextRootPage(root));
    c.Damage(*root, Cursor->PhysicalPagesUsed());
    root->SetIsDirty(true);
    Cursor->PutPage(root);
    Cursor->FTextParamsRead = false;
    EXPECT_EQ(EngineErrorCode([&] { Cursor->GetTextIndexParams(); }), 8965);
    EXPECT_FALSE(Cursor->FTextParamsRead);
    Cursor->CloseCursor(false);
  }

  // A character set stored with another length than 32.
  Name = "DamagedSet";
  const std::vector<std::string> none;
  Create(Name, &none);
  Cursor = Open(Name, true);
  TVDBPage* root = nullptr;
  ASSERT_TRUE(Cursor->GetTextRootPage(root));
  PutInteger(TVDBByteSpan(root->Buffer(), 8), 4, 31);
  root->SetIsDirty(true);
  Cursor->PutPage(root);
  Cursor->FTextParamsRead = false;
  EXPECT_EQ(EngineErrorCode([&] { Cursor->GetTextIndexParams(); }), 8965);
}

TEST_F(CursorTextTest, WritingParametersNeverWritesThroughADamagedLink) {
  const std::vector<std::string> none;
  Create(Name, &none, 1024);
  Cursor = Open(Name, true);
  Insert(Row(1, "red apple"));
  // The chain's single page now links to the primary index's root page.
  Cursor->InternalSetIndexPos(0);
  const Integer primaryRoot = Cursor->GetRootPageNumber();
  TVDBPage* root = nullptr;
  ASSERT_TRUE(Cursor->GetTextRootPage(root));
  root->SetRightNumber(primaryRoot);
  root->SetIsDirty(true);
  Cursor->PutPage(root);

  vdb::platform::TStringList words;
  for (int i = 0; i < 300; ++i) words.Add("word" + std::to_string(1000 + i));
  Cursor->SetTextIndexParams(&words, TVDBEngineManager::GetDefaultTextIndexSpaceChars(),
                             TVDBEngineManager::GetDefaultTextIndexIncludeChars());
  Cursor->CloseCursor(false);
  Cursor = Open(Name, true);
  EXPECT_EQ(Cursor->TextStopWords().Count(), 300);
  Cursor->SetIndexPos(0);
  std::vector<Byte> record(Cursor->RecordSize(), 0);
  EXPECT_EQ(Cursor->GetNextRecord(record.data()), vdb::cursor::ReadOK);
  EXPECT_TRUE(HasWord(FTitle, "apple", 1));
}

// --- Record words -------------------------------------------------------------------------

TEST_F(CursorTextTest, RecordWordsEnterChangeAndLeaveWithTheRecord) {
  CreateAndOpen();
  const Integer first = Insert(Row(1, "Red apple", "the the"));
  const Integer second = Insert(Row(2, "", "apple pie"));
  EXPECT_TRUE(HasWord(FTitle, "red", first));
  EXPECT_TRUE(HasWord(FTitle, "APPLE", first));
  EXPECT_FALSE(HasWord(FBody, "the", first));  // a stop word adds no key
  EXPECT_TRUE(HasWord(FBody, "apple", second));
  EXPECT_FALSE(HasWord(FTitle, "apple", second));
  EXPECT_TRUE(WordsChecked(first));

  // red goes, green comes, apple stays as it was.
  const Integer recordID = TVDBCursor::GetRecordID(Stored(first).data());
  Change(first, "green apple", "the the");
  EXPECT_FALSE(HasWord(FTitle, "red", first));
  EXPECT_TRUE(HasWord(FTitle, "green", first));
  EXPECT_TRUE(HasWord(FTitle, "apple", first));
  EXPECT_TRUE(WordsChecked(first));
  // The same words in both images change no key.
  std::vector<Byte> stored = Stored(first);
  EXPECT_FALSE(OnTextIndex([&] { return Cursor->ModifyRecordTextWords(stored.data(), stored.data(), first); }));

  Remove(first);
  EXPECT_FALSE(HasWord(FTitle, "green", first, recordID));
  EXPECT_FALSE(HasWord(FTitle, "apple", first, recordID));
  EXPECT_TRUE(HasWord(FBody, "apple", second));

  // Verification notices a missing word.
  EXPECT_TRUE(WordsChecked(second));
  const Integer secondID = TVDBCursor::GetRecordID(Stored(second).data());
  Cursor->WriteLockTable();
  OnTextIndex([&] { Cursor->DeleteFieldTextWords(FBody, "Body", secondID, 3, "pie"); });
  Cursor->WriteUnlockTable();
  EXPECT_FALSE(WordsChecked(second));
  EXPECT_TRUE(HasWord(FBody, "apple", second));
}

TEST_F(CursorTextTest, ManyRecordsReopenWithTheirWords) {
  CreateAndOpen();
  for (Integer i = 1; i <= 300; ++i)
    Insert(Row(i, "item" + std::to_string(i), "shared words and number" + std::to_string(i % 7)));
  Cursor->CloseCursor(false);
  Cursor = Open(Name);
  for (Integer i : {1, 150, 300}) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(HasWord(FTitle, "item" + std::to_string(i), i));
    EXPECT_TRUE(HasWord(FBody, "shared", i));
    EXPECT_TRUE(HasWord(FBody, "number" + std::to_string(i % 7), i));
    EXPECT_TRUE(WordsChecked(i));
  }
  EXPECT_TRUE(OnTextIndex([&] { return Cursor->VerifyIndexPage(Cursor->GetRootPageNumber(), nullptr, -1); }));
}

TEST_F(CursorTextTest, AChangedStopWordListDoesNotMakeLaterChangesFail) {
  CreateAndOpen();
  const Integer number = Insert(Row(1, "the cat"));
  EXPECT_FALSE(HasWord(FTitle, "the", number));
  // "the" is no stop word any more: its key was never written.
  Cursor->SetTextIndexParams(nullptr, TVDBEngineManager::GetDefaultTextIndexSpaceChars(),
                             TVDBEngineManager::GetDefaultTextIndexIncludeChars());
  ASSERT_NO_THROW(Change(number, "the dog"));
  EXPECT_FALSE(HasWord(FTitle, "cat", number));
  EXPECT_TRUE(HasWord(FTitle, "dog", number));
  ASSERT_NO_THROW(Change(number, "a bird"));
  EXPECT_TRUE(HasWord(FTitle, "a", number));
  EXPECT_FALSE(HasWord(FTitle, "dog", number));
  ASSERT_NO_THROW(Remove(number));
  EXPECT_EQ(Cursor->TotalRecordCount(), 0);
}

TEST_F(CursorTextTest, ATextIndexFailureLeavesTheTableAsItWas) {
  CreateAndOpen();
  // The ordinary indexes have their root pages; the text index has none.
  const Integer number = Insert(Row(1, ""));
  ASSERT_EQ(OnTextIndex([&] { return Cursor->GetRootPageNumber(); }), 0);
  const TState before = State();
  TVDBCursor::AllocatePageHook = [] { throw std::runtime_error("no page"); };
  EXPECT_THROW(Insert(Row(2, "lost words")), std::exception);
  EXPECT_TRUE(State() == before);

  // A change whose ordinary key moved before its words failed.
  EXPECT_THROW(Change(number, "lost words", "", 7), std::exception);
  Cursor->CancelRecord();
  EXPECT_TRUE(State() == before);
  TVDBCursor::AllocatePageHook = nullptr;

  // The same writes afterwards.
  Change(number, "kept words");
  EXPECT_TRUE(HasWord(FTitle, "kept", number));
  const Integer second = Insert(Row(2, "more words"));
  EXPECT_TRUE(HasWord(FTitle, "more", second));
}

TEST_F(CursorTextTest, TheTextFilterReplacesTheIndexedTextAndARaisingFilterLeavesIt) {
  CreateAndOpen();
  GetEngineManager().FOnTextIndexFilter = [](const AnsiString&, const AnsiString& Field, AnsiString& Text) {
    if (Text.find("boom") != AnsiString::npos) throw std::runtime_error("filter failed");
    if (Field == "Title") Text += " extra";
  };
  const Integer number = Insert(Row(1, "plain", "body"));
  EXPECT_TRUE(HasWord(FTitle, "extra", number));
  EXPECT_TRUE(HasWord(FTitle, "plain", number));
  EXPECT_FALSE(HasWord(FBody, "extra", number));
  const Integer other = Insert(Row(2, "boom"));
  EXPECT_TRUE(HasWord(FTitle, "boom", other));
  EXPECT_FALSE(HasWord(FTitle, "extra", other));
  // The search text is not filtered; the value is.
  EXPECT_TRUE(Search("extra", "plain"));
  EXPECT_FALSE(Search("plain extra*", "boom"));
}

// --- Searching values -------------------------------------------------------------------------

TEST_F(CursorTextTest, TextSearchAndTextOccurs) {
  CreateAndOpen();
  struct SearchCase {
    std::string Words;
    std::string Value;
    bool Found;
  };
  const SearchCase searches[] = {
      {"apple", "Apples and pears", false},
      {"apple*", "Apples and pears", true},
      {"the", "anything at all", true},
      {"pears APPLES", "Apples and pears", true},
      {"pears plums", "Apples and pears", false},
      {"", "Apples", true},
      {"plum*", "Apples and pears", false},
  };
  for (const SearchCase& c : searches) {
    SCOPED_TRACE(c.Words + " in " + c.Value);
    EXPECT_EQ(Search(c.Words, c.Value), c.Found);
  }
  struct OccursCase {
    std::string Words;
    std::string Value;
    Integer Count;
  };
  const OccursCase counts[] = {
      {"a*", "an apple a day", 3},
      {"apple", "apple, Apple and APPLE", 3},
      {"the", "the the the", 0},
      {"apple day", "an apple a day", 2},
      {"pear", "an apple a day", 0},
  };
  for (const OccursCase& c : counts) {
    SCOPED_TRACE(c.Words + " in " + c.Value);
    EXPECT_EQ(Occurs(c.Words, c.Value), c.Count);
  }
}

}  // namespace
