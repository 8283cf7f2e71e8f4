// Making mod packs and applying them: a pack checks that it meets the sounds it was made for,
// applies once, and leaves a pack beside the archive that takes it back byte for byte.
#pragma once

#include "Batch.h"
#include "ModPack.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sfx {

// A pack made, with what a user should know about it ("the headers differ ...").
struct MadePack {
    Manifest manifest;
    std::vector<std::string> notes;
};

// The sounds of one archive a pack is made of, ready to be written: the manifest's part and each
// sound's samples, read from files this keeps open.
struct PackPart {
    struct OpenArchive;
    Manifest manifest;
    std::vector<SoundBytes> samples; // one per sound of the manifest
    std::vector<std::string> notes;
    std::size_t left_out = 0; // files of a plan that change nothing
    std::vector<std::unique_ptr<OpenArchive>> open;

    PackPart();
    PackPart(PackPart&&) noexcept;
    PackPart& operator=(PackPart&&) noexcept;
    ~PackPart();
};
// Every sound of `modded` whose samples or fields differ from the same sound of `original`; both
// must have the same number of sounds; names come from `original`'s index file.
PackPart diff_part(const std::string& original, const std::string& modded);
// The sounds of a folder plan (without problems) as they would be written into its archive,
// leaving out files that change nothing: that would leave the sound as it is, or with
// `same_samples_out`, whose samples and sound format (same_sound) are the sound's own.
PackPart plan_part(const Plan& plan, bool same_samples_out);
// The same samples in the same format (tag, channels, rate, bits): what an unpacked sound read
// back gives, whatever fields of the entry a wave file cannot hold.
bool same_sound(const SoundState& a, const SoundState& b);

// Writes to `pack` every sound diff_part finds; refused when nothing differs. With `info` the
// pack is a version 2 pack (of one archive) that says what it is.
MadePack create_pack(const std::string& original, const std::string& modded,
                     const std::string& pack, const PackInfo* info = nullptr);

// Writes to `pack` the sounds of a folder plan (plan_part); refused when nothing would change.
MadePack create_pack(const Plan& plan, const std::string& pack, const PackInfo* info = nullptr);

// A sound as it was before it was replaced: its number, its whole entry and its samples (the
// entry's `length` bytes; any beyond them are not the sound's).
struct OriginalSound {
    std::uint32_t number = 0;
    RECORD entry;
    SoundBytes samples;
};

// Writes to `pack` each sound of `archive` that `originals` names and that is no longer its
// original, with that original as what the pack expects to find; names come from `archive`'s
// index file. The sounds that are their originals again are left out (noted). Refused when
// nothing differs.
MadePack create_pack(const std::string& archive, const std::vector<OriginalSound>& originals,
                     const std::string& pack);

// What applying a pack does to one sound of the archive.
enum class PackStep {
    Replace, // it is the pack's original: it is replaced
    Applied, // it already is the pack's replacement: skipped
    Changed, // it is neither: changed since the pack was made
};

struct ApplyStep {
    std::size_t sound = 0;    // in the manifest
    std::uint32_t target = 0; // the archive's sound it meets
    bool by_name = false;     // met by its name rather than its number
    PackStep step = PackStep::Replace;
    SoundState current; // the archive's sound as it is
};

struct ApplyPlan {
    std::string archive;
    std::size_t part = 0; // the pack's archive met with it
    Directory dir;
    std::vector<std::string> names;    // from the archive's index file
    std::vector<ApplyStep> steps;      // one per manifest sound, in the manifest's order
    std::vector<std::string> problems; // a sound the archive lacks, two sounds meeting one

    std::size_t count(PackStep step) const;
};

// Meets each sound of the pack's archive `part` with a sound of `archive`: by its name where the
// archive's index names exactly one sound so, otherwise by its number; then compares what is there
// with the pack's original and replacement.
ApplyPlan plan_apply(const ModPack& pack, const std::string& archive, std::size_t part = 0);
// The part of a pack that is for `archive`: the only one, or the one of the archive's file name
// (case aside). Throws naming the archives the pack is for when none is.
std::size_t part_for(const ModPack& pack, const std::string& archive);

// Where the way back goes, try k = 0, 1, ...: "ARCHIVE.before-PACKSTEM.sfxmod" beside the
// archive, then the same with ".2", ".3" ... before ".sfxmod"; empty past the last try. The way
// back of a way back is named after the pack the first one takes back, and a name that would
// pass the 255 bytes a file system allows is shortened (the pack's part first).
inline constexpr std::size_t kMaxWayBacks = 100000;
std::string way_back_name(const std::string& archive, const std::string& pack, std::size_t k);

// The steps an apply writes (those to replace), after the checks that stop it: a problem of the
// plan, sounds changed since the pack was made (unless `force`), sounds too large together.
std::vector<const ApplyStep*> steps_to_write(const ModPack& pack, const ApplyPlan& plan,
                                             bool force);
// Writes the pack that takes `steps` of `plan` back beside the archive (see way_back_name);
// returns its name.
std::string write_way_back(const ModPack& pack, const ApplyPlan& plan,
                           const std::vector<const ApplyStep*>& steps);

struct ApplyResult {
    std::size_t replaced = 0;
    std::string way_back; // the pack that takes it back; empty when nothing was written
    Directory dir;
};

// Applies a plan: every wave of the pack is checked first; then the way back is written (a pack
// whose originals are the replacements and whose replacements are what the archive holds now),
// and all replacements go in one rewrite. Sounds changed since the pack was made stop it, and
// nothing is written, unless `force`, which leaves them as they are. When every sound is already
// applied nothing is written. A failed rewrite takes its way-back pack away again. `lock`: the
// writers' lock, when the caller took it before planning.
ApplyResult apply_pack(const ModPack& pack, const ApplyPlan& plan, bool force,
                       const RewriteStatus& status = {}, ArchiveLock* lock = nullptr);

} // namespace sfx
