// What the plan's dialog shows of a batch before anything is written: every sound with what it
// is now and what it becomes, the problems that stop the write, and what the write does.
#pragma once

#include "Batch.h"
#include "Prompts.h"
#include "SoundModel.h"

#ifdef SFX_HAVE_MODS
#include "Mod.h"
#include "ModPack.h"
#endif

#include <QString>
#include <cstddef>

// "1 sound", "3 sounds".
QString soundsText(std::size_t n);
// A folder's plan; with `boxes` it shows the replace dialog's two boxes as `convert` and `match`.
sondera::PlanView folderPlanView(const sfx::Plan& plan, const QString& folder,
                                 const SoundModel& sounds, bool boxes, bool convert, bool match);
#ifdef SFX_HAVE_MODS
// A mod pack's plan against the archive.
sondera::PlanView packPlanView(const sfx::ApplyPlan& plan, const sfx::ModPack& pack,
                               const QString& packPath, const SoundModel& sounds);
#endif
