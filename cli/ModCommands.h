// The mod subcommands, in three units: packs made (ModCreate.cpp), packs shown and applied to one
// archive (Mod.cpp), and a whole game's stack of packs (ModGame.cpp).
#pragma once

#include "Commands.h"
#include "Manifest.h"
#include "Report.h"

#include <iosfwd>
#include <string>

namespace sfxtool {

// A sound's state as JSON: the entry's fields as list --json names them, and its SHA-256.
Json state_json(const sfx::SoundState& s);
// The sounds of a pack as a table (with their archive's name for a pack of a game).
void write_pack_table(const sfx::GameManifest& m, std::ostream& out);
// "SOUNDS.SFX", "SOUNDS.SFX and VOICES.SFX".
std::string archives_text(const sfx::GameManifest& m);

CLI::App* setup_create(CLI::App* mod, ModOptions& o);
int run_create(const ModOptions& o, std::ostream& out, std::ostream& err);

// mod apply PACK GAME, and list, remove, verify and rebase.
int run_apply_game(const ModOptions& o, std::ostream& out, std::ostream& err);
CLI::App* setup_list(CLI::App* mod, ModOptions& o);
CLI::App* setup_remove(CLI::App* mod, ModOptions& o);
CLI::App* setup_verify(CLI::App* mod, ModOptions& o);
CLI::App* setup_rebase(CLI::App* mod, ModOptions& o);
int run_list(const ModOptions& o, std::ostream& out, std::ostream& err);
int run_remove(const ModOptions& o, std::ostream& out, std::ostream& err);
int run_verify(const ModOptions& o, std::ostream& out, std::ostream& err);
int run_rebase(const ModOptions& o, std::ostream& out, std::ostream& err);

} // namespace sfxtool
