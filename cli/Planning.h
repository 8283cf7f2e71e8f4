// What replace --from and mod create --from share: a folder planned as one batch, its files
// converted where asked, with a progress bar on a terminal.
#pragma once

#include "Batch.h"
#include "Commands.h"
#include "ProgressBar.h"
#include "Report.h"

#include <iosfwd>
#include <string>

namespace sfxtool {

// With `match_loudness` (which converts) each file is made as loud as the sound it replaces.
// With `edit`, each file is edited afterwards, by its sidecar or else by `edit` (Editing.h); the
// sidecars are then no files of the batch.
sfx::Plan plan_with_progress(const std::string& archive, const std::string& folder, bool convert,
                             const FormatOptions& format, bool match_loudness, std::ostream& err,
                             const sfx::SoundEdit* edit = nullptr);

// The plan as a table: number, name, the old sound and the new, the file.
void write_plan(const sfx::Plan& plan, std::ostream& out);
Json plan_json(const sfx::Plan& plan);

} // namespace sfxtool
