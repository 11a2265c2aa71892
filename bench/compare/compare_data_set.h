// The data set of the comparison with SQLite: rows made from a fixed seed,
// the parameters of the read tasks (the keys to look up, the bounds of the
// range), and what each read task must answer, computed from the rows
// themselves so that both engines are checked against the same truth.
//
// Names are ASCII letters and digits and unique without regard to case, so
// that a case-insensitive order is one order in both engines. Amounts are
// whole quarters, which a double holds exactly, so that sums do not depend
// on the order in which rows are added up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vdbcompare {

// One row: about 100 bytes of values.
struct TCompareRow {
  std::int32_t Key = 0;
  std::string Name;      // 30 characters
  double Amount = 0;     // a whole number of quarters
  std::int32_t Day = 0;  // day number, 1 January of year 1 is day 1
  std::string Category;  // one of a dozen cost categories
  std::string Note;      // 40 characters
};

inline constexpr std::size_t NameLength = 30;
inline constexpr std::size_t CategoryLength = 16;
inline constexpr std::size_t NoteLength = 40;

// What a task answers: rows counted, their amounts summed in quarters, and a
// digest of the rows in the order they came (0 where order is not part of
// the answer).
struct TCompareAnswer {
  std::int64_t Count = 0;
  std::int64_t Quarters = 0;
  std::uint64_t Digest = 0;
  bool operator==(const TCompareAnswer&) const = default;
};

// Accumulates an answer row by row.
class TAnswerBuilder {
 public:
  // A row of a task whose answer has no order.
  void Add(double Amount);
  // A row of an ordered answer: its name and amount enter the digest.
  void AddOrdered(const char* Name, double Amount);
  // The digest stays 0 unless ordered rows were added.
  TCompareAnswer Answer() const;

 private:
  TCompareAnswer FAnswer;
  std::uint64_t FDigest = 14695981039346656037ull;
  bool FOrdered = false;
};

// The dozen cost categories the rows take theirs from, in a fixed order.
const std::vector<std::string>& CompareCategories();

// The amount's whole quarters.
std::int64_t AmountQuarters(double Amount);
// Name folded to upper case (ASCII), the order both engines keep it in.
std::string FoldName(const std::string& Name);

class TCompareDataSet {
 public:
  // RowCount rows in random key order (keys 1 to RowCount), the lookups
  // (a tenth of the rows, at most 100,000) and the range over a tenth of
  // the rows in name order.
  TCompareDataSet(std::size_t RowCount, std::uint64_t Seed);

  const std::vector<TCompareRow>& Rows() const { return FRows; }
  const std::vector<std::int32_t>& LookupKeys() const { return FLookupKeys; }
  // Bounds of the range, both included.
  const std::string& RangeFrom() const { return FRangeFrom; }
  const std::string& RangeTo() const { return FRangeTo; }
  // The filters: the days of about a hundredth of the rows (both bounds
  // included, answered through the day index) and the amounts from which
  // on about a hundredth of the rows lie (no index: every row is read).
  std::int32_t FilterDayFrom() const { return FFilterDayFrom; }
  std::int32_t FilterDayTo() const { return FFilterDayTo; }
  double FilterAmountFrom() const { return FFilterAmountFrom; }

  // The answers the tasks must give.
  const TCompareAnswer& LookupAnswer() const { return FLookupAnswer; }
  const TCompareAnswer& RangeAnswer() const { return FRangeAnswer; }
  const TCompareAnswer& ScanAnswer() const { return FScanAnswer; }
  const TCompareAnswer& DayFilterAnswer() const { return FDayFilterAnswer; }
  const TCompareAnswer& AmountFilterAnswer() const { return FAmountFilterAnswer; }

 private:
  std::vector<TCompareRow> FRows;
  std::vector<std::int32_t> FLookupKeys;
  std::string FRangeFrom;
  std::string FRangeTo;
  TCompareAnswer FLookupAnswer;
  TCompareAnswer FRangeAnswer;
  TCompareAnswer FScanAnswer;
  std::int32_t FFilterDayFrom = 0;
  std::int32_t FFilterDayTo = 0;
  double FFilterAmountFrom = 0;
  TCompareAnswer FDayFilterAnswer;
  TCompareAnswer FAmountFilterAnswer;
};

}  // namespace vdbcompare
