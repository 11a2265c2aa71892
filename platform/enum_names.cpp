#include "platform/enum_names.h"

#include "platform/collection.h"
#include "platform/convert_error.h"

namespace vdb::platform {

namespace {

bool IsBlank(char16_t C) {
  return C == u' ' || C == u'\t';
}

String TrimBlanks(const String& S) {
  std::size_t B = 0, E = S.size();
  while (B < E && IsBlank(S[B])) ++B;
  while (E > B && IsBlank(S[E - 1])) --E;
  return S.substr(B, E - B);
}

}  // namespace

int IndexOfValueName(const std::vector<String>& Names, const String& Name) {
  for (std::size_t I = 0; I < Names.size(); ++I)
    if (SameText(Names[I], Name)) return static_cast<int>(I);
  return -1;
}

void RaiseInvalidValueName(const String& Text, const String& TypeName) {
  throw EConvertError(u"'" + Text + u"' is not a valid " + TypeName + u" value");
}

String SetToText(const std::vector<String>& MemberNames, bool Brackets) {
  String Text = Brackets ? u"[" : u"";
  for (std::size_t I = 0; I < MemberNames.size(); ++I) {
    if (I > 0) Text += u",";
    Text += MemberNames[I];
  }
  if (Brackets) Text += u"]";
  return Text;
}

std::vector<String> SetTextNames(const String& Text) {
  String Rest = TrimBlanks(Text);
  if (!Rest.empty() && Rest.front() == u'[') Rest.erase(0, 1);
  if (!Rest.empty() && Rest.back() == u']') Rest.pop_back();
  std::vector<String> Names;
  if (TrimBlanks(Rest).empty()) return Names;
  std::size_t Start = 0;
  for (;;) {
    const std::size_t Comma = Rest.find(u',', Start);
    Names.push_back(TrimBlanks(Rest.substr(Start, Comma == String::npos ? String::npos : Comma - Start)));
    if (Comma == String::npos) break;
    Start = Comma + 1;
  }
  return Names;
}

}  // namespace vdb::platform
