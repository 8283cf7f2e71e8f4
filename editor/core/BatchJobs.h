// The jobs of many sounds at once: planning a folder's files or a mod pack against the archive,
// writing such a plan in one rewrite (keeping what it takes away as one Undo step), and writing a
// mod pack of the sounds replaced in the window. Inputs and results by value, as every job's.
#pragma once

#include "Batch.h"
#include "EditHistory.h"
#include "Jobs.h"

#ifdef SFX_HAVE_MODS
#include "Mod.h"
#include "ModPack.h"
#endif

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Plans replacing sounds of `archive` by the files of `folder`, keyed as the command line keys
// them; each file is loaded as a PCM wave, or converted (and, with `match`, made as loud as the
// sound it replaces). Problems are part of the plan, not errors.
class FolderPlanJob : public Job {
  public:
    struct Options {
        bool convert = false;
        bool match = false;
    };
    FolderPlanJob(std::string archive, std::string folder, Options options)
        : archive_(std::move(archive)), folder_(std::move(folder)), options_(options) {}
    std::optional<sfx::Plan>& plan() { return plan_; }

  protected:
    void run(const JobProgress& progress) override;

  private:
    std::string archive_, folder_;
    Options options_;
    std::optional<sfx::Plan> plan_;
};

#ifdef SFX_HAVE_MODS
// Opens and checks a mod pack and meets its sounds with the archive's.
class PackPlanJob : public Job {
  public:
    PackPlanJob(std::string archive, std::string pack)
        : archive_(std::move(archive)), packPath_(std::move(pack)) {}
    std::unique_ptr<sfx::ModPack>& pack() { return pack_; }
    std::optional<sfx::ApplyPlan>& plan() { return plan_; }

  protected:
    void run(const JobProgress& progress) override;

  private:
    std::string archive_, packPath_;
    std::unique_ptr<sfx::ModPack> pack_;
    std::optional<sfx::ApplyPlan> plan_;
};
#endif

// Writes a planned batch in one rewrite: a folder's plan, or a mod pack's (as mod apply without
// --force applies it: refused while a sound has changed since the pack was made; the way back is
// written beside the archive first). Before it writes, it keeps what it takes away, as one step
// named `batch`.
class BatchJob : public Job {
  public:
    struct Undo {
        std::vector<EditHistory::Named> sounds; // the sounds it replaces, with their names
        QString batch;                          // how Undo's question names it
        EditHistory::Slot slot;
    };
    // `loaded`: the archive as the window read it (or last wrote it).
    BatchJob(sfx::Plan plan, std::optional<sfx::FileIdentity> loaded, Undo undo);
#ifdef SFX_HAVE_MODS
    BatchJob(std::shared_ptr<sfx::ModPack> pack, sfx::ApplyPlan plan,
             std::optional<sfx::FileIdentity> loaded, Undo undo);
#endif
    ~BatchJob() override;
    // Until its rename: the new archive goes, the old one stays (and so does the way back of a
    // pack, which was written first and undoes nothing).
    bool cancellable() const override {
        return true;
    }

    const std::string& archive() const {
        return archive_;
    }
    bool isPack() const;
    // The archive's directory as written.
    std::vector<sfx::RECORD>& written() {
        return written_;
    }
    std::optional<EditHistory::Step>& step() {
        return step_;
    }
    const QString& notKept() const {
        return notKept_;
    }
    std::size_t replaced() const {
        return replaced_;
    }
    // The pack that takes a mod pack back, as written beside the archive.
    const std::string& wayBack() const {
        return wayBack_;
    }

  protected:
    void run(const JobProgress& progress) override;

  private:
    std::string archive_;
    std::optional<sfx::FileIdentity> loaded_;
    std::optional<sfx::Plan> plan_;
#ifdef SFX_HAVE_MODS
    std::shared_ptr<sfx::ModPack> pack_;
    std::optional<sfx::ApplyPlan> applyPlan_;
#endif
    Undo undo_;
    std::vector<sfx::RECORD> written_;
    std::optional<EditHistory::Step> step_;
    QString notKept_;
    std::size_t replaced_ = 0;
    std::string wayBack_;
};

#ifdef SFX_HAVE_MODS
// Writes to `pack` the sounds of `archive` that differ from `originals` (copies of the Undo
// history's, so the job needs nothing of the editor while it runs).
class ExportJob : public Job {
  public:
    ExportJob(std::string archive, std::vector<EditHistory::Sound> originals, std::string pack)
        : archive_(std::move(archive)), originals_(std::move(originals)), pack_(std::move(pack)) {}
    const sfx::MadePack& made() const { return made_; }
    const std::string& pack() const { return pack_; }

  protected:
    void run(const JobProgress& progress) override;

  private:
    std::string archive_;
    std::vector<EditHistory::Sound> originals_;
    std::string pack_;
    sfx::MadePack made_;
};
#endif
