#include "Main.h"

#include "AboutForm.h"
#include "Path.h"
#include "RawNames.h"
#include "Sfx.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QStyledItemDelegate>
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

void TMainForm::RunCore(const std::function<void()>& work, const std::function<void()>& undo) {
    try {
        work();
    } catch (const std::exception& e) {
        if (undo) undo();
        prompts_.ShowMessage(this, kMessageCaption, QString::fromUtf8(e.what()),
                             wavloom::Prompts::Icon::Error);
    }
}

// Paths from the dialogs keep the bytes of names that are not UTF-8 (RawNames.h); the core gets
// those bytes, the lists show them with a replacement character.
void TMainForm::IOpenNNTClick() {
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
    // Lets both lists repaint before the window blocks for the unpack.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // A folder left empty by a failed unpack would make every retry end in "Error!"; it is gone
    // before the message shows, so the user can mend the archive and try again at once (a folder
    // that is not empty stays).
    RunCore([&] { sfx::Unpack(rawPath(Native(file)), rawPath(Native(folder))); },
            [&] { std::filesystem::remove(sfx::to_path(rawPath(wave)), ec); });
}

void TMainForm::IOpenBMPClick() {
    const QString chosen = prompts_.SelectFolder(
        this, QStringLiteral("Select directory with wave files:"), PackRoot());
    if (chosen.isEmpty()) return;
    // A drive root gives a text ending in two separators; the names are appended after them.
    const QString folder = Native(QDir::fromNativeSeparators(chosen) + u'/');
    const QString output = Native(PackOutput());
    Log(shownName(folder), output);
    RunCore([&] { sfx::Pack(output.toStdString(), rawPath(folder)); });
}

void TMainForm::IAboutClick() {
    TAboutBox box(this);
    box.exec();
}
