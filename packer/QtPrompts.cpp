#include "QtPrompts.h"

#include "Encoding.h"
#include "File.h"
#include "RawNames.h"

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QRegularExpression>
#include <QUrl>

namespace wavloom {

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

// The dialog property a choice from OtherNames is kept in (an escaped path, see RawNames.h).
constexpr const char* kOtherChoice = "otherChoice";

// Qt's dialogs leave out entries whose names are not UTF-8. Those of the folder the dialog shows
// are listed under its own list (with a replacement character where a byte cannot be shown); a
// double click chooses one. The list is hidden while there are none.
class OtherNames : public QListWidget {
  public:
    OtherNames(QFileDialog* dialog, bool folders, QStringList patterns)
        : QListWidget(dialog), dialog_(dialog), folders_(folders), patterns_(std::move(patterns)) {
        setObjectName(QStringLiteral("OtherNames"));
        setToolTip(QStringLiteral("Names the list above cannot show"));
        setMaximumHeight(4 * fontMetrics().height() + 8);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
            grid->addWidget(this, grid->rowCount(), 0, 1, grid->columnCount());
        connect(dialog, &QFileDialog::directoryEntered, this, &OtherNames::fill);
        dialog->installEventFilter(this); // and whenever it shows, wherever it was set to start
        connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
            dialog_->setProperty(kOtherChoice, item->data(Qt::UserRole));
            dialog_->QDialog::accept(); // the dialog's own checks know nothing of the name
        });
        fill(dialog->directory().absolutePath());
    }

    void fill(const QString& dir) {
        clear();
        const std::string folder = rawPath(dir);
        for (const std::string& name : sfx::list_folder(folder)) {
            if (sfx::is_utf8(name)) continue; // the dialog lists it
            const std::string path = sfx::join_path(folder, name);
            const bool wanted =
                folders_ ? sfx::folder_exists(path)
                         : sfx::file_exists(path) && matches(shownName(escapedName(name)));
            if (!wanted) continue;
            auto* item = new QListWidgetItem(shownName(escapedName(name)), this);
            item->setData(Qt::UserRole, escapedName(path));
        }
        sortItems();
        setVisible(count() > 0);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == dialog_ && event->type() == QEvent::Show)
            fill(dialog_->directory().absolutePath());
        return QListWidget::eventFilter(watched, event);
    }

  private:
    bool matches(const QString& name) const {
        for (const QString& pattern : patterns_)
            if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                                   QRegularExpression::CaseInsensitiveOption)
                    .match(name)
                    .hasMatch())
                return true;
        return patterns_.isEmpty();
    }

    QFileDialog* dialog_;
    bool folders_;
    QStringList patterns_;
};

// The patterns of a name filter such as "Pliki SFX (*.SFX)".
QStringList Patterns(const QString& filter) {
    const qsizetype open = filter.lastIndexOf(u'('), close = filter.lastIndexOf(u')');
    if (open < 0 || close < open) return {};
    return filter.mid(open + 1, close - open - 1).split(u' ', Qt::SkipEmptyParts);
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
    new OtherNames(dialog.get(), false, Patterns(filter));
    return dialog;
}

std::unique_ptr<QFileDialog> QtPrompts::MakeFolderDialog(QWidget* parent, const QString& caption,
                                                         const QString& root) {
    auto dialog = std::make_unique<FolderDialog>(parent, caption, root);
    new OtherNames(dialog.get(), true, {});
    return dialog;
}

namespace {

// What a dialog was accepted with: a name from OtherNames, else its first selected file.
QString Chosen(const QFileDialog& dialog) {
    if (const QVariant other = dialog.property(kOtherChoice); other.isValid())
        return other.toString();
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

} // namespace

QString QtPrompts::OpenFile(QWidget* parent, const QString& title, const QString& filter) {
    const auto dialog = MakeOpenDialog(parent, title, filter);
    if (dialog->exec() != QDialog::Accepted) return {};
    return Chosen(*dialog);
}

QString QtPrompts::SelectFolder(QWidget* parent, const QString& caption, const QString& root) {
    const auto dialog = MakeFolderDialog(parent, caption, root);
    if (dialog->exec() != QDialog::Accepted) return {};
    return Chosen(*dialog);
}

} // namespace wavloom
