#include "engine/core/vdb_locale.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucurr.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>

#include "engine/core/vdb_os_locale.h"

namespace vdb::core {

namespace {

// Windows locale ids that the engine offers, with their Windows three-letter
// abbreviations. The ICU locale behind each id comes from the OS layer, so
// that names and collation agree.
constexpr TVDBWindowsLocale kWindowsLocales[] = {
    {0x0401, "ar_SA", "ARA"}, {0x0402, "bg_BG", "BGR"}, {0x0403, "ca_ES", "CAT"}, {0x0404, "zh_TW", "CHT"},
    {0x0405, "cs_CZ", "CSY"}, {0x0406, "da_DK", "DAN"}, {0x0407, "de_DE", "DEU"}, {0x0408, "el_GR", "ELL"},
    {0x0409, "en_US", "ENU"}, {0x040B, "fi_FI", "FIN"}, {0x040C, "fr_FR", "FRA"}, {0x040D, "he_IL", "HEB"},
    {0x040E, "hu_HU", "HUN"}, {0x040F, "is_IS", "ISL"}, {0x0410, "it_IT", "ITA"}, {0x0411, "ja_JP", "JPN"},
    {0x0412, "ko_KR", "KOR"}, {0x0413, "nl_NL", "NLD"}, {0x0414, "nb_NO", "NOR"}, {0x0415, "pl_PL", "PLK"},
    {0x0416, "pt_BR", "PTB"}, {0x0418, "ro_RO", "ROM"}, {0x0419, "ru_RU", "RUS"}, {0x041A, "hr_HR", "HRV"},
    {0x041B, "sk_SK", "SKY"}, {0x041C, "sq_AL", "SQI"}, {0x041D, "sv_SE", "SVE"}, {0x041E, "th_TH", "THA"},
    {0x041F, "tr_TR", "TRK"}, {0x0420, "ur_PK", "URD"}, {0x0421, "id_ID", "IND"}, {0x0422, "uk_UA", "UKR"},
    {0x0423, "be_BY", "BEL"}, {0x0424, "sl_SI", "SLV"}, {0x0425, "et_EE", "ETI"}, {0x0426, "lv_LV", "LVI"},
    {0x0427, "lt_LT", "LTH"}, {0x0429, "fa_IR", "FAR"}, {0x042A, "vi_VN", "VIT"}, {0x042D, "eu_ES", "EUQ"},
    {0x042F, "mk_MK", "MKI"}, {0x0436, "af_ZA", "AFK"}, {0x0438, "fo_FO", "FOS"}, {0x0439, "hi_IN", "HIN"},
    {0x043E, "ms_MY", "MSL"}, {0x0456, "gl_ES", "GLC"}, {0x0804, "zh_CN", "CHS"}, {0x0807, "de_CH", "DES"},
    {0x0809, "en_GB", "ENG"}, {0x080A, "es_MX", "ESM"}, {0x080C, "fr_BE", "FRB"}, {0x0810, "it_CH", "ITS"},
    {0x0813, "nl_BE", "NLB"}, {0x0814, "nn_NO", "NON"}, {0x0816, "pt_PT", "PTG"}, {0x081D, "sv_FI", "SVF"},
    {0x0C04, "zh_HK", "ZHH"}, {0x0C07, "de_AT", "DEA"}, {0x0C09, "en_AU", "ENA"}, {0x0C0A, "es_ES", "ESN"},
    {0x0C0C, "fr_CA", "FRC"}, {0x1004, "zh_SG", "ZHI"}, {0x1007, "de_LU", "DEL"}, {0x1009, "en_CA", "ENC"},
    {0x100C, "fr_CH", "FRS"}, {0x1407, "de_LI", "DEC"}, {0x1409, "en_NZ", "ENZ"}, {0x140A, "es_CR", "ESC"},
    {0x140C, "fr_LU", "FRL"}, {0x1809, "en_IE", "ENI"}, {0x1C09, "en_ZA", "ENS"}, {0x200A, "es_VE", "ESV"},
    {0x240A, "es_CO", "ESO"}, {0x280A, "es_PE", "ESR"}, {0x2C0A, "es_AR", "ESS"}, {0x340A, "es_CL", "ESL"},
};

constexpr bool SortedById() {
  for (std::size_t i = 1; i < std::size(kWindowsLocales); ++i)
    if (kWindowsLocales[i - 1].LocaleID >= kWindowsLocales[i].LocaleID) return false;
  return true;
}
static_assert(SortedById(), "the locale table must be ordered by id");

// The ICU locale name of a table id: the OS layer's mapping, or the table's
// own name when the OS layer has none.
std::string ICUNameOf(const TVDBWindowsLocale& Entry) {
  AnsiString name = LocaleIDToICUName(Entry.LocaleID);
  return name.empty() ? std::string(Entry.ICUName) : name;
}

// --- UTF-16 to the engine's 8-bit text (empty when it does not fit) ------------------------------------

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

AnsiString ToAnsi(const UChar* Text, int32_t Length) {
  if (Length <= 0) return {};
  // Every space separator other than the plain space becomes the no-break
  // space of the code page (thousand separators such as U+202F).
  std::u16string text(reinterpret_cast<const char16_t*>(Text), static_cast<std::size_t>(Length));
  for (auto& c : text)
    if (c != u' ' && u_charType(c) == U_SPACE_SEPARATOR) c = 0x00A0;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open("windows-1252", &status));
  if (U_FAILURE(status)) return {};
  // A text that the code page cannot hold is no text: the caller's default
  // applies.
  ucnv_setFromUCallBack(conv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return {};
  std::string out(static_cast<std::size_t>(Length) * 2 + 4, '\0');
  int32_t n = ucnv_fromUChars(conv.get(), out.data(), static_cast<int32_t>(out.size()),
                              reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                              &status);
  if (U_FAILURE(status) || n < 0) return {};
  out.resize(static_cast<std::size_t>(std::min<int32_t>(n, static_cast<int32_t>(out.size()))));
  return out;
}

// --- ICU objects with RAII ------------------------------------------------

struct NumberFormatCloser {
  void operator()(UNumberFormat* f) const { unum_close(f); }
};
struct DateFormatCloser {
  void operator()(UDateFormat* f) const { udat_close(f); }
};
using NumberFormatPtr = std::unique_ptr<UNumberFormat, NumberFormatCloser>;
using DateFormatPtr = std::unique_ptr<UDateFormat, DateFormatCloser>;

NumberFormatPtr OpenNumberFormat(UNumberFormatStyle Style, const char* Locale) {
  UErrorCode status = U_ZERO_ERROR;
  NumberFormatPtr f(unum_open(Style, nullptr, 0, Locale, nullptr, &status));
  if (U_FAILURE(status)) return nullptr;
  return f;
}

DateFormatPtr OpenDateFormat(UDateFormatStyle TimeStyle, UDateFormatStyle DateStyle, const char* Locale) {
  UErrorCode status = U_ZERO_ERROR;
  DateFormatPtr f(udat_open(TimeStyle, DateStyle, Locale, nullptr, 0, nullptr, 0, &status));
  if (U_FAILURE(status)) return nullptr;
  return f;
}

std::u16string NumberSymbol(UNumberFormat* Format, UNumberFormatSymbol Symbol) {
  if (!Format) return {};
  UChar buf[64];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = unum_getSymbol(Format, Symbol, buf, 64, &status);
  if (U_FAILURE(status) || n <= 0 || n > 64) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(buf), static_cast<std::size_t>(n));
}

std::u16string NumberPattern(UNumberFormat* Format) {
  if (!Format) return {};
  UChar buf[256];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = unum_toPattern(Format, false, buf, 256, &status);
  if (U_FAILURE(status) || n <= 0 || n > 256) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(buf), static_cast<std::size_t>(n));
}

std::u16string DatePattern(UDateFormat* Format) {
  if (!Format) return {};
  UChar buf[256];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = udat_toPattern(Format, false, buf, 256, &status);
  if (U_FAILURE(status) || n <= 0 || n > 256) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(buf), static_cast<std::size_t>(n));
}

AnsiString DateSymbol(UDateFormat* Format, UDateFormatSymbolType Type, int32_t Index) {
  if (!Format) return {};
  UChar buf[128];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = udat_getSymbols(Format, Type, Index, buf, 128, &status);
  if (U_FAILURE(status) || n <= 0 || n > 128) return {};
  return ToAnsi(buf, n);
}

AnsiString ToAnsi(const std::u16string& S) {
  return ToAnsi(reinterpret_cast<const UChar*>(S.data()), static_cast<int32_t>(S.size()));
}

// A one-character 8-bit text as a character, else the default.
char SingleChar(const AnsiString& S, char Default) {
  return S.size() == 1 ? S[0] : Default;
}

// The shape of a currency pattern: "$" for the symbol, "N" for the number,
// " " for a space between them, "-" and "()" as they stand.
std::string CurrencyShape(const std::u16string& Pattern) {
  std::string shape;
  bool quoted = false;
  for (char16_t c : Pattern) {
    if (c == u'\'') {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    char k = 0;
    if (c == 0x00A4)
      k = '$';
    else if (c == u'#' || c == u'0' || (c >= u'1' && c <= u'9') || c == u'.' || c == u',')
      k = 'N';
    else if (c == u'-')
      k = '-';
    else if (c == u'(' || c == u')')
      k = static_cast<char>(c);
    else if (c == u' ' || u_charType(c) == U_SPACE_SEPARATOR)
      k = ' ';
    if (!k) continue;
    if (!shape.empty() && shape.back() == k && k != '-') continue;
    shape += k;
  }
  // Spaces only count between the symbol and the number.
  std::string out;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == ' ') {
      bool between =
          i > 0 && i + 1 < shape.size() &&
          ((shape[i - 1] == '$' && shape[i + 1] != ')') || (shape[i + 1] == '$' && shape[i - 1] != '('));
      if (!between) continue;
    }
    out += shape[i];
  }
  return out;
}

// Windows currency format numbers of a positive and a negative shape.
Integer PositiveCurrencyFormat(const std::string& Shape) {
  static const char* const kForms[] = {"$N", "N$", "$ N", "N $"};
  for (Integer i = 0; i < 4; ++i)
    if (Shape == kForms[i]) return i;
  return 0;
}

Integer NegativeCurrencyFormat(const std::string& Shape) {
  static const char* const kForms[] = {"($N)", "-$N",  "$-N",  "$N-",  "(N$)", "-N$",  "N-$",   "N$-",
                                       "-N $", "-$ N", "N $-", "$ N-", "$ -N", "N- $", "($ N)", "(N $)"};
  for (Integer i = 0; i < 16; ++i)
    if (Shape == kForms[i]) return i;
  return 0;
}

// The positive and negative sub-patterns of a number pattern; a pattern
// without a negative part gives "-" before the positive one.
void SplitPattern(const std::u16string& Pattern, std::u16string& Positive, std::u16string& Negative) {
  bool quoted = false;
  for (std::size_t i = 0; i < Pattern.size(); ++i) {
    if (Pattern[i] == u'\'') quoted = !quoted;
    if (!quoted && Pattern[i] == u';') {
      Positive = Pattern.substr(0, i);
      Negative = Pattern.substr(i + 1);
      return;
    }
  }
  Positive = Pattern;
  Negative = u"-" + Pattern;
}

// An ICU date pattern in the engine's picture form: day names as "ddd" and
// "dddd", years as "yyyy", months and days as they stand, quoted literals
// kept; other fields (era, week, quarter) are dropped.
AnsiString DatePicture(const std::u16string& Pattern) {
  std::u16string out;
  for (std::size_t i = 0; i < Pattern.size();) {
    char16_t c = Pattern[i];
    if (c == u'\'') {
      std::size_t j = i + 1;
      while (j < Pattern.size() && Pattern[j] != u'\'') ++j;
      out.append(Pattern, i, std::min(j + 1, Pattern.size()) - i);
      i = j + 1;
      continue;
    }
    std::size_t run = 1;
    while (i + run < Pattern.size() && Pattern[i + run] == c) ++run;
    bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (!letter) {
      out.append(run, c);
    } else if (c == u'y' || c == u'Y' || c == u'u') {
      out += u"yyyy";
    } else if (c == u'M' || c == u'L') {
      out.append(std::min<std::size_t>(run, 4), u'M');
    } else if (c == u'd') {
      out.append(std::min<std::size_t>(run, 2), u'd');
    } else if (c == u'E' || c == u'c' || c == u'e') {
      out += run >= 4 ? u"dddd" : u"ddd";
    } else {
      // A dropped field takes its neighbouring separator with it.
      while (!out.empty() && (out.back() == u' ' || out.back() == u',')) out.pop_back();
    }
    i += run;
  }
  while (!out.empty() && (out.back() == u' ' || out.back() == u',')) out.pop_back();
  return ToAnsi(out);
}

// The first separator between two fields of a pattern.
char PatternSeparator(const std::u16string& Pattern, char Default) {
  bool quoted = false;
  bool seenField = false;
  for (char16_t c : Pattern) {
    if (c == u'\'') {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (letter) {
      seenField = true;
    } else if (seenField && c != u' ' && u_charType(c) != U_SPACE_SEPARATOR) {
      return SingleChar(ToAnsi(std::u16string(1, c)), Default);
    }
  }
  return Default;
}

const char* const kShortMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
const char* const kShortDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};

void EnglishNames(TVDBLocaleSettings& S) {
  for (int i = 0; i < 12; ++i) {
    S.ShortMonthNames[i] = kShortMonths[i];
    S.LongMonthNames[i] = kLongMonths[i];
  }
  for (int i = 0; i < 7; ++i) {
    S.ShortDayNames[i] = kShortDays[i];
    S.LongDayNames[i] = kLongDays[i];
  }
}

}  // namespace

// --- TVDBLocale -----------------------------------------------------------

TVDBLocale::TVDBLocale(TVDBEngineManager* EngineManager, Integer LocaleID, AnsiString Name,
                       AnsiString ShortName)
    : FEngineManager(EngineManager),
      FLocaleID(LocaleID),
      FName(std::move(Name)),
      FShortName(std::move(ShortName)) {}

const Byte* TVDBLocale::GetCharMap() {
  // Built once; threads that ask meanwhile wait for the finished map rather
  // than read a half-written one.
  std::call_once(FCharMapOnce, [this] {
    std::array<Byte, 256> map;
    std::iota(map.begin(), map.end(), Byte{0});
    if (FLocaleID != 0) {
      Integer id = FLocaleID;
      std::stable_sort(map.begin() + 32, map.end(), [id](Byte a, Byte b) {
        return LocaleCompareChar(id, static_cast<char>(a), static_cast<char>(b)) < 0;
      });
    }
    std::copy(map.begin(), map.end(), FCharMap);
    FCharMapBuilt.store(true, std::memory_order_release);
  });
  return FCharMap;
}

// --- The locale table -----------------------------------------------------

std::span<const TVDBWindowsLocale> WindowsLocales() {
  return kWindowsLocales;
}

const TVDBWindowsLocale* FindWindowsLocale(Integer LocaleID) {
  auto it = std::lower_bound(std::begin(kWindowsLocales), std::end(kWindowsLocales), LocaleID,
                             [](const TVDBWindowsLocale& e, Integer id) { return e.LocaleID < id; });
  if (it == std::end(kWindowsLocales) || it->LocaleID != LocaleID) return nullptr;
  return &*it;
}

AnsiString WindowsLocaleName(Integer LocaleID) {
  const TVDBWindowsLocale* e = FindWindowsLocale(LocaleID);
  if (!e) return {};
  std::string icu = ICUNameOf(*e);
  UChar buf[256];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = uloc_getDisplayName(icu.c_str(), "en", buf, 256, &status);
  if (U_FAILURE(status) || n <= 0 || n > 256) return {};
  return ToAnsi(buf, n);
}

std::vector<Integer> SupportedWindowsLocales() {
  std::vector<Integer> ids;
  for (const auto& e : kWindowsLocales)
    if (IsLocaleInstalled(e.LocaleID)) ids.push_back(e.LocaleID);
  return ids;
}

void AnsiStandardLocaleSettings(TVDBLocaleSettings& S) {
  S.CurrencyString.clear();
  S.CurrencyFormat = 0;
  S.NegCurrFormat = 0;
  S.ThousandSeparator = ',';
  S.DecimalSeparator = '.';
  S.CurrencyDecimals = 2;
  S.DateSeparator = '-';
  S.ShortDateFormat = "yyyy-mm-dd";
  S.LongDateFormat = "dddd, mmmm dd, yyyy";
  S.TimeSeparator = ':';
  S.TimeAMString = "AM";
  S.TimePMString = "PM";
  S.ShortTimeFormat = AnsiString("hh") + ":mm";
  S.LongTimeFormat = AnsiString("hh") + ":mm:ss";
  EnglishNames(S);
}

void ReadLocaleSettings(Integer LocaleID, TVDBLocaleSettings& S) {
  // Defaults where the locale gives nothing.
  S.CurrencyString = "$";
  S.CurrencyFormat = 0;
  S.NegCurrFormat = 0;
  S.ThousandSeparator = ',';
  S.DecimalSeparator = '.';
  S.CurrencyDecimals = 0;
  S.DateSeparator = '/';
  S.ShortDateFormat = "M/d/yyyy";
  S.LongDateFormat = "dddd, MMMM dd, yyyy";
  S.TimeSeparator = ':';
  S.TimeAMString = "AM";
  S.TimePMString = "PM";
  EnglishNames(S);

  std::string icu;
  if (const TVDBWindowsLocale* e = FindWindowsLocale(LocaleID))
    icu = ICUNameOf(*e);
  else
    icu = LocaleIDToICUName(LocaleID);

  bool leadingZero = false;
  bool twelveHour = true;
  if (!icu.empty()) {
    const char* loc = icu.c_str();
    NumberFormatPtr decimal = OpenNumberFormat(UNUM_DECIMAL, loc);
    NumberFormatPtr currency = OpenNumberFormat(UNUM_CURRENCY, loc);
    NumberFormatPtr accounting = OpenNumberFormat(UNUM_CURRENCY_ACCOUNTING, loc);

    if (AnsiString s = ToAnsi(NumberSymbol(currency.get(), UNUM_CURRENCY_SYMBOL)); !s.empty())
      S.CurrencyString = s;
    S.ThousandSeparator =
        SingleChar(ToAnsi(NumberSymbol(decimal.get(), UNUM_GROUPING_SEPARATOR_SYMBOL)), ',');
    S.DecimalSeparator = SingleChar(ToAnsi(NumberSymbol(decimal.get(), UNUM_DECIMAL_SEPARATOR_SYMBOL)), '.');
    if (currency) {
      int32_t digits = unum_getAttribute(currency.get(), UNUM_MAX_FRACTION_DIGITS);
      S.CurrencyDecimals = digits >= 0 && digits <= 9 ? digits : 2;
      std::u16string positive, negative;
      SplitPattern(NumberPattern(currency.get()), positive, negative);
      S.CurrencyFormat = PositiveCurrencyFormat(CurrencyShape(positive));
      // The negative form follows the locale's accounting style where it
      // has one (parentheses in English), else its plain currency form.
      std::u16string accPositive, accNegative;
      SplitPattern(NumberPattern(accounting.get()), accPositive, accNegative);
      std::u16string neg = accounting ? accNegative : negative;
      S.NegCurrFormat = NegativeCurrencyFormat(CurrencyShape(neg));
    }

    DateFormatPtr shortDate = OpenDateFormat(UDAT_NONE, UDAT_SHORT, loc);
    DateFormatPtr longDate = OpenDateFormat(UDAT_NONE, UDAT_FULL, loc);
    DateFormatPtr shortTime = OpenDateFormat(UDAT_SHORT, UDAT_NONE, loc);
    std::u16string sd = DatePattern(shortDate.get());
    if (!sd.empty()) {
      S.ShortDateFormat = DatePicture(sd);
      S.DateSeparator = PatternSeparator(sd, '/');
    }
    if (std::u16string ld = DatePattern(longDate.get()); !ld.empty()) S.LongDateFormat = DatePicture(ld);
    std::u16string st = DatePattern(shortTime.get());
    if (!st.empty()) {
      S.TimeSeparator = PatternSeparator(st, ':');
      twelveHour = st.find_first_of(u"hK") != std::u16string::npos;
      leadingZero = st.find(u"hh") != std::u16string::npos || st.find(u"HH") != std::u16string::npos ||
                    st.find(u"KK") != std::u16string::npos || st.find(u"kk") != std::u16string::npos;
    }
    if (AnsiString am = DateSymbol(shortTime.get(), UDAT_AM_PMS, 0); !am.empty()) S.TimeAMString = am;
    if (AnsiString pm = DateSymbol(shortTime.get(), UDAT_AM_PMS, 1); !pm.empty()) S.TimePMString = pm;
    for (int i = 0; i < 12; ++i) {
      if (AnsiString n = DateSymbol(shortDate.get(), UDAT_SHORT_MONTHS, i); !n.empty())
        S.ShortMonthNames[i] = n;
      if (AnsiString n = DateSymbol(shortDate.get(), UDAT_MONTHS, i); !n.empty()) S.LongMonthNames[i] = n;
    }
    // ICU numbers the weekdays from 1 (Sunday).
    for (int i = 0; i < 7; ++i) {
      if (AnsiString n = DateSymbol(shortDate.get(), UDAT_SHORT_WEEKDAYS, i + 1); !n.empty())
        S.ShortDayNames[i] = n;
      if (AnsiString n = DateSymbol(shortDate.get(), UDAT_WEEKDAYS, i + 1); !n.empty()) S.LongDayNames[i] = n;
    }
  }

  AnsiString hour = leadingZero ? "hh" : "h";
  AnsiString suffix = twelveHour ? " AMPM" : "";
  // ":" in a time picture stands for the time separator.
  S.ShortTimeFormat = hour + ":mm" + suffix;
  S.LongTimeFormat = hour + ":mm:ss" + suffix;
}

}  // namespace vdb::core
