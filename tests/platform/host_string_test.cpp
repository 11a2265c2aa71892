#include "platform/host_string.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace vdb::platform {
namespace {

TEST(HostStringTest, EveryWindows1252ByteRoundTrips) {
  std::string All;
  for (int B = 0; B < 256; ++B) All += static_cast<char>(B);
  const String Host = AnsiToHost(All);
  ASSERT_EQ(Host.size(), 256u);
  EXPECT_EQ(HostToAnsi(Host), All);
  // Each byte alone, so that the fast path and the table both take every byte.
  for (int B = 0; B < 256; ++B) {
    const std::string One(1, static_cast<char>(B));
    EXPECT_EQ(HostToAnsi(AnsiToHost(One)), One) << B;
  }
  struct Case {
    unsigned char Byte;
    char16_t Host;
  } Cases[] = {{0x41, u'A'},     {0x80, 0x20AC}, {0x81, 0x0081}, {0x8D, 0x008D}, {0x8F, 0x008F},
               {0x90, 0x0090},   {0x9D, 0x009D}, {0x9F, 0x0178}, {0x99, 0x2122}, {0xE9, 0x00E9},
               {0x00, 0x0000}};
  for (const Case& C : Cases) EXPECT_EQ(Host[C.Byte], C.Host) << int(C.Byte);
}

TEST(HostStringTest, CharactersTheCodePageLacksBecomeQuestionMarks) {
  struct Case {
    String Host;
    std::string Ansi;
  } Cases[] = {
      {u"\u0142\u00F3d\u017A", "?\xF3" "d?"},  // l stroke and z acute are missing, o acute is there
      {u"\U0001F600x", "?x"},                   // a surrogate pair is one character
      {String(1, char16_t(0xD800)) + u"y", "?y"},  // a lone surrogate
      {u"caf\u00E9 \u20AC", "caf\xE9 \x80"},
      {u"", ""},
  };
  for (const Case& C : Cases) EXPECT_EQ(HostToAnsi(C.Host), C.Ansi);
}

TEST(HostStringTest, GroupsOfCharactersAgreeWithOneByOne) {
  // The conversions take many characters at a time; a character of each kind
  // at every offset of a text longer than two groups, on and across the group
  // boundaries, gives what converting it alone gives.
  struct Kind {
    String Host;
    std::string Ansi;
  } Kinds[] = {
      {u"\u00E9", "\xE9"},        // the same byte
      {u"\u20AC", "\x80"},        // looked up
      {String(1, char16_t(0x81)), "\x81"},
      {u"\u0142", "?"},            // missing from the code page
      {u"\U0001F600", "?"},        // a surrogate pair: one character
      {String(1, char16_t(0xDC00)), "?"},
  };
  for (const Kind& K : Kinds) {
    for (std::size_t At = 0; At < 140; ++At) {
      const String Host = String(At, u'a') + K.Host + String(140 - At, u'b');
      const std::string Ansi = std::string(At, 'a') + K.Ansi + std::string(140 - At, 'b');
      EXPECT_EQ(HostToAnsi(Host), Ansi) << At;
      if (K.Ansi != "?") {
        EXPECT_EQ(AnsiToHost(Ansi), Host) << At;
      }
    }
  }
}

TEST(HostStringTest, PathsRoundTripTheirBytes) {
  struct Case {
    std::string Bytes;
    String Host;
  } Cases[] = {
      {"/data/jobs", u"/data/jobs"},
      {"/data/\xC5\x82\xC3\xB3" "d\xC5\xBA", u"/data/\u0142\u00F3d\u017A"},  // UTF-8 text
      {"caf\xE9.dat", String(u"caf") + char16_t(0xDCE9) + u".dat"},         // a lone 0xE9
      {"\xED\xA0\x80", {char16_t(0xDCED), char16_t(0xDCA0), char16_t(0xDC80)}},  // an encoded surrogate
      {"\xC0\xAF", {char16_t(0xDCC0), char16_t(0xDCAF)}},                       // an overlong "/"
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xE2\x82", {char16_t(0xDCE2), char16_t(0xDC82)}},  // cut short
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(PathToHost(C.Bytes), C.Host);
    EXPECT_EQ(HostToPath(C.Host), C.Bytes);
  }
}

TEST(HostStringTest, Utf8FormOfMessages) {
  EXPECT_EQ(HostToUtf8(u"caf\u00E9"), "caf\xC3\xA9");
  EXPECT_EQ(HostToUtf8(String(1, char16_t(0xDCE9))), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf8ToHost("a\xE9"), String(u"a\uFFFD"));
  EXPECT_TRUE(IsValidUtf8("caf\xC3\xA9"));
  EXPECT_FALSE(IsValidUtf8("caf\xE9"));
}

bool FolderLists(const std::string& Folder, const std::string& Name) {
  DIR* D = opendir(Folder.c_str());
  if (!D) return false;
  bool Found = false;
  while (dirent* E = readdir(D))
    if (Name == E->d_name) Found = true;
  closedir(D);
  return Found;
}

TEST(HostStringTest, FoldersNamedBeyondTheCodePageOpenAgain) {
  vdbtest::TempDir Dir;
  struct Case {
    std::string OnDisk;
  } Cases[] = {{"\xC5\x82\xC3\xB3" "d\xC5\xBA"}, {"caf\xE9"}};
  for (const Case& C : Cases) {
    ASSERT_EQ(mkdir((Dir / C.OnDisk).c_str(), 0700), 0);
    ASSERT_TRUE(FolderLists(Dir.Path(), C.OnDisk));
    // The name as the host sees it goes back to the same bytes and opens.
    const String Host = PathToHost(Dir / C.OnDisk);
    const std::string Back = HostToPath(Host);
    struct stat St {};
    EXPECT_EQ(stat(Back.c_str(), &St), 0);
    EXPECT_TRUE(S_ISDIR(St.st_mode));
  }
  // The same folder name through the 8-bit form loses the l stroke.
  EXPECT_EQ(HostToAnsi(PathToHost("\xC5\x82")), "?");
}

}  // namespace
}  // namespace vdb::platform
