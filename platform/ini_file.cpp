#include "platform/ini_file.h"

#include <cerrno>

#include "platform/collection.h"
#include "platform/os_file.h"
#include "platform/secret_text.h"

namespace vdb::platform {

namespace {

String Trim(const String& S) {
  std::size_t B = 0, E = S.size();
  while (B < E && (S[B] == u' ' || S[B] == u'\t')) ++B;
  while (E > B && (S[E - 1] == u' ' || S[E - 1] == u'\t')) --E;
  return S.substr(B, E - B);
}

[[noreturn]] void RaiseFileError(const char16_t* What, const std::string& FileName, int Error) {
  throw EIniFileException(String(What) + u" \"" + PathToHost(FileName) + u"\". " + Utf8ToHost(OSErrorText(Error)));
}

}  // namespace

void TMemIniFile::TLine::Wipe() {
  WipeText(Text);
  WipeText(Key);
  WipeText(Value);
}

TMemIniFile::~TMemIniFile() {
  for (TSection& S : FSections)
    for (TLine& L : S.Lines) L.Wipe();
}

TMemIniFile::TMemIniFile(std::string FileName) : FFileName(std::move(FileName)) {
  FSections.push_back(TSection{});
  TOSFile File;
  if (!File.Open(FFileName, TOSFile::omRead)) {
    if (File.Error() == ENOENT) return;
    RaiseFileError(u"Cannot open file", FFileName, File.Error());
  }
  const std::int64_t Size = File.Size();
  if (Size < 0) RaiseFileError(u"Cannot read file", FFileName, File.Error());
  if (Size > MaxFileSize)
    throw EIniFileException(u"The settings file \"" + PathToHost(FFileName) + u"\" is larger than 16 MiB");
  std::string Bytes(static_cast<std::size_t>(Size), '\0');
  const TWipeOnExit WipeBytes(Bytes);
  const std::int64_t Read = File.Read(Bytes.data(), Size);
  if (Read < 0) RaiseFileError(u"Cannot read file", FFileName, File.Error());
  Bytes.resize(static_cast<std::size_t>(Read));
  std::string_view View(Bytes);
  if (View.substr(0, 3) == "\xEF\xBB\xBF") {
    FByteOrderMark = true;
    View.remove_prefix(3);
  }
  String Text = IsValidUtf8(View) ? Utf8ToHost(View) : AnsiToHost(View);
  const TWipeOnExit WipeDecoded(Text);
  Parse(Text);
}

void TMemIniFile::Parse(const String& Text) {
  bool LineEndSeen = false;
  std::size_t Start = 0;
  while (Start < Text.size()) {
    std::size_t End = Text.find_first_of(u"\r\n", Start);
    if (End == String::npos) End = Text.size();
    String Line = Text.substr(Start, End - Start);
    const TWipeOnExit WipeLine(Line);
    std::size_t Next = End;
    if (Next < Text.size()) {
      const bool CrLf = Text[Next] == u'\r' && Next + 1 < Text.size() && Text[Next + 1] == u'\n';
      if (!LineEndSeen) FLineEnd = CrLf ? u"\r\n" : String(1, Text[Next]);
      LineEndSeen = true;
      Next += CrLf ? 2 : 1;
    }
    Start = Next;
    String Trimmed = Trim(Line);
    const TWipeOnExit WipeTrimmed(Trimmed);
    if (Trimmed.size() >= 2 && Trimmed.front() == u'[' && Trimmed.back() == u']') {
      FSections.push_back(TSection{Trim(Trimmed.substr(1, Trimmed.size() - 2)), true, {}});
      continue;
    }
    TLine Entry{Line, {}, {}};
    const std::size_t Eq = Line.find(u'=');
    if (!Trimmed.empty() && Trimmed[0] != u';' && Trimmed[0] != u'#' && Eq != String::npos) {
      Entry.Key = Trim(Line.substr(0, Eq));
      Entry.Value = Trim(Line.substr(Eq + 1));
    }
    FSections.back().Lines.push_back(std::move(Entry));
  }
}

const TMemIniFile::TSection* TMemIniFile::FindSection(const String& Name) const {
  for (const TSection& S : FSections)
    if (S.HasHeader && SameText(S.Name, Name)) return &S;
  return nullptr;
}

TMemIniFile::TSection* TMemIniFile::FindSection(const String& Name) {
  return const_cast<TSection*>(static_cast<const TMemIniFile*>(this)->FindSection(Name));
}

const TMemIniFile::TLine* TMemIniFile::FindKey(const String& Section, const String& Ident) const {
  const TSection* S = FindSection(Section);
  if (!S || Ident.empty()) return nullptr;
  for (const TLine& L : S->Lines)
    if (!L.Key.empty() && SameText(L.Key, Ident)) return &L;
  return nullptr;
}

String TMemIniFile::ReadString(const String& Section, const String& Ident, const String& Default) const {
  const TLine* L = FindKey(Section, Ident);
  return L ? L->Value : Default;
}

int TMemIniFile::ReadInteger(const String& Section, const String& Ident, int Default) const {
  const TLine* L = FindKey(Section, Ident);
  int Value = 0;
  return L && TryStrToInt(L->Value, Value) ? Value : Default;
}

bool TMemIniFile::ReadBool(const String& Section, const String& Ident, bool Default) const {
  const TLine* L = FindKey(Section, Ident);
  if (!L) return Default;
  if (SameText(L->Value, u"True")) return true;
  if (SameText(L->Value, u"False")) return false;
  constexpr int Missing = -2147483647 - 1;
  const int Value = ReadInteger(Section, Ident, Missing);
  return Value == Missing ? Default : Value != 0;
}

double TMemIniFile::ReadFloat(const String& Section, const String& Ident, double Default,
                              const TFormatSettings& Settings) const {
  const TLine* L = FindKey(Section, Ident);
  double Value = 0;
  return L && TryStrToFloat(L->Value, Value, Settings) ? Value : Default;
}

bool TMemIniFile::SectionExists(const String& Section) const { return FindSection(Section) != nullptr; }

bool TMemIniFile::ValueExists(const String& Section, const String& Ident) const {
  return FindKey(Section, Ident) != nullptr;
}

void TMemIniFile::WriteString(const String& Section, const String& Ident, const String& Value) {
  if (Ident.empty()) return;
  TSection* S = FindSection(Section);
  if (!S) {
    FSections.push_back(TSection{Section, true, {}});
    S = &FSections.back();
  }
  for (TLine& L : S->Lines) {
    if (!L.Key.empty() && SameText(L.Key, Ident)) {
      WipeText(L.Value);
      WipeText(L.Text);
      L.Value = Value;
      L.Text = L.Key + u"=" + Value;
      return;
    }
  }
  // After the section's last key, ahead of the blank lines that follow it.
  std::size_t At = S->Lines.size();
  while (At > 0 && Trim(S->Lines[At - 1].Text).empty()) --At;
  S->Lines.insert(S->Lines.begin() + static_cast<std::ptrdiff_t>(At), TLine{Ident + u"=" + Value, Ident, Value});
}

void TMemIniFile::WriteInteger(const String& Section, const String& Ident, int Value) {
  WriteString(Section, Ident, AnsiToHost(std::to_string(Value)));
}

void TMemIniFile::WriteFloat(const String& Section, const String& Ident, double Value,
                             const TFormatSettings& Settings) {
  WriteString(Section, Ident, FloatToStr(Value, Settings));
}

void TMemIniFile::DeleteKey(const String& Section, const String& Ident) {
  TSection* S = FindSection(Section);
  if (!S) return;
  for (auto It = S->Lines.begin(); It != S->Lines.end(); ++It) {
    if (!It->Key.empty() && SameText(It->Key, Ident)) {
      It->Wipe();
      S->Lines.erase(It);
      return;
    }
  }
}

void TMemIniFile::EraseSection(const String& Section) {
  for (auto It = FSections.begin(); It != FSections.end(); ++It) {
    if (It->HasHeader && SameText(It->Name, Section)) {
      for (TLine& L : It->Lines) L.Wipe();
      FSections.erase(It);
      return;
    }
  }
}

std::string TMemIniFile::Compose() const {
  // Sized first, so that the text is written into one buffer.
  std::size_t Length = 0;
  for (const TSection& S : FSections) {
    if (S.HasHeader) Length += S.Name.size() + 2 + FLineEnd.size();
    for (const TLine& L : S.Lines) Length += L.Text.size() + FLineEnd.size();
  }
  String Text;
  const TWipeOnExit WipeComposed(Text);
  Text.reserve(Length);
  for (const TSection& S : FSections) {
    if (S.HasHeader) Text.append(u"[").append(S.Name).append(u"]").append(FLineEnd);
    for (const TLine& L : S.Lines) Text.append(L.Text).append(FLineEnd);
  }
  std::string Utf8 = HostToUtf8(Text);
  const TWipeOnExit WipeUtf8(Utf8);
  std::string Bytes;
  Bytes.reserve(Utf8.size() + 3);
  if (FByteOrderMark) Bytes = "\xEF\xBB\xBF";
  Bytes += Utf8;
  return Bytes;
}

void TMemIniFile::UpdateFile() {
  // A file without write permission is not replaced (and the temporary
  // file, which would take its mode, could not be removed again).
  if (FileSystem().ReadOnly(FFileName) == 1) RaiseFileError(u"Cannot replace file", FFileName, EACCES);
  std::string Bytes = Compose();
  const TWipeOnExit WipeBytes(Bytes);
  // A free temporary name beside the file, found and created in one step.
  TOSFile File;
  std::string TempName;
  for (int Attempt = 0;; ++Attempt) {
    TempName = FFileName + ".tmp" + std::to_string(Attempt);
    if (File.Open(TempName, TOSFile::omCreateNew, CreatePermissions())) break;
    if (File.Error() != EEXIST || Attempt >= 99) RaiseFileError(u"Cannot create file", TempName, File.Error());
  }
  try {
    if (File.Write(Bytes.data(), static_cast<std::int64_t>(Bytes.size())) != static_cast<std::int64_t>(Bytes.size()))
      RaiseFileError(u"Cannot write file", TempName, File.Error());
    if (!File.Sync()) RaiseFileError(u"Cannot write file", TempName, File.Error());
    // Others who share the file through its group keep their access.
    if (!File.TakeGroupAndMode(FFileName, KeptPermissions()))
      RaiseFileError(u"Cannot keep the group and permissions of file", FFileName, File.Error());
    if (!File.Close()) RaiseFileError(u"Cannot write file", TempName, File.Error());
    BeforeReplace(TempName);
    if (!FileSystem().Replace(TempName, FFileName))
      RaiseFileError(u"Cannot replace file", FFileName, FileSystem().LastError());
  } catch (...) {
    File.Close();
    FileSystem().Delete(TempName);
    throw;
  }
}

}  // namespace vdb::platform
