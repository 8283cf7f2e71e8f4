#include "Main.h"

#include "AboutForm.h"
#include "Path.h"
#include "ProgressForm.h"
#include "RawNames.h"
#include "Sfx.h"
#ifdef SFX_HAVE_MODS
#include "Journal.h"
#endif

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <exception>
#include <filesystem>
#include <system_error>

namespace {

constexpr int kClientWidth = 212;
constexpr int kClientHeight = 245;
constexpr int kItemHeight = 13;

// A bevel drawn as a line along its top edge: a shadow line with a light line below it.
class TopLineBevel : public QFrame {
  public:
    using QFrame::QFrame;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(0, 0, width() - 1, 0);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(0, 1, width() - 1, 1);
    }
};

// The list boxes keep the original's fixed row height whatever the font.
class FixedHeightDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), kItemHeight};
    }
};

// Labels size themselves to their text, as the form's labels do; the form's size is the least.
QLabel* MakeLabel(QWidget* client, const char* name, const QString& text, const QRect& rect) {
    auto* label = new QLabel(text, client);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(rect);
    label->resize(std::max(rect.width(), label->sizeHint().width()), rect.height());
    return label;
}

QListWidget* MakeListBox(QWidget* client, const char* name, const QRect& rect) {
    auto* box = new QListWidget(client);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(rect);
    box->setItemDelegate(new FixedHeightDelegate(box));
    return box;
}

QString Native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

// Q_INIT_RESOURCE must stand outside any namespace.
static void InitWavloomResource() {
    Q_INIT_RESOURCE(wavloom);
}

void LoadResources() {
    InitWavloomResource();
}

QFont FormFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

QString PackRoot() {
#ifdef Q_OS_WIN
    return QStringLiteral("C:/");
#else
    // The system drive's root, so any folder on it can be chosen: "/" here.
    return QDir::rootPath();
#endif
}

QString PackOutput() {
#ifdef Q_OS_WIN
    return QStringLiteral("C:/out.sfx");
#else
    return QDir(QDir::homePath()).filePath(QStringLiteral("out.sfx"));
#endif
}

TMainForm::TMainForm(wavloom::Prompts& prompts, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      prompts_(prompts) {
    LoadResources();
    setObjectName(QStringLiteral("MainForm"));
    setWindowIcon(QIcon(QStringLiteral(":/main_icon")));
    setWindowTitle(QStringLiteral("Korvo Wavloom"));
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setFixedSize(kClientWidth, kClientHeight);
    client->setFont(FormFont());
    setCentralWidget(client);
    CreateComponents(client);
    CreateMenu();
    // The window takes the size of the menu and the client area, and cannot be resized.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    move(263, 109);
}

TMainForm::~TMainForm() {
    delete job_; // waits for the work, while everything it tells still stands
}

void TMainForm::CreateComponents(QWidget* client) {
    Bevel1 = new TopLineBevel(client);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setGeometry(0, 0, 211, 5);
    Label1 = MakeLabel(client, "Label1", QStringLiteral("Input files:"), {8, 8, 48, 13});
    FileBox = MakeListBox(client, "FileBox", {8, 24, 193, 89});
    Label2 = MakeLabel(client, "Label2", QStringLiteral("Output files:"), {8, 120, 56, 13});
    MsgBox = MakeListBox(client, "MsgBox", {8, 136, 193, 89});
    setTabOrder(FileBox, MsgBox);
}

void TMainForm::CreateMenu() {
    auto addItem = [this](const char* menuName, const QString& menuText, const char* itemName,
                          const QString& itemText, void (TMainForm::*handler)()) {
        QMenu* menu = menuBar()->addMenu(menuText);
        menu->setObjectName(QLatin1String(menuName));
        QAction* item = menu->addAction(itemText);
        item->setObjectName(QLatin1String(itemName));
        connect(item, &QAction::triggered, this, handler);
        return item;
    };
    IOpenNNT = addItem("MFile", QStringLiteral("Unpack"), "IOpenNNT",
                       QStringLiteral("Open SFX file"), &TMainForm::IOpenNNTClick);
    IOpenBMP = addItem("MFileBMP", QStringLiteral("Pack"), "IOpenBMP", QStringLiteral("Select Dir"),
                       &TMainForm::IOpenBMPClick);
    IAbout = addItem("MAbout", QStringLiteral("About"), "IAbout", QStringLiteral("About"),
                     &TMainForm::IAboutClick);
}

void TMainForm::Log(const QString& input, const QString& output) {
    FileBox->addItem(input);
    MsgBox->addItem(output);
}

void TMainForm::RecoverFolder(const std::string& path) {
#ifdef SFX_HAVE_MODS
    // A change of the folder's mods that a kill or a power loss cut short is completed or rolled
    // back before an archive there is read or written; the window says which.
    const std::string said = sfx::recover_folder_notice(sfx::parent_folder(path));
    if (!said.empty())
        prompts_.ShowMessage(this, kMessageCaption, QString::fromStdString(said),
                             wavloom::Prompts::Icon::None);
#else
    (void)path;
#endif
}

void TMainForm::RunCore(TJob::Work work, const QString& doing, Said done,
                        std::function<void()> undo) {
    IOpenNNT->setEnabled(false);
    IOpenBMP->setEnabled(false);
    if (progress_) progress_->Discard(); // the end of the work before
    progress_ = new TProgressForm(doing, this);
    job_ = new TJob(std::move(work), this);
    TProgressForm* progress = progress_;
    TJob* job = job_;
    // The bar follows the work as often as anyone could see it move, while the job is there.
    auto* follow = new QTimer(job);
    connect(follow, &QTimer::timeout, progress,
            [progress, job] { progress->SetProgress(job->Done(), job->Total()); });
    follow->start(50);
    QTimer::singleShot(progressDelay_, progress, [progress] {
        if (!progress->HasEnded()) progress->show();
    });
    // A pack that waits for another program says so at once.
    connect(job_, &TJob::Waiting, progress, [progress](const QString& line) {
        progress->SetText(line);
        progress->show();
    });
    connect(job_, &TJob::Finished, this,
            [this, done = std::move(done), undo = std::move(undo)](
                const QString& error, quint32 sounds) { JobEnded(error, done(sounds), undo); });
    job_->Start();
}

void TMainForm::JobEnded(const QString& error, const QString& done,
                         const std::function<void()>& undo) {
    delete job_; // its thread has ended
    job_ = nullptr;
    if (!error.isEmpty() || !progress_->isVisible()) {
        // Short work is shown by its lists alone; an error by its message.
        progress_->Discard();
        if (!error.isEmpty()) {
            if (undo) undo();
            prompts_.ShowMessage(this, kMessageCaption, error, wavloom::Prompts::Icon::Error);
        }
    } else {
        progress_->Ended(done);
    }
    IOpenNNT->setEnabled(true);
    IOpenBMP->setEnabled(true);
    if (closeWhenDone_) close();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // The work cannot be stopped halfway; the window closes when it ends.
    if (job_) {
        closeWhenDone_ = true;
        event->ignore();
        return;
    }
    if (progress_) progress_->Discard();
    QMainWindow::closeEvent(event);
}

// Paths from the dialogs keep the bytes of names that are not UTF-8 (RawNames.h); the core gets
// those bytes, the lists show them with a replacement character.
void TMainForm::IOpenNNTClick() {
    if (job_) return;
    const QString file = QDir::fromNativeSeparators(prompts_.OpenFile(
        this, QStringLiteral("Select SFX file"), QStringLiteral("Pliki SFX (*.SFX)")));
    if (file.isEmpty()) return;
    // The archive's folder up to and including its last separator, then "Wave/".
    const QString wave = file.left(file.lastIndexOf(u'/') + 1) + QStringLiteral("Wave");
    const QString folder = wave + u'/';
    // One level only; an existing folder is refused too, so earlier waves are never overwritten.
    std::error_code ec;
    if (!std::filesystem::create_directory(sfx::to_path(rawPath(wave)), ec)) {
        prompts_.ShowMessage(this, kMessageCaption, QStringLiteral("Error!"),
                             wavloom::Prompts::Icon::None);
        return;
    }
    Log(shownName(Native(file)), shownName(Native(folder)));
    // A folder left empty by a failed unpack would make every retry end in "Error!"; it is gone
    // before the message shows, so the user can mend the archive and try again at once (a folder
    // that is not empty stays).
    const std::string archive = rawPath(Native(file)), output = rawPath(Native(folder));
    RecoverFolder(archive);
    RunCore(
        [archive, output](const sfx::Progress& progress, const sfx::LockWait&) {
            return sfx::Unpack(archive, output, progress);
        },
        QStringLiteral("Unpacking %1...").arg(shownName(Native(file))),
        [shown = shownName(Native(folder))](quint32 sounds) {
            return QStringLiteral("Unpacked %1 sounds into %2").arg(QString::number(sounds), shown);
        },
        [wave] {
            std::error_code ignored;
            std::filesystem::remove(sfx::to_path(rawPath(wave)), ignored);
        });
}

void TMainForm::IOpenBMPClick() {
    if (job_) return;
    const QString chosen = prompts_.SelectFolder(
        this, QStringLiteral("Select directory with wave files:"), PackRoot());
    if (chosen.isEmpty()) return;
    // A drive root gives a text ending in two separators; the names are appended after them.
    const QString folder = Native(QDir::fromNativeSeparators(chosen) + u'/');
    const QString output = Native(PackOutput());
    Log(shownName(folder), output);
    // Over an archive already there the pack takes the writers' lock, waiting for a program that
    // holds it as long as sfxtool would (the core's wait), and saying so in the progress form.
    const std::string archive = output.toStdString(), input = rawPath(folder);
    RecoverFolder(archive);
    RunCore(
        [archive, input](const sfx::Progress& progress, const sfx::LockWait& wait) {
            return sfx::Pack(archive, input, progress, wait);
        },
        QStringLiteral("Packing %1...").arg(shownName(folder)),
        [output](quint32 sounds) {
            return QStringLiteral("Packed %1 sounds into %2").arg(QString::number(sounds), output);
        });
}

void TMainForm::IAboutClick() {
    TAboutBox box(this);
    box.exec();
}
