#include "platform/host_string.h"

#include <unicode/ucnv.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
      // The conversions copy every byte outside 0x80 to 0x9F as it stands.
      if ((B & 0xE0) != 0x80 && C != B) throw std::runtime_error("Unexpected Windows-1252 table");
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
  const auto& Table = CodePage().ToHost;
  std::size_t I = 0;
#if defined(__SSE2__)
  // Sixty-four bytes at a time are widened as they stand; only the bytes 0x80
  // to 0x9F, where the code page differs from the first 256 characters, are
  // then looked up one by one, and a block without any costs one test.
  const __m128i Zero = _mm_setzero_si128();
  const __m128i TopThree = _mm_set1_epi8(static_cast<char>(0xE0));
  const __m128i Controls = _mm_set1_epi8(static_cast<char>(0x80));
  const auto Special = [&](__m128i Bytes) {
    return _mm_cmpeq_epi8(_mm_and_si128(Bytes, TopThree), Controls);
  };
  for (; I + 64 <= N; I += 64) {
    __m128i Bytes[4];
    for (int K = 0; K < 4; ++K) {
      Bytes[K] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + I + 16 * K));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + I + 16 * K), _mm_unpacklo_epi8(Bytes[K], Zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + I + 16 * K + 8), _mm_unpackhi_epi8(Bytes[K], Zero));
    }
    std::uint64_t Mask = 0;
    for (int K = 0; K < 4; ++K)
      Mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(Special(Bytes[K]))))
              << (16 * K);
    for (; Mask != 0; Mask &= Mask - 1) {
      const auto B = static_cast<std::size_t>(__builtin_ctzll(Mask));
      Dest[I + B] = Table[In[I + B]];
    }
  }
#endif
  for (; I < N; ++I) Dest[I] = Table[In[I]];
  return Out;
}

std::string HostToAnsi(std::u16string_view Text) {
  const std::size_t N = Text.size();
  std::string Out(N, '\0');
  char* Dest = Out.data();
  const char16_t* In = Text.data();
  const TCodePage& Table = CodePage();
  std::size_t I = 0;
  std::size_t J = 0;
  // One character; a surrogate pair not in the code page becomes one '?'.
  const auto Convert = [&] {
    const char16_t C = In[I];
    if (C <= MaxCodePageChar && Table.Present[C]) {
      Dest[J++] = static_cast<char>(Table.FromHost[C]);
    } else {
      if (IsHighSurrogate(C) && I + 1 < N && IsLowSurrogate(In[I + 1])) ++I;
      Dest[J++] = '?';
    }
    ++I;
  };
#if defined(__SSE2__)
  // Sixteen characters at a time: the first 256 characters outside 0x80 to
  // 0x9F are the same byte in the code page and are packed as they stand;
  // the others are then looked up one by one. A group holding a surrogate
  // goes one by one throughout, since a pair gives one byte.
  const __m128i HighBytes = _mm_set1_epi16(static_cast<short>(0xFF00));
  const __m128i TopThree = _mm_set1_epi16(0xE0);
  const __m128i Controls = _mm_set1_epi16(0x80);
  const __m128i SurrogateBits = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i Surrogates = _mm_set1_epi16(static_cast<short>(0xD800));
  const __m128i Zero = _mm_setzero_si128();
  const auto Plain = [&](__m128i Chars) {
    const __m128i Narrow = _mm_cmpeq_epi16(_mm_and_si128(Chars, HighBytes), Zero);
    return _mm_andnot_si128(_mm_cmpeq_epi16(_mm_and_si128(Chars, TopThree), Controls), Narrow);
  };
  const auto Surrogate = [&](__m128i Chars) {
    return _mm_cmpeq_epi16(_mm_and_si128(Chars, SurrogateBits), Surrogates);
  };
  const __m128i NonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
  // Sixteen characters at I from the two halves loaded; false when a
  // surrogate pair made the step one character longer.
  const auto Sixteen = [&](__m128i Low, __m128i High) {
    const unsigned PlainMask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(Plain(Low), Plain(High))));
    if (PlainMask != 0xFFFF && _mm_movemask_epi8(_mm_packs_epi16(Surrogate(Low), Surrogate(High))) != 0) {
      const std::size_t End = I + 16;
      while (I < End && I < N) Convert();
      return I == End;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + J), _mm_packus_epi16(Low, High));
    for (unsigned Other = ~PlainMask & 0xFFFF; Other != 0; Other &= Other - 1) {
      const unsigned K = static_cast<unsigned>(__builtin_ctz(Other));
      const char16_t C = In[I + K];
      Dest[J + K] = C <= MaxCodePageChar && Table.Present[C] ? static_cast<char>(Table.FromHost[C]) : '?';
    }
    I += 16;
    J += 16;
    return true;
  };
  while (I + 32 <= N) {
    __m128i Chars[4];
    for (int K = 0; K < 4; ++K) Chars[K] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + I + 8 * K));
    const __m128i All = _mm_or_si128(_mm_or_si128(Chars[0], Chars[1]), _mm_or_si128(Chars[2], Chars[3]));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(All, NonAscii), Zero)) == 0xFFFF) {
      // Thirty-two ASCII characters, the common case, after one test.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + J), _mm_packus_epi16(Chars[0], Chars[1]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + J + 16), _mm_packus_epi16(Chars[2], Chars[3]));
      I += 32;
      J += 32;
    } else if (Sixteen(Chars[0], Chars[1])) {
      Sixteen(Chars[2], Chars[3]);
    }
  }
  if (I + 16 <= N) {
    Sixteen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(In + I)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + I + 8)));
  }
#endif
  while (I < N) Convert();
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
