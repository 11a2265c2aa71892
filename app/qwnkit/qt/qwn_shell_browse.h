// TqwnShellBrowser: asks the user for a folder in a dialog of its own: a
// prompt, a tree of the file system's folders under the root of its
// domain, an optional status line showing the selected folder's path, an
// optional edit box for typing a folder, and OK and Cancel. A handler may
// refuse a selected folder (OK is then disabled); a typed folder that does
// not exist is reported to a handler and the dialog stays open.
//
// There are no virtual folders here: every folder has a file-system path,
// so Execute is false only when the user cancels. The desktop and the
// drives are rooted at "/", the documents at the documents folder, every
// other domain at the home folder.
#pragma once

#include <functional>
#include <set>

#include "platform/host_string.h"

class QDialog;

namespace vdb::app::qwnkit {

using platform::String;

enum TShellDomain {
  sdDesktop,
  sdPrograms,
  sdControlPanel,
  sdPrinters,
  sdMyDocuments,
  sdFavorites,
  sdStartup,
  sdRecent,
  sdSendTo,
  sdRecycleBin,
  sdStartMenu,
  sdDrives,
  sdNetwork,
  sdNetHood,
  sdFonts,
};

enum TBrowseOptions {
  FileSystemDirsOnly,
  DontGoBelowDomain,
  IncludeStatusText,
  ReturnFSAncestors,
  BrowseComputers,
  BrowsePrinters,
  BrowseFiles,
  EditBox,
  NewDialogStyle,
};
using TBrowseOptionSet = std::set<TBrowseOptions>;

// The folder the tree of Domain starts at.
String ShellDomainRoot(TShellDomain Domain);

class TqwnShellBrowser;
using TBrowseSelectionChanged =
    std::function<void(TqwnShellBrowser& Sender, const String& NewFolder, bool& Accept)>;
using TBrowseInvalidEntry = std::function<void(TqwnShellBrowser& Sender, const String& Folder)>;

class TqwnShellBrowser {
 public:
  TqwnShellBrowser();
  ~TqwnShellBrowser();
  TqwnShellBrowser(const TqwnShellBrowser&) = delete;
  TqwnShellBrowser& operator=(const TqwnShellBrowser&) = delete;

  // The dialog's caption; "Browse For Folder" when empty.
  String WindowTitle;
  // The prompt above the tree.
  String Title;
  TShellDomain Domain = sdDesktop;
  TBrowseOptionSet Options{FileSystemDirsOnly};
  // The folder selected when the dialog opens.
  String StartDirectory;
  bool OKInitiallyDisabled = false;
  // Centred on the screen.
  bool Centred = true;
  TBrowseSelectionChanged OnSelectionChanged;
  TBrowseInvalidEntry OnInvalidEntry;

  // Shows the dialog modally: true with FolderPath the chosen folder, or
  // false with FolderPath empty when the user cancels.
  bool Execute();
  const String& FolderPath() const { return fFolderPath; }
  // The chosen folder's image in the system's list: always 0 here.
  int ImageIndex() const { return fImageIndex; }
  // The open dialog while Execute runs, else null.
  QDialog* DialogWnd() const { return fDialogWnd; }

 private:
  String fFolderPath;
  int fImageIndex = 0;
  QDialog* fDialogWnd = nullptr;
};

}  // namespace vdb::app::qwnkit
