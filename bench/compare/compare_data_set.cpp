// Makes the comparison's rows and answers. Everything follows from the seed
// through std::mt19937_64 and integer arithmetic, so that every run and
// every machine gets the same rows.
#include "bench/compare/compare_data_set.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <unordered_set>
#include <utility>

namespace vdbcompare {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kAlphabetSize = sizeof(kAlphabet) - 1;
// 1 January 2000 and the days to 31 December 2026.
constexpr std::int32_t kFirstDay = 730120;
constexpr std::int32_t kDays = 9862;
constexpr std::int64_t kMaxQuarters = 4000000;
constexpr std::size_t kMaxLookups = 100000;

std::string RandomText(std::mt19937_64& Random, std::size_t Length, bool Spaces) {
  std::string text(Length, ' ');
  for (std::size_t i = 0; i < Length; ++i) {
    const std::size_t pick = Random() % (kAlphabetSize + (Spaces ? 8 : 0));
    // Spaces only inside the text, so that no trailing blank is trimmed.
    text[i] = pick < kAlphabetSize || i + 1 == Length ? kAlphabet[pick % kAlphabetSize] : ' ';
  }
  return text;
}

void Mix(std::uint64_t& Digest, const void* Bytes, std::size_t Count) {
  const auto* p = static_cast<const unsigned char*>(Bytes);
  for (std::size_t i = 0; i < Count; ++i) {
    Digest ^= p[i];
    Digest *= 1099511628211ull;
  }
}

}  // namespace

const std::vector<std::string>& CompareCategories() {
  static const std::vector<std::string> categories{"Labour",        "Materials",  "Plant",    "Subcontract",
                                                   "Preliminaries", "Overheads",  "Joinery",  "Roofing",
                                                   "Groundworks",   "Electrical", "Plumbing", "Finishes"};
  return categories;
}

std::int64_t AmountQuarters(double Amount) {
  return std::llround(Amount * 4);
}

std::string FoldName(const std::string& Name) {
  std::string folded = Name;
  for (char& c : folded)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return folded;
}

void TAnswerBuilder::Add(double Amount) {
  ++FAnswer.Count;
  FAnswer.Quarters += AmountQuarters(Amount);
}

void TAnswerBuilder::AddOrdered(const char* Name, double Amount) {
  Add(Amount);
  FOrdered = true;
  Mix(FDigest, Name, std::strlen(Name));
  const std::int64_t quarters = AmountQuarters(Amount);
  Mix(FDigest, &quarters, sizeof(quarters));
}

TCompareAnswer TAnswerBuilder::Answer() const {
  TCompareAnswer answer = FAnswer;
  answer.Digest = FOrdered ? FDigest : 0;
  return answer;
}

TCompareDataSet::TCompareDataSet(std::size_t RowCount, std::uint64_t Seed) {
  std::mt19937_64 random(Seed);
  std::vector<std::int32_t> keys(RowCount);
  std::iota(keys.begin(), keys.end(), 1);
  for (std::size_t i = RowCount; i > 1; --i) std::swap(keys[i - 1], keys[random() % i]);

  std::unordered_set<std::string> folded;
  folded.reserve(RowCount);
  FRows.reserve(RowCount);
  for (std::size_t i = 0; i < RowCount; ++i) {
    TCompareRow row;
    row.Key = keys[i];
    do row.Name = RandomText(random, NameLength, false);
    while (!folded.insert(FoldName(row.Name)).second);
    row.Amount = static_cast<double>(random() % kMaxQuarters) / 4;
    row.Day = kFirstDay + static_cast<std::int32_t>(random() % kDays);
    row.Category = CompareCategories()[random() % CompareCategories().size()];
    row.Note = RandomText(random, NoteLength, true);
    FRows.push_back(std::move(row));
  }

  // Lookups of keys drawn at random, each of which exists.
  std::vector<double> amountOfKey(RowCount + 1);
  for (const TCompareRow& row : FRows) amountOfKey[static_cast<std::size_t>(row.Key)] = row.Amount;
  TAnswerBuilder lookups;
  for (std::size_t i = 0; i < std::clamp<std::size_t>(RowCount / 10, 1, kMaxLookups); ++i) {
    const auto key = static_cast<std::int32_t>(random() % RowCount + 1);
    FLookupKeys.push_back(key);
    lookups.Add(amountOfKey[static_cast<std::size_t>(key)]);
  }
  FLookupAnswer = lookups.Answer();

  TAnswerBuilder scan;
  for (const TCompareRow& row : FRows) scan.Add(row.Amount);
  FScanAnswer = scan.Answer();
  // The filters: a hundredth of the days in the middle of the period, and
  // the top hundredth of the amounts' range.
  FFilterDayFrom = kFirstDay + kDays / 2;
  FFilterDayTo = FFilterDayFrom + kDays / 100 - 1;
  FFilterAmountFrom = static_cast<double>(kMaxQuarters - kMaxQuarters / 100) / 4;
  TAnswerBuilder days;
  TAnswerBuilder amounts;
  for (const TCompareRow& row : FRows) {
    if (row.Day >= FFilterDayFrom && row.Day <= FFilterDayTo) days.Add(row.Amount);
    if (row.Amount >= FFilterAmountFrom) amounts.Add(row.Amount);
  }
  FDayFilterAnswer = days.Answer();
  FAmountFilterAnswer = amounts.Answer();

  // The range: a tenth of the rows in the middle of the name order.
  std::vector<std::pair<std::string, const TCompareRow*>> byName;
  byName.reserve(RowCount);
  for (const TCompareRow& row : FRows) byName.emplace_back(FoldName(row.Name), &row);
  std::sort(byName.begin(), byName.end());
  if (RowCount > 0) {
    const std::size_t first = RowCount * 45 / 100;
    const std::size_t count = std::max<std::size_t>(RowCount / 10, 1);
    FRangeFrom = byName[first].second->Name;
    FRangeTo = byName[first + count - 1].second->Name;
    TAnswerBuilder range;
    for (std::size_t i = first; i < first + count; ++i) {
      const TCompareRow& row = *byName[i].second;
      range.AddOrdered(row.Name.c_str(), row.Amount);
    }
    FRangeAnswer = range.Answer();
  }
}

}  // namespace vdbcompare
