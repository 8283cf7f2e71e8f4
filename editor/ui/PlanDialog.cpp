/*
 * Turns a plan into a table, notes and buttons, and keeps the user's answer in choice_ for reading
 * after the dialog has finished. The constructor builds it all once from the view, so a changed
 * box ends the dialog instead of updating the table. Cancel and a changed box both finish as
 * Rejected, so only choice() tells them apart: its action is Again after a box, and stays as
 * constructed after Cancel.
 */
#include "PlanDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QLabel* addLabel(QVBoxLayout* layout, const QString& text, QWidget* owner) {
    auto* label = new QLabel(text, owner);
    label->setTextFormat(Qt::PlainText); // paths and names are never markup
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // An empty text hides its label, so it takes no room in the layout.
    label->setVisible(!text.isEmpty());
    layout->addWidget(label);
    return label;
}

} // namespace

PlanDialog::PlanDialog(const sondera::PlanView& view, QWidget* owner) : QDialog(owner) {
    setWindowTitle(view.title);
    auto* layout = new QVBoxLayout(this);
    addLabel(layout, QDir::toNativeSeparators(view.source), this);

    table_ = new QTreeWidget(this);
    table_->setRootIsDecorated(false);
    table_->setUniformRowHeights(true);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setHeaderLabels(view.columns);
    for (const QStringList& row : view.rows) {
        auto* item = new QTreeWidgetItem(table_, row);
        item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
    }
    for (int k = 0; k < view.columns.size(); ++k)
        table_->resizeColumnToContents(k);
    layout->addWidget(table_, 1);

    problems_ = addLabel(layout, view.problems.join(QLatin1Char('\n')), this);
    QPalette red = problems_->palette();
    red.setColor(QPalette::WindowText, Qt::darkRed);
    problems_->setPalette(red);
    notes_ = addLabel(layout, view.notes.join(QLatin1Char('\n')), this);
    summary_ = addLabel(layout, view.summary, this);

    if (view.boxes) {
        convert_ = new QCheckBox(QStringLiteral("Convert to the original sound's format"), this);
        match_ = new QCheckBox(QStringLiteral("Match the original sound's loudness"), this);
        for (QCheckBox* box : {convert_, match_}) {
            layout->addWidget(box);
            // clicked comes from the user only: the setChecked calls below, and those in
            // boxChanged, do not end the dialog.
            connect(box, &QCheckBox::clicked, this, [this, box] { boxChanged(box); });
        }
        convert_->setChecked(view.convert);
        match_->setChecked(view.match);
    }

    auto* buttons = new QDialogButtonBox(this);
    write_ = buttons->addButton(view.action, QDialogButtonBox::AcceptRole);
    cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
    // When the plan cannot be written, Enter falls to Cancel instead.
    write_->setEnabled(view.canWrite);
    (view.canWrite ? write_ : cancel_)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        choice_.action = sondera::PlanChoice::Write;
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // At least 720 wide: columns of 600 give 660, raised to 720, while columns of 800 give 860.
    resize(qMax(720, table_->header()->length() + 60), 420);
}

// Matching loudness converts: ticking it ticks the convert box, unticking that unticks it. The
// plan is made again with the boxes as they are now.
void PlanDialog::boxChanged(QCheckBox* box) {
    // Ticking match with convert off gives Again, true, true; unticking match alone leaves convert
    // ticked.
    if (box == match_ && match_->isChecked()) convert_->setChecked(true);
    if (box == convert_ && !convert_->isChecked()) match_->setChecked(false);
    choice_ = {sondera::PlanChoice::Again, convert_->isChecked(), match_->isChecked()};
    done(QDialog::Rejected);
}
