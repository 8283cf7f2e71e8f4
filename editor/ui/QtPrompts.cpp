#include "QtPrompts.h"

#include "PlanDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <memory>

namespace {

// Qt's own file dialog selects in its list whatever each prefix of a typed path names, and can
// keep a folder the path runs through selected (the folder shown, when it has a one-letter name)
// beside the file typed in full; Enter then takes the list's selection, folder first, and goes
// into the folder with the name box emptied. What is typed is the choice: unless it names a
// folder (where going in is what Enter means), it replaces whatever the list holds selected.
class FileDialog : public QFileDialog {
  public:
    using QFileDialog::QFileDialog;

    void accept() override {
        const auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString typed = name ? name->text() : QString();
        // Several names in quotes are Qt's own to take apart.
        if (!typed.isEmpty() && !typed.contains(u'"')) {
            const QString path = directory().absoluteFilePath(typed);
            if (!QFileInfo(path).isDir()) selectFile(path);
        }
        QFileDialog::accept();
    }
};

} // namespace

void QtPrompts::message(const QString& text) {
    // A plain box: the editor's messages have never carried an icon.
    QMessageBox box(QMessageBox::NoIcon, caption_, text, QMessageBox::Ok, owner_);
    box.setTextFormat(Qt::PlainText); // file names in messages are never markup
    box.exec();
}

bool QtPrompts::question(const QString& text) {
    QMessageBox box(QMessageBox::Question, caption_, text, QMessageBox::Yes | QMessageBox::No,
                    owner_);
    box.setDefaultButton(QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}

QString QtPrompts::nameFilter(const FileFilter& f) {
    const QString tail = QLatin1Char('(') + f.pattern + QLatin1Char(')');
    if (f.text.endsWith(tail, Qt::CaseInsensitive)) return f.text;
    return f.text + QLatin1Char(' ') + tail;
}

QFileDialog* QtPrompts::makeOpenFileDialog(QWidget* owner, const QString& start,
                                           const QList<FileFilter>& filters,
                                           const QString& defaultSuffix) {
    auto* dialog = new FileDialog(owner);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
    // Qt's own dialog matches patterns without regard to case; the desktop dialogs here do not.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
#endif
    dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);
    QStringList names;
    for (const FileFilter& f : filters)
        names << nameFilter(f);
    dialog->setNameFilters(names);
    if (!names.isEmpty()) dialog->selectNameFilter(names.front());
    dialog->setDefaultSuffix(defaultSuffix);
    if (start.isEmpty()) {
        dialog->setDirectory(QDir::current());
    } else {
        const QFileInfo last(start);
        dialog->setDirectory(last.absolutePath());
        dialog->selectFile(last.fileName());
    }
    return dialog;
}

QString QtPrompts::openFile(const QString& start, const QList<FileFilter>& filters,
                            const QString& defaultSuffix) {
    std::unique_ptr<QFileDialog> dialog(makeOpenFileDialog(owner_, start, filters, defaultSuffix));
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
    return dialog->selectedFiles().front();
}

QString QtPrompts::saveFile(const QString& suggested, const QList<FileFilter>& filters,
                            const QString& defaultSuffix) {
    std::unique_ptr<QFileDialog> dialog(
        makeOpenFileDialog(owner_, suggested, filters, defaultSuffix));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
    return dialog->selectedFiles().front();
}

QString QtPrompts::openFolder(const QString& start) {
    QFileDialog dialog(owner_);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
    dialog.setOption(QFileDialog::DontUseNativeDialog); // as the file dialogs
#endif
    dialog.setDirectory(start.isEmpty() ? QDir::currentPath() : start);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

PlanChoice QtPrompts::showPlan(const PlanView& view) {
    PlanDialog dialog(view, owner_);
    dialog.exec();
    return dialog.choice();
}
