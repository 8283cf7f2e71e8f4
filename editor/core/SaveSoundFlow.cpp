#include "SaveSoundFlow.h"

#include "Features.h"
#include "Sfx.h"

namespace {

// A sound's name made fit for a file name: no leading dots or separators (the name "../escape"
// must not make a hidden file, nor one in another folder), characters no file name may hold
// become '_', and trailing dots and blanks go (Windows drops them). An empty result gives the
// unpacked name.
QString waveFileName(const QString& name, int l) {
    qsizetype from = 0;
    while (from < name.size() && QStringLiteral("./\\ ").contains(name.at(from)))
        ++from;
    QString base;
    for (const QChar c : name.mid(from))
        base +=
            (c.unicode() < 32 || c.unicode() == 127 || QStringLiteral("<>:\"/\\|?*").contains(c))
                ? QChar(u'_')
                : c;
    while (!base.isEmpty() && (base.endsWith(u'.') || base.endsWith(u' ')))
        base.chop(1);
    base = base.trimmed();
    if (base.isEmpty()) return QString::fromStdString(sfx::wave_name(std::uint32_t(l)));
    return base + QStringLiteral(".wav");
}

} // namespace

SaveSoundFlow::SaveSoundFlow(Document& document, QObject* parent)
    : QObject(parent), doc_(document) {
    connect(&doc_, &Document::broke, this, [this] {
        if (state_ == State::Choosing) state_ = State::Idle;
    });
}

void SaveSoundFlow::SaveSoundAs(const std::optional<int>& l) {
    doc_.guard([&] {
        if (state_ != State::Idle || doc_.busy() || !doc_.mayActOn(l)) return;
        const std::string suggested =
            sfx::join_path(doc_.folder(), waveFileName(doc_.sounds().name(*l), *l).toStdString());
        state_ = State::Choosing;
        doc_.prompts().saveFile(shownPath(suggested), {waveFileFilter()}, QStringLiteral("wav"),
                                [this, l = *l](const QString& chosen) {
                                    doc_.guard([&] {
                                        state_ = State::Idle;
                                        if (!chosen.isEmpty()) write(l, chosen);
                                    });
                                });
    });
}

void SaveSoundFlow::write(int l, const QString& file) {
    // The archive may have changed while the dialog was up; nothing may write under a job.
    if (doc_.busy() || !doc_.archiveStillLoaded()) return;
    auto* job = new ExtractJob(doc_.session().path(), std::uint32_t(l), file.toStdString());
    state_ = State::Writing;
    doc_.run(job, [this, job] {
        state_ = State::Idle;
        if (job->error()) doc_.prompts().message(Document::errorText(job->error()));
    });
}
