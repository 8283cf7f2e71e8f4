/*
 * Serves the rows of an archive to views and works out loudness only when a view asks for it. The
 * number read from a row's text, not the row's position, is the key into `records_`, `replaced_`
 * and `loudness_`. Asking for the loudness or the tip goes through `measure`, which starts a pool
 * task and returns at once; the result is posted back to `measured`, which stores it and emits
 * `dataChanged`. `generation_` ties the two ends together: a result that carries an older value is
 * dropped.
 */
#include "SoundModel.h"

#include "ArchiveSession.h"

#ifdef SFX_HAVE_CONVERT
#include "Loudness.h"
#endif

#include <QMetaObject>
#include <QThreadPool>
#include <mutex>

// What a measurement on the pool reports to: the model while it lives (its destructor clears
// it under the lock, and Qt drops what was posted to a model that is gone).
struct SoundModel::Measure {
    // Held both while a task posts its result and while the destructor clears `model`, so the
    // model cannot go between the null check and the post.
    std::mutex mutex;
    SoundModel* model = nullptr;
};

SoundModel::SoundModel(QObject* parent)
    : QAbstractListModel(parent), measure_(std::make_shared<Measure>()) {
    measure_->model = this;
}

SoundModel::~SoundModel() {
    const std::lock_guard lock(measure_->mutex);
    measure_->model = nullptr;
}

int SoundModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QString SoundModel::rowText(int row) const {
    // An out-of-range row gives an empty text, so `number` and `name` can be called before the row
    // is checked, as `tip` does.
    return row >= 0 && row < rows_.size() ? rows_.at(row) : QString();
}

int SoundModel::number(int row) const {
    return SoundNumber(rowText(row));
}

QString SoundModel::name(int row) const {
    // The prefix is five characters for a number of up to three digits: "  7. door" gives "door".
    return rowText(row).mid(5); // after "%3i. "
}

QVariant SoundModel::data(const QModelIndex& index, int role) const {
    const int row = index.row();
    if (!index.isValid() || row >= rows_.size()) return {};
    const int l = number(row);
    // The number comes from text that `setData` can change, so it is checked before it indexes
    // `records_`.
    const bool known = l >= 0 && std::size_t(l) < records_.size();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return rows_.at(row);
    case Qt::ToolTipRole:
        return tip(row);
    case NumberRole:
        return l;
    case NameRole:
        return name(row);
    case FormatRole:
        return known ? QString::fromStdString(sfx::sound_text(records_[std::size_t(l)]))
                     : QVariant();
    case DurationRole:
        return known ? QVariant(sfx::duration_seconds(records_[std::size_t(l)])) : QVariant();
    case LoudnessRole: {
        measure(row);
        const auto it = loudness_.find(l);
        // No entry, an entry without a value (being measured) and an empty text (could not be
        // measured) all read as no loudness.
        return it != loudness_.end() && it->second && !it->second->isEmpty() ? *it->second
                                                                             : QVariant();
    }
    case ReplacedRole:
        return replaced_.count(std::uint32_t(l)) > 0;
    default:
        return {};
    }
}

bool SoundModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.row() >= rows_.size() ||
        (role != Qt::EditRole && role != Qt::DisplayRole))
        return false;
    // Only the text is stored; the number is parsed again on each read, so the other roles follow
    // whatever sound the new text names.
    rows_[index.row()] = value.toString();
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags SoundModel::flags(const QModelIndex& index) const {
    return QAbstractListModel::flags(index) | Qt::ItemNeverHasChildren;
}

QHash<int, QByteArray> SoundModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names[NumberRole] = "number";
    names[NameRole] = "name";
    names[FormatRole] = "format";
    names[DurationRole] = "duration";
    names[LoudnessRole] = "loudness";
    names[ReplacedRole] = "replaced";
    return names;
}

void SoundModel::reset(const QStringList& rows, const std::vector<sfx::RECORD>& records) {
    beginResetModel();
    rows_ = rows;
    records_ = records;
    replaced_.clear();
    loudness_.clear();
    // Without this a task begun for the old rows would store its text under the same number in the
    // new list.
    ++generation_;
    endResetModel();
}

void SoundModel::setRecords(const std::vector<sfx::RECORD>& records) {
    records_ = records;
    loudness_.clear();
    ++generation_;
    // The rows stay, so a change is announced instead of a reset. With no rows there is no last
    // index to name.
    if (!rows_.isEmpty()) emit dataChanged(index(0), index(int(rows_.size()) - 1));
}

void SoundModel::setReplaced(const std::set<std::uint32_t>& replaced) {
    if (replaced == replaced_) return;
    // The sounds whose state flips: going from {1, 2} to {2, 3} gives {1, 3}, and the row of sound
    // 2 is not announced.
    std::set<std::uint32_t> changed;
    for (const std::uint32_t l : replaced)
        if (!replaced_.count(l)) changed.insert(l);
    for (const std::uint32_t l : replaced_)
        if (!replaced.count(l)) changed.insert(l);
    // Stored before the signals, because a view may read `ReplacedRole` while handling them.
    replaced_ = replaced;
    for (int row = 0; row < rows_.size(); ++row)
        if (changed.count(std::uint32_t(number(row))))
            emit dataChanged(index(row), index(row), {ReplacedRole, Qt::ToolTipRole});
}

void SoundModel::setMeasurable(std::string archive, std::optional<sfx::FileIdentity> loaded) {
    if (archive == archive_ && loaded == loaded_) return;
    archive_ = std::move(archive);
    loaded_ = loaded;
    // What was being measured of another state is not waited for; it is asked for again.
    ++generation_;
    // Entries still being measured are erased, since their results will now be dropped and a
    // leftover entry would keep `measure` from starting again. Finished texts stay.
    for (auto it = loudness_.begin(); it != loudness_.end();)
        it = it->second ? std::next(it) : loudness_.erase(it);
}

QString SoundModel::tip(int row) const {
    const int l = number(row);
    if (row < 0 || row >= rows_.size() || l < 0 || std::size_t(l) >= records_.size()) return {};
    QString text = QString::fromStdString(sfx::sound_text(records_[std::size_t(l)]));
    measure(row);
    const auto it = loudness_.find(l);
    if (it != loudness_.end() && it->second && !it->second->isEmpty())
        text += QLatin1Char('\n') + *it->second;
    if (replaced_.count(std::uint32_t(l))) text += QStringLiteral("\nreplaced");
    return text;
}

// Starts measuring the loudness of row `row`'s sound on the pool, unless it is known, being
// measured, or cannot be measured now.
void SoundModel::measure(int row) const {
#ifdef SFX_HAVE_CONVERT
    const int l = number(row);
    if (!loaded_ || l < 0 || std::size_t(l) >= records_.size() || loudness_.count(l)) return;
    // Marked before the task starts, so that repeated reads while it runs do not start another.
    loudness_[l] = std::nullopt;
    // The task works on copies, as the members may change on the model's thread meanwhile. Its
    // share of `measure_` keeps the mutex alive even after the model is gone.
    QThreadPool::globalInstance()->start([measure = measure_, archive = archive_, loaded = *loaded_,
                                          r = records_[std::size_t(l)], l,
                                          generation = generation_] {
        QString text;
        try {
            const sfx::File file(archive, sfx::File::Mode::Read);
            // The entry's offsets hold only for the file they were loaded from. For another file
            // the text stays empty and is posted like a failed measurement.
            if (file.identity() == loaded) {
                const sfx::Loudness loud = sfx::measure_sound(file, r, std::uint32_t(l));
                text = loud.silent() ? QStringLiteral("silent")
                                     : QStringLiteral("loudness %1 LUFS").arg(loud.lufs, 0, 'f', 1);
            }
        } catch (const std::exception&) {
            // Not PCM a loudness can be measured of: the tip goes without it.
        }
        const std::lock_guard lock(measure->mutex);
        if (SoundModel* model = measure->model)
            QMetaObject::invokeMethod(
                model, [model, generation, l, text] { model->measured(generation, l, text); },
                Qt::QueuedConnection);
    });
#else
    (void)row;
#endif
}

void SoundModel::measured(quint64 generation, int l, const QString& text) {
    if (generation != generation_) return;
    // An empty text is stored too, so a sound that failed is not tried again until its entry is
    // cleared.
    loudness_[l] = text;
    for (int row = 0; row < rows_.size(); ++row)
        if (number(row) == l)
            emit dataChanged(index(row), index(row), {LoudnessRole, Qt::ToolTipRole});
}
