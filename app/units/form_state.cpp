// Window placement over the INI reader and the screens service.
#include "app/units/form_state.h"

#include <cstdint>

#include "platform/ini_file.h"

namespace vdb::app {

using platform::ui::TMonitor;
using platform::ui::TRect;
using platform::ui::TScreens;
using platform::ui::UIServices;

namespace {

// Value x Numerator / Denominator rounded to the nearest integer, halves
// away from zero.
int MulDiv(int Value, int Numerator, int Denominator) {
  if (Denominator == 0) return Value;
  const std::int64_t Product = static_cast<std::int64_t>(Value) * Numerator;
  const std::int64_t Half = (Denominator < 0 ? -Denominator : Denominator) / 2;
  const std::int64_t Rounded = ((Product < 0) != (Denominator < 0)) ? (Product - Half) / Denominator
                                                                     : (Product + Half) / Denominator;
  return static_cast<int>(Rounded);
}

int PixelsPerInch(const TMonitor& Monitor) { return Monitor.PixelsPerInch > 0 ? Monitor.PixelsPerInch : 96; }

const char16_t* StateName(TWindowState State) {
  switch (State) {
    case TWindowState::wsMinimized: return u"wsMinimized";
    case TWindowState::wsMaximized: return u"wsMaximized";
    case TWindowState::wsNormal: break;
  }
  return u"wsNormal";
}

bool StateFromName(const String& Name, TWindowState& State) {
  for (TWindowState Candidate : {TWindowState::wsNormal, TWindowState::wsMinimized, TWindowState::wsMaximized}) {
    if (Name == StateName(Candidate)) {
      State = Candidate;
      return true;
    }
  }
  return false;
}

}  // namespace

String GetFormStateIniFileName() { return GetSettingsFolder() + u"formstate.ini"; }

void SaveFormState(const TFormWindow& Form, const String& Section) {
  platform::TMemIniFile File(platform::HostToPath(GetFormStateIniFileName()));
  const TRect Bounds = Form.NormalBounds();
  const int Dpi = PixelsPerInch(platform::ui::MonitorOfRect(Bounds));
  const TWindowState State =
      Form.WindowState() == TWindowState::wsMinimized ? TWindowState::wsNormal : Form.WindowState();
  File.WriteString(Section, u"Left", platform::HostText(std::to_string(Bounds.Left)));
  File.WriteString(Section, u"Top", platform::HostText(std::to_string(Bounds.Top)));
  File.WriteString(Section, u"Width", platform::HostText(std::to_string(MulDiv(Bounds.Width, 96, Dpi))));
  File.WriteString(Section, u"Height", platform::HostText(std::to_string(MulDiv(Bounds.Height, 96, Dpi))));
  File.WriteString(Section, u"State", StateName(State));
  File.UpdateFile();
}

void RestoreFormState(TFormWindow& Form, const String& Section, TWindowState DefaultState) {
  const platform::TMemIniFile File(platform::HostToPath(GetFormStateIniFileName()));
  const TRect Current = Form.NormalBounds();
  const String State = File.ReadString(Section, u"State", StateName(DefaultState));
  TRect Bounds;
  Bounds.Left = File.ReadInteger(Section, u"Left", Current.Left);
  Bounds.Top = File.ReadInteger(Section, u"Top", Current.Top);
  // The monitor the stored corner lies on decides the conversion back.
  const int Dpi = PixelsPerInch(platform::ui::MonitorOfRect(TRect{Bounds.Left, Bounds.Top, 1, 1}));
  const int CurrentDpi = PixelsPerInch(platform::ui::MonitorOfRect(Current));
  Bounds.Width = MulDiv(File.ReadInteger(Section, u"Width", MulDiv(Current.Width, 96, CurrentDpi)), Dpi, 96);
  Bounds.Height = MulDiv(File.ReadInteger(Section, u"Height", MulDiv(Current.Height, 96, CurrentDpi)), Dpi, 96);
  Form.SetBounds(Bounds);
  try {
    TWindowState Value;
    if (StateFromName(State, Value)) Form.SetWindowState(Value);
  } catch (...) {
    // A window that refuses the state keeps the one it has.
  }
}

void RestoreFormStateOnScreen(TFormWindow& Form, const String& Section, TWindowState DefaultState) {
  RestoreFormState(Form, Section, DefaultState);
  const TRect Bounds = Form.NormalBounds();
  std::vector<TMonitor> Monitors;
  if (const TScreens* Screens = UIServices().Screens) Monitors = Screens->Monitors();
  for (const TMonitor& Monitor : Monitors) {
    const TRect Common = platform::ui::IntersectRect(Bounds, Monitor.Bounds);
    if (Common.Width > 100 && Common.Height > 100) return;
  }
  const TRect Screen = UIServices().Screens ? UIServices().Screens->PrimaryMonitor().Bounds
                                            : TRect{0, 0, 1024, 768};
  TRect Centred = Bounds;
  Centred.Left = Screen.Left + (Screen.Width - Bounds.Width) / 2;
  Centred.Top = Screen.Top + (Screen.Height - Bounds.Height) / 2;
  Form.SetBounds(Centred);
}

}  // namespace vdb::app
