#include "QtPrompts.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace {

// Qt's own dialogs on every system, so that the name filter ignores case and the folder dialog can
// be held below its root (native dialogs may do neither).
constexpr QFileDialog::Options kDialogOptions = QFileDialog::DontUseNativeDialog;

bool IsAtOrBelow(const QString& path, const QString& root) {
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    const QString p = QDir::cleanPath(QDir::fromNativeSeparators(path));
    QString r = QDir::cleanPath(QDir::fromNativeSeparators(root));
    if (p.compare(r, cs) == 0) return true;
    if (!r.endsWith(u'/')) r += u'/';
    return p.startsWith(r, cs);
}

// The folder browser of the original shows only the tree under its root; here the dialog goes back
// to the root whenever the user leaves it, and refuses to accept a folder outside it.
class FolderDialog : public QFileDialog {
  public:
    FolderDialog(QWidget* parent, const QString& caption, const QString& root)
        : QFileDialog(parent, caption, root), root_(root) {
        setOptions(kDialogOptions | QFileDialog::ShowDirsOnly);
        setFileMode(QFileDialog::Directory);
        setSidebarUrls({QUrl::fromLocalFile(root)});
        connect(this, &QFileDialog::directoryEntered, this, [this](const QString& dir) {
            if (!IsAtOrBelow(dir, root_)) setDirectory(root_);
        });
    }

    void accept() override {
        const QStringList chosen = selectedFiles();
        if (chosen.isEmpty() || !IsAtOrBelow(chosen.first(), root_)) {
            setDirectory(root_);
            return;
        }
        QFileDialog::accept();
    }

  private:
    QString root_;
};

} // namespace

void QtPrompts::ShowMessage(QWidget* parent, const QString& caption, const QString& text,
                            Icon icon) {
    QMessageBox box(icon == Icon::Error ? QMessageBox::Critical : QMessageBox::NoIcon, caption,
                    text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText); // paths in messages are never markup
    box.exec();
}

std::unique_ptr<QFileDialog> QtPrompts::MakeOpenDialog(QWidget* parent, const QString& title,
                                                       const QString& filter) {
    auto dialog = std::make_unique<QFileDialog>(parent, title, QString(), filter);
    dialog->setOptions(kDialogOptions);
    // Several files may be selected, as in the original; the caller takes the first.
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Without QDir::CaseSensitive the name filter's patterns match whatever the case of a name,
    // so "*.SFX" also lists "demo.sfx" on file systems that care about case.
    dialog->setFilter(dialog->filter() & ~QDir::Filters(QDir::CaseSensitive));
    return dialog;
}

std::unique_ptr<QFileDialog> QtPrompts::MakeFolderDialog(QWidget* parent, const QString& caption,
                                                         const QString& root) {
    return std::make_unique<FolderDialog>(parent, caption, root);
}

QString QtPrompts::OpenFile(QWidget* parent, const QString& title, const QString& filter) {
    const auto dialog = MakeOpenDialog(parent, title, filter);
    if (dialog->exec() != QDialog::Accepted) return {};
    const QStringList files = dialog->selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

QString QtPrompts::SelectFolder(QWidget* parent, const QString& caption, const QString& root) {
    const auto dialog = MakeFolderDialog(parent, caption, root);
    if (dialog->exec() != QDialog::Accepted) return {};
    const QStringList folders = dialog->selectedFiles();
    return folders.isEmpty() ? QString() : folders.first();
}
