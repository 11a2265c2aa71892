// Full-text indexing: 10 k inserts of records with a 2 KB memo whose words
// go into the text index, against the same 10 k inserts into a table whose
// memo is not text-indexed, measured in the same run (the ratio is what the
// words cost on top of the record and BLOB writes). The text is drawn from a
// vocabulary of 5,000 words, so that a record holds a few hundred distinct
// words and the index a few million keys. A third benchmark splits the same
// texts into words only.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_fixtures.h"
#include "bench/support/bench_ratio.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_locale_string_list.h"
#include "engine/cursor/vdb_cursor.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;

constexpr int Records = 10000;
constexpr std::size_t TextBytes = 2048;
constexpr Word FCode = 1;
constexpr Word FNotes = 2;

// The texts of the records, made once.
const std::vector<std::string>& Texts() {
  static const std::vector<std::string> texts = [] {
    std::mt19937 rng(5);
    std::vector<std::string> vocabulary;
    for (int i = 0; i < 5000; ++i) {
      std::string word;
      const int length = 3 + static_cast<int>(rng() % 8);
      for (int c = 0; c < length; ++c) word += static_cast<char>('a' + rng() % 26);
      vocabulary.push_back(word);
    }
    std::vector<std::string> result;
    for (int r = 0; r < Records; ++r) {
      std::string text;
      while (text.size() < TextBytes) text += vocabulary[rng() % vocabulary.size()] + (rng() % 9 == 0 ? ", " : " ");
      text.resize(TextBytes);
      result.push_back(std::move(text));
    }
    return result;
  }();
  return texts;
}

// A fresh table whose memo Notes is text-indexed when Indexed, opened
// exclusively in physical order.
TVDBCursor* CreateTable(vdbtest::CursorDatabase& Db, const std::string& Name, bool Indexed) {
  std::vector<TVDBFieldDefinition> fields = vdbtest::MakeFieldDefinitions({
      {.Name = "Code", .DataType = dtInteger},
      {.Name = "Notes", .DataType = dtBlob, .SubType = sdtMemo},
  });
  std::vector<TVDBIndexDefinition> indexes(IndexDefinitionSlots);
  if (Indexed) indexes[TextIndexPos].KeyFields[0] = FNotes;
  TVDBCursor* cursor = Db.NewCursor(Name);
  cursor->SetExclusive(true);
  cursor->CreateTable(0, 1, 0, false, "", "Bench", 4096, 512, 0, nullptr, TVDBCharSet{}, TVDBCharSet{}, false,
                      static_cast<Word>(fields.size()), fields, 0, indexes, true);
  cursor->SetIndexPos(NoIndexPos);
  return cursor;
}

// 10 k inserts, each with its 2 KB memo.
void InsertRecords(bool Indexed) {
  GetEngineManager().FMaxIndexBufferSize = 256 * 1024 * 1024;
  GetEngineManager().FMaxIndexBufferCount = 1 << 20;
  vdbtest::CursorDatabase db;
  TVDBCursor* cursor = CreateTable(db, "Texts", Indexed);
  std::vector<Byte> record(cursor->RecordSize());
  const std::vector<std::string>& texts = Texts();
  for (Integer i = 0; i < Records; ++i) {
    cursor->InitRecord(record.data());
    cursor->PutField(FCode, record.data(), &i);
    const std::string& text = texts[static_cast<std::size_t>(i)];
    Integer size = 0;
    cursor->OpenBlob(FNotes, record.data(), vdb::cursor::BlobOpenReadWrite, false, false, size);
    cursor->PutBlob(FNotes, record.data(), 0, text.data(), static_cast<Integer>(text.size()), false);
    cursor->AppendRecord(record.data());
    while (cursor->ValidBlobHandle(FNotes, record.data(), false)) cursor->FreeBlob(FNotes, record.data(), false, false);
  }
  cursor->FlushBuffers(true, false, true, true, true);
  cursor->CloseCursor(false);
}

double NsPerRun(bool Indexed) {
  const auto start = std::chrono::steady_clock::now();
  InsertRecords(Indexed);
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

void BM_Inserts10kWith2KBMemosNotIndexed(benchmark::State& State) {
  vdbbench::ProcessEngine();
  Texts();
  for (auto _ : State) InsertRecords(false);
}
BENCHMARK(BM_Inserts10kWith2KBMemosNotIndexed)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Inserts10kWith2KBMemosTextIndexed(benchmark::State& State) {
  vdbbench::ProcessEngine();
  Texts();
  for (auto _ : State) InsertRecords(true);
  vdbbench::Ratio(State, NsPerRun(false));
}
BENCHMARK(BM_Inserts10kWith2KBMemosTextIndexed)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Split10k2KBTexts(benchmark::State& State) {
  vdbbench::ProcessEngine();
  const std::vector<std::string>& texts = Texts();
  TVDBLocaleStringList words;
  const TVDBCharSet space = TVDBEngineManager::GetDefaultTextIndexSpaceChars();
  const TVDBCharSet include = TVDBEngineManager::GetDefaultTextIndexIncludeChars();
  for (auto _ : State) {
    for (const std::string& text : texts)
      GetEngineManager().BuildWordList("Texts", "Notes", text.data(), static_cast<Integer>(text.size()), words,
                                       space, include, false, false);
    benchmark::DoNotOptimize(words.Count());
  }
  vdbbench::Ratio(State, NsPerRun(false));
}
BENCHMARK(BM_Split10k2KBTexts)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
