#include "ReplaceBox.h"

#include "Background.h"
#include "Player.h"
#include "sondera.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

namespace {

int mulDiv(int a, int b, int c) {
    return int(((long long)a * b + c / 2) / c); // rounded, as the dialog manager rounds
}

#ifdef SFX_HAVE_CONVERT
// The conversion's check box takes one more row below CANCEL.
constexpr int kDialogHeight = 111;
#else
constexpr int kDialogHeight = 97;
#endif

} // namespace

ReplaceBox::ReplaceBox(SonderaWindow& app) : QDialog(&app), app_(app) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowContextHelpButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Replace Sound"));
    QFont font(QStringLiteral("MS Sans Serif"), 10);
    font.setStyleHint(QFont::SansSerif); // stands in where that face is not installed
    setFont(font);
    // The dialog manager's base units: the mean width of the 52 letters, rounded, and the height.
    const QFontMetrics fm(this->font());
    const int letters = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    baseX = (letters / 26 + 1) / 2;
    baseY = fm.height();

    const QRect frame = DialogRect(50, 50, 172, kDialogHeight);
    setFixedSize(frame.size());
    // Placed from the owner's client area, not centred on it.
    move(app.mapToGlobal(frame.topLeft()));

    hwndStatus = new QLabel(this);
    hwndStatus->setGeometry(DialogRect(4, 4, 164, 13));
    items_[IdStatus] = hwndStatus;
    hwndOriginal = addButton(IdOriginal, QStringLiteral("Play Original Sound"), {4, 20, 80, 24});
    hwndNew = addButton(IdNew, QStringLiteral("Play New Sound"), {88, 20, 80, 24});
    hwndOk = addButton(IDOK, QStringLiteral("REPLACE"), {4, 48, 164, 20});
    hwndCancel = addButton(IDCANCEL, QStringLiteral("CANCEL"), {4, 72, 164, 20});
    hwndWriteProgress = addBar(DialogRect(4, 17, 164, 3));
#ifdef SFX_HAVE_CONVERT
    addConvertBox();
#endif
    disableButtons();

    takeSelection();
    hwndStatus->setText(QStringLiteral("Press 'Replace' to continue."));
    hwndCancel->setFocus(); // the first control that takes the focus
}

QPushButton* ReplaceBox::addButton(int id, const QString& text, QRect du) {
    auto* button = new QPushButton(text, this);
    button->setGeometry(DialogRect(du.x(), du.y(), du.width(), du.height()));
    button->setFocusPolicy(Qt::StrongFocus);
    items_[id] = button;
    connect(button, &QPushButton::clicked, this, [this, id] { ReplaceDlgProc(id); });
    return button;
}

void ReplaceBox::addConvertBox() {
    hwndConvert = new QCheckBox(QStringLiteral("Convert to the original sound's format"), this);
    hwndConvert->setGeometry(DialogRect(4, 96, 164, 10));
    hwndConvert->setChecked(app_.bConvertReplace);
    items_[IdConvert] = hwndConvert;
    connect(hwndConvert, &QCheckBox::toggled, this, [this] { ReplaceDlgProc(IdConvert); });
    hwndProgress = addBar(hwndStatus->geometry());
}

// A bar in thousandths, hidden until there is progress to show.
QProgressBar* ReplaceBox::addBar(QRect geometry) {
    auto* bar = new QProgressBar(this);
    bar->setGeometry(geometry);
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    bar->hide();
    return bar;
}

QRect ReplaceBox::DialogRect(int x, int y, int w, int h) const {
    return {mulDiv(x, baseX, 4), mulDiv(y, baseY, 8), mulDiv(w, baseX, 4), mulDiv(h, baseY, 8)};
}

QWidget* ReplaceBox::GetDlgItem(int id) const {
    const auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
}

std::vector<QWidget*> ReplaceBox::commandItems() const {
    std::vector<QWidget*> items;
    for (int id : {IdOriginal, IdNew, IDOK, IDCANCEL, IdConvert})
        if (QWidget* item = GetDlgItem(id)) items.push_back(item);
    return items;
}

void ReplaceBox::SetStatus(const QString& text) {
    hwndStatus->setText(text);
    repaint();
}

void ReplaceBox::EnableButtons() {
    for (QPushButton* b : {hwndOriginal, hwndOk, hwndNew})
        b->setEnabled(true);
}

void ReplaceBox::SetProgress(std::uint64_t done, std::uint64_t total) {
    if (!hwndProgress) return;
    if (!progressClock_.isValid()) progressClock_.start();
    if (hwndProgress->isHidden()) {
        if (progressClock_.elapsed() < app_.convertProgressDelayMs) return;
        hwndStatus->hide();
        hwndProgress->show();
    }
    const int value = permille(done, total);
    if (value == hwndProgress->value()) return;
    hwndProgress->setValue(value);
    repaint();
}

void ReplaceBox::SetWriteProgress(std::uint64_t done, std::uint64_t total) {
    hwndWriteProgress->show();
    hwndWriteProgress->setValue(permille(done, total));
}

void ReplaceBox::EndProgress() {
    progressClock_.invalidate();
    if (!hwndProgress || hwndProgress->isHidden()) return;
    hwndProgress->hide();
    hwndProgress->reset();
    hwndStatus->show();
    repaint();
}

void ReplaceBox::disableButtons() {
    for (QPushButton* b : {hwndOriginal, hwndOk, hwndNew})
        b->setEnabled(false);
}

void ReplaceBox::takeSelection() {
    const QList<QListWidgetItem*> selected = app_.hwndDisplay->selectedItems();
    i = selected.isEmpty() ? -1 : app_.hwndDisplay->row(selected.front());
    l = selected.isEmpty() ? 0 : SoundNumber(selected.front()->text());
}

void ReplaceBox::ReplaceDlgProc(int command) {
    switch (command) {
    case IDOK:
        takeSelection();
        app_.DoReplace(*this, l);
        ReplaceDlgProc(IDCANCEL);
        break;
    case IDCANCEL:
        app_.bValidReplace = false;
        done(IDCANCEL);
        break;
    case IdOriginal:
        disableButtons();
        app_.PlayOne(l);
        break;
    case IdNew:
        disableButtons();
        if (app_.LoadReplace()) app_.PlayReplace();
        break;
    case IdConvert:
        // The file is loaded again the other way and previewed; whatever plays gives way to it.
        app_.bConvertReplace = hwndConvert->isChecked();
        disableButtons();
        app_.player->stopCurrent();
        if (app_.LoadReplace()) app_.PlayReplace();
        break;
    default:
        break;
    }
}

void ReplaceBox::reject() {
    if (app_.writing || app_.converting) {
        app_.askToWait(); // the dialog stays until the archive is written or the sound converted
        return;
    }
    ReplaceDlgProc(IDCANCEL);
}
