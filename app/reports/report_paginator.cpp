#include "app/reports/report_paginator.h"

#include <algorithm>
#include <string>
#include <utility>

#include "app/reports/report.h"
#include "app/reports/report_data_source.h"
#include "app/reports/report_text_metrics.h"

namespace vdb::app::reports {

namespace {

// Lengths closer than this are equal: the layout adds and compares
// millimetres in doubles.
constexpr double Epsilon = 1e-6;

String Decimal(int Value) {
  const std::string Text = std::to_string(Value);
  return String(Text.begin(), Text.end());
}

// A command of a laid-out band, placed from the band's top. Unit is the part
// of the band it belongs to, which never breaks; -1 marks a region's outline,
// which is cut where the band breaks.
struct TPlaced {
  TDrawCommand Command;
  int Unit = -1;
  String PageNumberFormat;
};

struct TUnit {
  double Top;
  double Bottom;
};

struct TBandLayout {
  double Height = 0;
  std::vector<TPlaced> Items;
  std::vector<TUnit> Units;
};

// Text at its line breaks (LF, CR LF or a lone CR).
std::vector<String> Paragraphs(const String& Text) {
  std::vector<String> Result(1);
  for (std::size_t I = 0; I < Text.size(); ++I) {
    const char16_t C = Text[I];
    if (C == u'\r' || C == u'\n') {
      if (C == u'\r' && I + 1 < Text.size() && Text[I + 1] == u'\n') ++I;
      Result.emplace_back();
    } else {
      Result.back() += C;
    }
  }
  return Result;
}

bool IsLowSurrogate(char16_t C) {
  return C >= 0xDC00 && C <= 0xDFFF;
}

// Lays out one band for the current record of its data source.
class TBandLayouter {
 public:
  TBandLayouter(const TReportTextMetrics& Metrics, TReportDataSource* Source, int RecordNo)
      : FMetrics(Metrics), FSource(Source), FRecordNo(RecordNo) {}

  TBandLayout Layout(const TReportBand& Band, double Left) {
    const double Bottom = LayoutList(Band.Objects, Left, 0, -1);
    FLayout.Height = Band.Kind() == TReportBandKind::bkFooter ? Band.Height : std::max(Band.Height, Bottom);
    return std::move(FLayout);
  }

 private:
  // Lays out the visible objects of List from (X, Y); the result is the
  // lowest bottom. Group is the unit of an enclosing container that keeps
  // together, or -1.
  double LayoutList(const TReportObjectList& List, double X, double Y, int Group) {
    double Bottom = Y;
    for (const auto& Object : List)
      if (Object->Visible)
        Bottom = std::max(Bottom, LayoutObject(*Object, X + Object->Left, Y + Object->Top, Group));
    return Bottom;
  }

  double LayoutObject(const TReportObject& Object, double X, double Y, int Group) {
    switch (Object.Kind()) {
      case TReportObjectKind::okLabel:
        return LayoutText(Object, static_cast<const TReportLabel&>(Object).Caption, X, Y, Group, String());
      case TReportObjectKind::okDataText: {
        const auto& Data = static_cast<const TReportDataText&>(Object);
        if (!Data.PageNumberFormat.empty())
          return LayoutText(Object, String(), X, Y, Group, Data.PageNumberFormat);
        String Text;
        if (Data.OnGetText)
          Text = Data.OnGetText();
        else if (FSource && !Data.DataField.empty())
          Text = FSource->FieldText(Data.DataField);
        return LayoutText(Object, Text, X, Y, Group, String());
      }
      case TReportObjectKind::okMemo:
        return LayoutText(Object, static_cast<const TReportMemo&>(Object).Lines, X, Y, Group, String());
      case TReportObjectKind::okRichText: {
        const auto& Rich = static_cast<const TReportRichText&>(Object);
        double Height = Object.Height;
        if (Object.AutoSize)
          Height = std::max(Height, FMetrics.RichTextHeight(Object.Font, Rich.RichText, Object.Width));
        TPlaced& Item = Add(TDrawCommandKind::dcText, Object, {X, Y, Object.Width, Height}, Group);
        Item.Command.Text = Rich.RichText;
        Item.Command.RichText = true;
        return Y + Height;
      }
      case TReportObjectKind::okImage: {
        const auto& Image = static_cast<const TReportImage&>(Object);
        if (Image.Picture)
          Add(TDrawCommandKind::dcImage, Object, {X, Y, Object.Width, Object.Height}, Group).Command.Picture =
              Image.Picture;
        return Y + Object.Height;
      }
      case TReportObjectKind::okLine: {
        const bool Vertical =
            static_cast<const TReportLine&>(Object).Orientation == TLineOrientation::loVertical;
        const double Length = Vertical ? Object.Height : Object.Width;
        if (Object.Pen.Style != TPenStyle::psClear)
          Add(TDrawCommandKind::dcLine, Object, {X, Y, Vertical ? 0 : Length, Vertical ? Length : 0}, Group);
        return Y + std::max(Vertical ? Length : Object.Pen.Width, Object.Height);
      }
      case TReportObjectKind::okRegion:
      case TReportObjectKind::okSubReport:
        return LayoutContainer(static_cast<const TReportContainer&>(Object), X, Y, Group);
    }
    return Y;
  }

  double LayoutContainer(const TReportContainer& Container, double X, double Y, int Group) {
    const int Unit = Group >= 0 ? Group : Container.KeepTogether ? NewUnit(Y, Y + Container.Height) : -1;
    std::size_t Outline = FLayout.Items.size();
    const bool HasOutline =
        Container.Kind() == TReportObjectKind::okRegion && Container.Pen.Style != TPenStyle::psClear;
    if (HasOutline) {
      FLayout.Items.push_back({Command(TDrawCommandKind::dcRectangle, Container, {}), Unit, String()});
      Outline = FLayout.Items.size() - 1;
    }
    const double Inner = LayoutList(Container.Objects, X, Y, Unit);
    const double Height = std::max(Container.Height, Inner - Y);
    if (HasOutline) FLayout.Items[Outline].Command.Bounds = {X, Y, Container.Width, Height};
    if (Unit >= 0) Extend(Unit, Y, Y + Height);
    return Y + Height;
  }

  double LayoutText(const TReportObject& Object, const String& Text, double X, double Y, int Group,
                    const String& PageNumberFormat) {
    std::vector<String> Lines;
    for (const String& Paragraph : Paragraphs(Text)) {
      if (!Object.WordWrap) {
        Lines.push_back(Paragraph);
        continue;
      }
      for (String& Line : Wrap(Paragraph, Object.Font, Object.Width)) Lines.push_back(std::move(Line));
    }
    if (Text.empty() && PageNumberFormat.empty()) Lines.clear();
    const double LineHeight = FMetrics.LineHeight(Object.Font);
    double Width = Object.Width;
    if (Object.AutoSize && !Object.WordWrap)
      for (const String& Line : Lines) Width = std::max(Width, FMetrics.TextWidth(Object.Font, Line));
    const double Height = Object.AutoSize
                              ? std::max(Object.Height, LineHeight * static_cast<double>(Lines.size()))
                              : Object.Height;
    std::size_t Shown = Lines.size();
    if (!Object.AutoSize)
      while (Shown > 1 && LineHeight * static_cast<double>(Shown) > Object.Height + Epsilon) --Shown;
    for (std::size_t I = 0; I < Shown; ++I) {
      TPlaced& Item = Add(TDrawCommandKind::dcText, Object,
                          {X, Y + LineHeight * static_cast<double>(I), Width, LineHeight}, Group);
      Item.Command.Text = std::move(Lines[I]);
      Item.PageNumberFormat = PageNumberFormat;
    }
    return Y + Height;
  }

  // Breaks a paragraph into lines no wider than Width, at blanks, and
  // inside a word only when the word alone is wider.
  std::vector<String> Wrap(const String& Paragraph, const TReportFont& Font, double Width) const {
    std::vector<String> Lines;
    String Line;
    auto Fits = [&](const String& Text) { return FMetrics.TextWidth(Font, Text) <= Width + Epsilon; };
    std::size_t Start = 0;
    while (Start < Paragraph.size()) {
      if (Paragraph[Start] == u' ') {
        ++Start;
        continue;
      }
      std::size_t End = Paragraph.find(u' ', Start);
      if (End == String::npos) End = Paragraph.size();
      const String Word = Paragraph.substr(Start, End - Start);
      Start = End;
      String Candidate = Line.empty() ? Word : Line + u' ' + Word;
      if (Fits(Candidate)) {
        Line = std::move(Candidate);
        continue;
      }
      if (!Line.empty()) Lines.push_back(std::move(Line));
      Line.clear();
      if (Fits(Word)) {
        Line = Word;
        continue;
      }
      for (char16_t C : Word) {
        if (!Line.empty() && !IsLowSurrogate(C) && !Fits(Line + C)) {
          Lines.push_back(std::move(Line));
          Line.clear();
        }
        Line += C;
      }
    }
    if (!Line.empty() || Lines.empty()) Lines.push_back(std::move(Line));
    return Lines;
  }

  TDrawCommand Command(TDrawCommandKind Kind, const TReportObject& Object, const TReportRect& Bounds) const {
    TDrawCommand Result;
    Result.Kind = Kind;
    Result.Bounds = Bounds;
    Result.Object = &Object;
    Result.RecordNo = FRecordNo;
    Result.Font = Object.Font;
    Result.Alignment = Object.Alignment;
    Result.Pen = Object.Pen;
    return Result;
  }

  // A command that never breaks: in Group, or in a unit of its own.
  TPlaced& Add(TDrawCommandKind Kind, const TReportObject& Object, const TReportRect& Bounds, int Group) {
    int Unit = Group;
    const double Bottom = Bounds.Bottom();
    if (Unit < 0)
      Unit = NewUnit(Bounds.Top, Bottom);
    else
      Extend(Unit, Bounds.Top, Bottom);
    FLayout.Items.push_back({Command(Kind, Object, Bounds), Unit, String()});
    return FLayout.Items.back();
  }

  int NewUnit(double Top, double Bottom) {
    FLayout.Units.push_back({Top, Bottom});
    return static_cast<int>(FLayout.Units.size()) - 1;
  }

  void Extend(int Unit, double Top, double Bottom) {
    TUnit& Range = FLayout.Units[static_cast<std::size_t>(Unit)];
    Range.Top = std::min(Range.Top, Top);
    Range.Bottom = std::max(Range.Bottom, Bottom);
  }

  const TReportTextMetrics& FMetrics;
  TReportDataSource* FSource;
  int FRecordNo;
  TBandLayout FLayout;
};

// Makes the pages of one run.
class TPageMaker {
 public:
  TPageMaker(const TReport& Report, const TReportTextMetrics& Metrics) : FReport(Report), FMetrics(Metrics) {}

  std::vector<TReportPage> Run() {
    StartPage();
    if (const TReportBand* Detail = Visible(TReportBandKind::bkDetail)) {
      if (TReportDataSource* Source = Detail->DataSource) {
        Source->BeginWalk();
        struct TEndWalk {
          TReportDataSource& Source;
          ~TEndWalk() { Source.EndWalk(); }
        } EndWalk{*Source};
        Source->First();
        for (int RecordNo = 1; !Source->Eof(); ++RecordNo) {
          Flow(Layout(*Detail, Source, RecordNo));
          Source->Next();
        }
      } else {
        Flow(Layout(*Detail, nullptr, 1));
      }
    }
    if (const TReportBand* Summary = Visible(TReportBandKind::bkSummary)) Flow(Layout(*Summary, nullptr, 0));
    EndPage();
    const int Count = static_cast<int>(FPages.size());
    for (const TPageNumber& Number : FPageNumbers) {
      TReportPage& Page = FPages[Number.Page];
      Page.Commands[Number.Command].Text = FormatPageNumbers(Number.Format, Page.PageNo, Count);
    }
    return std::move(FPages);
  }

 private:
  struct TPageNumber {
    std::size_t Page;
    std::size_t Command;
    String Format;
  };

  const TReportBand* Visible(TReportBandKind Kind) const {
    const TReportBand* Band = FReport.Band(Kind);
    return Band && Band->Visible ? Band : nullptr;
  }

  TBandLayout Layout(const TReportBand& Band, TReportDataSource* Source, int RecordNo) const {
    return TBandLayouter(FMetrics, Source, RecordNo).Layout(Band, FReport.PageSetup.MarginLeft);
  }

  void StartPage() {
    const TReportPageSetup& Setup = FReport.PageSetup;
    const int PageNo = static_cast<int>(FPages.size()) + 1;
    if (FReport.Events.OnStartPage) FReport.Events.OnStartPage(PageNo);
    FPages.push_back({PageNo, Setup.PaperWidth, Setup.PaperHeight, {}});
    FFooter = Visible(TReportBandKind::bkFooter);
    FBodyBottom = Setup.PaperHeight - Setup.MarginBottom - (FFooter ? FFooter->Height : 0);
    FY = Setup.MarginTop;
    // The bands above the body, and whether each prints on every page.
    const TReportBand* Top = Visible(TReportBandKind::bkTop);
    const std::pair<const TReportBand*, bool> Bands[] = {
        {Top && (PageNo == 1 || Top->EveryPage) ? Top : nullptr, Top && Top->EveryPage},
        {PageNo == 1 ? Visible(TReportBandKind::bkTitle) : nullptr, false},
        {Visible(TReportBandKind::bkHeader), true}};
    FHeaderHeight = 0;
    for (const auto& [Band, EveryPage] : Bands) {
      if (!Band) continue;
      const TBandLayout Placed = Layout(*Band, nullptr, 0);
      Emit(Placed, 0, Placed.Height, FY);
      FY += Placed.Height;
      if (EveryPage) FHeaderHeight += Placed.Height;
    }
    FBodyTop = FY;
  }

  void EndPage() {
    if (FFooter) {
      const TBandLayout Footer = Layout(*FFooter, nullptr, 0);
      Emit(Footer, 0, Footer.Height, FBodyBottom);
    }
    if (FReport.Events.OnEndPage) FReport.Events.OnEndPage(FPages.back().PageNo);
  }

  void NewPage() {
    EndPage();
    StartPage();
  }

  // Places a detail or summary band, breaking it across pages as needed.
  void Flow(const TBandLayout& Band) {
    double Offset = 0;
    for (;;) {
      const double Space = FBodyBottom - FY;
      if (Band.Height - Offset <= Space + Epsilon) {
        Emit(Band, Offset, Band.Height, FY);
        FY += Band.Height - Offset;
        return;
      }
      double Cut = LowestBreak(Band, Offset, Offset + Space);
      if (Cut <= Offset + Epsilon) {
        // Nothing fits here: the next page, unless it has no more room.
        if (FY > FBodyTop + Epsilon || NextPageSpace() > Space + Epsilon) {
          NewPage();
          continue;
        }
        Cut = HighestBreak(Band, Offset);
      }
      Emit(Band, Offset, Cut, FY);
      if (Cut >= Band.Height - Epsilon) {
        FY = FBodyBottom;
        return;
      }
      Offset = Cut;
      NewPage();
    }
  }

  // The room of a page after this one, with this page's footer and the
  // bands above the body that every page repeats.
  double NextPageSpace() const { return FBodyBottom - FReport.PageSetup.MarginTop - FHeaderHeight; }

  // Whether a break at Y cuts no unit.
  static bool Breakable(const TBandLayout& Band, double Y) {
    for (const TUnit& Unit : Band.Units)
      if (Unit.Top < Y - Epsilon && Unit.Bottom > Y + Epsilon) return false;
    return true;
  }

  // The lowest break below Offset and at or above Limit: the top of a unit
  // that no other unit crosses; Offset when there is none.
  static double LowestBreak(const TBandLayout& Band, double Offset, double Limit) {
    double Best = Offset;
    for (const TUnit& Unit : Band.Units)
      if (Unit.Top > Best + Epsilon && Unit.Top <= Limit + Epsilon && Breakable(Band, Unit.Top))
        Best = Unit.Top;
    return Best;
  }

  // On a page where not even the first unit fits and the next page has no
  // more room: the first break below Offset, or the end of the band.
  static double HighestBreak(const TBandLayout& Band, double Offset) {
    double Best = Band.Height;
    for (const TUnit& Unit : Band.Units)
      if (Unit.Top > Offset + Epsilon && Unit.Top < Best && Breakable(Band, Unit.Top)) Best = Unit.Top;
    return Best;
  }

  // Puts the commands of Band from From to To on the current page, From at
  // PageTop.
  void Emit(const TBandLayout& Band, double From, double To, double PageTop) {
    const double Shift = PageTop - From;
    const bool Last = To >= Band.Height - Epsilon;
    TReportPage& Page = FPages.back();
    for (const TPlaced& Item : Band.Items) {
      TDrawCommand Command = Item.Command;
      TReportRect& Bounds = Command.Bounds;
      if (Item.Unit < 0) {
        const double Top = std::max(Bounds.Top, From), Bottom = std::min(Bounds.Bottom(), To);
        if (Bottom <= Top + Epsilon) continue;
        Bounds.Top = Top;
        Bounds.Height = Bottom - Top;
      } else if (Bounds.Top < From - Epsilon || (Bounds.Top >= To - Epsilon && !Last)) {
        continue;
      }
      Bounds.Top += Shift;
      if (!Item.PageNumberFormat.empty())
        FPageNumbers.push_back({FPages.size() - 1, Page.Commands.size(), Item.PageNumberFormat});
      Page.Commands.push_back(std::move(Command));
    }
  }

  const TReport& FReport;
  const TReportTextMetrics& FMetrics;
  std::vector<TReportPage> FPages;
  std::vector<TPageNumber> FPageNumbers;
  const TReportBand* FFooter = nullptr;
  double FY = 0;
  double FBodyTop = 0;
  double FBodyBottom = 0;
  double FHeaderHeight = 0;
};

}  // namespace

std::vector<TReportPage> PaginateReport(const TReport& Report, const TReportTextMetrics& Metrics) {
  return TPageMaker(Report, Metrics).Run();
}

String FormatPageNumbers(const String& Format, int PageNo, int PageCount) {
  String Result;
  int Filled = 0;
  for (std::size_t I = 0; I < Format.size(); ++I) {
    if (Filled < 2 && Format[I] == u'%' && I + 1 < Format.size() && Format[I + 1] == u'd') {
      Result += Decimal(Filled++ == 0 ? PageNo : PageCount);
      ++I;
    } else {
      Result += Format[I];
    }
  }
  return Result;
}

}  // namespace vdb::app::reports
