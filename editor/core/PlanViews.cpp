/*
 * Turns a finished plan into the table, notes, problems and summary of a PlanView, reading the
 * plan and changing nothing in it. Both builders add cells in the order of the column titles, so a
 * new column needs its title and its cell at the same place. Problems are gathered before canWrite
 * and the summary, which depend on them.
 */
#include "PlanViews.h"

#include "ArchiveSession.h"
#include "File.h"

#include <algorithm>
#include <cstdio>

using sondera::PlanView;

namespace {

const QString kProblems = QStringLiteral("Nothing is written while there are problems.");

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

QString soundText(const sfx::RECORD& r) {
    return text(sfx::sound_text(r));
}

// "+7.5 dB", "+6.0 dB, held down" (so as not to clip), "none" where one side is silent; empty
// where loudness was not matched.
QString gainCell(const sfx::PreparedSound& s) {
    // Text without a number means a match was tried but had no gain to give.
    if (!s.gain_db) return s.gain_text.empty() ? QString() : QStringLiteral("none");
    char cell[48];
    // The plus flag prints the sign of gains too: 7.46 becomes "+7.5 dB" and 0 becomes "+0.0 dB".
    std::snprintf(cell, sizeof cell, "%+.1f dB%s", *s.gain_db, s.gain_limited ? ", held down" : "");
    return QString::fromLatin1(cell);
}

} // namespace

QString soundsText(std::size_t n) {
    return n == 1 ? QStringLiteral("1 sound") : QStringLiteral("%1 sounds").arg(n);
}

PlanView folderPlanView(const sfx::Plan& plan, const QString& folder, const SoundModel& sounds,
                        bool boxes, bool convert, bool match) {
    PlanView view;
    view.title = QStringLiteral("Replace Sounds from Folder");
    // One matched sound is enough to show the column; the rows of unmatched sounds then get an
    // empty cell. The same flag guards title and cell, which keeps the rows aligned.
    view.source = folder;
    const bool gains = std::any_of(plan.sounds.begin(), plan.sounds.end(),
                                   [](const auto& s) { return !s.sound.gain_text.empty(); });
    view.columns = QStringList{"#", "Name", "Old", "New"};
    if (gains) view.columns << "Gain";
    view.columns << "File";
    for (const sfx::PlannedSound& s : plan.sounds) {
        QStringList row{QString::number(s.number), sounds.name(int(s.number)),
                        soundText(s.old_entry), soundText(s.sound.entry)};
        if (gains) row << gainCell(s.sound);
        row << shownPath(sfx::file_name(s.source));
        view.rows << row;
        // Warnings become notes and do not stop the write; only problems and an empty plan do.
        for (const std::string& warning : s.sound.warnings)
            view.notes << text(warning);
    }
    for (const std::string& problem : plan.problems)
        view.problems << text(problem);
    view.canWrite = plan.problems.empty() && !plan.sounds.empty();
    // Each arg call fills the lowest marker left, so the order counts: 3 sounds, 1000 and 1200
    // give "3 sounds to replace in one rewrite: 1000 → 1200 bytes."
    view.summary = !view.canWrite ? kProblems
                                  : QStringLiteral("%1 to replace in one rewrite: %2 → %3 bytes.")
                                        .arg(soundsText(plan.sounds.size()))
                                        .arg(plan.size_before)
                                        .arg(plan.size_after);
    view.action = QStringLiteral("Replace");
    view.boxes = boxes;
    view.convert = convert;
    view.match = match;
    return view;
}

#ifdef SFX_HAVE_MODS
PlanView packPlanView(const sfx::ApplyPlan& plan, const sfx::ModPack& pack, const QString& packPath,
                      const SoundModel& sounds) {
    const sfx::Manifest& manifest = pack.manifest();
    PlanView view;
    view.title = QStringLiteral("Apply Mod Pack");
    view.source = packPath;
    view.columns = QStringList{"#", "Name", "State", "Now", "In the pack"};
    for (const sfx::ApplyStep& s : plan.steps) {
        const QString state = s.step == sfx::PackStep::Replace   ? QStringLiteral("to replace")
                              : s.step == sfx::PackStep::Applied ? QStringLiteral("already applied")
                                                                 : QStringLiteral("changed");
        // Two different numbers: `target` is the sound's place in the archive, `sound` its index
        // in the pack's manifest.
        view.rows << QStringList{QString::number(s.target), sounds.name(int(s.target)), state,
                                 soundText(s.current.entry),
                                 soundText(manifest.sounds[s.sound].replacement.entry)};
        // Added to the view only, not to the plan, so one changed sound stops the whole pack.
        if (s.step == sfx::PackStep::Changed)
            view.problems
                << QStringLiteral("Sound %1 has changed since the pack was made.").arg(s.target);
    }
    for (const std::string& problem : plan.problems)
        view.problems << text(problem);
    const std::size_t replace = plan.count(sfx::PackStep::Replace);
    const std::size_t applied = plan.count(sfx::PackStep::Applied);
    // Tests the view's problems, not the plan's, because the changed sounds found above are listed
    // only there.
    view.canWrite = view.problems.isEmpty() && replace > 0;
    // Problems are tested first: a pack with changed sounds and nothing to replace must not read
    // as already applied. With 2 to replace and 1 applied it begins "2 sounds to replace in one
    // rewrite, 1 already applied".
    view.summary = !view.problems.isEmpty() ? kProblems
                   : replace == 0
                       ? QStringLiteral("Every sound of the pack is already applied.")
                       : QStringLiteral("%1 to replace in one rewrite, %2 already applied; a pack "
                                        "that takes it back is written beside the archive.")
                             .arg(soundsText(replace))
                             .arg(applied);
    view.action = QStringLiteral("Apply");
    return view;
}
#endif
