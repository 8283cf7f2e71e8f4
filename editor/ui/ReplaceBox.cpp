/*
 * Lays out the replace dialog and passes clicks on as signals, keeping no decision of its own.
 * Each control is made with an id, and a click goes through ReplaceDlgProc, which emits the
 * matching signal. State comes back through showState, which sets what can be used, while
 * offerCancel changes CANCEL's meaning during a rewrite. Conversion progress takes the status
 * line's place; rewrite progress has its own bar.
 */
#include "ReplaceBox.h"

#include "Jobs.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

namespace {

// CANCEL pressed while it cancels the rewrite: not one of the dialog's own commands.
constexpr int kCancelWrite = -1;

// Adding half of c before dividing rounds to the nearest for values that are not negative: 50 * 7
// / 4 is 87.5 and gives (350 + 2) / 4 = 88. The product is made in long long so it cannot overflow
// an int.
int mulDiv(int a, int b, int c) {
    return int(((long long)a * b + c / 2) / c); // rounded, as the dialog manager rounds
}

#ifdef SFX_HAVE_CONVERT
// The conversion's two check boxes take two more rows below CANCEL.
constexpr int kDialogHeight = 125;
#else
// CANCEL ends at 72 + 20 = 92 units, which leaves 5 below it; with the check boxes the last row
// ends at 110 + 10 = 120 of 125.
constexpr int kDialogHeight = 97;
#endif

} // namespace

ReplaceBox::ReplaceBox(QWidget* owner) : QDialog(owner) {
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
    // letters / 26 is twice the mean width, so adding 1 and halving rounds it: 338 gives 13, then
    // 7. Both base units must be set before the first DialogRect, which would otherwise return
    // empty rectangles.
    baseX_ = (letters / 26 + 1) / 2;
    baseY_ = fm.height();

    const QRect frame = DialogRect(50, 50, 172, kDialogHeight);
    setFixedSize(frame.size());
    // Placed from the owner's client area, not centred on it.
    if (owner) move(owner->mapToGlobal(frame.topLeft()));

    hwndStatus_ = new QLabel(this);
    hwndStatus_->setGeometry(DialogRect(4, 4, 164, 13));
    items_[IdStatus] = hwndStatus_;
    hwndOriginal_ = addButton(IdOriginal, QStringLiteral("Play Original Sound"), {4, 20, 80, 24});
    hwndNew_ = addButton(IdNew, QStringLiteral("Play New Sound"), {88, 20, 80, 24});
    hwndOk_ = addButton(IDOK, QStringLiteral("REPLACE"), {4, 48, 164, 20});
    hwndCancel_ = addButton(IDCANCEL, QStringLiteral("CANCEL"), {4, 72, 164, 20});
    // Fills the gap between the status line, which ends at 4 + 13 = 17, and the buttons, which
    // start at 20.
    hwndWriteProgress_ = addBar(DialogRect(4, 17, 164, 3));
#ifdef SFX_HAVE_CONVERT
    addConvertBoxes();
#endif
    // Nothing can be played or replaced until showState says so.
    for (QPushButton* b : {hwndOriginal_, hwndOk_, hwndNew_})
        b->setEnabled(false);
    hwndCancel_->setFocus(); // the first control that takes the focus
}

QPushButton* ReplaceBox::addButton(int id, const QString& text, QRect du) {
    auto* button = new QPushButton(text, this);
    button->setGeometry(DialogRect(du.x(), du.y(), du.width(), du.height()));
    button->setFocusPolicy(Qt::StrongFocus);
    items_[id] = button;
    // The command is chosen at the click, not when the button is made, so the one CANCEL button
    // can mean either kind of cancel.
    connect(button, &QPushButton::clicked, this, [this, id] {
        ReplaceDlgProc(id == IDCANCEL && writing_ && cancelOffered_ ? kCancelWrite : id);
    });
    return button;
}

void ReplaceBox::addConvertBoxes() {
    const auto addBox = [this](int id, const QString& text, int y) {
        auto* box = new QCheckBox(text, this);
        box->setGeometry(DialogRect(4, y, 164, 10));
        items_[id] = box;
        connect(box, &QCheckBox::clicked, this, [this, id] { ReplaceDlgProc(id); });
        return box;
    };
    hwndConvert_ = addBox(IdConvert, QStringLiteral("Convert to the original sound's format"), 96);
    hwndMatch_ = addBox(IdMatch, QStringLiteral("Match the original sound's loudness"), 110);
    // Takes the status line's rectangle, so that label must exist already. Without the conversion
    // this bar stays null, which SetProgress and EndProgress check.
    hwndProgress_ = addBar(hwndStatus_->geometry());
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
    return {mulDiv(x, baseX_, 4), mulDiv(y, baseY_, 8), mulDiv(w, baseX_, 4), mulDiv(h, baseY_, 8)};
}

QWidget* ReplaceBox::GetDlgItem(int id) const {
    const auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
}

std::vector<QWidget*> ReplaceBox::commandItems() const {
    std::vector<QWidget*> items;
    // Ids that were never added are skipped, so the list is shorter without the check boxes.
    for (int id : {IdOriginal, IdNew, IDOK, IDCANCEL, IdConvert, IdMatch})
        if (QWidget* item = GetDlgItem(id)) items.push_back(item);
    return items;
}

void ReplaceBox::SetStatus(const QString& text) {
    hwndStatus_->setText(text);
    repaint();
}

void ReplaceBox::SetProgress(quint64 done, quint64 total) {
    if (!hwndProgress_) return;
    // The delay counts from the first report. With 300 ms, reports at 0 and 290 leave the status
    // line up, and one at 310 swaps in the bar; without a further report the bar never appears.
    if (!progressClock_.isValid()) progressClock_.start();
    if (hwndProgress_->isHidden()) {
        if (progressClock_.elapsed() < progressDelayMs_) return;
        hwndStatus_->hide();
        hwndProgress_->show();
    }
    const int value = permille(done, total);
    // Many reports can fall in the same thousandth; only a changed value costs a repaint.
    if (value == hwndProgress_->value()) return;
    hwndProgress_->setValue(value);
    repaint();
}

void ReplaceBox::SetWriteProgress(quint64 done, quint64 total) {
    hwndWriteProgress_->show();
    hwndWriteProgress_->setValue(permille(done, total));
}

void ReplaceBox::EndProgress() {
    // Done before the early return, so that a conversion too short to show its bar also resets the
    // clock. Otherwise the next one would count its delay from the earlier start.
    progressClock_.invalidate();
    if (!hwndProgress_ || hwndProgress_->isHidden()) return;
    hwndProgress_->hide();
    hwndProgress_->reset();
    hwndStatus_->show();
    repaint();
}

void ReplaceBox::showState(const ReplaceFlow::View& view) {
    writing_ = view.writing;
    // An offer lasts for one rewrite; the next must be offered again.
    if (!writing_) cancelOffered_ = false;
    for (QPushButton* b : {hwndOriginal_, hwndOk_, hwndNew_})
        b->setEnabled(view.buttons && !view.locked);
    // Keeps an offered CANCEL usable when the state is shown again during the same rewrite,
    // although the other controls stay locked.
    hwndCancel_->setEnabled(!view.locked || (writing_ && cancelOffered_));
    if (hwndConvert_) {
        hwndConvert_->setEnabled(!view.locked);
        // setChecked does not emit clicked, so showing the flow's state does not send it back as a
        // command.
        hwndConvert_->setChecked(view.convert);
        hwndMatch_->setEnabled(!view.locked);
        hwndMatch_->setChecked(view.match);
    }
}

void ReplaceBox::offerCancel() {
    // An offer that arrives after the rewrite has ended is dropped.
    if (!writing_) return;
    cancelOffered_ = true;
    hwndCancel_->setEnabled(true);
}

void ReplaceBox::ReplaceDlgProc(int command) {
    switch (command) {
    case IDOK:
        emit replace();
        break;
    case IDCANCEL:
        emit cancel();
        break;
    case kCancelWrite:
        emit cancelWrite();
        break;
    case IdOriginal:
        emit playOriginal();
        break;
    case IdNew:
        emit playNew();
        break;
    case IdConvert:
        // A click has already changed the box, so this sends its new state.
        if (hwndConvert_) emit convertToggled(hwndConvert_->isChecked());
        break;
    case IdMatch:
        if (hwndMatch_) emit matchToggled(hwndMatch_->isChecked());
        break;
    default:
        break;
    }
}

// Does not call QDialog::reject, so the dialog stays open until its owner calls done. It sends
// IDCANCEL even while CANCEL is offered for the rewrite, so Escape never cancels the write.
void ReplaceBox::reject() {
    ReplaceDlgProc(IDCANCEL);
}
