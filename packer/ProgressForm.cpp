/*
 * Shows the state of running work in a small dialog and keeps it open until that work is over. The
 * caller feeds it through SetText and SetProgress, then finishes with Ended, which unlocks
 * closing, or with Discard, which closes at once. Both set ended_, the flag reject consults.
 */
#include "ProgressForm.h"

#include "Main.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kWidth = 320;
// The bar counts in steps of this many; bytes may pass what an int holds.
constexpr int kSteps = 1000;

} // namespace

TProgressForm::TProgressForm(const QString& text, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("ProgressForm"));
    setWindowTitle(kMessageCaption);
    setFont(FormFont());
    // Closing deletes the form, so a pointer kept past that must be guarded, as the QPointer in
    // TMainForm is.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    Text = new QLabel(text, this);
    Text->setObjectName(QStringLiteral("Text"));
    Text->setTextFormat(Qt::PlainText); // paths are never markup
    Text->setWordWrap(true);
    Text->setMinimumWidth(kWidth);
    Bar = new QProgressBar(this);
    Bar->setObjectName(QStringLiteral("Bar"));
    Bar->setRange(0, 0);
    CloseButton = new QPushButton(QStringLiteral("Close"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setEnabled(false);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(Text);
    layout->addWidget(Bar);
    layout->addWidget(CloseButton, 0, Qt::AlignRight);
    // The window follows its layout, growing when a longer text wraps, and the user cannot resize
    // it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TProgressForm::SetText(const QString& text) {
    Text->setText(text);
}

void TProgressForm::SetProgress(std::uint64_t done, std::uint64_t total) {
    if (total == 0) {
        Bar->setRange(0, 0);
        return;
    }
    Bar->setRange(0, kSteps);
    // Multiplying before dividing keeps the fraction: 3 of 4 gives 3000 / 4 = 750. The clamp holds
    // the bar at 1000 if done passes total.
    Bar->setValue(int(std::min(done, total) * kSteps / total));
}

void TProgressForm::Ended(const QString& text) {
    ended_ = true;
    Text->setText(text);
    // The bar may still be in its 0 to 0 busy state, where no value shows as full.
    Bar->setRange(0, kSteps);
    Bar->setValue(kSteps);
    CloseButton->setEnabled(true);
    CloseButton->setDefault(true);
    CloseButton->setFocus();
}

void TProgressForm::reject() {
    if (ended_) QDialog::reject();
}

void TProgressForm::Discard() {
    // Must come before close(), which on a visible dialog goes through reject() and would
    // otherwise be refused.
    ended_ = true;
    close();
}
