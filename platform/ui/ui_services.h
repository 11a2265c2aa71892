// The application services of the desktop, as the program sees them:
// message boxes, the message pump, the busy cursor, the file dialogs, the
// screens, the printers (printer_service.h), the entry of a new password
// (password_entry.h), and the placement of a form's window. Each is a small interface; the Qt layer (platform/ui/qt)
// implements them over Qt Widgets, and ui_fakes.h has scripted stand-ins
// for tests (the printers' fake prints to PDF files and lives in the Qt
// layer). Nothing here includes Qt, so the application's logic builds and
// is tested without a window.
//
// The services in use are the process's; the Qt application object
// installs its own at construction and takes them away at destruction.
#pragma once

#include <exception>
#include <functional>
#include <vector>

#include "platform/exception_handler.h"
#include "platform/host_string.h"

namespace vdb::platform::ui {

// A rectangle in pixels of the virtual desktop.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const TRect&) const = default;
};

// The intersection of two rectangles (width or height 0 when they do not
// meet).
TRect IntersectRect(const TRect& A, const TRect& B);

enum class TMessageKind { mkInformation, mkWarning, mkError };

// Modal message boxes. Texts keep their CR LF line ends.
class TMessageService {
 public:
  virtual ~TMessageService() = default;
  // A box with an OK button.
  virtual void ShowMessage(TMessageKind Kind, const String& Caption, const String& Text) = 0;
  // A confirmation with Yes and No: true for Yes.
  virtual bool Confirm(const String& Caption, const String& Text) = 0;
};

// Lets pending window messages through, user input included, so that a
// button such as Stop is answered during a long step.
class TMessagePump {
 public:
  virtual ~TMessagePump() = default;
  virtual void ProcessMessages() = 0;
};

// The hourglass over the application's windows.
class TBusyCursor {
 public:
  virtual ~TBusyCursor() = default;
  virtual void SetBusy(bool Busy) = 0;
  virtual bool Busy() const = 0;
};

// Options of the save dialog. Filter is in the "Description|*.ext|..."
// form; DefaultExt is added to a name typed without extension.
struct TSaveDialogOptions {
  String Title;
  String Filter;
  String DefaultExt;
  String InitialDir;
  String FileName;
  bool OverwritePrompt = true;
};

struct TOpenDialogOptions {
  String Title;
  String Filter;
  String InitialDir;
};

class TFileDialogs {
 public:
  virtual ~TFileDialogs() = default;
  // True and the chosen name, or false when the user cancels.
  virtual bool SaveFileName(const TSaveDialogOptions& Options, String& FileName) = 0;
  virtual bool OpenFileName(const TOpenDialogOptions& Options, String& FileName) = 0;
};

struct TMonitor {
  TMonitor() = default;
  TMonitor(TRect ABounds, int APixelsPerInch, bool APrimary, TRect AWorkArea = TRect())
      : Bounds(ABounds), PixelsPerInch(APixelsPerInch), Primary(APrimary), WorkArea(AWorkArea) {}

  TRect Bounds;
  int PixelsPerInch = 96;
  bool Primary = false;
  // The part of Bounds that the desktop's panels leave to windows; empty
  // when unknown, which stands for all of Bounds.
  TRect WorkArea;
  TRect AvailableBounds() const { return WorkArea.Width > 0 && WorkArea.Height > 0 ? WorkArea : Bounds; }
};

class TScreens {
 public:
  virtual ~TScreens() = default;
  // The attached monitors; the primary one is marked.
  virtual std::vector<TMonitor> Monitors() const = 0;
  virtual std::vector<String> FontFamilies() const = 0;

  // The primary monitor (the first when none is marked; a 1024 x 768
  // monitor at 96 dots per inch when there is none).
  TMonitor PrimaryMonitor() const;
  // The monitor that shows most of Rect; the primary when none shows any.
  TMonitor MonitorOf(const TRect& Rect) const;
};

// The monitor that shows most of Rect, by the screens service in use; a
// 1024 x 768 monitor at 96 dots per inch when there is no service.
TMonitor MonitorOfRect(const TRect& Rect);

enum class TWindowState { wsNormal, wsMinimized, wsMaximized };

// What the placement of a window needs of a form.
class TFormWindow {
 public:
  virtual ~TFormWindow() = default;
  // The rectangle of the window in its normal state (what a maximised or
  // minimised window returns to).
  virtual TRect NormalBounds() const = 0;
  // Sets the normal-state rectangle, all four values at once.
  virtual void SetBounds(const TRect& Bounds) = 0;
  virtual TWindowState WindowState() const = 0;
  virtual void SetWindowState(TWindowState State) = 0;
};

class TPrinterService;        // platform/ui/printer_service.h
class TPasswordEntryService;  // platform/ui/password_entry.h

// The services in use; each may be null (no user interface).
struct TUIServices {
  TMessageService* Messages = nullptr;
  TMessagePump* Pump = nullptr;
  TBusyCursor* Cursor = nullptr;
  TFileDialogs* Dialogs = nullptr;
  TScreens* Screens = nullptr;
  TPrinterService* Printers = nullptr;
  TPasswordEntryService* Passwords = nullptr;
};

TUIServices& UIServices();

// Installs Services for the life of the object and puts the previous ones
// back afterwards.
class TScopedUIServices {
 public:
  explicit TScopedUIServices(const TUIServices& Services);
  ~TScopedUIServices();
  TScopedUIServices(const TScopedUIServices&) = delete;
  TScopedUIServices& operator=(const TScopedUIServices&) = delete;

 private:
  TUIServices FPrevious;
};

// Shows the hourglass through the busy cursor in use (when there is one)
// for the life of the object, and puts the cursor back as it was
// afterwards, whatever way the scope is left.
class TScopedBusyCursor {
 public:
  TScopedBusyCursor();
  ~TScopedBusyCursor();
  TScopedBusyCursor(const TScopedBusyCursor&) = delete;
  TScopedBusyCursor& operator=(const TScopedBusyCursor&) = delete;

 private:
  TBusyCursor* FCursor;
  bool FWasBusy = false;
};

// The process's handler of exceptions that reach the application
// (platform/exception_handler.h): the application object shows them in an
// error box.
using vdb::platform::HandleApplicationException;
using vdb::platform::SetApplicationExceptionHandler;
using vdb::platform::TExceptionHandler;
// Runs an event handler and hands whatever exception leaves it to the
// application's handler. Every handler connected to a window's signal runs
// through it: no exception may unwind through the window system's code.
void RunEventHandler(const std::function<void()>& Handler);

// An exception that carries a caption for the box that shows it.
class TTitledException {
 public:
  virtual ~TTitledException() = default;
  virtual String Title() const = 0;
};

// The text and caption under which the application shows Error: false for
// the silent abort, which shows nothing. The caption is the exception's
// Title when it has one that is not empty, else DefaultCaption.
bool ExceptionBoxText(std::exception_ptr Error, const String& DefaultCaption, String& Caption, String& Text);

}  // namespace vdb::platform::ui
