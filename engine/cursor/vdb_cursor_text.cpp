// The full-text index of a table: its parameters (the stop words and the two
// character sets that split a text into words) stored in a chain of data
// pages of the index file, the words of the text-indexed fields that enter,
// change in and leave slot 31 as records are written, the test of a record's
// words for verification, and the TEXTSEARCH and TEXTOCCURS comparisons.
//
// A key of slot 31 is 68 bytes: 1, the field number (2 bytes), the word (61
// bytes, upper-cased under the table's locale, zero-padded) and the record's
// RecordID (4 bytes); its entry carries the record number. The record
// operations run under the caller's write lock and inside the caller's page
// journal, so that a failure here puts the ordinary keys back as well.
//
// The parameter chain is read from disk and so untrusted: every count and
// length is bounded by the page buffer, every page must be a data page in
// use that the chain meets once, and a damaged chain raises 8965. Writing
// never writes through a link that does not lead to such a page.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/vdb_byte_order.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_os_system.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/cursor/vdb_cursor_slot_restore.h"
#include "engine/cursor/vdb_cursor_page_hold.h"

namespace vdb::cursor {

using namespace vdb::core;

namespace {

// The key of a word: flag, field number, the word, the RecordID.
constexpr std::size_t WordKeySize = 68;
constexpr std::size_t WordKeyWordOffset = 3;
constexpr std::size_t WordKeyWordLength = 61;
constexpr std::size_t WordKeyRecordIDOffset = 64;

// Bytes of a stored character set.
constexpr Integer CharSetSize = 32;
// Requests of one page before a refusal counts as damage.
constexpr int PageRequests = 4;

using TWordKey = std::array<Byte, MaxKeyBufferSize>;

// Words of a value, in a list of the table's locale.
std::unique_ptr<TVDBLocaleStringList> NewWordList(Integer LocaleID) {
  auto list = std::make_unique<TVDBLocaleStringList>();
  list->SetLocaleID(LocaleID);
  return list;
}

// A value after the engine manager's text filter; a buffer the filter made
// is given back when the value goes.
class TFilteredValue {
 public:
  TFilteredValue(const AnsiString& TableName, const AnsiString& FieldName, const void* Buffer, Integer Length) {
    void* in = const_cast<void*>(Buffer);
    GetEngineManager().TextIndexFilter(TableName, FieldName, in, std::max<Integer>(Length, 0), FBuffer, FLength);
    if (FBuffer != in) FOwned = FBuffer;
  }
  ~TFilteredValue() { FreeBufferAndNil(FOwned); }
  TFilteredValue(const TFilteredValue&) = delete;
  TFilteredValue& operator=(const TFilteredValue&) = delete;
  const void* Buffer() const { return FBuffer; }
  Integer Length() const { return FLength; }

 private:
  void* FBuffer = nullptr;
  void* FOwned = nullptr;
  Integer FLength = 0;
};

// Whether a search word asks for a prefix; Prefix is its text before "*".
bool IsPartialWord(const AnsiString& Text, AnsiString& Prefix) {
  if (Text.empty() || Text.back() != '*') return false;
  Prefix = Text.substr(0, Text.size() - 1);
  return true;
}

// The value words beginning with Prefix, one after another from the start
// of the sorted list; Visit is called with the position of each.
template <class TVisit>
bool ForEachPrefixMatch(const TVDBLocaleStringList& Words, const AnsiString& Prefix, TVisit Visit) {
  // Every word begins with the empty text (a partial length of 0 would
  // compare the whole texts).
  if (Prefix.empty()) {
    for (int i = 0; i < Words.Count(); ++i) Visit(i);
    return Words.Count() > 0;
  }
  const Word length = static_cast<Word>(std::min<std::size_t>(Prefix.size(), 0xFFFF));
  bool any = false;
  int index = 0;
  while (index < Words.Count() && Words.FindPartial(Prefix, index, length)) {
    any = true;
    Visit(index);
    ++index;
  }
  return any;
}

}  // namespace

// --- Parameters ---------------------------------------------------------------------

void TVDBCursor::GetTextIndexParams() {
  if (FTextParamsRead) return;
  ReadTextIndexParams();
  FTextParamsRead = true;
}

core::TVDBLocaleStringList& TVDBCursor::TextStopWords() {
  GetTextIndexParams();
  return *FTextStopWords;
}

core::TVDBCharSet TVDBCursor::TextSpaceChars() {
  GetTextIndexParams();
  return FTextSpaceChars;
}

core::TVDBCharSet TVDBCursor::TextIncludeChars() {
  GetTextIndexParams();
  return FTextIncludeChars;
}

void TVDBCursor::SetTextIndexParams(const platform::TStringList* StopWords, const TVDBCharSet& SpaceChars,
                                    const TVDBCharSet& IncludeChars) {
  // The table's locale also while a create has the table but the cursor
  // is not initialised on it yet.
  auto stopWords = NewWordList(FTableManager != nullptr ? FTableManager->LocaleID() : FLocaleID);
  if (StopWords != nullptr) stopWords->Assign(*StopWords);
  FTextStopWords = std::move(stopWords);
  FTextSpaceChars = SpaceChars;
  FTextIncludeChars = IncludeChars;
  FTextParamsDirty = true;
  FTextParamsRead = true;
}

void TVDBCursor::ReadTextIndexParams() {
  if (FTableManager == nullptr) RaiseTableError(11010);
  FTextStopWords->SetLocaleID(FLocaleID);
  FTextStopWords->Clear();
  FTextSpaceChars = TVDBCharSet{};
  FTextIncludeChars = TVDBCharSet{};
  auto stopWords = NewWordList(FLocaleID);
  TVDBCharSet space{};
  TVDBCharSet include{};
  {
    ReadCheckScope check(*this);
    TPageHold hold(*this);
    TVDBPage*& page = hold.Page();
    const Integer pagesUsed = PhysicalPagesUsed();
    const Integer root = GetTextRootPageNumber();
    if (root != 0) {
      // A root outside the pages in use would make the cache append a page.
      if (root < 0 || root > pagesUsed) RaiseTableError(IndexPageBuffersCorrupt);
      GetTextRootPage(page);
      const Integer bufferSize = IndexPageBufferSize();
      const auto checkDataPage = [&] {
        if (!page->IsDataPage() || page->Buffer() == nullptr || page->Size() < bufferSize)
          RaiseTableError(IndexPageBuffersCorrupt);
      };
      checkDataPage();
      std::vector<Integer> met{page->Number()};
      Integer offset = 0;
      // The next n bytes of the stream, continued on the next page of the
      // chain when they do not fit into the rest of this one.
      const auto take = [&](Integer n) -> const Byte* {
        if (n < 0 || n > bufferSize) RaiseTableError(IndexPageBuffersCorrupt);
        if (offset + n > bufferSize) {
          const Integer next = page->RightNumber();
          if (next < 1 || next > pagesUsed || std::find(met.begin(), met.end(), next) != met.end())
            RaiseTableError(IndexPageBuffersCorrupt);
          PutPage(page);
          page = nullptr;
          bool got = false;
          for (int i = 0; i < PageRequests && !got; ++i) got = GetTextPage(next, page);
          if (!got || page == nullptr) {
            page = nullptr;
            RaiseTableError(IndexPageBuffersCorrupt);
          }
          checkDataPage();
          met.push_back(next);
          offset = 0;
        }
        const Byte* bytes = page->Buffer() + offset;
        offset += n;
        return bytes;
      };
      const auto takeInteger = [&] { return GetInteger(TVDBConstByteSpan(take(4), 4), 0); };
      const Integer count = takeInteger();
      // Each stop word takes at least its 4-byte length within the chain.
      if (count < 0 || Int64{count} > Int64{pagesUsed} * bufferSize / 4) RaiseTableError(IndexPageBuffersCorrupt);
      for (Integer i = 0; i < count; ++i) {
        const Integer length = takeInteger();
        const Byte* word = take(length);
        stopWords->Add(AnsiString(reinterpret_cast<const char*>(word), static_cast<std::size_t>(length)));
      }
      for (TVDBCharSet* set : {&space, &include}) {
        if (takeInteger() != CharSetSize) RaiseTableError(IndexPageBuffersCorrupt);
        std::memcpy(set->Bits, take(CharSetSize), CharSetSize);
      }
    } else {
      GetEngineManager().GetDefaultTextIndexParams(*stopWords, space, include);
    }
  }
  FTextStopWords = std::move(stopWords);
  FTextSpaceChars = space;
  FTextIncludeChars = include;
  FTextParamsDirty = false;
}

void TVDBCursor::WriteTextIndexParams() {
  if (!FTextParamsDirty) return;
  if (FTableManager == nullptr) RaiseTableError(11010);
  const bool transaction = InTransaction();
  if (!transaction) WriteLockTable();
  struct TUnlock {
    TVDBCursor& Cursor;
    bool Locked;
    ~TUnlock() {
      if (!Locked) return;
      try {
        Cursor.WriteUnlockTable();
      } catch (...) {
      }
    }
  } unlock{*this, !transaction};
  // New pages come from the index file's free chain as slot 31's.
  TSlotRestore restoreSlot(*this, TextIndexPos);

  const Integer bufferSize = IndexPageBufferSize();
  TPageHold hold(*this);
  TVDBPage*& page = hold.Page();
  std::vector<Integer> met;
  // Page Number of the chain when it is a data page in use that the chain
  // has not met yet; otherwise none.
  const auto takeChainPage = [&](Integer Number) -> TVDBPage* {
    if (Number < 1 || Number > PhysicalPagesUsed() || std::find(met.begin(), met.end(), Number) != met.end())
      return nullptr;
    TVDBPage* chain = nullptr;
    bool got = false;
    for (int i = 0; i < PageRequests && !got; ++i) got = GetTextPage(Number, chain);
    if (!got || chain == nullptr) return nullptr;
    if (!chain->IsDataPage()) {
      PutPage(chain);
      return nullptr;
    }
    return chain;
  };
  const auto newPage = [&]() -> TVDBPage* {
    const Integer number = AllocateTreePage();
    TVDBPage* fresh = nullptr;
    bool got = false;
    for (int i = 0; i < PageRequests && !got; ++i) got = GetTextPage(number, fresh);
    if (!got || fresh == nullptr) RaiseTableError(IndexPageBuffersCorrupt);
    fresh->SetPageType(ptDataPage);
    fresh->SetRightNumber(0);
    return fresh;
  };
  const auto prepare = [&] {
    if (page->Size() < bufferSize) page->AllocateBuffer();
    std::memset(page->Buffer(), 0, static_cast<std::size_t>(bufferSize));
    page->SetIsDirty(true);
    met.push_back(page->Number());
  };

  page = takeChainPage(GetTextRootPageNumber());
  if (page == nullptr) {
    page = newPage();
    SetTextRootPageNumber(page->Number());
  }
  prepare();
  Integer offset = 0;
  const auto put = [&](const void* Bytes, Integer n) {
    if (offset + n > bufferSize) {
      TVDBPage* next = takeChainPage(page->RightNumber());
      if (next == nullptr) {
        next = newPage();
        page->SetRightNumber(next->Number());
        page->SetIsDirty(true);
      }
      PutPage(page);
      page = next;
      prepare();
      offset = 0;
    }
    if (n > 0) std::memcpy(page->Buffer() + offset, Bytes, static_cast<std::size_t>(n));
    offset += n;
  };
  const auto putInteger = [&](Integer Value) {
    std::array<Byte, 4> bytes{};
    PutInteger(bytes, 0, Value);
    put(bytes.data(), 4);
  };
  putInteger(FTextStopWords->Count());
  for (int i = 0; i < FTextStopWords->Count(); ++i) {
    const AnsiString& word = FTextStopWords->Strings(i);
    const Integer length = static_cast<Integer>(std::min<std::size_t>(word.size(), bufferSize));
    putInteger(length);
    put(word.data(), length);
  }
  for (const TVDBCharSet* set : {&FTextSpaceChars, &FTextIncludeChars}) {
    putInteger(CharSetSize);
    put(set->Bits, CharSetSize);
  }
  PutPage(page);
  page = nullptr;
  FlushBuffers(false, false, false, true, false);
}

void TVDBCursor::BuildWordList(const AnsiString& TableName, const AnsiString& FieldName, const void* WordBuffer,
                               Integer WordBufferSize, TVDBLocaleStringList& WordList, bool Occurrences,
                               bool PartialWords) {
  GetTextIndexParams();
  GetEngineManager().BuildWordList(TableName, FieldName, WordBuffer, WordBufferSize, WordList, FTextSpaceChars,
                                   FTextIncludeChars, Occurrences, PartialWords);
}

// --- Keys of words ----------------------------------------------------------------------

namespace {

void BuildWordKey(Integer LocaleID, Word FieldNum, const AnsiString& Text, Integer RecordID, Byte* Key) {
  std::memset(Key, 0, WordKeySize);
  Key[0] = 1;
  EncodeWordKey(FieldNum, Key + 1);
  std::memcpy(Key + WordKeyWordOffset, Text.data(), std::min(Text.size(), WordKeyWordLength));
  LocaleUpperCase(LocaleID, reinterpret_cast<char*>(Key + WordKeyWordOffset), WordKeyWordLength);
  EncodeIntegerKey(RecordID, Key + WordKeyRecordIDOffset);
}

// The words of a field value after the text filter.
std::unique_ptr<TVDBLocaleStringList> ValueWords(TVDBCursor& Cursor, const AnsiString& FieldName, Integer Length,
                                                 const void* Buffer, bool Occurrences) {
  auto words = NewWordList(Cursor.FLocaleID);
  if (Buffer == nullptr || Length <= 0) return words;
  const TFilteredValue value(Cursor.FTableName, FieldName, Buffer, Length);
  Cursor.BuildWordList(Cursor.FTableName, FieldName, value.Buffer(), value.Length(), *words, Occurrences, false);
  return words;
}

bool IsStopWord(TVDBCursor& Cursor, const AnsiString& Text) {
  int index = 0;
  return Cursor.TextStopWords().Find(Text, index);
}

// Calls Visit with the key of each word of Words (stop words left out
// unless KeepStopWords) until Visit returns false; the result is false then.
template <class TVisit>
bool ForEachWordKey(TVDBCursor& Cursor, const TVDBLocaleStringList& Words, bool KeepStopWords, Word FieldNum,
                    Integer RecordID, TVisit Visit) {
  TWordKey key{};
  for (int i = 0; i < Words.Count(); ++i) {
    if (!KeepStopWords && IsStopWord(Cursor, Words.Strings(i))) continue;
    BuildWordKey(Cursor.FLocaleID, FieldNum, Words.Strings(i), RecordID, key.data());
    if (!Visit(key.data())) return false;
  }
  return true;
}

}  // namespace

void TVDBCursor::AddFieldTextWords(Word FieldNum, const AnsiString& FieldName, Integer RecordNumber,
                                   Integer RecordID, Integer Length, const void* Buffer) {
  const auto words = ValueWords(*this, FieldName, Length, Buffer, false);
  ForEachWordKey(*this, *words, false, FieldNum, RecordID, [&](const Byte* Key) {
    AddKey(Key, RecordNumber);
    return true;
  });
}

void TVDBCursor::DeleteFieldTextWords(Word FieldNum, const AnsiString& FieldName, Integer RecordID, Integer Length,
                                      const void* Buffer) {
  const auto words = ValueWords(*this, FieldName, Length, Buffer, false);
  ForEachWordKey(*this, *words, true, FieldNum, RecordID, [&](const Byte* Key) {
    if (KeyFound(Key)) DeleteKey(Key);
    return true;
  });
}

bool TVDBCursor::UpdateFieldTextWords(Word FieldNum, const AnsiString& FieldName, Integer RecordNumber,
                                      Integer NewRecordID, Integer OldRecordID, Integer NewLength,
                                      const void* NewBuffer, Integer OldLength, const void* OldBuffer) {
  const auto newWords = ValueWords(*this, FieldName, NewLength, NewBuffer, false);
  const auto oldWords = ValueWords(*this, FieldName, OldLength, OldBuffer, false);
  if (NewRecordID == OldRecordID) {
    // Words in both values keep their keys.
    for (int i = oldWords->Count() - 1; i >= 0; --i) {
      int index = 0;
      const AnsiString& word = oldWords->Strings(i);
      if (newWords->Find(word, index) && newWords->Strings(index).size() == word.size()) {
        newWords->Delete(index);
        oldWords->Delete(i);
      }
    }
  }
  bool changed = false;
  ForEachWordKey(*this, *oldWords, false, FieldNum, OldRecordID, [&](const Byte* Key) {
    // A key that is not there (the stop words or the filters changed since
    // it was written) is nothing to remove.
    if (KeyFound(Key)) {
      DeleteKey(Key);
      changed = true;
    }
    return true;
  });
  ForEachWordKey(*this, *newWords, false, FieldNum, NewRecordID, [&](const Byte* Key) {
    AddKey(Key, RecordNumber);
    changed = true;
    return true;
  });
  return changed;
}

bool TVDBCursor::CheckFieldTextWords(Word FieldNum, const AnsiString& FieldName, Integer RecordNumber,
                                     Integer RecordID, Integer Length, const void* Buffer) {
  const auto words = ValueWords(*this, FieldName, Length, Buffer, false);
  return ForEachWordKey(*this, *words, false, FieldNum, RecordID, [&](const Byte* Key) {
    ++FTextKeysChecked;
    return KeyExistsForRecord(Key, RecordNumber);
  });
}

// --- Record level ---------------------------------------------------------------------------

namespace {

// The text-indexed fields: slot 31's key fields up to the first 0.
std::vector<Word> TextIndexFields(TVDBCursor& Cursor) {
  std::vector<Word> fields;
  if (Cursor.FTableManager == nullptr) return fields;
  const TVDBIndexDefinition* text = Cursor.GetIndexDefinition(TextIndexPos);
  if (text == nullptr) return fields;
  for (std::size_t i = 0; i < MaxIndexKeyFields && text->KeyFields[i] != 0; ++i) fields.push_back(text->KeyFields[i]);
  return fields;
}

// The value of a string field; empty when blank.
AnsiString StringValue(const TVDBFieldDefinition& Definition, const Byte* RecordBuffer) {
  std::vector<char> value(static_cast<std::size_t>(Definition.DataSize) + 1, 0);
  bool blank = true;
  TVDBCursor::ReadFieldValue(Definition, RecordBuffer, value.data(), blank);
  if (blank) return {};
  return AnsiString(value.data(), strnlen(value.data(), Definition.DataSize));
}

// The position of the physical field numbered FieldNum (0 when none).
Word FieldPosition(TVDBCursor& Cursor, Word FieldNum) {
  const Word count = Cursor.PhysicalFieldCount();
  for (Word position = 1; position <= count; ++position) {
    const TVDBFieldDefinition* definition = Cursor.GetPhysicalFieldDefinitionByPos(position);
    if (definition != nullptr && definition->FieldNum == FieldNum) return position;
  }
  return 0;
}

// Calls Visit with each dirty open BLOB buffer of field FieldNum.
template <class TVisit>
void ForEachDirtyBlob(TVDBCursor& Cursor, Word FieldNum, TVisit Visit) {
  Integer handle = 0;
  TVDBHandleObject* object = nullptr;
  while (Cursor.BlobBuffers().NextObject(handle, object)) {
    auto* buffer = static_cast<TVDBBlobBuffer*>(object);
    const TVDBFieldDefinition* definition = buffer != nullptr ? buffer->FieldDefinition() : nullptr;
    if (definition == nullptr || !buffer->IsDirty()) continue;
    const Word number = Cursor.ResultSet() ? definition->OriginFieldNum : definition->FieldNum;
    if (number == FieldNum) Visit(*buffer);
  }
}

// The whole stored value of memo field FieldNum, read through an
// engine-allocated buffer that is freed again on every path. The record is
// left as it was: an open of a value of no bytes marks the field blank, and
// a required field's empty value (flagged, with no chain) must stay one.
std::vector<Byte> ReadMemo(TVDBCursor& Cursor, Word FieldNum, const TVDBFieldDefinition& Definition,
                           Byte* RecordBuffer) {
  std::vector<Byte> contents;
  const Byte flag = RecordBuffer[Definition.Offset];
  if (flag == 0) return contents;
  Integer size = 0;
  Cursor.OpenBlob(FieldNum, RecordBuffer, BlobOpenReadWrite, true, true, size);
  struct TFree {
    TVDBCursor& Cursor;
    Word FieldNum;
    Byte* RecordBuffer;
    std::size_t FlagAt;
    Byte Flag;
    ~TFree() {
      try {
        Cursor.FreeBlob(FieldNum, RecordBuffer, true, true);
      } catch (...) {
      }
      RecordBuffer[FlagAt] = Flag;
    }
  } release{Cursor, FieldNum, RecordBuffer, Definition.Offset, flag};
  contents.resize(static_cast<std::size_t>(std::max<Integer>(size, 0)));
  Integer actual = 0;
  if (size > 0) Cursor.GetBlob(FieldNum, RecordBuffer, 0, contents.data(), size, actual, true);
  contents.resize(static_cast<std::size_t>(actual));
  return contents;
}

bool IsMemo(const TVDBFieldDefinition& Definition) { return Definition.DataType == dtBlob; }

// Where the value of a memo field comes from: the current or the old
// contents of the cursor's dirty BLOB buffers of the field, or the value
// stored in the BLOB file.
enum class TMemoValue { Current, Old, Stored };

// Calls Visit (field number, definition, length, bytes) with each value of
// the text-indexed fields of the record that has words (blank values have
// none), until Visit returns false; the result is false then. Slot 31 is
// selected for Visit.
template <class TVisit>
bool ForEachTextValue(TVDBCursor& Cursor, const std::vector<Word>& Fields, Byte* RecordBuffer, TMemoValue Memo,
                      TVisit Visit) {
  for (const Word number : Fields) {
    const TVDBFieldDefinition& definition = *Cursor.GetPhysicalFieldDefinitionByNumber(number);
    if (!IsMemo(definition)) {
      const AnsiString value = StringValue(definition, RecordBuffer);
      Cursor.InternalSetIndexPos(TextIndexPos);
      if (!value.empty() && !Visit(number, definition, static_cast<Integer>(value.size()), value.data()))
        return false;
    } else if (Memo == TMemoValue::Stored) {
      const std::vector<Byte> memo = ReadMemo(Cursor, number, definition, RecordBuffer);
      Cursor.InternalSetIndexPos(TextIndexPos);
      if (!memo.empty() && !Visit(number, definition, static_cast<Integer>(memo.size()), memo.data())) return false;
    } else {
      bool go = true;
      Cursor.InternalSetIndexPos(TextIndexPos);
      ForEachDirtyBlob(Cursor, number, [&](const TVDBBlobBuffer& Buffer) {
        const bool old = Memo == TMemoValue::Old;
        if (go) go = Visit(number, definition, old ? Buffer.OldSize() : Buffer.Size(),
                           old ? Buffer.OldBuffer() : Buffer.Buffer());
      });
      if (!go) return false;
    }
  }
  return true;
}

}  // namespace

bool TVDBCursor::IsTextIndexField(Word FieldNum) {
  const std::vector<Word> fields = TextIndexFields(*this);
  return std::find(fields.begin(), fields.end(), FieldNum) != fields.end();
}

void TVDBCursor::AddRecordTextWords(const Byte* RecordBuffer, Integer RecordNumber) {
  const std::vector<Word> fields = TextIndexFields(*this);
  if (fields.empty()) return;
  const Integer recordID = GetRecordID(RecordBuffer);
  // The memo values come from the BLOB buffers: the record is only read.
  ForEachTextValue(*this, fields, const_cast<Byte*>(RecordBuffer), TMemoValue::Current,
                   [&](Word Number, const TVDBFieldDefinition& Definition, Integer Length, const void* Buffer) {
                     const Word keyNumber = FAlteringStructure ? FieldPosition(*this, Number) : Number;
                     AddFieldTextWords(keyNumber, Definition.FieldName, RecordNumber, recordID, Length, Buffer);
                     return true;
                   });
}

bool TVDBCursor::ModifyRecordTextWords(const Byte* RecordBuffer, const Byte* OldRecordBuffer,
                                       Integer RecordNumber) {
  const std::vector<Word> fields = TextIndexFields(*this);
  if (fields.empty()) return false;
  InternalSetIndexPos(TextIndexPos);
  const Integer newID = GetRecordID(RecordBuffer);
  const Integer oldID = GetRecordID(OldRecordBuffer);
  bool changed = false;
  for (const Word number : fields) {
    const TVDBFieldDefinition& definition = *GetPhysicalFieldDefinitionByNumber(number);
    if (IsMemo(definition)) {
      ForEachDirtyBlob(*this, number, [&](const TVDBBlobBuffer& Buffer) {
        if (UpdateFieldTextWords(number, definition.FieldName, RecordNumber, newID, oldID, Buffer.Size(),
                                 Buffer.Buffer(), Buffer.OldSize(), Buffer.OldBuffer()))
          changed = true;
      });
      continue;
    }
    const AnsiString value = StringValue(definition, RecordBuffer);
    const AnsiString oldValue = StringValue(definition, OldRecordBuffer);
    if (value.empty() && oldValue.empty()) continue;
    if (UpdateFieldTextWords(number, definition.FieldName, RecordNumber, newID, oldID,
                             static_cast<Integer>(value.size()), value.data(), static_cast<Integer>(oldValue.size()),
                             oldValue.data()))
      changed = true;
  }
  return changed;
}

void TVDBCursor::DeleteRecordTextWords(const Byte* RecordBuffer) {
  const std::vector<Word> fields = TextIndexFields(*this);
  if (fields.empty()) return;
  const Integer recordID = GetRecordID(RecordBuffer);
  // A memo's words are those of the value the record held: the buffer's
  // old contents.
  ForEachTextValue(*this, fields, const_cast<Byte*>(RecordBuffer), TMemoValue::Old,
                   [&](Word Number, const TVDBFieldDefinition& Definition, Integer Length, const void* Buffer) {
                     DeleteFieldTextWords(Number, Definition.FieldName, recordID, Length, Buffer);
                     return true;
                   });
}

void TVDBCursor::AddAllRecordTextWords(Byte* RecordBuffer, Integer RecordNumber) {
  const std::vector<Word> fields = TextIndexFields(*this);
  if (fields.empty()) return;
  const Integer recordID = GetRecordID(RecordBuffer);
  ForEachTextValue(*this, fields, RecordBuffer, TMemoValue::Stored,
                   [&](Word Number, const TVDBFieldDefinition& Definition, Integer Length, const void* Buffer) {
                     const Word keyNumber = FAlteringStructure ? FieldPosition(*this, Number) : Number;
                     AddFieldTextWords(keyNumber, Definition.FieldName, RecordNumber, recordID, Length, Buffer);
                     return true;
                   });
}

void TVDBCursor::DeleteAllRecordTextWords(Byte* RecordBuffer) {
  const std::vector<Word> fields = TextIndexFields(*this);
  if (fields.empty()) return;
  const Integer recordID = GetRecordID(RecordBuffer);
  ForEachTextValue(*this, fields, RecordBuffer, TMemoValue::Stored,
                   [&](Word Number, const TVDBFieldDefinition& Definition, Integer Length, const void* Buffer) {
                     DeleteFieldTextWords(Number, Definition.FieldName, recordID, Length, Buffer);
                     return true;
                   });
}

bool TVDBCursor::CheckRecordTextWords(Byte* RecordBuffer, Integer RecordNumber) {
  const std::vector<Word> fields = TextIndexFields(*this);
  if (fields.empty()) return true;
  const Integer recordID = GetRecordID(RecordBuffer);
  return ForEachTextValue(
      *this, fields, RecordBuffer, TMemoValue::Stored,
      [&](Word Number, const TVDBFieldDefinition& Definition, Integer Length, const void* Buffer) {
        return CheckFieldTextWords(Number, Definition.FieldName, RecordNumber, recordID, Length, Buffer);
      });
}

// --- Searching a value --------------------------------------------------------------------------

bool TVDBCursor::TextSearch(Word /*FieldNum*/, const AnsiString& FieldName, const void* SearchWordBuffer,
                            Integer SearchWordBufferSize, const void* ValueWordBuffer, Integer ValueWordBufferSize) {
  auto search = NewWordList(FLocaleID);
  BuildWordList(FTableName, FieldName, SearchWordBuffer, SearchWordBufferSize, *search, false, true);
  const auto values = ValueWords(*this, FieldName, ValueWordBufferSize, ValueWordBuffer, false);
  AnsiString prefix;
  for (int i = 0; i < search->Count(); ++i) {
    const AnsiString& word = search->Strings(i);
    if (IsPartialWord(word, prefix)) {
      if (!ForEachPrefixMatch(*values, prefix, [](int) {})) return false;
      continue;
    }
    if (IsStopWord(*this, word)) continue;
    int index = 0;
    if (!values->Find(word, index)) return false;
  }
  return true;
}

Integer TVDBCursor::TextOccurs(Word /*FieldNum*/, const AnsiString& FieldName, const void* SearchWordBuffer,
                               Integer SearchWordBufferSize, const void* ValueWordBuffer,
                               Integer ValueWordBufferSize) {
  auto search = NewWordList(FLocaleID);
  BuildWordList(FTableName, FieldName, SearchWordBuffer, SearchWordBufferSize, *search, false, true);
  const auto values = ValueWords(*this, FieldName, ValueWordBufferSize, ValueWordBuffer, true);
  Int64 total = 0;
  const auto count = [&](int Index) { total += TVDBEngineManager::WordListValue(*values, Index); };
  AnsiString prefix;
  for (int i = 0; i < search->Count(); ++i) {
    const AnsiString& word = search->Strings(i);
    if (IsPartialWord(word, prefix)) {
      ForEachPrefixMatch(*values, prefix, count);
      continue;
    }
    if (IsStopWord(*this, word)) continue;
    int index = 0;
    if (values->Find(word, index)) count(index);
  }
  return static_cast<Integer>(std::min<Int64>(total, 2147483647));
}

}  // namespace vdb::cursor
