/*
 * Builds the main window around one Editor: what the user does with lists, buttons and keys
 * becomes a call on the editor or one of its flows, and the editor's signals come back through
 * sync() and fillLists() to set the controls. Construction has a fixed order: the editor, then the
 * controls (the sound list takes its model from the editor), then the signals, then a first fill
 * and sync. Commands read the selection at the moment they run and pass on a sound number, which
 * may be absent. Closing asks the editor first.
 */
#include "SonderaWindow.h"

#include "File.h"
#include "Player.h"
#include "QtPrompts.h"
#include "ReplaceBox.h"
#include "SoundView.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QProgressDialog>
#include <QProxyStyle>
#include <QPushButton>
#include <QTimer>

// Resources of a static library have to be registered by hand, outside any namespace.
static void initSonderaResources() {
    Q_INIT_RESOURCE(sondera);
}

namespace {

// Double click and Enter open a row; a single click only selects it, whatever the desktop's
// single-click setting says.
class NoSingleClickStyle : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override {
        // The lists are wired to their activated signals, so answering 0 here is what keeps a
        // single click from opening or playing a row.
        if (hint == QStyle::SH_ItemView_ActivateItemOnSingleClick) return 0;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

constexpr int kNameRole = Qt::UserRole; // a row's entry name, as the system spells it

// Clearing also drops the current item, so after a refill chosenRow() finds nothing until a row
// becomes current again.
void fillRows(QListWidget* list, const std::vector<FolderRow>& rows) {
    list->clear();
    for (const FolderRow& row : rows) {
        auto* item = new QListWidgetItem(row.text, list);
        // The name is kept as raw bytes beside the displayed text, so chosenRow() hands it back
        // unchanged even where it is not valid Unicode.
        item->setData(kNameRole, QByteArray::fromStdString(row.name));
    }
}

// The row a list's current item stands for, if any.
std::optional<FolderRow> chosenRow(const QListWidget* list) {
    const QListWidgetItem* item = list->currentItem();
    if (!item) return std::nullopt;
    return FolderRow{item->text(), item->data(kNameRole).toByteArray().toStdString()};
}

// Rows of sounds replaced in this window (and not undone) are bold italic.
class MarkedRows : public QIdentityProxyModel {
  public:
    // The font is copied once, when the model is made; a later change of the list's font does not
    // reach the marked rows.
    MarkedRows(const QFont& font, QObject* parent) : QIdentityProxyModel(parent), font_(font) {
        font_.setBold(true);
        font_.setItalic(true);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // index.data() comes back into this same function with ReplacedRole, which neither test
        // catches, so the question goes straight on to the source model.
        if (role == Qt::FontRole && index.data(SoundModel::ReplacedRole).toBool()) return font_;
        if (role == Qt::ToolTipRole) return {}; // the window shows tips itself, as they come
        return QIdentityProxyModel::data(index, role);
    }

  private:
    QFont font_;
};

} // namespace

SonderaWindow::SonderaWindow(sondera::Prompts* prompts, AudioOutput* output) : QWidget(nullptr) {
    initSonderaResources();
    if (!prompts) {
        // The callback looks the folder up each time it runs. The editor is created further down,
        // so until then the answer is an empty string.
        ownPrompts_ = std::make_unique<sondera::QtPrompts>(this, sondera::kAppName, [this] {
            return editor_ ? shownPath(editor_->document().folder()) : QString();
        });
        prompts = ownPrompts_.get();
    }
    if (!output) {
        ownOutput_ = std::make_unique<Player>();
        output = ownOutput_.get();
    }
    // Members are destroyed in reverse order of declaration, so the editor goes before the
    // window's own prompts and output, which it was given here. Objects passed in by the caller
    // are not deleted by the window.
    editor_ = std::make_unique<Editor>(*prompts, *output, sfx::current_folder());
    // CustomizeWindowHint turns off the default decorations, so the title bar has just what is
    // listed: no maximize button, in keeping with the fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Sondera - Korvo Sound Editor by ") +
                   QStringLiteral("the Korvo Sound Tools project"));
    setWindowIcon(QIcon(QStringLiteral(":/main_icon")));
    createControls();
    connectEditor();
    // The signals report later changes; the state the editor starts with has to be shown by hand.
    fillLists();
    sync();
}

SonderaWindow::~SonderaWindow() {
    soundView_.reset(); // before the editor it shows
}

// The view is made on the first call and then kept: closing it merely hides it, so later calls
// bring back the same window where it was left.
void SonderaWindow::ShowSoundView() {
    if (!soundView_) {
        soundView_ = std::make_unique<SoundView>(*editor_);
        // Beside the main window, where there is room.
        soundView_->move(frameGeometry().topRight() + QPoint(8, 0));
    }
    editor_->soundView().follow(selectedSound());
    soundView_->show();
    soundView_->raise();
    soundView_->activateWindow();
}

// A plain Escape is consumed here. The sound list and the find box catch their own Escape in
// SoundListCommands::eventFilter(), before it can come up to the window.
void SonderaWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        editor_->StopSound();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SonderaWindow::createControls() {
    const QFontMetrics fm(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    cx_ = fm.averageCharWidth();
    cy_ = fm.height();
    vs_ = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int cx = cx_, cy = cy_, vs = vs_;
    // The layout is counted in characters. With cx 8 and vs 16 the sound list starts at 15 * 8 +
    // 16 = 136, is 496 wide and ends at 632, inside the window's 648. It spans 3 to 28 cy, which
    // leaves the 2 cy strip that the find box uses.
    setFixedSize(81 * cx, 30 * cy);

    // A widget does not take ownership of the style set on it, and three lists share this one, so
    // the window is made its parent.
    auto* listStyle = new NoSingleClickStyle;
    listStyle->setParent(this);
    auto place = [&](auto* list, int x, int y, int w, int h) {
        list->setStyle(listStyle);
        list->setGeometry(x, y, w, h);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        return list;
    };
    auto makeList = [&](int x, int y, int w, int h) {
        return place(new QListWidget(this), x, y, w, h);
    };
    auto makeButton = [&](const QString& text, int y) {
        auto* button = new QPushButton(text, this);
        button->setGeometry(cx, y, 13 * cx + vs, 3 * cy);
        return button;
    };
    hwndText_ = new QLabel(this);
    hwndText_->setTextFormat(Qt::PlainText); // a folder's name is never markup
    // Much wider than the window's 81 characters: a long path is cut at the window's edge.
    hwndText_->setGeometry(cx, cy, 260 * cx, cy);
    hwndList_ = makeList(cx, 3 * cy, 13 * cx + vs, 5 * cy);
    hwndDir_ = makeList(cx, 8 * cy, 13 * cx + vs, 5 * cy);
    hwndPlayAll_ = makeButton(QStringLiteral("Play All"), 13 * cy);
    hwndReplace_ = makeButton(QStringLiteral("Replace"), 17 * cy);
    hwndStop_ = makeButton(QStringLiteral("Stop"), 21 * cy);
    hwndUndo_ = makeButton(QStringLiteral("Undo"), 25 * cy);
    hwndDisplay_ = place(new QListView(this), 15 * cx + vs, 3 * cy, 60 * cx + vs, 25 * cy);
    hwndDisplay_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view measures one row and uses that size for the rest, which keeps long lists quick;
    // bold rows get the same height.
    hwndDisplay_->setUniformItemSizes(true);
    auto* marked = new MarkedRows(hwndDisplay_->font(), hwndDisplay_);
    marked->setSourceModel(&editor_->sounds());
    // Setting a model gives the view a new selection model, so this has to come before the
    // connection to selectionChanged below. The proxy keeps rows one to one, so a row of the list
    // is the same row in the editor's sound model.
    hwndDisplay_->setModel(marked);
    setFocusProxy(hwndList_);

    connect(hwndList_, &QListWidget::itemActivated, this, [this] { OpenFromList(); });
    connect(hwndDir_, &QListWidget::itemActivated, this, [this] { Navigate(); });
    connect(hwndDisplay_, &QListView::activated, this, [this] { PlaySelected(); });
    connect(hwndPlayAll_, &QPushButton::clicked, this, [this] { PlayAllCommand(); });
    connect(hwndReplace_, &QPushButton::clicked, this, [this] { Replace(); });
    connect(hwndStop_, &QPushButton::clicked, this, [this] { editor_->Stop(); });
    connect(hwndUndo_, &QPushButton::clicked, this, [this] { Undo(); });

    connect(hwndDisplay_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { editor_->soundView().follow(selectedSound()); });

    // Needs the sound list already placed, because the find box is positioned from its geometry.
    commands_ = new SoundListCommands(*this, *editor_, hwndDisplay_, cx, cy);
    dialogs_ = new JobDialogs(*this, *editor_);
}

void SonderaWindow::connectEditor() {
    Editor* e = editor_.get();
    connect(&e->document(), &Document::changed, this, &SonderaWindow::sync);
    connect(&e->document(), &Document::listsChanged, this, &SonderaWindow::fillLists);
    // Moving the selection with the playback also raises selectionChanged, so the Sound View
    // follows the sound being played.
    connect(&e->playback(), &PlaybackController::rowStarted, this,
            [this](int row) { setCurrentRow(row); });
    // close() runs closeEvent() again from the start, and the editor is asked once more.
    connect(e, &Editor::mayCloseNow, this, &QWidget::close);
}

void SonderaWindow::sync() {
    hwndText_->setText(editor_->document().folderText());
    // One snapshot serves buttons, lists, menu and find box, so they agree with each other.
    const Editor::Controls c = editor_->controls();
    hwndPlayAll_->setEnabled(c.playAll);
    hwndReplace_->setEnabled(c.replace);
    hwndStop_->setEnabled(c.stop);
    hwndUndo_->setEnabled(c.undo);
    for (QWidget* list : std::initializer_list<QWidget*>{hwndList_, hwndDir_, hwndDisplay_})
        list->setEnabled(c.lists);
    commands_->sync(c);
    dialogs_->sync();
}

// Redraws both lists from what the document holds now; FillLists(), with a capital, instead asks
// the navigation flow to do its part.
void SonderaWindow::fillLists() {
    fillRows(hwndList_, editor_->document().archiveRows());
    fillRows(hwndDir_, editor_->document().folderRows());
}

// Gives -1 when no row is current, since an invalid index has row -1.
int SonderaWindow::currentRow() const {
    return hwndDisplay_->currentIndex().row();
}

void SonderaWindow::setCurrentRow(int row) {
    hwndDisplay_->setCurrentIndex(hwndDisplay_->model()->index(row, 0));
}

std::optional<int> SonderaWindow::selectedSound() const {
    const QModelIndexList selected = hwndDisplay_->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) return std::nullopt;
    // A sound's number comes from the model and need not equal its row, so commands pass this on
    // and not the row.
    return selected.front().data(SoundModel::NumberRole).toInt();
}

void SonderaWindow::FillLists() {
    editor_->navigation().FillLists();
}

void SonderaWindow::OpenFromList() {
    // The row is a copy, so a refill of the list during the call cannot take it away.
    if (const auto row = chosenRow(hwndList_)) editor_->navigation().OpenFromList(*row);
}

void SonderaWindow::Navigate() {
    if (const auto row = chosenRow(hwndDir_)) editor_->navigation().Navigate(*row);
}

// "Play All" first selects the first sound, so the selection follows the playback from there.
void SonderaWindow::PlayAllCommand() {
    setCurrentRow(0);
    editor_->PlayAll();
}

void SonderaWindow::PlaySelected() {
    editor_->PlaySelected(selectedSound());
}

void SonderaWindow::Undo() {
    editor_->undo().Undo();
}

void SonderaWindow::SaveSoundAs() {
    editor_->saveSound().SaveSoundAs(selectedSound());
}

void SonderaWindow::Replace() {
    ReplaceWith({});
}

void SonderaWindow::ReplaceWith(const QString& file) {
    const std::optional<int> l = selectedSound();
    // The flow gets both the number and the row: sound 7 in the third row is passed as 7 and 2.
    // Without a selection the row is -1, and the selected indexes are not touched.
    editor_->replace().Replace(
        l, l ? hwndDisplay_->selectionModel()->selectedIndexes().front().row() : -1, file);
}

void SonderaWindow::closeEvent(QCloseEvent* event) {
    if (!editor_->mayClose()) {
        event->ignore();
        return;
    }
    // The Sound View has no parent widget, so it would stay on screen if it were not closed here.
    if (soundView_) soundView_->close();
    QWidget::closeEvent(event);
}
