/*
 * Puts messages, questions and file choices to the user in modal Qt dialogs over one owner widget,
 * each call returning once the user has answered.
 */
#include "Prompts.h"

#include <QFileDialog>
#include <QMessageBox>

void QtPrompts::message(const QString& text) {
    // A plain box: the editor's messages have never carried an icon.
    QMessageBox box(QMessageBox::NoIcon, caption_, text, QMessageBox::Ok, owner_);
    box.exec();
}

bool QtPrompts::question(const QString& text) {
    // No is also the default button, so Enter declines.
    return QMessageBox::question(owner_, caption_, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

QString QtPrompts::openFile(const QString& start, const QString& filters) {
    return QFileDialog::getOpenFileName(owner_, QString(), start, filters);
}
