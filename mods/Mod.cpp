/*
 * Makes packs and applies them to archives. A pack comes from two versions of an archive, from a
 * plan of new sounds or from kept originals; each way pairs a list of sound states with a list of
 * sample ranges in the same order, and the archives stay open until the pack is written. Applying
 * takes two calls: plan_apply matches the pack's sounds to the archive's and hashes what is there,
 * then apply_pack takes the steps still to do, checks the waves, writes a way back and only then
 * rewrites the archive. The plan's copy of the directory ties the two together: if the archive's
 * differs by then, nothing is written.
 */
#include "Mod.h"

#include "Error.h"
#include "File.h"
#include "Index.h"
#include "Sha256.h"
#include "SideBySide.h"
#include "Text.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string_view>

namespace sfx {

// An archive held open while a pack is made from it.
struct PackPart::OpenArchive {
    // Has to be declared before `ahead`, which is built from it: members are initialised in the
    // order they are declared.
    File file;
    Directory dir;
    std::uint64_t size = 0;
    mutable ReadAhead ahead{file}; // its sounds are hashed one after the other

    explicit OpenArchive(const std::string& path) : file(path, File::Mode::Read) {
        dir = read_directory(file, path);
        size = file.size();
    }
    OpenArchive(const OpenArchive&) = delete;
    OpenArchive& operator=(const OpenArchive&) = delete;
    // `k` is not checked here or in state: callers must keep it below dir.records.size().
    SoundBytes samples(std::uint32_t k) const {
        const RECORD& r = dir.records[k];
        return SoundBytes(file, std::uint64_t(r.offset), std::uint64_t(r.length));
    }
    SoundState state(std::uint32_t k) const { return state(k, ahead); }
    // The caller gives the read-ahead, so that two threads can hash sounds of one archive without
    // sharing a buffer; see find_states.
    SoundState state(std::uint32_t k, ReadAhead& through) const {
        const RECORD& r = dir.records[k];
        return state_of(r, sha256_of(through, std::uint64_t(r.offset), std::uint64_t(r.length)));
    }
};

namespace {

using OpenArchive = PackPart::OpenArchive;

std::string archive_name(const std::string& path) {
    return utf8_text(file_name(path));
}

// What differs between two archives outside their sounds, which a pack does not carry.
std::vector<std::string> outside_the_sounds(const std::string& a, const OpenArchive& x,
                                            const std::string& b, const OpenArchive& y) {
    std::vector<std::string> notes;
    const SfxHeader &h = x.dir.header, &g = y.dir.header;
    if (h.word1 != g.word1 || h.word2 != g.word2 || h.word3 != g.word3)
        notes.push_back(a + " and " + b + " differ in their headers; a pack holds only sounds");
    // Only whether the layout is packed is compared: two archives that both have gaps get no note,
    // even if the gaps differ in size.
    const auto packed = [](const OpenArchive& o) {
        return analyse_layout(o.dir, o.size).layout == Layout::Packed;
    };
    if (packed(x) != packed(y))
        notes.push_back(a + " and " + b +
                        " differ in the gaps between their sounds; a pack "
                        "holds only sounds");
    return notes;
}

MadePack written(const std::string& pack, MadePack made, const std::vector<SoundBytes>& samples,
                 const PackInfo* info) {
    // With an info the pack is a version 2 one listing this single archive, without it a version 1
    // pack. samples[i] must belong to the manifest's sound i.
    if (info)
        write_pack(pack, GameManifest{kGamePackVersion, *info, {made.manifest}}, samples);
    else
        write_pack(pack, made.manifest, samples);
    return made;
}

MadePack written(const std::string& pack, PackPart part, const PackInfo* info) {
    // Only the manifest and the notes are moved out. `part` keeps its open archives, from whose
    // files samples may still be read, until the pack is written.
    return written(pack, {std::move(part.manifest), std::move(part.notes)}, part.samples, info);
}

} // namespace

PackPart diff_part(const std::string& original, const std::string& modded) {
    PackPart part;
    // The reference is to the archive on the heap, so it stays good when the next emplace_back
    // makes the list of pointers grow.
    const auto& a = *part.open.emplace_back(std::make_unique<OpenArchive>(original));
    const auto& b = *part.open.emplace_back(std::make_unique<OpenArchive>(modded));
    const auto count = std::uint32_t(a.dir.records.size());
    if (b.dir.records.size() != count)
        throw Error(original + " holds " + std::to_string(count) + " sounds and " + modded + " " +
                    std::to_string(b.dir.records.size()) +
                    ": a pack is made from two versions of one archive");
    const std::vector<std::string> names = names_beside(original, count);
    part.manifest.archive = archive_name(original);
    part.notes = outside_the_sounds(original, a, modded, b);
    for (std::uint32_t k = 0; k < count; ++k) {
        SoundState before = a.state(k), after = b.state(k);
        // Offsets are 0 in both states, so a sound that was only pushed along by a longer one
        // before it is not taken as changed.
        if (before == after) continue;
        part.manifest.sounds.push_back({k, utf8_text(names[k]), before, after});
        // Added in step with the manifest's sounds, since the two lists are matched by place.
        part.samples.push_back(b.samples(k));
    }
    return part;
}

PackPart plan_part(const Plan& plan, bool same_samples_out) {
    if (!plan.problems.empty()) throw Error(plan.problems.front());
    PackPart part;
    const auto& a = *part.open.emplace_back(std::make_unique<OpenArchive>(plan.archive));
    part.manifest.archive = archive_name(plan.archive);
    for (const PlannedSound& s : plan.sounds) {
        SoundState before = a.state(s.number);
        SoundState after = state_of(s.sound.entry, sha256_of(s.sound.bytes));
        // The looser test, same_sound, leaves out a sound whose entry differs only in fields that
        // do not bear on how it plays, and does so without a note. The strict one leaves out only
        // an equal entry with equal samples and says so.
        if (same_samples_out ? same_sound(before, after) : before == after) {
            ++part.left_out;
            if (!same_samples_out)
                part.notes.push_back(s.source + " is what sound " + std::to_string(s.number) +
                                     " already holds; it is left out");
            continue;
        }
        part.manifest.sounds.push_back({s.number, utf8_text(s.name), before, after});
        part.samples.push_back(s.sound.bytes);
    }
    return part;
}

// Looser than ==: the samples, their length and the fields of the wave format must agree, while a
// difference in another field of the entry does not count.
bool same_sound(const SoundState& a, const SoundState& b) {
    const RECORD &x = a.entry, &y = b.entry;
    return a.sha256 == b.sha256 && x.length == y.length && x.format == y.format &&
           x.monost == y.monost && x.sps == y.sps && x.bitps == y.bitps;
}

MadePack create_pack(const std::string& original, const std::string& modded,
                     const std::string& pack, const PackInfo* info) {
    PackPart part = diff_part(original, modded);
    // Tested before the write, so that no empty pack is left behind.
    if (part.samples.empty())
        throw Error(original + " and " + modded + " hold the same sounds; no pack was written");
    return written(pack, std::move(part), info);
}

MadePack create_pack(const Plan& plan, const std::string& pack, const PackInfo* info) {
    PackPart part = plan_part(plan, false);
    if (part.samples.empty())
        throw Error("every file is what its sound already holds; no pack was written");
    return written(pack, std::move(part), info);
}

// Defined here rather than in the class because OpenArchive is complete only in this file, and
// destroying a unique_ptr to it needs the whole type.
PackPart::PackPart() = default;
PackPart::PackPart(PackPart&&) noexcept = default;
PackPart& PackPart::operator=(PackPart&&) noexcept = default;
PackPart::~PackPart() = default;

MadePack create_pack(const std::string& archive, const std::vector<OriginalSound>& originals,
                     const std::string& pack) {
    // Stays open to the end of the function, as the samples collected below are ranges of its
    // file.
    const OpenArchive a(archive);
    const auto count = std::uint32_t(a.dir.records.size());
    const std::vector<std::string> names = names_beside(archive, count);
    MadePack made{{archive_name(archive), {}}, {}};
    std::vector<SoundBytes> samples;
    for (const OriginalSound& o : originals) {
        if (o.number >= count) throw no_such_sound(archive, o.number, a.dir);
        SoundBytes kept = o.samples;
        // A negative length in an entry counts as 0.
        const auto length = std::uint64_t(std::max(o.entry.length, 0));
        if (kept.size() < length)
            throw Error(archive + ": the original of sound " + std::to_string(o.number) +
                        " is shorter than its entry");
        // Bytes beyond the entry's length are cut off before hashing, or the digest would not be
        // that of the entry's samples: with a length of 1000, a range of 1010 bytes is hashed and
        // compared as its first 1000. A range in a file is cut by its length, one in memory by its
        // span.
        if (kept.file || !kept.path.empty())
            kept.length = length;
        else
            kept.memory = kept.memory.first(std::size_t(length));
        // The pack made here leads from the original to what the archive holds now, so the given
        // sound is `before` and the archive's is `after`.
        SoundState before = state_of(o.entry, sha256_of(kept)), after = a.state(o.number);
        if (before == after) {
            made.notes.push_back("sound " + std::to_string(o.number) +
                                 " is its original again; it is left out");
            continue;
        }
        made.manifest.sounds.push_back({o.number, utf8_text(names[o.number]), before, after});
        samples.push_back(a.samples(o.number));
    }
    if (samples.empty())
        throw Error(archive + ": every sound is what it was before; no pack was written");
    return written(pack, std::move(made), samples, nullptr);
}

std::size_t ApplyPlan::count(PackStep step) const {
    return std::size_t(std::count_if(steps.begin(), steps.end(),
                                     [&](const ApplyStep& s) { return s.step == step; }));
}

std::size_t part_for(const ModPack& pack, const std::string& archive) {
    const auto& parts = pack.game().archives;
    // With a single archive in the pack the name is not compared, so the pack can be applied to a
    // renamed copy.
    if (parts.size() == 1) return 0;
    const std::string name = file_name(archive);
    std::string names;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (name_key(parts[k].archive) == name_key(name)) return k;
        // Joins the names for the message below, as in "a, b and c". It is complete only if the
        // loop ends without a match.
        names += (k == 0 ? "" : k + 1 == parts.size() ? " and " : ", ") + parts[k].archive;
    }
    throw Error(pack.path() + ": the pack is for " + names + ", not " + name +
                "; apply it to the game's folder");
}

namespace {

// What each step's target is now. Thousands of sounds are hashed on two threads, each half one
// after the other through a read-ahead of its own.
void find_states(const OpenArchive& a, std::vector<ApplyStep>& steps) {
    // Below this many steps a second thread is not started.
    constexpr std::size_t kMany = 512;
    const auto find = [&](std::size_t from, std::size_t to, ReadAhead& through) {
        for (std::size_t k = from; k < to; ++k)
            steps[k].current = a.state(steps[k].target, through);
    };
    if (steps.size() < kMany) return find(0, steps.size(), a.ahead);
    // With 1001 steps the halves are 0 to 499 and 500 to 1000. They share no element and the list
    // keeps its size, so the threads can fill in their steps without a lock.
    const std::size_t half = steps.size() / 2;
    side_by_side(
        [&] {
            // The other half reads through a.ahead at the same time, so this thread needs a
            // read-ahead of its own.
            ReadAhead own(a.file);
            find(0, half, own);
        },
        [&] { find(half, steps.size(), a.ahead); });
}

} // namespace

ApplyPlan plan_apply(const ModPack& pack, const std::string& archive, std::size_t part) {
    const OpenArchive a(archive);
    ApplyPlan plan;
    plan.archive = archive;
    plan.part = part;
    // Kept for later: write_way_back compares it with the archive's directory before anything is
    // written.
    plan.dir = a.dir;
    const auto count = std::uint32_t(a.dir.records.size());
    plan.names = names_beside(archive, count);
    const NameIndex index(plan.names);
    constexpr std::size_t kNone = SIZE_MAX;
    // Two sounds of the pack may not meet one target, as the second would overwrite the first. Say
    // sound 3 finds its name at 5 while a nameless sound 5 goes by its number: the second of them
    // becomes a problem.
    std::vector<std::size_t> met(count, kNone); // the manifest sound that met each target
    const auto& sounds = pack.manifest(part).sounds;
    plan.steps.reserve(sounds.size());
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        const PackSound& s = sounds[i];
        const std::string what = "sound " + std::to_string(s.number) +
                                 (s.name.empty() ? "" : " (" + s.name + ")") + " of the pack";
        ApplyStep step;
        step.sound = i;
        step.target = s.number;
        const auto& named = index.find(s.name);
        // A name found exactly once wins over the number, so a pack still fits an archive whose
        // sounds were renumbered. A name found nowhere or more than once decides nothing, and the
        // number is used.
        if (named.size() == 1) {
            step.target = named.front();
            step.by_name = true;
        } else if (s.number >= count) {
            plan.problems.push_back(archive + ": " + what +
                                    " has no sound to meet: the archive "
                                    "holds " +
                                    std::to_string(count) + " and names none so");
            continue;
        }
        if (const std::size_t before = met[step.target]; before != kNone) {
            plan.problems.push_back(archive + ": " + what + " and sound " +
                                    std::to_string(sounds[before].number) +
                                    " of the pack both meet sound " + std::to_string(step.target));
            continue;
        }
        met[step.target] = i;
        // Sounds with a problem get no step, so a step's place is not its sound's place;
        // step.sound holds that. The steps do stay in the order of the pack's sounds, which
        // apply_pack needs.
        plan.steps.push_back(step);
    }
    find_states(a, plan.steps);
    for (ApplyStep& step : plan.steps) {
        const PackSound& s = sounds[step.sound];
        // The original is tested first, so a sound whose original and replacement are equal counts
        // as still to replace. Changed is whatever matches neither.
        step.step = step.current == s.original      ? PackStep::Replace
                    : step.current == s.replacement ? PackStep::Applied
                                                    : PackStep::Changed;
    }
    return plan;
}

namespace {

// The longest start of `text` of at most `bytes` bytes that ends between two UTF-8 characters.
std::string utf8_prefix(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    // text[bytes] is the first byte to be dropped; if it continues a character, the cut moves back
    // to where that character starts. For "aé", bytes 61 C3 A9, a limit of 2 falls on A9 and moves
    // back to 1, which leaves "a".
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80)
        --bytes;
    return text.substr(0, bytes);
}

bool all_digits(std::string_view text) {
    // Empty text needs its own test, since a search for other characters finds none in it.
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

} // namespace

std::string way_back_name(const std::string& archive, const std::string& pack, std::size_t k) {
    constexpr std::size_t kMaxName = 255; // bytes a name may have on the file systems in use
    // An empty name says that the numbers are used up.
    if (k >= kMaxWayBacks) return {};
    std::string own = file_name(archive);
    const std::string folder = archive.substr(0, archive.size() - own.size());
    std::string stem = stem_of(file_name(pack));
    // The way back of a way back takes back the pack the first one was for: it gets that pack's
    // name, not one more layer of "before-" and number.
    const std::string layer = own + ".before-";
    // With the archive a.dat and the pack a.dat.before-fix.2.sfxmod, the stem a.dat.before-fix.2
    // loses the layer and then the number, which leaves "fix". The stem must be longer than the
    // layer, so it is not emptied.
    if (stem.size() > layer.size() && stem.compare(0, layer.size(), layer) == 0) {
        stem.erase(0, layer.size());
        const auto dot = stem.rfind('.');
        if (dot != std::string::npos && dot > 0 &&
            all_digits(std::string_view(stem).substr(dot + 1)))
            stem.resize(dot);
    }
    std::string tail;
    // The first name has no number and the second, k = 1, ends in ".2.sfxmod".
    if (k > 0)
        (tail = ".") += std::to_string(k + 1); // not "." + std::string&&, which GCC 12 misreads
    tail += ".sfxmod";
    const std::string before = ".before-";
    // Too long for one name: the pack's part gives way first, then the archive's.
    std::size_t room = kMaxName - before.size() - tail.size();
    // For k = 0 the room is 255 - 8 - 7 = 240 bytes. An archive name of 200 and a stem of 100
    // leave the stem 40.
    if (own.size() + stem.size() > room) {
        // An archive name that fills the room alone is cut to half of it. Without this the
        // subtraction below could wrap around, as both numbers are unsigned.
        if (own.size() >= room) own = utf8_prefix(own, room / 2);
        stem = utf8_prefix(stem, room - own.size());
    }
    return folder + own + before + stem + tail;
}

// The pack that takes `steps` back: its originals are the replacements, its replacements what the
// archive holds now.
std::string write_way_back(const ModPack& pack, const ApplyPlan& plan,
                           const std::vector<const ApplyStep*>& steps) {
    // Opened anew, since the archive may have been rewritten after plan_apply closed it. The steps
    // name targets by number, which hold good only for the directory they were found in.
    const OpenArchive a(plan.archive);
    if (a.dir.records != plan.dir.records)
        throw Error(plan.archive + ": the archive has changed since the pack was checked against "
                                   "it; nothing was written");
    // Its sounds are made as they are written, from the pack's and the plan's.
    const ManifestSource back{
        archive_name(plan.archive), steps.size(), [&](std::size_t k) {
            // The lambda refers to the pack, the plan and the steps, so `back` must not be kept
            // beyond this call.
            const ApplyStep& step = *steps[k];
            const PackSound& s = pack.manifest(plan.part).sounds[step.sound];
            // Numbered by where the sound was met, not by the pack's number: if the pack's sound 3
            // met sound 5, the way back replaces sound 5.
            return PackSound{step.target, s.name, s.replacement, step.current};
        }};
    std::vector<SoundBytes> samples;
    samples.reserve(steps.size());
    for (const ApplyStep* step : steps)
        samples.push_back(a.samples(step->target));
    // A way back left beside the archive by an apply of this very pack that was killed before
    // its rename is the one this apply would write: its name is used again.
    const auto left_by_a_killed_apply = [&back](const std::string& path) {
        // A link is not taken for such a leftover, even if it leads to an equal pack.
        if (!file_exists(path) || resolve_link(path) != path) return false;
        try {
            return ModPack(path).manifest() == back;
        } catch (const Error&) {
            // A file that cannot be read as a pack is somebody else's, so its name is not used
            // again.
            return false;
        }
    };
    // The names are asked for by number, from way_back_name, which gives an empty one from
    // kMaxWayBacks on.
    return write_pack_new(
        [&](std::size_t k) { return way_back_name(plan.archive, pack.path(), k); }, back, samples,
        left_by_a_killed_apply);
}

namespace {

// A rewrite that replaces the last sound drops whatever followed it in the file; a pack carries
// it over, right behind the new samples, so that its way back gives the archive back byte for
// byte. `kept` lies at the end of `scratch`.
SoundBytes with_tail(const ApplyPlan& plan, SoundBytes kept, Scratch& scratch) {
    const File in(plan.archive, File::Mode::Read);
    const RECORD& last = plan.dir.records.back();
    const std::uint64_t end = std::uint64_t(last.offset) + std::uint64_t(last.length);
    const std::uint64_t size = in.size();
    // Nothing follows the last sound. Otherwise, with the sound ending at 1200 in a file of 1210
    // bytes, the 10 bytes behind it are copied.
    if (size <= end) return kept;
    copy_range(in, end, scratch.file(), scratch.end(), size - end);
    // Counts the copied bytes in, so that the next thing put into the scratch file does not land
    // on them.
    scratch.added(size - end);
    // Only the range grows; the entry's length stays as it was, so the bytes carried over do not
    // count as samples.
    kept.length += size - end;
    return kept;
}

} // namespace

std::vector<const ApplyStep*> steps_to_write(const ModPack& pack, const ApplyPlan& plan,
                                             bool force) {
    if (!plan.problems.empty()) throw Error(plan.problems.front());
    if (!force && plan.count(PackStep::Changed) > 0)
        throw Error(plan.archive + ": " + std::to_string(plan.count(PackStep::Changed)) +
                    " of its sounds changed since the pack was made; nothing was written "
                    "(--force leaves them as they are and applies the rest)");
    // These point into plan.steps, so the plan must outlive them and its steps must not be added
    // to or removed.
    std::vector<const ApplyStep*> steps;
    std::uint64_t bytes = 0;
    // Only Replace steps are collected. Sounds already applied need nothing, and changed ones,
    // which get this far only with `force`, are left as they are.
    for (const ApplyStep& s : plan.steps)
        if (s.step == PackStep::Replace) {
            steps.push_back(&s);
            bytes +=
                std::uint64_t(pack.manifest(plan.part).sounds[s.sound].replacement.entry.length);
        }
    // Checked from the entries alone, before a sound is read or a byte written.
    if (bytes > kMaxArchiveSize)
        throw Error(pack.path() + ": its sounds together are more than an archive can hold");
    return steps;
}

ApplyResult apply_pack(const ModPack& pack, const ApplyPlan& plan, bool force,
                       const RewriteStatus& status, ArchiveLock* lock) {
    const std::vector<const ApplyStep*> steps = steps_to_write(pack, plan, force);
    ApplyResult result;
    result.dir = plan.dir;
    // With nothing to replace the archive is not touched: the directory given back is the plan's
    // and no way back is named.
    if (steps.empty()) return result;

    // Every wave is checked before anything is written; those to apply are kept meanwhile.
    Scratch scratch(parent_folder(resolve_link(plan.archive)));
    std::vector<Replacement> replacements;
    const Manifest& manifest = pack.manifest(plan.part);
    // One pass serves both lists because the steps follow the order of the pack's sounds: with
    // steps for sounds 1 and 4, `next` waits at the first until i is 1, then at the second until i
    // is 4.
    for (std::size_t i = 0, next = 0; i < manifest.sounds.size(); ++i) {
        const bool use = next < steps.size() && steps[next]->sound == i;
        // Sounds that are not applied are read as well, for the check alone, so a damaged pack is
        // refused even where the damaged sound is not needed.
        SoundBytes kept = pack.read_sound(plan.part, i, use ? &scratch : nullptr);
        if (!use) continue;
        const std::uint32_t target = steps[next++]->target;
        // This must follow read_sound at once, while the sound is still the last thing in the
        // scratch file: with_tail lengthens its range over the bytes it adds behind it.
        if (std::size_t(target) + 1 == plan.dir.records.size())
            kept = with_tail(plan, kept, scratch);
        replacements.push_back({target, manifest.sounds[i].replacement.entry, kept});
    }
    scratch.flush(); // the sounds are read from the file from here on
    // Has to come before the rewrite, because it takes the old samples from the archive itself.
    result.way_back = write_way_back(pack, plan, steps);
    try {
        // The rewrite gets the plan's directory too, the one the targets were chosen from.
        result.dir = RewriteArchive(plan.archive, replacements, status, &plan.dir, lock);
    } catch (...) {
        // The archive was not rewritten, so there is nothing to take back and the pack just
        // written would only mislead.
        remove_file(result.way_back);
        throw;
    }
    result.replaced = steps.size();
    return result;
}

} // namespace sfx
