#include "engine/core/vdb_os_locale.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uloc.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace vdb::core {

namespace {

// ---------------------------------------------------------------------------
// The code page: Windows-1252 bytes to UTF-16 and the case tables, built once
// through an ICU converter.

struct TCodePage {
  std::array<char16_t, 256> ToUnicode{};
  std::array<unsigned char, 256> Upper{};
  std::array<unsigned char, 256> Lower{};
  // Turkish and Azeri: "i" and "I" have their partners outside the code page.
  std::array<unsigned char, 256> TurkicUpper{};
  std::array<unsigned char, 256> TurkicLower{};
};

const TCodePage& CodePage() {
  static const TCodePage page = [] {
    TCodePage p;
    UErrorCode status = U_ZERO_ERROR;
    UConverter* conv = ucnv_open("windows-1252", &status);
    for (int b = 0; b < 256; ++b) {
      char16_t u = static_cast<char16_t>(b);  // the C1 control for an unassigned byte
      if (conv != nullptr && U_SUCCESS(status)) {
        char in = static_cast<char>(b);
        UChar out[4] = {};
        UErrorCode st = U_ZERO_ERROR;
        ucnv_reset(conv);
        int32_t n = ucnv_toUChars(conv, out, 4, &in, 1, &st);
        if (U_SUCCESS(st) && n == 1 && out[0] != 0xFFFD && !(out[0] == 0x1A && b != 0x1A)) u = out[0];
      }
      p.ToUnicode[static_cast<std::size_t>(b)] = u;
    }
    if (conv != nullptr) ucnv_close(conv);
    std::map<char16_t, unsigned char> fromUnicode;
    for (int b = 255; b >= 0; --b)
      fromUnicode[p.ToUnicode[static_cast<std::size_t>(b)]] = static_cast<unsigned char>(b);
    auto back = [&](UChar32 c, int b) {
      auto it = c <= 0xFFFF ? fromUnicode.find(static_cast<char16_t>(c)) : fromUnicode.end();
      return it == fromUnicode.end() ? static_cast<unsigned char>(b) : it->second;
    };
    for (int b = 0; b < 256; ++b) {
      auto i = static_cast<std::size_t>(b);
      UChar32 u = p.ToUnicode[i];
      p.Upper[i] = back(u_toupper(u), b);
      p.Lower[i] = back(u_tolower(u), b);
      p.TurkicUpper[i] = (b == 'i') ? 'i' : p.Upper[i];
      p.TurkicLower[i] = (b == 'I') ? 'I' : p.Lower[i];
    }
    return p;
  }();
  return page;
}

bool IsTurkic(Integer LocaleID) {
  Integer primary = PrimaryLanguageID(LocaleID);
  return primary == 0x1F || primary == 0x2C;
}

const std::array<unsigned char, 256>& UpperTable(Integer LocaleID) {
  const TCodePage& p = CodePage();
  return (LocaleID != 0 && IsTurkic(LocaleID)) ? p.TurkicUpper : p.Upper;
}

const std::array<unsigned char, 256>& LowerTable(Integer LocaleID) {
  const TCodePage& p = CodePage();
  return (LocaleID != 0 && IsTurkic(LocaleID)) ? p.TurkicLower : p.Lower;
}

// ---------------------------------------------------------------------------
// Collators: one prototype per locale, created once; each thread compares
// with its own clones, configured per comparison mode.

enum TCollationMode : unsigned {
  cmIgnoreNonSpace = 0,         // accents ignored, case significant
  cmIgnoreNonSpaceAndCase = 1,  // accents and case ignored
  cmIgnoreCase = 2,             // case ignored, accents significant
};

// Kept to the end of the process: tables held in objects of static storage
// duration still compare keys while such objects are destroyed at exit.
std::mutex& gPrototypeMutex = *new std::mutex;
std::map<Integer, std::unique_ptr<icu::Collator>>& gPrototypes = *new std::map<Integer, std::unique_ptr<icu::Collator>>;

std::unique_ptr<icu::Collator> CreatePrototype(Integer LocaleID) {
  UErrorCode status = U_ZERO_ERROR;
  AnsiString name = LocaleIDToICUName(LocaleID);
  std::unique_ptr<icu::Collator> c(
      icu::Collator::createInstance(icu::Locale(name.empty() ? "" : name.c_str()), status));
  if (U_FAILURE(status) || !c) {
    status = U_ZERO_ERROR;
    c.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) c.reset();
  }
  return c;
}

// A clone of the locale's prototype for this thread (nullptr when ICU can
// give no collator at all).
icu::Collator* NewThreadCollator(Integer LocaleID, TCollationMode Mode) {
  std::unique_ptr<icu::Collator> clone;
  {
    std::lock_guard<std::mutex> lock(gPrototypeMutex);
    auto it = gPrototypes.find(LocaleID);
    if (it == gPrototypes.end()) it = gPrototypes.emplace(LocaleID, CreatePrototype(LocaleID)).first;
    if (!it->second) return nullptr;
    clone.reset(it->second->clone());
  }
  if (!clone) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  // Punctuation and symbols take part (string sort).
  clone->setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, status);
  switch (Mode) {
    case cmIgnoreNonSpace:
      clone->setStrength(icu::Collator::PRIMARY);
      clone->setAttribute(UCOL_CASE_LEVEL, UCOL_ON, status);
      break;
    case cmIgnoreNonSpaceAndCase:
      clone->setStrength(icu::Collator::PRIMARY);
      clone->setAttribute(UCOL_CASE_LEVEL, UCOL_OFF, status);
      break;
    case cmIgnoreCase:
      clone->setStrength(icu::Collator::SECONDARY);
      clone->setAttribute(UCOL_CASE_LEVEL, UCOL_OFF, status);
      break;
  }
  return clone.release();
}

struct TThreadCollators {
  std::unordered_map<std::uint64_t, std::unique_ptr<icu::Collator>> Collators;
  std::uint64_t LastKey = ~std::uint64_t{0};
  icu::Collator* Last = nullptr;
};

// A thread's collators go with the thread. The main thread's thread-local
// objects are destroyed before the objects of static storage duration, and
// a table closed by one of those still compares keys: such late comparisons
// get a cache of their own, left to the end of the process.
thread_local TThreadCollators* tCollators = nullptr;
thread_local bool tCollatorsGone = false;

struct TCollatorsOwner {
  ~TCollatorsOwner() {
    delete tCollators;
    tCollators = nullptr;
    tCollatorsGone = true;
  }
};

TThreadCollators& ThreadCollators() {
  if (tCollators == nullptr) {
    tCollators = new TThreadCollators;
    if (!tCollatorsGone) {
      thread_local TCollatorsOwner owner;
      (void)owner;
    }
  }
  return *tCollators;
}

icu::Collator* ThreadCollator(Integer LocaleID, TCollationMode Mode) {
  TThreadCollators& cache = ThreadCollators();
  const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<Cardinal>(LocaleID)) << 2) | Mode;
  if (key == cache.LastKey) return cache.Last;
  auto it = cache.Collators.find(key);
  if (it == cache.Collators.end())
    it =
        cache.Collators.emplace(key, std::unique_ptr<icu::Collator>(NewThreadCollator(LocaleID, Mode))).first;
  cache.LastKey = key;
  cache.Last = it->second.get();
  return cache.Last;
}

// Converts Length bytes to UTF-16.
class TWideText {
 public:
  TWideText(const char* S, std::size_t Length) : FLength(static_cast<int32_t>(Length)) {
    if (Length > FStack.size()) {
      FHeap.resize(Length);
      FData = FHeap.data();
    } else {
      FData = FStack.data();
    }
    const auto& table = CodePage().ToUnicode;
    for (std::size_t i = 0; i < Length; ++i) FData[i] = table[static_cast<unsigned char>(S[i])];
  }
  const char16_t* Data() const { return FData; }
  int32_t Length() const { return FLength; }

 private:
  std::array<char16_t, 256> FStack;
  std::vector<char16_t> FHeap;
  char16_t* FData;
  int32_t FLength;
};

Integer Collate(Integer LocaleID, TCollationMode Mode, const char* S1, std::size_t L1, const char* S2,
                std::size_t L2) {
  icu::Collator* c = ThreadCollator(LocaleID, Mode);
  if (c == nullptr) {
    // No collation data at all: fall back to the byte order.
    int r = std::memcmp(S1, S2, L1 < L2 ? L1 : L2);
    if (r != 0) return r < 0 ? -1 : 1;
    return L1 == L2 ? 0 : (L1 < L2 ? -1 : 1);
  }
  TWideText w1(S1, L1), w2(S2, L2);
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult r = c->compare(w1.Data(), w1.Length(), w2.Data(), w2.Length(), status);
  if (U_FAILURE(status)) return 0;
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

// Unsigned byte comparison of two zero-terminated texts over at most Limit
// bytes, mapped through Table; stops at the end of either text.
Integer CompareBytes(const char* S1, const char* S2, std::size_t Limit,
                     const std::array<unsigned char, 256>* Table) {
  for (std::size_t i = 0; i < Limit; ++i) {
    unsigned char a = static_cast<unsigned char>(S1[i]);
    unsigned char b = static_cast<unsigned char>(S2[i]);
    if (Table != nullptr) {
      a = (*Table)[a];
      b = (*Table)[b];
    }
    if (a != b) return a < b ? -1 : 1;
    if (a == 0) return 0;
  }
  return 0;
}

void MapInPlace(char* S, std::size_t MaxLength, const std::array<unsigned char, 256>& Table) {
  if (S == nullptr) return;
  for (std::size_t i = 0; i < MaxLength && S[i] != '\0'; ++i)
    S[i] = static_cast<char>(Table[static_cast<unsigned char>(S[i])]);
}

std::mutex gInstalledMutex;
std::map<Integer, bool> gInstalled;

const std::set<std::string>& AvailableLocales() {
  static const std::set<std::string> names = [] {
    std::set<std::string> s;
    int32_t count = uloc_countAvailable();
    for (int32_t i = 0; i < count; ++i) s.insert(uloc_getAvailable(i));
    return s;
  }();
  return names;
}

}  // namespace

AnsiString LocaleIDToICUName(Integer LocaleID) {
  if (LocaleID == 0) return {};
  char buffer[ULOC_FULLNAME_CAPACITY + 1] = {};
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = uloc_getLocaleForLCID(static_cast<uint32_t>(LocaleID), buffer, ULOC_FULLNAME_CAPACITY, &status);
  if (U_FAILURE(status) || n <= 0 || status == U_STRING_NOT_TERMINATED_WARNING) return {};
  return AnsiString(buffer, static_cast<std::size_t>(n));
}

Integer ICUNameToLocaleID(const AnsiString& LocaleName) {
  if (LocaleName.empty()) return 0;
  return static_cast<Integer>(uloc_getLCID(LocaleName.c_str()));
}

bool IsLocaleInstalled(Integer LocaleID) {
  if (LocaleID == 0) return false;
  std::lock_guard<std::mutex> lock(gInstalledMutex);
  auto it = gInstalled.find(LocaleID);
  if (it != gInstalled.end()) return it->second;
  bool installed = false;
  AnsiString name = LocaleIDToICUName(LocaleID);
  if (!name.empty()) {
    char base[ULOC_FULLNAME_CAPACITY + 1] = {};
    char language[ULOC_LANG_CAPACITY + 1] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getBaseName(name.c_str(), base, ULOC_FULLNAME_CAPACITY, &status);
    UErrorCode status2 = U_ZERO_ERROR;
    uloc_getLanguage(name.c_str(), language, ULOC_LANG_CAPACITY, &status2);
    const auto& available = AvailableLocales();
    installed = (U_SUCCESS(status) && available.count(base) > 0) ||
                (U_SUCCESS(status2) && language[0] != '\0' && available.count(language) > 0);
  }
  gInstalled.emplace(LocaleID, installed);
  return installed;
}

Integer CompareTextAnsi(const AnsiString& S1, const AnsiString& S2) {
  return Collate(UserLocaleID, cmIgnoreCase, S1.data(), S1.size(), S2.data(), S2.size());
}

Integer LocaleCompareChar(Integer LocaleID, char C1, char C2) {
  if (LocaleID == 0) {
    auto a = static_cast<unsigned char>(C1), b = static_cast<unsigned char>(C2);
    return a == b ? 0 : (a < b ? -1 : 1);
  }
  return Collate(LocaleID, cmIgnoreNonSpace, &C1, 1, &C2, 1);
}

Integer LocaleCompareStr(Integer LocaleID, const char* S1, const char* S2, bool CaseInsensitive,
                         Word PartialLength) {
  if (S1 == nullptr) S1 = "";
  if (S2 == nullptr) S2 = "";
  if (LocaleID == 0) {
    std::size_t limit = PartialLength != 0 ? PartialLength : std::strlen(S1) + 1;
    return CompareBytes(S1, S2, limit, CaseInsensitive ? &CodePage().Upper : nullptr);
  }
  std::size_t l1 = PartialLength != 0 ? strnlen(S1, PartialLength) : std::strlen(S1);
  std::size_t l2 = PartialLength != 0 ? strnlen(S2, PartialLength) : std::strlen(S2);
  return Collate(LocaleID, CaseInsensitive ? cmIgnoreNonSpaceAndCase : cmIgnoreNonSpace, S1, l1, S2, l2);
}

Integer LocaleCompareStr(Integer LocaleID, const AnsiString& S1, const AnsiString& S2, bool CaseInsensitive,
                         Word PartialLength) {
  return LocaleCompareStr(LocaleID, S1.c_str(), S2.c_str(), CaseInsensitive, PartialLength);
}

void LocaleUpperCase(Integer LocaleID, char* S, std::size_t MaxLength) {
  MapInPlace(S, MaxLength, UpperTable(LocaleID));
}

void LocaleLowerCase(Integer LocaleID, char* S, std::size_t MaxLength) {
  MapInPlace(S, MaxLength, LowerTable(LocaleID));
}

void LocaleUpperCase(Integer LocaleID, char* S) {
  LocaleUpperCase(LocaleID, S, SIZE_MAX);
}

void LocaleLowerCase(Integer LocaleID, char* S) {
  LocaleLowerCase(LocaleID, S, SIZE_MAX);
}

void LocaleUpperCase(Integer LocaleID, AnsiString& S) {
  // The whole text, embedded zeros included.
  const auto& table = UpperTable(LocaleID);
  for (char& c : S) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
}

void LocaleLowerCase(Integer LocaleID, AnsiString& S) {
  const auto& table = LowerTable(LocaleID);
  for (char& c : S) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
}

}  // namespace vdb::core
