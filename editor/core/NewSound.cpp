/*
 * load only builds a result and stores nothing; the caller hands it back through the setters, and
 * edited(), longer() and status() then work from loaded_ and edit_. The edited samples are
 * computed on demand and kept in editedCache_, so the several questions one status line asks cost
 * one edit. start comes first for each dialog, since l_ picks the entry that gives the target
 * format and the original length.
 */
#include "NewSound.h"

#include "Error.h"

#include <new>
#include <span>

namespace {

const QString kPressReplace = QStringLiteral("Press 'Replace' to continue.");
// With no sound output there is nothing to preview on; the replacement can still be written.
const QString kUnheard = QStringLiteral("No sound output: the preview cannot play.");

QString seconds(std::uint64_t frames, std::uint32_t rate) {
    // A zero rate gives "0.000" instead of a division by zero; 66150 frames at 44100 give "1.500".
    return QString::number(rate ? double(frames) / rate : 0.0, 'f', 3);
}

} // namespace

// viewShown_ is not reset here and carries over from the dialog before.
void NewSound::start(std::optional<int> l) {
    l_ = l;
    loaded_.reset();
    gain_.clear();
    unheard_ = false;
    edit_ = {};
    editedCache_.reset();
}

ReplaceLoad NewSound::load(const QString& file) const {
    // No sound becomes -1, so `known` is false both for none and for a row past the end. Without
    // conversion the file still loads then, against an empty entry.
    const int l = l_.value_or(-1);
    const auto& records = doc_.session().records();
    const bool known = l >= 0 && std::size_t(l) < records.size();
    const bool convert = doc_.bConvertReplace();
    if (convert && !known) // there is no format to convert to
        return {std::nullopt, std::nullopt, QStringLiteral("No sound selected")};
    const ReplaceRequest request{
        file.toStdString(), convert, known ? records[std::size_t(l)] : sfx::RECORD{},
        doc_.archiveText(doc_.session().path()).toStdString() + ": sound " + std::to_string(l),
        doc_.playback().Format()};
    AudioOutput& output = doc_.output();
    return LoadReplace(request, [&output](const sfx::WaveFormat& f) { return output.playable(f); });
}

bool NewSound::setEdit(const sfx::SoundEdit& edit) {
    if (edit == edit_) return false;
    edit_ = edit;
    return true;
}

bool NewSound::setViewShown(bool shown) {
    if (shown == viewShown_) return false;
    viewShown_ = shown;
    return true;
}

QString NewSound::status() const {
    // A sound made as loud as the one it replaces names the gain it was given.
    QString text = unheard_ ? kUnheard : !gain_.isEmpty() ? gain_ : kPressReplace;
    if (!viewShown_ || !loaded_) return text;
    const QString why = editError();
    if (!why.isEmpty()) return why;
    if (!longer()) return text;
    // Dereferenced unchecked below: longer() is true only when edited() gives a sound.
    const std::optional<LoadedSound> sound = edited();
    const std::uint32_t rate = sound->format.rate;
    const QString warning =
        QStringLiteral("Longer than the original: %1 s against %2 s.")
            .arg(seconds(sfx::frames_of(std::uint64_t(sound->samples.size()), sound->format), rate),
                 seconds(originalLength().value_or(0), rate));
    return text == kPressReplace ? warning : text + QLatin1Char(' ') + warning;
}

std::optional<LoadedSound> NewSound::edited(const LoadedSound& sound, QString* error) const {
    if (!edit_.any()) return sound;
    // Counted at loaded_'s rate, or at the entry's while nothing is loaded, whatever rate `sound`
    // has.
    const std::optional<std::uint64_t> original = originalLength();
    try {
        const std::span bytes(reinterpret_cast<const std::uint8_t*>(sound.samples.constData()),
                              std::size_t(sound.samples.size()));
        const auto format = sound.format;
        return LoadedSound{
            format, bytesOf(sfx::apply_edit(bytes, format, edit_, original, "The new sound"))};
    } catch (const sfx::Error& e) {
        if (error) *error = QString::fromStdString(e.what());
    } catch (const std::bad_alloc&) {
        if (error) *error = QStringLiteral("Not enough memory for data chunk");
    }
    return std::nullopt;
}

std::optional<LoadedSound> NewSound::edited() const {
    if (!loaded_) return std::nullopt;
    // Equal pointer and size mean the same samples without comparing bytes. The cache holds its
    // own reference in `from`, so that buffer cannot be freed and its address reused by another
    // sound.
    if (!editedCache_ || editedCache_->edit != edit_ ||
        editedCache_->from.constData() != loaded_->samples.constData() ||
        editedCache_->from.size() != loaded_->samples.size()) {
        EditedCache cache{edit_, loaded_->samples, std::nullopt, {}};
        // A failure is cached with its error too, and is not tried again until the edit or the
        // samples change.
        cache.sound = edited(*loaded_, &cache.error);
        editedCache_ = std::move(cache);
    }
    return editedCache_->sound;
}

QString NewSound::editError() const {
    if (!loaded_) return {};
    // Called to fill the cache, which is set from here on because a sound is loaded.
    edited();
    return editedCache_->error;
}

std::optional<std::uint64_t> NewSound::originalLength() const {
    const auto& records = doc_.session().records();
    if (!l_ || *l_ < 0 || std::size_t(*l_) >= records.size()) return std::nullopt;
    const std::uint32_t rate =
        loaded_ ? loaded_->format.rate : std::uint32_t(records[std::size_t(*l_)].sps);
    return sfx::fit_length(records[std::size_t(*l_)], rate);
}

// Equal lengths are not longer, and an unknown original or a failed edit gives false.
bool NewSound::longer() const {
    const std::optional<LoadedSound> sound = edited();
    const std::optional<std::uint64_t> original = originalLength();
    return sound && original &&
           sfx::frames_of(std::uint64_t(sound->samples.size()), sound->format) > *original;
}
