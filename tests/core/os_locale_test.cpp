#include "engine/core/vdb_os_locale.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace vdb::core {
namespace {

// An object of static storage duration that compares texts when it is
// destroyed at exit, after the main thread's thread-local objects are gone
// (as a table held in a static object does when it closes); it ends the
// process with 3 when the comparison is wrong.
struct TLateComparison {
  ~TLateComparison() {
    if (LocaleCompareStr(1053, "\xF6", "z", false, 0) != 1) _exit(3);
  }
};

const bool RegisteredLateComparison = vdbtest::RegisterChild("late-comparison", [](const auto&) {
  static TLateComparison late;
  return LocaleCompareStr(1053, "\xF6", "z", false, 0) == 1 ? 0 : 2;
});

TEST(OSLocaleTest, TextsCompareWhileStaticObjectsAreDestroyedAtExit) {
  vdbtest::Child child("late-comparison");
  EXPECT_EQ(child.Wait(), 0);
}

TEST(OSLocaleTest, LocaleIdentifiers) {
  EXPECT_EQ(MakeLanguageID(0x07, 0x01), 1031);
  EXPECT_EQ(MakeLanguageID(0x09, 0x01), 1033);
  EXPECT_EQ(MakeLocaleID(1031, 1), 0x10407);
  EXPECT_EQ(PrimaryLanguageID(0x10407), 0x07);
  EXPECT_EQ(SubLanguageID(1033), 1);
  EXPECT_EQ(SubLanguageID(0x0809), 2);

  EXPECT_EQ(LocaleIDToICUName(1033), "en_US");
  EXPECT_EQ(LocaleIDToICUName(1031), "de_DE");
  EXPECT_EQ(ICUNameToLocaleID("de_DE"), 1031);
  for (Integer id : {1033, 1031, 1053, 1036, 2057}) EXPECT_TRUE(IsLocaleInstalled(id)) << id;
  for (Integer id : {0, 0x0FFF, 0x7FFFFFFF}) EXPECT_FALSE(IsLocaleInstalled(id)) << id;
}

struct TCompareCase {
  Integer Locale;
  const char* S1;
  const char* S2;
  bool CaseInsensitive;
  Word Partial;
  Integer Expected;
};

TEST(OSLocaleTest, LocaleCompareStrTable) {
  const TCompareCase cases[] = {
      // Locale 0: unsigned bytes, the terminating zero taking part.
      {0, "abc", "abd", false, 0, -1},
      {0, "abc", "abc", false, 0, 0},
      {0, "abc", "ab", false, 0, 1},
      {0, "ab", "abc", false, 0, -1},
      {0, "a", "B", false, 0, 1},
      {0, "\x80", "a", false, 0, 1},
      {0, "", "", false, 0, 0},
      {0, "abc", "abd", false, 2, 0},
      {0, "ab", "ab", false, 60, 0},  // never reads past the texts
      {0, "ab", "abc", false, 60, -1},
      {0, "abc", "ABD", true, 0, -1},
      {0, "abc", "ABD", true, 2, 0},
      {0, "abc", "ABC", true, 0, 0},
      {0, "abc", "ABC", false, 0, 1},
      {0, "\xE9t\xE9", "\xC9T\xC9", true, 0, 0},
      {0, "\xE9", "\xC9", false, 0, 1},
      {0, "\xFF", "\x9F", true, 0, 0},
      // 1033: collation, accents ignored, case only when not ignored.
      {1033, "a", "B", false, 0, -1},
      {1033, "apple", "Zebra", true, 0, -1},
      {1033, "a", "A", false, 0, -1},
      {1033, "a", "A", true, 0, 0},
      {1033, "resume", "r\xE9sum\xE9", false, 0, 0},
      {1033, "Resume", "r\xE9sum\xE9", false, 0, 1},
      {1033, "Resume", "r\xE9sum\xE9", true, 0, 0},
      {1033, "co-op", "coop", false, 0, -1},  // punctuation takes part
      {1033, "abc", "abd", false, 2, 0},
      {1033, "abc", "ab", false, 0, 1},
      {1033, "", "a", false, 0, -1},
      {1033, "1", "a", false, 0, -1},
      // 1031: umlauts beside their base letters.
      {1031, "\xE4", "a", false, 0, 0},
      {1031, "\xE4", "b", false, 0, -1},
      {1031, "\xF6", "z", false, 0, -1},
      {1031, "M\xFCller", "Mueller", false, 0, 1},
      {1031, "\xC4pfel", "\xE4pfel", true, 0, 0},
      {1031, "\xC4pfel", "Birne", false, 0, -1},
      // 1053 (Swedish): the same letters after z.
      {1053, "\xF6", "z", false, 0, 1},
      {1053, "\xE4", "a", false, 0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LocaleCompareStr(c.Locale, c.S1, c.S2, c.CaseInsensitive, c.Partial), c.Expected)
        << c.Locale << " '" << c.S1 << "' '" << c.S2 << "' ci=" << c.CaseInsensitive
        << " partial=" << c.Partial;
    EXPECT_EQ(LocaleCompareStr(c.Locale, c.S2, c.S1, c.CaseInsensitive, c.Partial), -c.Expected)
        << c.Locale << " '" << c.S2 << "' '" << c.S1 << "' reversed";
  }
  EXPECT_EQ(LocaleCompareStr(1033, AnsiString("b"), AnsiString("a"), false, 0), 1);
}

TEST(OSLocaleTest, CharactersAndAnsiText) {
  EXPECT_EQ(LocaleCompareChar(0, 'a', 'B'), 1);
  EXPECT_EQ(LocaleCompareChar(1033, 'a', 'B'), -1);
  EXPECT_EQ(LocaleCompareChar(1033, 'e', '\xE9'), 0);
  EXPECT_EQ(LocaleCompareChar(0, '\xFF', '\x01'), 1);
  EXPECT_EQ(LocaleCompareChar(0, 'x', 'x'), 0);

  EXPECT_EQ(CompareTextAnsi("abc", "ABC"), 0);
  EXPECT_EQ(CompareTextAnsi("abc", "ABD"), -1);
  EXPECT_EQ(CompareTextAnsi("Zebra", "apple"), 1);
  EXPECT_NE(CompareTextAnsi("\xE9", "e"), 0);  // accents count when only case is ignored
}

TEST(OSLocaleTest, CaseMappingOfEveryByteKeepsTheLength) {
  for (Integer locale : {0, 1033, 1031, 1055}) {
    for (int b = 1; b < 256; ++b) {
      char s[2] = {static_cast<char>(b), 0};
      LocaleUpperCase(locale, s);
      EXPECT_NE(s[0], 0) << locale << " " << b;
      EXPECT_EQ(s[1], 0);
      char t[2] = {static_cast<char>(b), 0};
      LocaleLowerCase(locale, t);
      EXPECT_NE(t[0], 0) << locale << " " << b;
    }
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    std::vector<char> buf(all.begin(), all.end());
    buf.push_back(0);
    LocaleUpperCase(locale, buf.data());
    EXPECT_EQ(std::strlen(buf.data()), 255u);
    LocaleLowerCase(locale, buf.data());
    EXPECT_EQ(std::strlen(buf.data()), 255u);
  }
  const struct {
    unsigned char Lower, Upper;
  } pairs[] = {{'a', 'A'},   {'z', 'Z'},   {0xE9, 0xC9}, {0xFF, 0x9F},
               {0x9A, 0x8A}, {0x9C, 0x8C}, {0xE0, 0xC0}, {0xFE, 0xDE}};
  for (const auto& p : pairs) {
    AnsiString s(1, static_cast<char>(p.Lower));
    LocaleUpperCase(0, s);
    EXPECT_EQ(static_cast<unsigned char>(s[0]), p.Upper) << int(p.Lower);
    LocaleLowerCase(0, s);
    EXPECT_EQ(static_cast<unsigned char>(s[0]), p.Lower) << int(p.Upper);
  }
  // No counterpart inside the code page: unchanged.
  for (unsigned char c :
       std::initializer_list<unsigned char>{0xDF /* sharp s */, 0xB5 /* micro */, 0xF7, '1', '-'}) {
    AnsiString s(1, static_cast<char>(c));
    LocaleUpperCase(0, s);
    EXPECT_EQ(static_cast<unsigned char>(s[0]), c);
  }
  // Turkish: the partners of "i" and "I" lie outside the code page.
  AnsiString tr = "iI";
  LocaleUpperCase(1055, tr);
  EXPECT_EQ(tr, "iI");
  LocaleLowerCase(1055, tr);
  EXPECT_EQ(tr, "iI");
  AnsiString en = "iI";
  LocaleUpperCase(1033, en);
  EXPECT_EQ(en, "II");
  // A bounded text stops at its bound.
  char bounded[4] = {'a', 'b', 'c', 'd'};
  LocaleUpperCase(0, bounded, 2);
  EXPECT_EQ(std::string(bounded, 4), "ABcd");
}

TEST(OSLocaleTest, ThreadsCompareWithTheirOwnCollators) {
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 500; ++i) {
        Integer locale = (i % 2) ? 1031 : 1053;
        Integer expected = (i % 2) ? -1 : 1;
        if (LocaleCompareStr(locale, "\xF6", "z", false, 0) != expected) ++failures[t];
        if (LocaleCompareStr(1033, "ABC", "abd", true, 0) != -1) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
}  // namespace vdb::core
