#include "app/qwnkit/qt/qwn_shell_browse.h"

#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <memory>

#include "platform/ui/qt/qt_application.h"
#include "platform/ui/ui_services.h"

namespace vdb::app::qwnkit {

namespace {

QString ToQt(const String& Text) { return QString::fromStdU16String(Text); }
String FromQt(const QString& Text) { return Text.toStdU16String(); }

// The dialog of one Execute.
class TShellBrowseDialog : public QDialog {
 public:
  TShellBrowseDialog(TqwnShellBrowser& Browser, QWidget* Owner) : QDialog(Owner), FBrowser(Browser) {
    setObjectName(QStringLiteral("ShellBrowseDialog"));
    setWindowTitle(Browser.WindowTitle.empty() ? QStringLiteral("Browse For Folder") : ToQt(Browser.WindowTitle));
    resize(360, 420);
    const auto Has = [&](TBrowseOptions Option) { return Browser.Options.count(Option) != 0; };
    FRoot = ToQt(ShellDomainRoot(Browser.Domain));

    auto* Layout = new QVBoxLayout(this);
    auto* Prompt = new QLabel(ToQt(Browser.Title), this);
    Prompt->setObjectName(QStringLiteral("Prompt"));
    Prompt->setWordWrap(true);
    Prompt->setTextFormat(Qt::PlainText);
    Layout->addWidget(Prompt);

    FModel = new QFileSystemModel(this);
    FModel->setFilter((Has(BrowseFiles) ? QDir::AllEntries : QDir::AllDirs) | QDir::NoDotAndDotDot);
    FModel->setRootPath(FRoot);
    FTree = new QTreeView(this);
    FTree->setObjectName(QStringLiteral("Tree"));
    FTree->setModel(FModel);
    FTree->setRootIndex(FModel->index(FRoot));
    FTree->setHeaderHidden(true);
    for (int Column = 1; Column < FModel->columnCount(); ++Column) FTree->hideColumn(Column);
    if (Has(DontGoBelowDomain)) {
      FTree->setItemsExpandable(false);
      FTree->setRootIsDecorated(false);
    }
    Layout->addWidget(FTree, 1);

    FStatus = new QLabel(this);
    FStatus->setObjectName(QStringLiteral("StatusText"));
    FStatus->setTextFormat(Qt::PlainText);
    FStatus->setVisible(Has(IncludeStatusText));
    Layout->addWidget(FStatus);
    FEdit = new QLineEdit(this);
    FEdit->setObjectName(QStringLiteral("EditBox"));
    FEdit->setVisible(Has(EditBox));
    Layout->addWidget(FEdit);

    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch(1);
    FOK = new QPushButton(QStringLiteral("OK"), this);
    FOK->setObjectName(QStringLiteral("btnOK"));
    FOK->setDefault(true);
    auto* Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Cancel->setObjectName(QStringLiteral("btnCancel"));
    Buttons->addWidget(FOK);
    Buttons->addWidget(Cancel);
    Layout->addLayout(Buttons);

    connect(FTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& Current) {
              platform::ui::RunEventHandler([&] { SelectionChanged(Current); });
            });
    connect(FOK, &QPushButton::clicked, this, [this] { platform::ui::RunEventHandler([this] { TryAccept(); }); });
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The folders load and sort in the background: until the user first
    // acts in the tree, the start folder is scrolled into view again each
    // time entries arrive or are re-sorted.
    const auto FollowStart = [this] {
      if (!FFollowStart) return;
      QTimer::singleShot(0, this, [this] {
        if (FFollowStart && FTree->currentIndex().isValid()) FTree->scrollTo(FTree->currentIndex());
      });
    };
    // Only entries on the way to the start folder can move it.
    const auto OnTheWay = [this](const QModelIndex& Parent) {
      for (QModelIndex Index = FTree->currentIndex().parent(); Index.isValid(); Index = Index.parent())
        if (Index == Parent) return true;
      return !Parent.isValid();
    };
    connect(FModel, &QFileSystemModel::directoryLoaded, this, FollowStart);
    connect(FModel, &QAbstractItemModel::rowsInserted, this,
            [OnTheWay, FollowStart](const QModelIndex& Parent, int, int) {
              if (OnTheWay(Parent)) FollowStart();
            });
    connect(FModel, &QAbstractItemModel::layoutChanged, this,
            [OnTheWay, FollowStart](const QList<QPersistentModelIndex>& Parents) {
              if (Parents.isEmpty()) return FollowStart();
              for (const QPersistentModelIndex& Parent : Parents)
                if (OnTheWay(Parent)) return FollowStart();
            });
    FTree->installEventFilter(this);
    FTree->viewport()->installEventFilter(this);
    if (!Browser.StartDirectory.empty()) {
      const QString Start = QDir::cleanPath(ToQt(Browser.StartDirectory));
      Select(Start);
      FFollowStart = FTree->currentIndex().isValid();
    }
    if (Browser.OKInitiallyDisabled) FOK->setEnabled(false);
  }

  QString Chosen() const { return FChosen; }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    switch (Event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::KeyPress:
      case QEvent::Wheel:
        FFollowStart = false;
        break;
      default:
        break;
    }
    return QDialog::eventFilter(Watched, Event);
  }

  void showEvent(QShowEvent* Event) override {
    QDialog::showEvent(Event);
    if (FTree->currentIndex().isValid()) FTree->scrollTo(FTree->currentIndex());
    if (!FBrowser.Centred || FPlaced) return;
    FPlaced = true;
    if (const QScreen* Screen = QGuiApplication::primaryScreen()) {
      const QRect Area = Screen->geometry();
      move(Area.left() + (Area.width() - frameGeometry().width()) / 2,
           Area.top() + (Area.height() - frameGeometry().height()) / 2);
    }
  }

 private:
  void Select(const QString& Path) {
    const QModelIndex Index = FModel->index(QDir::cleanPath(Path));
    if (!Index.isValid()) return;
    for (QModelIndex Parent = Index.parent(); Parent.isValid(); Parent = Parent.parent()) FTree->expand(Parent);
    FTree->setCurrentIndex(Index);
    FTree->scrollTo(Index);
  }

  QString CurrentFolder() const {
    const QModelIndex Index = FTree->currentIndex();
    return Index.isValid() ? FModel->filePath(Index) : FRoot;
  }

  void SelectionChanged(const QModelIndex& Current) {
    bool Accept = true;
    const QString Path = Current.isValid() ? FModel->filePath(Current) : FRoot;
    if (FBrowser.OnSelectionChanged) FBrowser.OnSelectionChanged(FBrowser, FromQt(Path), Accept);
    if (FBrowser.Options.count(IncludeStatusText)) FStatus->setText(Path);
    if (FBrowser.Options.count(EditBox)) FEdit->setText(QFileInfo(Path).fileName());
    FOK->setEnabled(Accept);
  }

  // The typed folder, when there is an edit box with a text that is not the
  // selected folder's name: an existing folder is chosen, anything else is
  // reported and the dialog stays open.
  void TryAccept() {
    const QString Selected = CurrentFolder();
    const QString Typed = FBrowser.Options.count(EditBox) ? FEdit->text().trimmed() : QString();
    if (Typed.isEmpty() || Typed == QFileInfo(Selected).fileName()) {
      FChosen = Selected;
      accept();
      return;
    }
    const QString Path = QDir::isAbsolutePath(Typed) ? Typed : QDir(Selected).filePath(Typed);
    if (QFileInfo(Path).isDir()) {
      FChosen = QDir::cleanPath(Path);
      accept();
    } else if (FBrowser.OnInvalidEntry) {
      FBrowser.OnInvalidEntry(FBrowser, FromQt(Typed));
    }
  }

  TqwnShellBrowser& FBrowser;
  QString FRoot;
  QFileSystemModel* FModel;
  QTreeView* FTree;
  QLabel* FStatus;
  QLineEdit* FEdit;
  QPushButton* FOK;
  QString FChosen;
  bool FFollowStart = false;
  bool FPlaced = false;
};

}  // namespace

String ShellDomainRoot(TShellDomain Domain) {
  switch (Domain) {
    case sdDesktop:
    case sdDrives: return u"/";
    case sdMyDocuments: {
      const QString Documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
      return FromQt(Documents.isEmpty() ? QDir::homePath() : Documents);
    }
    default: return FromQt(QDir::homePath());
  }
}

TqwnShellBrowser::TqwnShellBrowser() = default;
TqwnShellBrowser::~TqwnShellBrowser() = default;

bool TqwnShellBrowser::Execute() {
  fFolderPath.clear();
  fImageIndex = 0;
  platform::ui::TApplication* App = platform::ui::TApplication::Instance();
  auto Dialog = std::make_unique<TShellBrowseDialog>(*this, App ? App->MainForm() : nullptr);
  fDialogWnd = Dialog.get();
  const bool Chosen = Dialog->exec() == QDialog::Accepted;
  fDialogWnd = nullptr;
  if (Chosen) fFolderPath = FromQt(Dialog->Chosen());
  return Chosen;
}

}  // namespace vdb::app::qwnkit
