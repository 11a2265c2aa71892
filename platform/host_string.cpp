#include "platform/host_string.h"

#include <unicode/ucnv.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace vdb::platform {

namespace {

// The highest code point Windows-1252 holds (the trade mark sign).
constexpr char16_t MaxCodePageChar = 0x2122;

// The code page both ways: byte to character, and character (up to
// MaxCodePageChar) to byte plus one, 0 meaning "not in the code page".
struct TCodePage {
  std::array<char16_t, 256> ToHost{};
  std::array<std::uint8_t, MaxCodePageChar + 1> FromHost{};
  std::array<bool, MaxCodePageChar + 1> Present{};

  TCodePage() {
    UErrorCode Status = U_ZERO_ERROR;
    UConverter* Converter = ucnv_open("windows-1252", &Status);
    if (U_FAILURE(Status)) throw std::runtime_error("The Windows-1252 converter of ICU is missing");
    for (int B = 0; B < 256; ++B) {
      const char In = static_cast<char>(B);
      UChar Out[4];
      Status = U_ZERO_ERROR;
      ucnv_reset(Converter);
      const int32_t N = ucnv_toUChars(Converter, Out, 4, &In, 1, &Status);
      // A byte the code page leaves undefined stands for the C1 control
      // character of its value.
      const bool Defined = U_SUCCESS(Status) && N == 1 && Out[0] != 0xFFFD && Out[0] != 0x1A;
      ToHost[static_cast<std::size_t>(B)] = Defined || B == 0x1A ? static_cast<char16_t>(Out[0])
                                                                 : static_cast<char16_t>(B);
    }
    ucnv_close(Converter);
    for (int B = 0; B < 256; ++B) {
      const char16_t C = ToHost[static_cast<std::size_t>(B)];
      if (C > MaxCodePageChar) throw std::runtime_error("Unexpected Windows-1252 table");
      FromHost[C] = static_cast<std::uint8_t>(B);
      Present[C] = true;
    }
  }
};

const TCodePage& CodePage() {
  static const TCodePage Table;
  return Table;
}

bool IsHighSurrogate(char16_t C) { return C >= 0xD800 && C <= 0xDBFF; }
bool IsLowSurrogate(char16_t C) { return C >= 0xDC00 && C <= 0xDFFF; }

// Length of the valid UTF-8 sequence at P (1 to 4) and its code point, or 0
// when the bytes there are not one.
int DecodeUtf8(const unsigned char* P, std::size_t Left, char32_t& CodePoint) {
  const unsigned char B0 = P[0];
  if (B0 < 0x80) {
    CodePoint = B0;
    return 1;
  }
  int Length;
  char32_t Min;
  if (B0 >= 0xC2 && B0 <= 0xDF) {
    Length = 2;
    Min = 0x80;
    CodePoint = B0 & 0x1F;
  } else if (B0 >= 0xE0 && B0 <= 0xEF) {
    Length = 3;
    Min = 0x800;
    CodePoint = B0 & 0x0F;
  } else if (B0 >= 0xF0 && B0 <= 0xF4) {
    Length = 4;
    Min = 0x10000;
    CodePoint = B0 & 0x07;
  } else {
    return 0;
  }
  if (Left < static_cast<std::size_t>(Length)) return 0;
  for (int I = 1; I < Length; ++I) {
    if ((P[I] & 0xC0) != 0x80) return 0;
    CodePoint = (CodePoint << 6) | (P[I] & 0x3F);
  }
  if (CodePoint < Min || CodePoint > 0x10FFFF || (CodePoint >= 0xD800 && CodePoint <= 0xDFFF)) return 0;
  return Length;
}

void AppendCodePoint(String& Out, char32_t C) {
  if (C < 0x10000) {
    Out += static_cast<char16_t>(C);
  } else {
    C -= 0x10000;
    Out += static_cast<char16_t>(0xD800 + (C >> 10));
    Out += static_cast<char16_t>(0xDC00 + (C & 0x3FF));
  }
}

void AppendUtf8(std::string& Out, char32_t C) {
  if (C < 0x80) {
    Out += static_cast<char>(C);
  } else if (C < 0x800) {
    Out += static_cast<char>(0xC0 | (C >> 6));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    Out += static_cast<char>(0xE0 | (C >> 12));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (C >> 18));
    Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  }
}

// UTF-8 to UTF-16; a byte outside valid UTF-8 becomes Escape(byte).
template <typename EscapeFn>
String DecodeUtf8Text(std::string_view Text, EscapeFn Escape) {
  String Out;
  Out.reserve(Text.size());
  const auto* P = reinterpret_cast<const unsigned char*>(Text.data());
  const std::size_t N = Text.size();
  std::size_t I = 0;
  while (I < N) {
    if (P[I] < 0x80) {
      Out += static_cast<char16_t>(P[I++]);
      continue;
    }
    char32_t C;
    const int Length = DecodeUtf8(P + I, N - I, C);
    if (Length == 0) {
      Out += Escape(P[I]);
      ++I;
    } else {
      AppendCodePoint(Out, C);
      I += static_cast<std::size_t>(Length);
    }
  }
  return Out;
}

// UTF-16 to UTF-8; a lone surrogate goes through Lone, which appends to Out.
template <typename LoneFn>
std::string EncodeUtf8Text(std::u16string_view Text, LoneFn Lone) {
  std::string Out;
  Out.reserve(Text.size());
  const std::size_t N = Text.size();
  for (std::size_t I = 0; I < N; ++I) {
    const char16_t C = Text[I];
    if (C < 0x80) {
      Out += static_cast<char>(C);
    } else if (IsHighSurrogate(C) && I + 1 < N && IsLowSurrogate(Text[I + 1])) {
      AppendUtf8(Out, 0x10000 + ((static_cast<char32_t>(C) - 0xD800) << 10) + (Text[I + 1] - 0xDC00));
      ++I;
    } else if (IsHighSurrogate(C) || IsLowSurrogate(C)) {
      Lone(Out, C);
    } else {
      AppendUtf8(Out, C);
    }
  }
  return Out;
}

}  // namespace

String AnsiToHost(std::string_view Text) {
  const std::size_t N = Text.size();
  String Out(N, u'\0');
  const auto* In = reinterpret_cast<const unsigned char*>(Text.data());
  char16_t* Dest = Out.data();
  std::size_t I = 0;
  // ASCII goes eight bytes at a time while no byte has its top bit set.
  while (I + 8 <= N) {
    std::uint64_t Word;
    std::memcpy(&Word, In + I, 8);
    if (Word & 0x8080808080808080ULL) break;
    for (int K = 0; K < 8; ++K) Dest[I + K] = In[I + K];
    I += 8;
  }
  if (I < N) {
    const auto& Table = CodePage().ToHost;
    for (; I < N; ++I) Dest[I] = In[I] < 0x80 ? In[I] : Table[In[I]];
  }
  return Out;
}

std::string HostToAnsi(std::u16string_view Text) {
  const std::size_t N = Text.size();
  std::string Out(N, '\0');
  char* Dest = Out.data();
  const char16_t* In = Text.data();
  std::size_t I = 0;
  // ASCII goes four characters at a time while none is above 127.
  while (I + 4 <= N) {
    std::uint64_t Word;
    std::memcpy(&Word, In + I, 8);
    if (Word & 0xFF80FF80FF80FF80ULL) break;
    for (int K = 0; K < 4; ++K) Dest[I + K] = static_cast<char>(In[I + K]);
    I += 4;
  }
  std::size_t J = I;
  if (I < N) {
    const TCodePage& Table = CodePage();
    for (; I < N; ++I) {
      const char16_t C = In[I];
      if (C < 0x80) {
        Dest[J++] = static_cast<char>(C);
      } else if (C <= MaxCodePageChar && Table.Present[C]) {
        Dest[J++] = static_cast<char>(Table.FromHost[C]);
      } else {
        if (IsHighSurrogate(C) && I + 1 < N && IsLowSurrogate(In[I + 1])) ++I;
        Dest[J++] = '?';
      }
    }
  }
  Out.resize(J);
  return Out;
}

String PathToHost(std::string_view Path) {
  return DecodeUtf8Text(Path, [](unsigned char B) { return static_cast<char16_t>(0xDC00 + B); });
}

std::string HostToPath(std::u16string_view Path) {
  return EncodeUtf8Text(Path, [](std::string& Out, char16_t C) {
    if (C >= 0xDC80 && C <= 0xDCFF)
      Out += static_cast<char>(C - 0xDC00);
    else
      AppendUtf8(Out, 0xFFFD);
  });
}

String Utf8ToHost(std::string_view Text) {
  return DecodeUtf8Text(Text, [](unsigned char) { return static_cast<char16_t>(0xFFFD); });
}

std::string HostToUtf8(std::u16string_view Text) {
  return EncodeUtf8Text(Text, [](std::string& Out, char16_t) { AppendUtf8(Out, 0xFFFD); });
}

bool IsValidUtf8(std::string_view Text) {
  const auto* P = reinterpret_cast<const unsigned char*>(Text.data());
  const std::size_t N = Text.size();
  for (std::size_t I = 0; I < N;) {
    char32_t C;
    const int Length = DecodeUtf8(P + I, N - I, C);
    if (Length == 0) return false;
    I += static_cast<std::size_t>(Length);
  }
  return true;
}

}  // namespace vdb::platform
