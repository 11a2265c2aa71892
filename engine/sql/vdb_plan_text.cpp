// Wrapping plan lines. Works on byte positions: the engine's text is a
// single-byte code page.
#include "engine/sql/vdb_plan_text.h"

namespace vdb::sql {

namespace {

bool IsLineBreak(char C) {
  return C == '\r' || C == '\n';
}

// The length of the first row of Rest (which holds no line break and is
// longer than the width).
std::size_t FirstRowLength(const AnsiString& Rest) {
  const std::size_t width = PlanLineWidth;
  for (std::size_t n = width; n > 0; --n) {
    // A blank right after the row, or a comma or hyphen ending it.
    if (Rest[n] == ' ' || Rest[n - 1] == ',' || Rest[n - 1] == '-') return n;
  }
  return width;
}

// Appends Segment (no line breaks in it) wrapped.
void AppendWrapped(AnsiString& Out, AnsiString Segment) {
  while (Segment.size() > static_cast<std::size_t>(PlanLineWidth)) {
    const std::size_t row = FirstRowLength(Segment);
    std::size_t next = row;
    while (next < Segment.size() && Segment[next] == ' ') ++next;
    AnsiString head = Segment.substr(0, row);
    while (!head.empty() && head.back() == ' ') head.pop_back();
    Out += head;
    Segment.erase(0, next);
    if (Segment.empty()) return;
    Out += "\r\n";
  }
  Out += Segment;
}

}  // namespace

AnsiString WrapPlanLine(const AnsiString& Line) {
  AnsiString out;
  out.reserve(Line.size() + Line.size() / PlanLineWidth * 2);
  std::size_t start = 0;
  for (std::size_t i = 0; i <= Line.size(); ++i) {
    if (i < Line.size() && !IsLineBreak(Line[i])) continue;
    AppendWrapped(out, Line.substr(start, i - start));
    if (i == Line.size()) break;
    // The line's own break is kept as written.
    out += Line[i];
    start = i + 1;
  }
  return out;
}

AnsiString PlanRule(char Ch, Integer Count) {
  return Count > 0 ? AnsiString(static_cast<std::size_t>(Count), Ch) : AnsiString();
}

}  // namespace vdb::sql
