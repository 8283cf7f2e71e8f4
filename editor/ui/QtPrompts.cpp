#include "QtPrompts.h"

#include "PlanDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

namespace sondera {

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


QtPrompts::~QtPrompts() {
    for (auto& [dialog, answered] : waiting_)
        delete dialog;
}

void QtPrompts::show(QDialog* dialog, std::function<void(QDialog*, int)> answered) {
    waiting_.emplace_back(dialog, std::move(answered));
    next();
}

void QtPrompts::next() {
    if (up_ || waiting_.empty()) return;
    auto [dialog, answered] = std::move(waiting_.front());
    waiting_.pop_front();
    up_ = dialog;
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [this, dialog, answered = std::move(answered)](int result) {
                         up_ = nullptr;
                         dialog->deleteLater();
                         if (answered) answered(dialog, result);
                         next();
                     });
    // Modal for the whole program and given the keys, as a dialog that ran its own loop was; it
    // is shown, not run.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
}

void QtPrompts::message(const QString& text, Done then) {
    // A plain box: the editor's messages have never carried an icon.
    auto* box = new QMessageBox(QMessageBox::NoIcon, caption_, text, QMessageBox::Ok, owner_);
    box->setTextFormat(Qt::PlainText); // file names in messages are never markup
    show(box, [then = std::move(then)](QDialog*, int) {
        if (then) then();
    });
}

void QtPrompts::question(const QString& text, Answer answer) {
    auto* box = new QMessageBox(QMessageBox::Question, caption_, text,
                                QMessageBox::Yes | QMessageBox::No, owner_);
    box->setDefaultButton(QMessageBox::No);
    box->setTextFormat(Qt::PlainText);
    show(box, [answer = std::move(answer)](QDialog*, int result) {
        answer(result == QMessageBox::Yes);
    });
}

void QtPrompts::choose(const QString& text, const QStringList& buttons, Choice choice) {
    auto* box =
        new QMessageBox(QMessageBox::Question, caption_, text, QMessageBox::NoButton, owner_);
    box->setTextFormat(Qt::PlainText);
    QList<QAbstractButton*> added;
    for (const QString& label : buttons)
        added << box->addButton(label, QMessageBox::AcceptRole);
    box->setEscapeButton(static_cast<QAbstractButton*>(nullptr));
    show(box, [choice = std::move(choice), added](QDialog* dialog, int) {
        choice(int(added.indexOf(static_cast<QMessageBox*>(dialog)->clickedButton())));
    });
}

QString QtPrompts::nameFilter(const FileFilter& f) {
    const QString tail = QLatin1Char('(') + f.pattern + QLatin1Char(')');
    if (f.text.endsWith(tail, Qt::CaseInsensitive)) return f.text;
    return f.text + QLatin1Char(' ') + tail;
}

QString QtPrompts::here() const {
    return here_ ? here_() : QDir::currentPath();
}

QFileDialog* QtPrompts::makeOpenFileDialog(QWidget* owner, const QString& start,
                                           const QList<FileFilter>& filters,
                                           const QString& defaultSuffix, const QString& folder) {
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
        dialog->setDirectory(folder.isEmpty() ? QDir::current() : QDir(folder));
    } else {
        const QFileInfo last(start);
        dialog->setDirectory(last.absolutePath());
        dialog->selectFile(last.fileName());
    }
    return dialog;
}

// A file dialog's answer: the file chosen, or empty when it was cancelled.
std::function<void(QDialog*, int)> QtPrompts::fileOf(Chosen chosen) {
    return [chosen = std::move(chosen)](QDialog* dialog, int result) {
        const QStringList files = static_cast<QFileDialog*>(dialog)->selectedFiles();
        chosen(result != QDialog::Accepted || files.isEmpty() ? QString() : files.front());
    };
}

void QtPrompts::openFile(const QString& start, const QList<FileFilter>& filters,
                         const QString& defaultSuffix, Chosen chosen) {
    show(makeOpenFileDialog(owner_, start, filters, defaultSuffix, here()),
         fileOf(std::move(chosen)));
}

void QtPrompts::saveFile(const QString& suggested, const QList<FileFilter>& filters,
                         const QString& defaultSuffix, Chosen chosen) {
    QFileDialog* dialog = makeOpenFileDialog(owner_, suggested, filters, defaultSuffix, here());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    show(dialog, fileOf(std::move(chosen)));
}

void QtPrompts::openFolder(const QString& start, Chosen chosen) {
    auto* dialog = new QFileDialog(owner_);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
    dialog->setOption(QFileDialog::DontUseNativeDialog); // as the file dialogs
#endif
    dialog->setDirectory(start.isEmpty() ? here() : start);
    show(dialog, fileOf(std::move(chosen)));
}

void QtPrompts::showPlan(const PlanView& view, std::function<void(const PlanChoice&)> chosen) {
    show(new PlanDialog(view, owner_), [chosen = std::move(chosen)](QDialog* dialog, int) {
        chosen(static_cast<PlanDialog*>(dialog)->choice());
    });
}

} // namespace sondera
