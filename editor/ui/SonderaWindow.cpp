#include "SonderaWindow.h"

#include "QtPrompts.h"
#include "ReplaceBox.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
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
        if (hint == QStyle::SH_ItemView_ActivateItemOnSingleClick) return 0;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

constexpr int kNameRole = Qt::UserRole; // a row's entry name, as the system spells it

void fillRows(QListWidget* list, const std::vector<FolderRow>& rows) {
    list->clear();
    for (const FolderRow& row : rows) {
        auto* item = new QListWidgetItem(row.text, list);
        item->setData(kNameRole, QByteArray::fromStdString(row.name));
    }
}

// The row a list's current item stands for, if any.
std::optional<FolderRow> currentRow(const QListWidget* list) {
    const QListWidgetItem* item = list->currentItem();
    if (!item) return std::nullopt;
    return FolderRow{item->text(), item->data(kNameRole).toByteArray().toStdString()};
}

} // namespace

SonderaWindow::SonderaWindow(Prompts* prompts) : QWidget(nullptr) {
    initSonderaResources();
    if (!prompts) {
        ownPrompts_ = std::make_unique<QtPrompts>(this, kAppName);
        prompts = ownPrompts_.get();
    }
    editor_ = std::make_unique<Editor>(*prompts);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Sondera - Korvo Sound Editor by ") +
                   QStringLiteral("the Korvo Sound Tools project"));
    setWindowIcon(QIcon(QStringLiteral(":/main_icon")));
    createControls();
    connectEditor();
    fillLists();
    sync();
}

SonderaWindow::~SonderaWindow() = default;

void SonderaWindow::createControls() {
    const QFontMetrics fm(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    cx_ = fm.averageCharWidth();
    cy_ = fm.height();
    vs_ = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int cx = cx_, cy = cy_, vs = vs_;
    setFixedSize(81 * cx, 30 * cy);

    auto* listStyle = new NoSingleClickStyle;
    listStyle->setParent(this);
    auto makeList = [&](int x, int y, int w, int h) {
        auto* list = new QListWidget(this);
        list->setStyle(listStyle);
        list->setGeometry(x, y, w, h);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        return list;
    };
    auto makeButton = [&](const QString& text, int y) {
        auto* button = new QPushButton(text, this);
        button->setGeometry(cx, y, 13 * cx + vs, 3 * cy);
        return button;
    };
    hwndText_ = new QLabel(this);
    hwndText_->setTextFormat(Qt::PlainText); // a folder's name is never markup
    hwndText_->setGeometry(cx, cy, 260 * cx, cy);
    hwndList_ = makeList(cx, 3 * cy, 13 * cx + vs, 5 * cy);
    hwndDir_ = makeList(cx, 8 * cy, 13 * cx + vs, 5 * cy);
    hwndPlayAll_ = makeButton(QStringLiteral("Play All"), 13 * cy);
    hwndReplace_ = makeButton(QStringLiteral("Replace"), 17 * cy);
    hwndStop_ = makeButton(QStringLiteral("Stop"), 21 * cy);
    hwndUndo_ = makeButton(QStringLiteral("Undo"), 25 * cy);
    hwndDisplay_ = makeList(15 * cx + vs, 3 * cy, 60 * cx + vs, 25 * cy);
    setFocusProxy(hwndList_);

    connect(hwndList_, &QListWidget::itemActivated, this, [this] { OpenFromList(); });
    connect(hwndDir_, &QListWidget::itemActivated, this, [this] { Navigate(); });
    connect(hwndDisplay_, &QListWidget::itemActivated, this, [this] { PlaySelected(); });
    connect(hwndPlayAll_, &QPushButton::clicked, this, [this] { PlayAllCommand(); });
    connect(hwndReplace_, &QPushButton::clicked, this, [this] { Replace(); });
    connect(hwndStop_, &QPushButton::clicked, this, [this] { editor_->Stop(); });
    connect(hwndUndo_, &QPushButton::clicked, this, [this] { Undo(); });

    createCommands();
}

void SonderaWindow::connectEditor() {
    Editor* e = editor_.get();
    connect(e, &Editor::changed, this, &SonderaWindow::sync);
    connect(e, &Editor::listsChanged, this, &SonderaWindow::fillLists);
    connect(e, &Editor::soundsChanged, this, &SonderaWindow::fillSounds);
    connect(e, &Editor::rowSelected, hwndDisplay_,
            [this](int row) { hwndDisplay_->setCurrentRow(row); });
    connect(e, &Editor::undoProgress, this, &SonderaWindow::showProgress);
    connect(e, &Editor::undoEnded, this, &SonderaWindow::endProgress);
    connect(e, &Editor::batchProgress, this, &SonderaWindow::showProgress);
    connect(e, &Editor::batchEnded, this, &SonderaWindow::endProgress);
}

void SonderaWindow::setProgressDelays(int convertMs, int undoMs) {
    convertDelayMs_ = convertMs;
    undoDelayMs_ = undoMs;
}

void SonderaWindow::sync() {
    hwndText_->setText(editor_->folderText());
    const Editor::Controls c = editor_->controls();
    hwndPlayAll_->setEnabled(c.playAll);
    hwndReplace_->setEnabled(c.replace);
    hwndStop_->setEnabled(c.stop);
    hwndUndo_->setEnabled(c.undo);
    for (QListWidget* list : {hwndList_, hwndDir_, hwndDisplay_})
        list->setEnabled(c.lists);
    fromFolder_->setEnabled(c.batch);
    if (applyPack_) applyPack_->setEnabled(c.batch);
    if (exportPack_) exportPack_->setEnabled(c.exportPack);
    for (QAction* action : {find_, findNext_})
        action->setEnabled(c.find);
    findBox_->setEnabled(c.find);
    markRows();
    if (replaceBox_) replaceBox_->showState(editor_->replaceView());
}

void SonderaWindow::fillLists() {
    fillRows(hwndList_, editor_->archiveRows());
    fillRows(hwndDir_, editor_->folderRows());
}

void SonderaWindow::fillSounds() {
    hwndDisplay_->setUpdatesEnabled(false);
    hwndDisplay_->clear();
    // Inserted at its position: row i is sound i, whatever the names are.
    const QStringList& rows = editor_->session().rows();
    for (int i = 0; i < rows.size(); ++i)
        hwndDisplay_->insertItem(i, rows.at(i));
    hwndDisplay_->setUpdatesEnabled(true);
    markRows();
}

// Rows of sounds replaced in this window (and not undone) are bold italic; a freshly filled list
// has no marks, so only rows whose mark changes are touched.
void SonderaWindow::markRows() {
    for (int k = 0; k < hwndDisplay_->count(); ++k) {
        QListWidgetItem* row = hwndDisplay_->item(k);
        const bool replaced = editor_->marked(SoundNumber(row->text()));
        if (row->font().bold() == replaced) continue;
        QFont font = hwndDisplay_->font();
        font.setBold(replaced);
        font.setItalic(replaced);
        row->setFont(font);
    }
}

std::optional<QString> SonderaWindow::selectedRow() const {
    const QList<QListWidgetItem*> selected = hwndDisplay_->selectedItems();
    if (selected.isEmpty()) return std::nullopt;
    return selected.front()->text();
}

void SonderaWindow::FillLists() {
    editor_->FillLists();
}

void SonderaWindow::OpenFromList() {
    if (const auto row = currentRow(hwndList_)) editor_->OpenFromList(*row);
}

void SonderaWindow::Navigate() {
    if (const auto row = currentRow(hwndDir_)) editor_->Navigate(*row);
}

// "Play All" first selects the first sound, so the selection follows the playback from there.
void SonderaWindow::PlayAllCommand() {
    hwndDisplay_->setCurrentRow(0);
    editor_->PlayAll();
}

void SonderaWindow::PlaySelected() {
    editor_->PlaySelected(selectedRow());
}

void SonderaWindow::Undo() {
    editor_->Undo();
}

void SonderaWindow::SaveSoundAs() {
    editor_->SaveSoundAs(selectedRow());
}

void SonderaWindow::Replace() {
    ReplaceWith({});
}

// With `file`, as if the file dialog had chosen it.
void SonderaWindow::ReplaceWith(const QString& file) {
    const std::optional<QString> row = selectedRow();
    const int index = row ? hwndDisplay_->row(hwndDisplay_->selectedItems().front()) : -1;
    if (editor_->Replace(row, index, file)) editor_->guard([this] { runReplaceBox(); });
}

void SonderaWindow::ReplaceFromFolder() {
    editor_->ReplaceFromFolder();
}

void SonderaWindow::ApplyModPack() {
    editor_->ApplyModPack();
}

void SonderaWindow::ExportModPack() {
    editor_->ExportModPack();
}

// The dialog runs modally until the editor ends the replace; it only shows the editor's state
// and hands its commands on.
void SonderaWindow::runReplaceBox() {
    ReplaceBox box(this);
    box.setProgressDelayMs(convertDelayMs_);
    struct Showing {
        ReplaceBox*& box;
        ~Showing() { box = nullptr; }
    } showing{replaceBox_ = &box};
    Editor* e = editor_.get();
    connect(&box, &ReplaceBox::playOriginal, e, &Editor::PlayOriginal);
    connect(&box, &ReplaceBox::playNew, e, &Editor::PlayNew);
    connect(&box, &ReplaceBox::replace, e, &Editor::ReplaceConfirmed);
    connect(&box, &ReplaceBox::cancel, e, &Editor::CancelReplace);
    connect(&box, &ReplaceBox::convertToggled, e, &Editor::setConvert);
    connect(&box, &ReplaceBox::matchToggled, e, &Editor::setMatchLoudness);
    connect(e, &Editor::replaceStatus, &box, &ReplaceBox::SetStatus);
    connect(e, &Editor::convertProgress, &box, &ReplaceBox::SetProgress);
    connect(e, &Editor::convertEnded, &box, &ReplaceBox::EndProgress);
    connect(e, &Editor::writeProgress, &box, &ReplaceBox::SetWriteProgress);
    connect(e, &Editor::replaceEnded, &box, [&box] { box.done(ReplaceBox::IDCANCEL); });
    const Editor::ReplaceView view = e->replaceView();
    if (!view.open) return;
    box.SetStatus(view.status);
    box.showState(view);
    box.exec();
}

void SonderaWindow::showProgress(const QString& text, quint64 done, quint64 total) {
    if (!progress_) {
        // Shown only when the job takes long enough to need it.
        progress_ = new QProgressDialog(text, QString(), 0, 1000, this);
        progress_->setWindowTitle(kAppName);
        progress_->setMinimumDuration(undoDelayMs_);
        if (undoDelayMs_ <= 0) progress_->show(); // no delay: at once, not at the next turn
    }
    if (!text.isEmpty()) progress_->setLabelText(text);
    progress_->setValue(permille(done, total));
}

void SonderaWindow::endProgress() {
    delete progress_;
    progress_ = nullptr;
}

void SonderaWindow::closeEvent(QCloseEvent* event) {
    if (!editor_->mayClose()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}
