#include "sondera.h"

#include "DirList.h"
#include "Error.h"
#include "File.h"
#include "Index.h"
#include "Player.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QProxyStyle>
#include <QPushButton>
#include <QStringDecoder>
#include <algorithm>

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

// Index files are 8-bit text in the system's code page; bytes that are not valid there are taken
// as Latin-1 so an old index still shows every name.
QString nameText(const std::string& name) {
    QStringDecoder decoder(QStringDecoder::System);
    QString text = decoder(QByteArrayView(name.data(), qsizetype(name.size())));
    if (decoder.hasError()) return QString::fromLatin1(name.data(), qsizetype(name.size()));
    return text;
}

QString currentFolderText() {
    return QDir::toNativeSeparators(QDir::currentPath());
}

} // namespace

QString SoundRow(int i, const std::string& name) {
    return QString::asprintf("%3i. ", i) + nameText(name);
}

int SoundNumber(const QString& row) {
    qsizetype k = 0;
    while (k < row.size() && row.at(k).isSpace())
        ++k;
    long long n = 0;
    for (; k < row.size() && row.at(k) >= u'0' && row.at(k) <= u'9' && n < 1'000'000'000; ++k)
        n = n * 10 + (row.at(k).unicode() - u'0');
    return int(n);
}

SonderaWindow::SonderaWindow(Prompts* prompts) : QWidget(nullptr), prompts_(prompts) {
    initSonderaResources();
    if (!prompts_) {
        ownPrompts_ = std::make_unique<QtPrompts>(this, szAppName);
        prompts_ = ownPrompts_.get();
    }
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Sondera - Korvo Sound Editor by ") +
                   QStringLiteral("the Korvo Sound Tools project"));
    setWindowIcon(QIcon(QStringLiteral(":/main_icon")));
    createControls();
    FillLists();
    player = new Player(this);
    connect(player, &Player::ended, this, [this] { EndOfPlayback(); });
}

SonderaWindow::~SonderaWindow() = default;

void SonderaWindow::createControls() {
    const QFontMetrics fm(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    cx = fm.averageCharWidth();
    cy = fm.height();
    vs = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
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
    hwndText = new QLabel(currentFolderText(), this);
    hwndText->setTextFormat(Qt::PlainText); // a folder's name is never markup
    hwndText->setGeometry(cx, cy, 260 * cx, cy);
    hwndList = makeList(cx, 3 * cy, 13 * cx + vs, 5 * cy);
    hwndDir = makeList(cx, 8 * cy, 13 * cx + vs, 5 * cy);
    hwndPlayAll = makeButton(QStringLiteral("Play All"), 13 * cy);
    hwndReplace = makeButton(QStringLiteral("Replace"), 17 * cy);
    hwndStop = makeButton(QStringLiteral("Stop"), 21 * cy);
    hwndUndo = makeButton(QStringLiteral("Undo"), 25 * cy);
    hwndDisplay = makeList(15 * cx + vs, 3 * cy, 60 * cx + vs, 25 * cy);
    setFocusProxy(hwndList);

    connect(hwndList, &QListWidget::itemActivated, this, [this] { OpenFromList(); });
    connect(hwndDir, &QListWidget::itemActivated, this, [this] { Navigate(); });
    connect(hwndDisplay, &QListWidget::itemActivated, this, [this] { PlaySelected(); });
    connect(hwndPlayAll, &QPushButton::clicked, this, [this] { PlayAllCommand(); });
    connect(hwndReplace, &QPushButton::clicked, this, [this] { Replace(); });
    connect(hwndStop, &QPushButton::clicked, this, [this] { Stop(); });
    connect(hwndUndo, &QPushButton::clicked, this, [this] { Undo(); });

    auto* saveAs = new QAction(QStringLiteral("Save Sound As..."), hwndDisplay);
    saveAs->setShortcut(QKeySequence::Save);
    saveAs->setShortcutContext(Qt::WindowShortcut); // Ctrl+S anywhere in the window
    hwndDisplay->addAction(saveAs);
    hwndDisplay->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(saveAs, &QAction::triggered, this, [this] { SaveSoundAs(); });
}

void SonderaWindow::FillLists() {
    const QDir here = QDir::current();
    hwndList->clear();
    hwndDir->clear();
    hwndList->addItems(dirlist::archiveRows(here));
    hwndDir->addItems(dirlist::folderRows(here));
}

void SonderaWindow::showFolder() {
    hwndText->setText(currentFolderText());
}

void SonderaWindow::OpenFromList() {
    const QListWidgetItem* item = hwndList->currentItem();
    if (!item) return;
    // Play All walks the directory loaded now: it must not go on into another archive's bytes
    // (the load's message boxes let the playing sound end meanwhile). That sound plays out.
    endPlayAll();
    QString text = item->text();
    const QString path = QDir::current().absoluteFilePath(text);
    if (QFileInfo(path).isFile()) {
        bValidFile = true;
        szFile = text;
        ofsPath = path;
        QString status = currentFolderText();
        if (!status.endsWith(QDir::separator())) status += QDir::separator();
        hwndText->setText(status + szFile);
    } else {
        // A bracketed folder row: "[name]" becomes "name"; a folder that cannot be entered
        // leaves the lists showing wherever we are.
        bValidFile = false;
        text.chop(1);
        QDir::setCurrent(text.mid(1));
        showFolder();
        FillLists();
    }
    Loadsfx();
}

void SonderaWindow::Navigate() {
    const QListWidgetItem* item = hwndDir->currentItem();
    if (!item) return;
    QString text = item->text();
    text.chop(1);
    if (!QDir::setCurrent(text.mid(1))) {
        // A drive row such as "[-c-]": its third character names the drive.
        text.chop(1);
        if (text.size() >= 3) {
            const QString folder = dirlist::driveFolder(text.at(2));
            if (!folder.isEmpty()) QDir::setCurrent(folder);
        }
    }
    showFolder();
    FillLists();
}

void SonderaWindow::Loadsfx() {
    if (!bValidFile) return;
    if (ofsPath != history.archive()) history.forget(); // another archive
    std::vector<std::uint8_t> sReadBuffer;
    if (!readDirectory(sReadBuffer)) return;
    if (!checkDirectory(sReadBuffer)) return;

    prompts().message(QStringLiteral("%1 sounds in file").arg(numwavs));
    if (numwavs > kMaxLoaded) {
        prompts().message(QStringLiteral("Too many sounds in file, loading first 325"));
        numwavs = kMaxLoaded;
    }

    const std::string IndexFile = sfx::IndexFileName(szFile.toStdString());
    const auto indexPath =
        sfx::find_index_file(QDir::currentPath().toStdString(), szFile.toStdString());
    std::vector<std::string> indexNames;
    bool haveNames = false;
    if (indexPath) {
        try {
            indexNames = sfx::read_index_names(*indexPath, numwavs);
            haveNames = true;
        } catch (const sfx::Error&) {
        }
    }
    if (!haveNames) {
        prompts().message(
            QStringLiteral("Unable to open Index File: %1").arg(QString::fromStdString(IndexFile)));
        // Nothing may act on the entries of an archive loaded earlier.
        closeArchive();
        return;
    }
    fillSoundList(sReadBuffer, indexNames);
    names = std::move(indexNames);
    markRows(); // the same archive again keeps its undo history
}

// Reads the archive's first bytes; an archive that cannot be reopened is silently not open.
bool SonderaWindow::readDirectory(std::vector<std::uint8_t>& sReadBuffer) {
    sReadBuffer.assign(kReadSize, 0);
    try {
        sfx::File archive(ofsPath.toStdString(), sfx::File::Mode::Read);
        sReadBuffer.resize(archive.read_at(0, sReadBuffer));
    } catch (const sfx::Error&) {
        bValidFile = false;
        return false;
    }
    return true;
}

// Takes the sound count and refuses an archive whose loaded entries were not all read.
bool SonderaWindow::checkDirectory(const std::vector<std::uint8_t>& sReadBuffer) {
    const QString name = QDir::toNativeSeparators(ofsPath);
    const std::size_t got = sReadBuffer.size();
    if (got < sfx::kHeaderSize) {
        prompts().message(
            QStringLiteral("%1 is not a sound archive: it has %2 bytes, fewer than its 16-byte "
                           "header")
                .arg(name)
                .arg(got));
        closeArchive();
        return false;
    }
    const std::uint32_t count = sfx::decode_header(std::span<const std::uint8_t, sfx::kHeaderSize>(
                                                       sReadBuffer.data(), sfx::kHeaderSize))
                                    .count;
    const std::size_t loaded = std::min(count, kMaxLoaded);
    if (sfx::kHeaderSize + sfx::kRecordSize * loaded > got) {
        const std::size_t entry = (got - sfx::kHeaderSize) / sfx::kRecordSize;
        prompts().message(QStringLiteral("%1 is cut short: it has %2 bytes, but entry %3 of its "
                                         "directory of %4 sounds ends at byte %5")
                              .arg(name)
                              .arg(got)
                              .arg(entry)
                              .arg(count)
                              .arg(sfx::kHeaderSize + sfx::kRecordSize * (entry + 1)));
        closeArchive();
        return false;
    }
    numwavs = count;
    return true;
}

void SonderaWindow::fillSoundList(const std::vector<std::uint8_t>& sReadBuffer,
                                  const std::vector<std::string>& names) {
    hwndDisplay->setUpdatesEnabled(false);
    hwndDisplay->clear();
    records.assign(numwavs, sfx::RECORD{});
    for (std::uint32_t i = 0; i < numwavs; ++i) {
        const std::uint8_t* entry = sReadBuffer.data() + sfx::kHeaderSize + sfx::kRecordSize * i;
        records[i] = sfx::decode_record(
            std::span<const std::uint8_t, sfx::kRecordSize>(entry, sfx::kRecordSize));
        // Inserted at its position: row i is sound i, whatever the names are.
        hwndDisplay->insertItem(int(i), SoundRow(int(i), names[i]));
    }
    hwndDisplay->setUpdatesEnabled(true);
}

void SonderaWindow::closeArchive() {
    bValidFile = false;
    hwndDisplay->clear();
    records.clear();
    names.clear();
    numwavs = 0;
}

// "Play All" first selects the first sound, so the selection follows the playback from there.
void SonderaWindow::PlayAllCommand() {
    hwndDisplay->setCurrentRow(0);
    PlayAll();
}
