// The placement's INI file, its section, the taking over of the form's
// events, and the placement's keys written and read.
#include "app/qwnkit/qwn_form_placement.h"

#include <memory>
#include <string>

#include "platform/format_settings.h"

namespace vdb::app::qwnkit {

using platform::ui::MonitorOfRect;
using platform::ui::TFormWindow;
using platform::ui::TMonitor;
using platform::ui::TWindowState;

namespace {

// The show commands of the stored placement.
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;

String& DefaultFileName() {
  static String Value;
  return Value;
}

String Decimal(int Value) {
  return platform::AnsiToHost(std::to_string(Value));
}

String JoinNumbers(std::initializer_list<int> Values) {
  String Text;
  for (int Value : Values) {
    if (!Text.empty()) Text += u",";
    Text += Decimal(Value);
  }
  return Text;
}

// The next item of a comma-separated text as an integer, Default when it
// is none. The item ends at the first comma and is cut off the text; with
// no comma left the whole text is the item, and it stays.
int NextItem(String& Rest, int Default) {
  const std::size_t Comma = Rest.find(u',');
  String Item = Rest;
  if (Comma != String::npos) {
    Item = Rest.substr(0, Comma);
    Rest.erase(0, Comma + 1);
  }
  int Value = 0;
  return platform::TryStrToInt(Item, Value) ? Value : Default;
}

}  // namespace

void SetDefaultPlacementIniFileName(const String& FileName) {
  DefaultFileName() = FileName;
}
String DefaultPlacementIniFileName() {
  return DefaultFileName();
}

String ResolutionSuffix(int Width, int Height) {
  return u"(" + Decimal(Width) + u"x" + Decimal(Height) + u")";
}

TqwnFormPlacement::TqwnFormPlacement(TqwnComponentSite& Site) : FSite(Site), FOwnerForm(Site.OwnerForm()) {}

TqwnFormPlacement::~TqwnFormPlacement() {
  // The form keeps no handler of a component that is gone.
  if (FEventsSet && FOwnerForm) {
    FOwnerForm->OnShow = FSaveFormShow;
    FOwnerForm->OnCloseQuery = FSaveFormCloseQuery;
  }
}

void TqwnFormPlacement::Loaded() {
  if (FEventsSet || !FOwnerForm) return;
  FSaveFormShow = FOwnerForm->OnShow;
  FSaveFormCloseQuery = FOwnerForm->OnCloseQuery;
  FOwnerForm->OnShow = [this](TObject* Sender) { FormShow(Sender); };
  FOwnerForm->OnCloseQuery = [this](TObject* Sender, bool& CanClose) { FormCloseQuery(Sender, CanClose); };
  FEventsSet = true;
}

void TqwnFormPlacement::FormShow(TObject* Sender) {
  if (FActive) RestorePlacement();
  if (FSaveFormShow) FSaveFormShow(Sender);
}

void TqwnFormPlacement::FormCloseQuery(TObject* Sender, bool& CanClose) {
  if (FSaveFormCloseQuery) FSaveFormCloseQuery(Sender, CanClose);
  if (CanClose && FActive) SavePlacement();
}

TMemIniFile* TqwnFormPlacement::GetIniFile() {
  TMemIniFile* Result = FINIFileObject;
  if (!Result) {
    const String Name = FFileName.empty() ? DefaultPlacementIniFileName() : FFileName;
    if (Name.empty())
      throw EqwnPlacement(u"The placement of \"" + FSite.ComponentName() + u"\" has no INI file");
    Result = new TMemIniFile(platform::HostToPath(Name));
  }
  if (FSection.empty()) {
    if (TqwnObject* Owner = FSite.Owner())
      FSection = FOwnerForm && static_cast<TqwnObject*>(FOwnerForm) != Owner
                     ? FOwnerForm->Name() + u"." + Owner->Name()
                     : Owner->Name();
    else
      FSection = FSite.ComponentName();
  }
  return Result;
}

void TqwnFormPlacement::ReleaseIniFile(TMemIniFile* IniFile) {
  if (IniFile != FINIFileObject) delete IniFile;
}

template <class Fn>
void TqwnFormPlacement::WithIniFile(bool Save, Fn Step) {
  TMemIniFile* IniFile = GetIniFile();
  const auto Release = [this](TMemIniFile* File) { ReleaseIniFile(File); };
  const std::unique_ptr<TMemIniFile, decltype(Release)> Held(IniFile, Release);
  if (!Save) {
    Step(*IniFile);
    return;
  }
  try {
    Step(*IniFile);
  } catch (...) {
    // What was written before the failure goes to the file; the failure
    // is what the caller hears of.
    try {
      IniFile->UpdateFile();
    } catch (...) {
    }
    throw;
  }
  IniFile->UpdateFile();
}

void TqwnFormPlacement::SavePlacement() {
  WithIniFile(true, [this](TMemIniFile& IniFile) { DoSavePlacement(IniFile); });
}

void TqwnFormPlacement::RestorePlacement() {
  WithIniFile(false, [this](TMemIniFile& IniFile) { DoRestorePlacement(IniFile); });
}

void TqwnFormPlacement::DoSavePlacement(TMemIniFile& IniFile) {
  if (!FOwnerForm) return;
  const TMonitor Screen = MonitorOfRect(FOwnerForm->Window().NormalBounds());
  WriteWindowPlacement(IniFile, FSection, Screen, GetWindowPlacement(*FOwnerForm, Screen));
}

void TqwnFormPlacement::DoRestorePlacement(TMemIniFile& IniFile) {
  if (!FOwnerForm) return;
  TFormWindow& Window = FOwnerForm->Window();
  const platform::ui::TRect Current = Window.NormalBounds();
  SetWindowPlacement(
      Window, ReadWindowPlacement(IniFile, FSection, MonitorOfRect(Current), Current, FDefaultIsScreenCentre),
      FAllowRestoreMinimized);
}

TqwnWindowPlacement GetWindowPlacement(TqwnForm& Form, const TMonitor& Screen) {
  TFormWindow& Window = Form.Window();
  const platform::ui::TRect Normal = Window.NormalBounds();
  TqwnWindowPlacement P;
  switch (Window.WindowState()) {
    case TWindowState::wsMinimized:
      P.ShowCmd = SW_SHOWMINIMIZED;
      break;
    case TWindowState::wsMaximized:
      P.ShowCmd = SW_SHOWMAXIMIZED;
      break;
    case TWindowState::wsNormal:
      P.ShowCmd = SW_SHOW;
      break;
  }
  if (Form.IsMinimizedMainForm()) P.ShowCmd = SW_SHOWMINIMIZED;
  // The desktop keeps no minimised position; a maximised window fills the
  // work area from its top left.
  if (P.ShowCmd == SW_SHOWMAXIMIZED) {
    const platform::ui::TRect Area = Screen.AvailableBounds();
    P.MaxX = Area.Left;
    P.MaxY = Area.Top;
  }
  P.Left = Normal.Left;
  P.Top = Normal.Top;
  P.Right = Normal.Left + Normal.Width;
  P.Bottom = Normal.Top + Normal.Height;
  return P;
}

void WriteWindowPlacement(TMemIniFile& IniFile, const String& Section, const TMonitor& Screen,
                          const TqwnWindowPlacement& P) {
  const String R = ResolutionSuffix(Screen.Bounds.Width, Screen.Bounds.Height);
  IniFile.WriteInteger(Section, u"Flags", P.Flags);
  IniFile.WriteInteger(Section, u"ShowCmd", P.ShowCmd);
  IniFile.WriteString(Section, u"MinMaxPos" + R, JoinNumbers({P.MinX, P.MinY, P.MaxX, P.MaxY}));
  IniFile.WriteString(Section, u"NormalRect" + R, JoinNumbers({P.Left, P.Top, P.Right, P.Bottom}));
}

TqwnWindowPlacement ReadWindowPlacement(const TMemIniFile& IniFile, const String& Section,
                                        const TMonitor& Screen, const platform::ui::TRect& FormBounds,
                                        bool DefaultIsScreenCentre) {
  const String R = ResolutionSuffix(Screen.Bounds.Width, Screen.Bounds.Height);
  TqwnWindowPlacement P;
  P.Flags = IniFile.ReadInteger(Section, u"Flags", 0);
  P.ShowCmd = IniFile.ReadInteger(Section, u"ShowCmd", SW_SHOW);
  String Positions = IniFile.ReadString(Section, u"MinMaxPos" + R, u"");
  P.MinX = NextItem(Positions, 0);
  P.MinY = NextItem(Positions, 0);
  P.MaxX = NextItem(Positions, 0);
  P.MaxY = NextItem(Positions, 0);
  const platform::ui::TRect& F = FormBounds;
  if (IniFile.ValueExists(Section, u"NormalRect" + R)) {
    String Rect = IniFile.ReadString(Section, u"NormalRect" + R, u"");
    P.Left = NextItem(Rect, 0);
    P.Top = NextItem(Rect, 0);
    P.Right = NextItem(Rect, F.Left + F.Width);
    P.Bottom = NextItem(Rect, F.Top + F.Height);
  } else if (DefaultIsScreenCentre) {
    // Integer division drops the fraction. The screen's own corner is
    // added, so that a screen right of or below the primary one centres
    // the form on itself.
    const platform::ui::TRect& S = Screen.Bounds;
    P.Left = S.Left + (S.Width - F.Width) / 2;
    P.Top = S.Top + (S.Height - F.Height) / 2;
    P.Right = S.Left + (S.Width + F.Width) / 2;
    P.Bottom = S.Top + (S.Height + F.Height) / 2;
  } else {
    P.Left = F.Left;
    P.Top = F.Top;
    P.Right = F.Left + F.Width;
    P.Bottom = F.Top + F.Height;
  }
  return P;
}

void SetWindowPlacement(TFormWindow& Window, const TqwnWindowPlacement& P, bool AllowMinimized) {
  // Flags and the two positions have no meaning to this desktop, which
  // places minimised and maximised windows itself.
  Window.SetBounds(platform::ui::TRect{P.Left, P.Top, P.Right - P.Left, P.Bottom - P.Top});
  Window.SetWindowState(TWindowState::wsNormal);
  switch (P.ShowCmd) {
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      if (AllowMinimized) Window.SetWindowState(TWindowState::wsMinimized);
      break;
    case SW_SHOWMAXIMIZED:
      Window.SetWindowState(TWindowState::wsMaximized);
      break;
    default:
      break;
  }
}

}  // namespace vdb::app::qwnkit
