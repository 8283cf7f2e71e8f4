// The edits of a new sound on the command line: --trim START:END, --fade-in S, --fade-out S,
// --gain DB and --fit, on replace, convert and replace --from, made by the core's apply_edit as
// Sondera makes them. For --from, a file may carry its own edits in a sidecar beside it: the file
// name with ".edit" added ("0007.wav.edit"), holding the same options as text; a sidecar's edits
// take the place of those given on the command line for its file.
#pragma once

#include "Batch.h"
#include "SoundEdit.h"

#include <optional>
#include <string>

namespace CLI {
class App;
} // namespace CLI

namespace sfxtool {

// Adds the five edit options to `sub`, bound into `edit`.
void add_edit_options(CLI::App* sub, sfx::SoundEdit& edit);

// The sidecar of the file at `path`, and the edits it holds (none without a sidecar). Throws
// sfx::Error naming the sidecar when its text is not the edit options.
std::string sidecar_of(const std::string& path);
std::optional<sfx::SoundEdit> read_sidecar(const std::string& path);

// Whether the file `file_name` of `folder` is the sidecar of another file there.
bool is_sidecar(const std::string& folder, const std::string& file_name);

// `inner` with each sound edited afterwards: by its sidecar's edits if it has one, else by
// `all`; an edited sound goes into the batch's scratch file.
sfx::Prepare editing_preparer(sfx::Prepare inner, const sfx::SoundEdit& all);

} // namespace sfxtool
