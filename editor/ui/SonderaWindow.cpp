#include "SonderaWindow.h"

#include "File.h"
#include "Player.h"
#include "QtPrompts.h"
#include "ReplaceBox.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QIdentityProxyModel>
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
std::optional<FolderRow> chosenRow(const QListWidget* list) {
    const QListWidgetItem* item = list->currentItem();
    if (!item) return std::nullopt;
    return FolderRow{item->text(), item->data(kNameRole).toByteArray().toStdString()};
}

// Rows of sounds replaced in this window (and not undone) are bold italic.
class MarkedRows : public QIdentityProxyModel {
  public:
    MarkedRows(const QFont& font, QObject* parent) : QIdentityProxyModel(parent), font_(font) {
        font_.setBold(true);
        font_.setItalic(true);
    }
    QVariant data(const QModelIndex& index, int role) const override {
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
        ownPrompts_ = std::make_unique<sondera::QtPrompts>(this, sondera::kAppName, [this] {
            return editor_ ? shownPath(editor_->document().folder()) : QString();
        });
        prompts = ownPrompts_.get();
    }
    if (!output) {
        ownOutput_ = std::make_unique<Player>();
        output = ownOutput_.get();
    }
    editor_ = std::make_unique<Editor>(*prompts, *output, sfx::current_folder());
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
    hwndText_->setGeometry(cx, cy, 260 * cx, cy);
    hwndList_ = makeList(cx, 3 * cy, 13 * cx + vs, 5 * cy);
    hwndDir_ = makeList(cx, 8 * cy, 13 * cx + vs, 5 * cy);
    hwndPlayAll_ = makeButton(QStringLiteral("Play All"), 13 * cy);
    hwndReplace_ = makeButton(QStringLiteral("Replace"), 17 * cy);
    hwndStop_ = makeButton(QStringLiteral("Stop"), 21 * cy);
    hwndUndo_ = makeButton(QStringLiteral("Undo"), 25 * cy);
    hwndDisplay_ = place(new QListView(this), 15 * cx + vs, 3 * cy, 60 * cx + vs, 25 * cy);
    hwndDisplay_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    hwndDisplay_->setUniformItemSizes(true);
    auto* marked = new MarkedRows(hwndDisplay_->font(), hwndDisplay_);
    marked->setSourceModel(&editor_->sounds());
    hwndDisplay_->setModel(marked);
    setFocusProxy(hwndList_);

    connect(hwndList_, &QListWidget::itemActivated, this, [this] { OpenFromList(); });
    connect(hwndDir_, &QListWidget::itemActivated, this, [this] { Navigate(); });
    connect(hwndDisplay_, &QListView::activated, this, [this] { PlaySelected(); });
    connect(hwndPlayAll_, &QPushButton::clicked, this, [this] { PlayAllCommand(); });
    connect(hwndReplace_, &QPushButton::clicked, this, [this] { Replace(); });
    connect(hwndStop_, &QPushButton::clicked, this, [this] { editor_->Stop(); });
    cancelTimer_ = new QTimer(this);
    cancelTimer_->setSingleShot(true);
    connect(hwndUndo_, &QPushButton::clicked, this, [this] { Undo(); });

    createCommands();
}

void SonderaWindow::connectEditor() {
    Editor* e = editor_.get();
    Document* doc = &e->document();
    connect(doc, &Document::changed, this, &SonderaWindow::sync);
    connect(doc, &Document::listsChanged, this, &SonderaWindow::fillLists);
    connect(&e->playback(), &PlaybackController::rowStarted, this,
            [this](int row) { setCurrentRow(row); });
    connect(&e->undo(), &UndoFlow::progress, this, &SonderaWindow::showProgress);
    connect(&e->undo(), &UndoFlow::ended, this, &SonderaWindow::endProgress);
    connect(&e->batch(), &BatchFlow::progress, this, &SonderaWindow::showProgress);
    connect(&e->batch(), &BatchFlow::ended, this, &SonderaWindow::endProgress);
    connect(&e->replace(), &ReplaceFlow::opened, this, &SonderaWindow::openReplaceBox);
    connect(e, &Editor::mayCloseNow, this, &QWidget::close);
    connect(&e->sounds(), &SoundModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                if (tipRow_ >= from.row() && tipRow_ <= to.row()) showTip(tipRow_);
            });
    // A rewrite that takes long offers to be cancelled.
    connect(cancelTimer_, &QTimer::timeout, this, [this] {
        if (replaceBox_) replaceBox_->offerCancel();
        if (progress_ && editor_->writing()) {
            progress_->setCancelButtonText(QStringLiteral("Cancel"));
            connect(progress_, &QProgressDialog::canceled, this,
                    [this] { editor_->document().cancelJob(); });
        }
    });
}

void SonderaWindow::setProgressDelays(int convertMs, int undoMs, int cancelMs) {
    convertDelayMs_ = convertMs;
    undoDelayMs_ = undoMs;
    cancelDelayMs_ = cancelMs;
}

void SonderaWindow::sync() {
    hwndText_->setText(editor_->document().folderText());
    const Editor::Controls c = editor_->controls();
    hwndPlayAll_->setEnabled(c.playAll);
    hwndReplace_->setEnabled(c.replace);
    hwndStop_->setEnabled(c.stop);
    hwndUndo_->setEnabled(c.undo);
    for (QWidget* list : std::initializer_list<QWidget*>{hwndList_, hwndDir_, hwndDisplay_})
        list->setEnabled(c.lists);
    fromFolder_->setEnabled(c.batch);
    if (applyPack_) applyPack_->setEnabled(c.batch);
    if (exportPack_) exportPack_->setEnabled(c.exportPack);
    for (QAction* action : {find_, findNext_})
        action->setEnabled(c.find);
    findBox_->setEnabled(c.find);
    if (!editor_->writing())
        cancelTimer_->stop();
    else if (!cancelTimer_->isActive() && !(progress_ && progress_->wasCanceled()))
        cancelTimer_->start(cancelDelayMs_);
    if (replaceBox_) replaceBox_->showState(editor_->replace().view());
}

void SonderaWindow::fillLists() {
    fillRows(hwndList_, editor_->document().archiveRows());
    fillRows(hwndDir_, editor_->document().folderRows());
}

int SonderaWindow::currentRow() const {
    return hwndDisplay_->currentIndex().row();
}

void SonderaWindow::setCurrentRow(int row) {
    hwndDisplay_->setCurrentIndex(hwndDisplay_->model()->index(row, 0));
}

std::optional<int> SonderaWindow::selectedSound() const {
    const QModelIndexList selected = hwndDisplay_->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) return std::nullopt;
    return selected.front().data(SoundModel::NumberRole).toInt();
}

void SonderaWindow::FillLists() {
    editor_->navigation().FillLists();
}

void SonderaWindow::OpenFromList() {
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

// With `file`, as if the file dialog had chosen it.
void SonderaWindow::ReplaceWith(const QString& file) {
    const std::optional<int> l = selectedSound();
    editor_->replace().Replace(l, l ? hwndDisplay_->selectionModel()->selectedIndexes().front().row()
                                    : -1,
                               file);
}

void SonderaWindow::ReplaceFromFolder() {
    editor_->batch().ReplaceFromFolder();
}

void SonderaWindow::ApplyModPack() {
    editor_->batch().ApplyModPack();
}

void SonderaWindow::ExportModPack() {
    editor_->batch().ExportModPack();
}

// The dialog is modal over the window until the flow ends the replace; it only shows the flow's
// state and hands its commands on. It is opened, not run: nothing waits for it.
void SonderaWindow::openReplaceBox() {
    if (replaceBox_) return;
    // The dialog of the replace before goes now, not when it closed: whoever looked at it then
    // (a test) may still have it in hand until the next turn.
    delete closedBox_;
    closedBox_ = nullptr;
    auto* box = new ReplaceBox(this);
    replaceBox_ = box;
    box->setProgressDelayMs(convertDelayMs_);
    ReplaceFlow* flow = &editor_->replace();
    connect(box, &ReplaceBox::playOriginal, flow, &ReplaceFlow::PlayOriginal);
    connect(box, &ReplaceBox::playNew, flow, &ReplaceFlow::PlayNew);
    connect(box, &ReplaceBox::replace, flow, &ReplaceFlow::ReplaceConfirmed);
    connect(box, &ReplaceBox::cancel, flow, &ReplaceFlow::CancelReplace);
    connect(box, &ReplaceBox::cancelWrite, flow, &ReplaceFlow::CancelWrite);
    connect(box, &ReplaceBox::convertToggled, flow, &ReplaceFlow::setConvert);
    connect(box, &ReplaceBox::matchToggled, flow, &ReplaceFlow::setMatchLoudness);
    connect(flow, &ReplaceFlow::status, box, &ReplaceBox::SetStatus);
    connect(flow, &ReplaceFlow::convertProgress, box, &ReplaceBox::SetProgress);
    connect(flow, &ReplaceFlow::convertEnded, box, &ReplaceBox::EndProgress);
    connect(flow, &ReplaceFlow::writeProgress, box, &ReplaceBox::SetWriteProgress);
    connect(flow, &ReplaceFlow::ended, box, [this, flow, box] {
        replaceBox_ = nullptr;
        closedBox_ = box;
        flow->disconnect(box);
        box->disconnect(flow);
        box->done(ReplaceBox::IDCANCEL);
    });
    const ReplaceFlow::View view = flow->view();
    box->SetStatus(view.status);
    box->showState(view);
    box->open();
}

void SonderaWindow::showProgress(const QString& text, quint64 done, quint64 total) {
    if (!progress_) {
        // Shown only when the job takes long enough to need it; not modal, so that setting its
        // value never runs the event loop (the window's controls are locked meanwhile).
        progress_ = new QProgressDialog(text, QString(), 0, 1000, this);
        progress_->setWindowTitle(sondera::kAppName);
        progress_->setWindowModality(Qt::NonModal);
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
