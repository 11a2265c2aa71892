// The engine manager: settings and defaults, the lock layout, versions,
// locales, format settings and the application hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_format_settings.h"
#include "engine/core/vdb_locale.h"
#include "engine/core/vdb_md5.h"
#include "engine/core/vdb_object_list.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_sync.h"
#include "platform/string_list.h"

using namespace vdb::core;

namespace {

TEST(EngineManager, DefaultsBeforeInitialize) {
  TVDBEngineManager em;
  EXPECT_FALSE(em.FInitialized);
  EXPECT_FALSE(em.FIsServer);
  EXPECT_EQ(em.Signature(), "VDB_SIG");
  TMD5Digest digest;
  MD5OfString("VDB_SIG", digest);
  EXPECT_TRUE(MD5DigestsEqual(em.FSignatureDigest, digest));
  EXPECT_EQ(em.FLockFileName, "vdb.lck");
  const std::vector<std::string> extensions{
      em.FDataExtension,        em.FIndexExtension,      em.FBlobExtension,        em.FDataBackupExtension,
      em.FIndexBackupExtension, em.FBlobBackupExtension, em.FDataUpgradeExtension, em.FIndexUpgradeExtension,
      em.FBlobUpgradeExtension, em.FDataTempExtension,   em.FIndexTempExtension,   em.FBlobTempExtension};
  EXPECT_EQ(extensions, (std::vector<std::string>{".dat", ".idx", ".blb", ".dbk", ".ibk", ".bbk", ".dup",
                                                  ".iup", ".bup", ".dat", ".idx", ".blb"}));
  EXPECT_FALSE(em.FTempTablesInDatabase);
  EXPECT_EQ(em.FMaxDataBufferSize, 32768);
  EXPECT_EQ(em.FMaxDataBufferCount, 8192);
  EXPECT_EQ(em.FMaxIndexBufferSize, 65536);
  EXPECT_EQ(em.FMaxIndexBufferCount, 8192);
  EXPECT_EQ(em.FMaxBlobBufferSize, 32768);
  EXPECT_EQ(em.FMaxBlobBufferCount, 8192);
  EXPECT_EQ(em.FFilterIndexThreshhold, 1);
  EXPECT_EQ(em.FReadLockTimeout, 90);
  EXPECT_EQ(em.FWriteLockTimeout, 90);
  EXPECT_EQ(em.FTransLockTimeout, 90);
  EXPECT_EQ(em.FMaxReadLockCount, 100);
  EXPECT_EQ(em.FFunctionDefinitionCount, 0);
  // Limits and the lock layout wait for Initialize.
  EXPECT_EQ(em.FMaximumFileSize, 0);
  EXPECT_EQ(em.FMaximumNumRecords, 0);
  EXPECT_EQ(em.FReadLockByte, 0);
  EXPECT_EQ(em.FLocaleList->Count(), 0);
  // The format settings start with those of locale 0.
  EXPECT_EQ(em.FormatSettings(), TVDBFormatSettings());
}

TEST(EngineManager, InitializeComputesTheLockLayout) {
  TVDBEngineManager em;
  em.Initialize("other.lck");
  EXPECT_TRUE(em.FInitialized);
  EXPECT_EQ(em.FLockFileName, "other.lck");
  EXPECT_EQ(em.FMaximumFileSize, 128000000000LL);
  EXPECT_EQ(em.FMaximumNumRecords, 1000000000);
  struct Field {
    const char* Name;
    Int64 Value;
    Int64 Expected;
  };
  const Field fields[] = {
      {"FFileLockByte", em.FFileLockByte, 9223372036854775807LL},
      {"FRecordLockByte", em.FRecordLockByte, 9223372036854775807LL},
      {"FFileLockRange", em.FFileLockRange, 65535},
      {"FTransLockRange", em.FTransLockRange, 4096},
      {"FReadLockRange", em.FReadLockRange, 65535},
      {"FWriteLockRange", em.FWriteLockRange, 65535},
      {"FTransWriteLockRange", em.FTransWriteLockRange, 268431360},
      {"FRecordLockRange", em.FRecordLockRange, 1000000000},
      {"FTransLockByte", em.FTransLockByte, 9223372036854710272LL},
      {"FReadLockByte", em.FReadLockByte, 9223372036854706176LL},
      {"FWriteLockByte", em.FWriteLockByte, 9223372036854706176LL},
      {"FTransWriteLockByte", em.FTransWriteLockByte, 9223372036854706176LL},
      {"FSemaphoreLockByte", em.FSemaphoreLockByte, 9223372035854775807LL},
      {"FSemaphoreLockRange", em.FSemaphoreLockRange, 1024},
  };
  for (const Field& f : fields) EXPECT_EQ(f.Value, f.Expected) << f.Name;
  EXPECT_EQ(em.FTransLockByte - em.FReadLockByte, 4096);

  // Reset clears the state but keeps the settings.
  em.FMaxDataBufferCount = 17;
  em.Reset();
  EXPECT_FALSE(em.FInitialized);
  EXPECT_EQ(em.FLocaleList->Count(), 0);
  EXPECT_EQ(em.FMaxDataBufferCount, 17);
  EXPECT_EQ(em.FReadLockByte, 9223372036854706176LL);
  em.Initialize("vdb.lck");
  EXPECT_GT(em.FLocaleList->Count(), 1);
}

TEST(EngineManager, SignatureCarriesItsDigest) {
  TVDBEngineManager em;
  em.SetSignature("OTHER");
  TMD5Digest digest;
  MD5OfString("OTHER", digest);
  EXPECT_EQ(em.Signature(), "OTHER");
  EXPECT_TRUE(MD5DigestsEqual(em.FSignatureDigest, digest));
}

TEST(EngineManager, Versions) {
  const char* expected[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  for (int v = 0; v < 256; ++v) {
    Byte b = static_cast<Byte>(v);
    EXPECT_EQ(TVDBEngineManager::ValidVersion(b), v < 7) << v;
    EXPECT_EQ(TVDBEngineManager::VersionToStr(b), v < 7 ? expected[v] : "") << v;
  }
}

TEST(EngineManager, RandomStaysInRange) {
  TVDBEngineManager& em = GetEngineManager();
  std::set<Integer> seen;
  for (int i = 0; i < 2000; ++i) {
    Integer r = em.Random(65535);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 65535);
    seen.insert(r);
  }
  EXPECT_GT(seen.size(), 1000u);
  EXPECT_EQ(em.Random(0), 0);
  EXPECT_EQ(em.Random(1), 0);
}

// --- Locales ----------------------------------------------------------------

std::vector<TVDBLocale*> Locales(const TVDBEngineManager& em) {
  std::vector<TVDBLocale*> out;
  for (Integer i = 0; i < em.FLocaleList->Count(); ++i) out.push_back(em.FLocaleList->Get<TVDBLocale>(i));
  return out;
}

TEST(EngineManagerLocales, ListStartsWithAnsiStandardThenSortedNames) {
  auto locales = Locales(GetEngineManager());
  ASSERT_GT(locales.size(), 10u);
  EXPECT_EQ(locales[0]->FLocaleID, 0);
  EXPECT_EQ(locales[0]->FName, "ANSI Standard");
  EXPECT_EQ(locales[0]->FShortName, "ANSI");
  for (std::size_t i = 2; i < locales.size(); ++i)
    EXPECT_LT(LocaleCompareStr(UserLocaleID, locales[i - 1]->FName, locales[i]->FName, false, 0), 0)
        << locales[i - 1]->FName << " / " << locales[i]->FName;
  std::set<Integer> ids;
  for (auto* l : locales) {
    EXPECT_TRUE(ids.insert(l->FLocaleID).second) << l->FLocaleID;
    EXPECT_FALSE(l->FShortName.empty());
  }
}

TEST(EngineManagerLocales, KnownLocalesAndThePhoneBookOrder) {
  TVDBEngineManager& em = GetEngineManager();
  struct Case {
    Integer ID;
    const char* Name;
    const char* ShortName;
  };
  for (Case c : {Case{1033, "English (United States)", "ENU"}, Case{1031, "German (Germany)", "DEU"},
                 Case{0x10407, "German (German Phone Book)", "DEP"}, Case{1053, "Swedish (Sweden)", "SVE"}}) {
    SCOPED_TRACE(c.ID);
    EXPECT_EQ(em.ConvertIDToLocaleConstant(c.ID), c.Name);
    EXPECT_EQ(em.ConvertLocaleConstantToID(c.Name), c.ID);
    auto locales = Locales(em);
    auto it =
        std::find_if(locales.begin(), locales.end(), [&](TVDBLocale* l) { return l->FLocaleID == c.ID; });
    ASSERT_NE(it, locales.end());
    EXPECT_EQ((*it)->FShortName, c.ShortName);
  }
}

TEST(EngineManagerLocales, NamesAndIdsRoundTrip) {
  TVDBEngineManager& em = GetEngineManager();
  for (TVDBLocale* l : Locales(em)) {
    EXPECT_EQ(em.ConvertLocaleConstantToID(l->FName), l->FLocaleID) << l->FName;
    EXPECT_EQ(em.ConvertIDToLocaleConstant(l->FLocaleID), l->FName);
    EXPECT_TRUE(em.IsValidLocaleConstant(l->FName));
  }
  EXPECT_EQ(em.ConvertLocaleConstantToID("ANSI Standard"), 0);
  EXPECT_EQ(em.ConvertLocaleConstantToID("english (UNITED states)"), 1033);
  EXPECT_TRUE(em.IsValidLocaleConstant("ansi standard"));
  EXPECT_EQ(em.ConvertLocaleConstantToID("Klingon (Qo'noS)"), 0);
  EXPECT_FALSE(em.IsValidLocaleConstant("Klingon (Qo'noS)"));
  EXPECT_EQ(em.ConvertIDToLocaleConstant(0x7FFF), "");
}

TEST(EngineManagerLocales, IsValidLocale) {
  TVDBEngineManager& em = GetEngineManager();
  EXPECT_TRUE(em.IsValidLocale(0));
  EXPECT_TRUE(em.IsValidLocale(1033));
  EXPECT_FALSE(em.IsValidLocale(0x7FFF));
}

TEST(EngineManagerLocales, GetLocaleNames) {
  TVDBEngineManager& em = GetEngineManager();
  vdb::platform::TStringList list;
  list.Add("stale");
  em.GetLocaleNames(list);
  auto locales = Locales(em);
  ASSERT_EQ(list.Count(), static_cast<int>(locales.size()));
  for (int i = 0; i < list.Count(); ++i) {
    EXPECT_EQ(list.Strings(i), locales[static_cast<std::size_t>(i)]->FName);
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(list.Objects(i)),
              locales[static_cast<std::size_t>(i)]->FLocaleID);
  }
}

TEST(EngineManagerLocales, CharMaps) {
  TVDBEngineManager& em = GetEngineManager();
  const Byte* ansi = em.GetLocaleCharMap(0);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(ansi[i], i);
  // An id not in the list gives the map of locale 0.
  EXPECT_EQ(em.GetLocaleCharMap(0x7FFF), ansi);

  for (Integer id : {1033, 1031, 0x10407}) {
    SCOPED_TRACE(id);
    const Byte* map = em.GetLocaleCharMap(id);
    EXPECT_EQ(map, em.GetLocaleCharMap(id));  // built once and kept
    for (int i = 0; i < 32; ++i) EXPECT_EQ(map[i], i);
    std::set<int> all(map, map + 256);
    EXPECT_EQ(all.size(), 256u);  // a permutation
    for (int i = 33; i < 256; ++i)
      EXPECT_LE(LocaleCompareChar(id, static_cast<char>(map[i - 1]), static_cast<char>(map[i])), 0) << i;
    // Letters follow the collation: a before b before z, digits before letters.
    auto pos = [&](char c) { return std::find(map, map + 256, static_cast<Byte>(c)) - map; };
    EXPECT_LT(pos('9'), pos('a'));
    EXPECT_LT(pos('a'), pos('b'));
    EXPECT_LT(pos('b'), pos('z'));
    EXPECT_LT(std::abs(pos('a') - pos('A')), 16);
  }
}

TEST(EngineManagerLocales, CharMapBuiltConcurrentlyIsTheSame) {
  TVDBLocale locale(&GetEngineManager(), 1036, "French (France)", "FRA");
  std::vector<std::thread> threads;
  std::vector<const Byte*> maps(4);
  for (std::size_t t = 0; t < maps.size(); ++t)
    threads.emplace_back([&, t] { maps[t] = locale.GetCharMap(); });
  for (auto& th : threads) th.join();
  EXPECT_TRUE(locale.FCharMapBuilt);
  for (const Byte* m : maps) EXPECT_EQ(m, locale.FCharMap);
}

// Every field of two settings records (locale settings or format settings)
// compared one by one.
template <class TFirst, class TSecond>
void ExpectSameSettings(const TFirst& First, const TSecond& Second) {
  EXPECT_EQ(First.CurrencyString, Second.CurrencyString);
  EXPECT_EQ(First.CurrencyFormat, Second.CurrencyFormat);
  EXPECT_EQ(First.NegCurrFormat, Second.NegCurrFormat);
  EXPECT_EQ(First.ThousandSeparator, Second.ThousandSeparator);
  EXPECT_EQ(First.DecimalSeparator, Second.DecimalSeparator);
  EXPECT_EQ(First.CurrencyDecimals, Second.CurrencyDecimals);
  EXPECT_EQ(First.DateSeparator, Second.DateSeparator);
  EXPECT_EQ(First.ShortDateFormat, Second.ShortDateFormat);
  EXPECT_EQ(First.LongDateFormat, Second.LongDateFormat);
  EXPECT_EQ(First.TimeSeparator, Second.TimeSeparator);
  EXPECT_EQ(First.TimeAMString, Second.TimeAMString);
  EXPECT_EQ(First.TimePMString, Second.TimePMString);
  EXPECT_EQ(First.ShortTimeFormat, Second.ShortTimeFormat);
  EXPECT_EQ(First.LongTimeFormat, Second.LongTimeFormat);
  EXPECT_EQ(First.ShortMonthNames, Second.ShortMonthNames);
  EXPECT_EQ(First.LongMonthNames, Second.LongMonthNames);
  EXPECT_EQ(First.ShortDayNames, Second.ShortDayNames);
  EXPECT_EQ(First.LongDayNames, Second.LongDayNames);
}

TEST(EngineManagerLocales, DefaultSettingsOfAnsiStandard) {
  // Locale 0 has the values a new format settings record starts with (their
  // own test checks those values), and so has a fresh engine.
  TVDBLocaleSettings s;
  GetEngineManager().GetDefaultLocaleSettings(0, s);
  {
    SCOPED_TRACE("locale 0");
    ExpectSameSettings(s, TVDBFormatSettings());
  }
  TVDBEngineManager em;
  TVDBLocaleSettings fresh;
  em.GetLocaleSettings(fresh);
  SCOPED_TRACE("fresh engine");
  ExpectSameSettings(fresh, s);
}

TEST(EngineManagerLocales, DefaultSettingsOfInstalledLocales) {
  TVDBEngineManager& em = GetEngineManager();
  TVDBLocaleSettings us;
  em.GetDefaultLocaleSettings(1033, us);
  EXPECT_EQ(us.CurrencyString, "$");
  EXPECT_EQ(us.CurrencyFormat, 0);
  EXPECT_EQ(us.NegCurrFormat, 0);  // ($1)
  EXPECT_EQ(us.DecimalSeparator, '.');
  EXPECT_EQ(us.ThousandSeparator, ',');
  EXPECT_EQ(us.CurrencyDecimals, 2);
  EXPECT_EQ(us.DateSeparator, '/');
  EXPECT_EQ(us.ShortDateFormat, "M/d/yyyy");
  EXPECT_EQ(us.ShortTimeFormat, "h:mm AMPM");
  EXPECT_EQ(us.LongTimeFormat, "h:mm:ss AMPM");
  EXPECT_EQ(us.LongMonthNames[0], "January");

  TVDBLocaleSettings de;
  em.GetDefaultLocaleSettings(1031, de);
  EXPECT_EQ(de.CurrencyString, "\x80");  // the euro sign
  EXPECT_EQ(de.CurrencyFormat, 3);       // 1 €
  EXPECT_EQ(de.NegCurrFormat, 8);        // -1 €
  EXPECT_EQ(de.DecimalSeparator, ',');
  EXPECT_EQ(de.ThousandSeparator, '.');
  EXPECT_EQ(de.DateSeparator, '.');
  EXPECT_EQ(de.ShortTimeFormat, "hh:mm");  // 24 hours with leading zero
  EXPECT_EQ(de.LongMonthNames[2], "M\xE4rz");

  // Texts the code page cannot hold fall back to the defaults.
  TVDBLocaleSettings ja;
  em.GetDefaultLocaleSettings(1041, ja);
  EXPECT_EQ(ja.CurrencyString, "$");
  EXPECT_EQ(ja.TimeAMString, "AM");
  EXPECT_EQ(ja.LongMonthNames[0], "January");
}

TEST(EngineManagerLocales, LocaleSettingsSaveAndRestore) {
  TVDBEngineManager& em = GetEngineManager();
  em.LockLocaleSettings();
  TVDBLocaleSettings saved, german;
  em.GetLocaleSettings(saved);
  em.GetDefaultLocaleSettings(1031, german);
  em.SetLocaleSettings(german);
  EXPECT_EQ(em.FormatSettings().DecimalSeparator, ',');
  EXPECT_EQ(em.FormatSettings().LongMonthNames[2], "M\xE4rz");
  em.SetLocaleSettings(saved);
  em.UnlockLocaleSettings();
  EXPECT_EQ(em.FormatSettings(), TVDBFormatSettings());
}

// --- Hooks ------------------------------------------------------------------

TEST(EngineManagerHooks, TextIndexFilter) {
  TVDBEngineManager em;
  char text[] = "Hello World";
  void* out = nullptr;
  Integer outBytes = 0;
  em.TextIndexFilter("T", "F", text, 11, out, outBytes);
  EXPECT_EQ(out, text);
  EXPECT_EQ(outBytes, 11);

  em.FOnTextIndexFilter = [](const AnsiString& table, const AnsiString& field, AnsiString& s) {
    s = table + field + ":" + s + "!";
  };
  em.TextIndexFilter("T", "F", text, 5, out, outBytes);
  ASSERT_NE(out, text);
  EXPECT_EQ(std::string(static_cast<char*>(out), static_cast<std::size_t>(outBytes)), "TF:Hello!");
  std::free(out);

  em.FOnTextIndexFilter = [](const AnsiString&, const AnsiString&, AnsiString&) {
    throw std::runtime_error("filter failed");
  };
  em.TextIndexFilter("T", "F", text, 11, out, outBytes);
  EXPECT_EQ(out, text);
  EXPECT_EQ(outBytes, 11);
}

TEST(EngineManagerHooks, TextIndexTokenFilter) {
  TVDBEngineManager em;
  bool include = false;
  em.TextIndexTokenFilter("T", "F", "word", include);
  EXPECT_TRUE(include);
  em.FOnTextIndexTokenFilter = [](const AnsiString&, const AnsiString&, const AnsiString& token, bool& inc) {
    inc = token != "skip";
  };
  em.TextIndexTokenFilter("T", "F", "skip", include);
  EXPECT_FALSE(include);
  em.TextIndexTokenFilter("T", "F", "keep", include);
  EXPECT_TRUE(include);
  em.FOnTextIndexTokenFilter = [](const AnsiString&, const AnsiString&, const AnsiString&, bool& inc) {
    inc = false;
    throw std::runtime_error("token filter failed");
  };
  em.TextIndexTokenFilter("T", "F", "word", include);
  EXPECT_TRUE(include);
}

TEST(EngineManagerHooks, CustomFunctionsAndTheirDefinitions) {
  TVDBEngineManager em;
  // Each definition starts with its length-prefixed name.
  auto makeDefinition = [](const std::string& name) {
    Byte* d = static_cast<Byte*>(std::malloc(64));
    std::memset(d, 0, 64);
    d[0] = static_cast<Byte>(name.size());
    std::memcpy(d + 1, name.data(), name.size());
    return d;
  };
  Word capacity = 0;
  em.FOnGetCustomFunctions = [&](Word* count, void** definitions, Word cap) {
    capacity = cap;
    definitions[0] = makeDefinition("FIRSTFUNC");
    definitions[1] = makeDefinition("SecondFunc");
    *count = 2;
  };
  em.Initialize("vdb.lck");
  em.Initialize("vdb.lck");  // a second load releases the first definitions
  EXPECT_EQ(capacity, 1023);
  EXPECT_EQ(em.FFunctionDefinitionCount, 2);
  EXPECT_EQ(em.GetFunctionDefinitionByPos(0), nullptr);
  EXPECT_EQ(em.GetFunctionDefinitionByPos(1), em.FFunctionDefinitions[0]);
  EXPECT_EQ(em.GetFunctionDefinitionByPos(2), em.FFunctionDefinitions[1]);
  EXPECT_EQ(em.GetFunctionDefinitionByPos(3), nullptr);
  EXPECT_EQ(em.GetFunctionDefinitionByName("secondfunc"), em.FFunctionDefinitions[1]);
  EXPECT_EQ(em.GetFunctionDefinitionByName("SECOND"), nullptr);
  EXPECT_EQ(em.GetFunctionDefinitionByName("NOFUNC"), nullptr);

  Integer size = 0;
  void* result = reinterpret_cast<void*>(1);
  em.CustomFunction("FIRSTFUNC", 0, nullptr, nullptr, 6, 0, size, result);
  EXPECT_EQ(result, nullptr);
  std::string called;
  em.FOnCustomFunction = [&](const AnsiString& name, Word, void*, Byte*, Byte type, Byte, Integer& resultSize,
                             void*& resultBuffer) {
    called = name;
    EXPECT_EQ(resultBuffer, nullptr);
    resultSize = type;
  };
  result = reinterpret_cast<void*>(1);
  em.CustomFunction("FIRSTFUNC", 0, nullptr, nullptr, 6, 0, size, result);
  EXPECT_EQ(called, "FIRSTFUNC");
  EXPECT_EQ(size, 6);

  // Reset releases the definitions (the sanitizer sees a leak otherwise).
  em.Reset();
  EXPECT_EQ(em.GetFunctionDefinitionByPos(1), nullptr);
  EXPECT_EQ(em.GetFunctionDefinitionByName("FIRSTFUNC"), nullptr);
}

TEST(EngineManagerHooks, EventsForwardTheirArguments) {
  TVDBEngineManager em;
  Byte record[4] = {}, old[4] = {};
  em.Trigger(1, nullptr, nullptr, nullptr, 5, record, old);  // unassigned: nothing
  std::vector<std::string> calls;
  em.FOnTrigger = [&](Byte type, TVDBSessionManager*, TVDBDatabaseManager*, vdb::cursor::TVDBCursor*,
                      Integer recordNumber, Byte* buffer, Byte* oldBuffer) {
    EXPECT_EQ(buffer, record);
    EXPECT_EQ(oldBuffer, old);
    calls.push_back("trigger " + std::to_string(type) + " " + std::to_string(recordNumber));
  };
  em.FOnRecordLockTrigger = [&](Byte type, TVDBSessionManager*, TVDBDatabaseManager*,
                                vdb::cursor::TVDBCursor*, Integer recordNumber) {
    calls.push_back("lock " + std::to_string(type) + " " + std::to_string(recordNumber));
  };
  em.FOnTransactionTrigger = [&](Byte type, TVDBSessionManager*, TVDBDatabaseManager*,
                                 vdb::platform::TStringList* tables) {
    calls.push_back("transaction " + std::to_string(type) + " " + tables->Strings(0));
  };
  em.FOnSQLTrigger = [&](TVDBSessionManager*, TVDBDatabaseManager*, Byte type, const AnsiString& sql, double,
                         Integer rows) {
    calls.push_back("sql " + std::to_string(type) + " " + sql + " " + std::to_string(rows));
  };
  em.FOnError = [&](Byte type, TVDBSessionManager*, TVDBDatabaseManager*, vdb::cursor::TVDBCursor*, Integer,
                    Byte*, const std::exception& e, Byte& response) {
    calls.push_back("error " + std::to_string(type) + " " + e.what());
    response = 2;
  };
  vdb::platform::TStringList tables;
  tables.Add("Jobs");
  em.Trigger(2, nullptr, nullptr, nullptr, 5, record, old);
  em.RecordLockTrigger(1, nullptr, nullptr, nullptr, 9);
  em.TransactionTrigger(3, nullptr, nullptr, &tables);
  em.SQLTrigger(nullptr, nullptr, 4, "SELECT 1", 0.5, 1);
  Byte response = 0;
  em.Error(1, nullptr, nullptr, nullptr, 1, record, std::runtime_error("bad"), response);
  EXPECT_EQ(response, 2);
  EXPECT_EQ(calls, (std::vector<std::string>{"trigger 2 5", "lock 1 9", "transaction 3 Jobs",
                                             "sql 4 SELECT 1 1", "error 1 bad"}));
}

TEST(EngineManagerHooks, DefaultTextIndexParams) {
  vdb::platform::TStringList words;
  TVDBCharSet space, include;
  GetEngineManager().GetDefaultTextIndexParams(words, space, include);
  std::vector<std::string> got;
  for (int i = 0; i < words.Count(); ++i) got.push_back(words.Strings(i));
  EXPECT_EQ(got, (std::vector<std::string>{"A",   "AN",   "AND",  "BE",    "FOR",  "HOW", "IN",   "IS",
                                           "IT",  "OF",   "ON",   "OR",    "THAT", "THE", "THIS", "TO",
                                           "WAS", "WHAT", "WHEN", "WHICH", "WHY",  "WILL"}));
  for (int c = 0; c < 256; ++c) {
    Byte b = static_cast<Byte>(c);
    bool isSpace = (c >= 1 && c <= 32) || (c >= 42 && c <= 47) || (c >= 58 && c <= 62) || c == 92 || c == 96;
    bool isInclude = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
                     (c >= 128 && c <= 254);
    EXPECT_EQ(space.Contains(b), isSpace) << c;
    EXPECT_EQ(include.Contains(b), isInclude) << c;
  }
  // Neither set holds these; the word splitter decides about them.
  for (Byte c : {Byte{'!'}, Byte{'('}, Byte{'@'}, Byte{255}, Byte{0}})
    EXPECT_FALSE(space.Contains(c) || include.Contains(c)) << int(c);
  EXPECT_EQ(space, TVDBEngineManager::GetDefaultTextIndexSpaceChars());
  EXPECT_EQ(include, TVDBEngineManager::GetDefaultTextIndexIncludeChars());
}

// --- Registries and the session list ------------------------------------------

struct Counted : TVDBBaseObject {
  explicit Counted(int& Live) : FLive(Live) { ++FLive; }
  ~Counted() override { --FLive; }
  int& FLive;
};

TEST(EngineManager, ResetFreesSessionsAndRegisteredFiles) {
  int live = 0;
  {
    TVDBEngineManager em;
    em.Initialize("vdb.lck");
    em.FSessionManagerList->Add(new Counted(live));
    em.FPhysicalFileList->Add(new Counted(live));
    em.FMemoryFileList->Add(new Counted(live));
    em.Reset();
    EXPECT_EQ(live, 0);
    em.FPhysicalFileList->Add(new Counted(live));
    em.FSessionManagerList->Add(new Counted(live));
  }
  EXPECT_EQ(live, 0);  // destroying frees what is still registered
}

}  // namespace
