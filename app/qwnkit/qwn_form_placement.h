// TqwnFormPlacement: a non-visual component of a form that keeps the
// placement of the form's window in an INI file from one run to the next.
// It restores the placement when the form is shown and saves it when the
// form may close (when Active), or when SavePlacement and RestorePlacement
// are called.
//
// INI layout, all in section Section, R being the resolution of the screen
// that shows most of the window, "(" width "x" height ")":
//   Flags=0                       no placement flag applies on this desktop
//   ShowCmd=5                     2 minimised, 3 maximised, 5 normal
//   MinMaxPos(1920x1080)=-1,-1,-1,-1
//                                 the minimised position, unknown here,
//                                 then the maximised one: the top left of
//                                 the screen's work area when maximised
//   NormalRect(1920x1080)=100,120,740,600
//                                 left, top, right and bottom of the
//                                 normal rectangle
// so that each screen resolution keeps a placement of its own. Restoring
// reads the keys of the present resolution; without a rectangle the form
// is centred on its screen (DefaultIsScreenCentre) or keeps its own.
//
// The file: INIFileObject when the caller gives one (never freed here),
// else a file of FileName, or of DefaultPlacementIniFileName() when
// FileName is empty. A save rewrites the file once, through a temporary
// file in its folder; a caller's INI object is written the same way.
//
// The component sees its form through its site (qwn_component_site.h):
// Loaded takes the form's show and close-query handlers over, once, and
// calls the previous ones. Used on the user-interface thread only.
#pragma once

#include "app/qwnkit/qwn_component_site.h"
#include "platform/ini_file.h"

namespace vdb::app::qwnkit {

using platform::TMemIniFile;
using platform::ui::TRect;

// The file an empty FileName stands for: the settings folder + the
// program's file name + ".INI" (vanx_dbrepair5.INI), never beside the
// program. Start-up sets it; empty until then, when a placement with an
// empty FileName raises EqwnPlacement.
void SetDefaultPlacementIniFileName(const String& FileName);
String DefaultPlacementIniFileName();

class EqwnPlacement : public platform::Exception {
 public:
  using Exception::Exception;
};

// "(" Width "x" Height ")".
String ResolutionSuffix(int Width, int Height);

// A window's placement as the INI file holds it.
struct TqwnWindowPlacement {
  int Flags = 0;
  int ShowCmd = 5;
  int MinX = -1, MinY = -1, MaxX = -1, MaxY = -1;
  int Left = 0, Top = 0, Right = 0, Bottom = 0;  // the normal rectangle
  bool operator==(const TqwnWindowPlacement&) const = default;
};

// The placement of Form's window on Screen, the screen that shows most of
// it.
TqwnWindowPlacement GetWindowPlacement(TqwnForm& Form, const platform::ui::TMonitor& Screen);
// The keys above, for Screen's resolution.
void WriteWindowPlacement(TMemIniFile& IniFile, const String& Section, const platform::ui::TMonitor& Screen,
                          const TqwnWindowPlacement& Placement);
// The stored placement for Screen's resolution, FormBounds being the
// form's rectangle now: missing numbers take their defaults, and without
// a stored rectangle the form is centred on Screen or keeps FormBounds.
TqwnWindowPlacement ReadWindowPlacement(const TMemIniFile& IniFile, const String& Section,
                                        const platform::ui::TMonitor& Screen, const TRect& FormBounds,
                                        bool DefaultIsScreenCentre);
// Sets the normal rectangle, then the state: normal, or minimised for show
// command 2, 6 or 7 when AllowMinimized, or maximised for 3.
void SetWindowPlacement(platform::ui::TFormWindow& Window, const TqwnWindowPlacement& Placement,
                        bool AllowMinimized);

class TqwnFormPlacement : public TObject {
 public:
  // Site outlives the component. The owner form is looked up now.
  explicit TqwnFormPlacement(TqwnComponentSite& Site);
  ~TqwnFormPlacement() override;

  bool Active() const { return FActive; }
  void SetActive(bool Value) { FActive = Value; }
  bool DefaultIsScreenCentre() const { return FDefaultIsScreenCentre; }
  void SetDefaultIsScreenCentre(bool Value) { FDefaultIsScreenCentre = Value; }
  bool AllowRestoreMinimized() const { return FAllowRestoreMinimized; }
  void SetAllowRestoreMinimized(bool Value) { FAllowRestoreMinimized = Value; }
  const String& FileName() const { return FFileName; }
  void SetFileName(const String& Value) { FFileName = Value; }
  TMemIniFile* INIFileObject() const { return FINIFileObject; }
  void SetINIFileObject(TMemIniFile* Value) { FINIFileObject = Value; }
  // Computed on first use of the INI file when empty.
  const String& Section() const { return FSection; }
  void SetSection(const String& Value) { FSection = Value; }

  void SavePlacement();
  void RestorePlacement();

  // The loaded notification: takes the form's events over, once.
  virtual void Loaded();

 protected:
  virtual TMemIniFile* GetIniFile();
  virtual void ReleaseIniFile(TMemIniFile* IniFile);
  // Nothing without an owner form.
  virtual void DoSavePlacement(TMemIniFile& IniFile);
  virtual void DoRestorePlacement(TMemIniFile& IniFile);

  TqwnComponentSite& Site() const { return FSite; }
  TqwnForm* OwnerForm() const { return FOwnerForm; }

 private:
  void FormShow(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  // Runs Step on the INI object and releases it after; Save: the file is
  // rewritten after the step, after a failing one too.
  template <class Fn>
  void WithIniFile(bool Save, Fn Step);

  TqwnComponentSite& FSite;
  bool FActive = false;
  bool FDefaultIsScreenCentre = true;
  bool FAllowRestoreMinimized = false;
  String FFileName;
  TMemIniFile* FINIFileObject = nullptr;
  bool FEventsSet = false;
  platform::TNotifyEvent FSaveFormShow;
  TCloseQueryEvent FSaveFormCloseQuery;
  TqwnForm* FOwnerForm = nullptr;
  String FSection;
};

}  // namespace vdb::app::qwnkit
