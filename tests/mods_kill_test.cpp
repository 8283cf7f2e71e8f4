// A change of three archives killed at every step and at random moments: after the next command
// every archive is all before or all after, the mod state says which (and the next command said
// whether it completed or rolled back the change), nothing is left behind, and remove --all still
// gives back the original game.
#include "child_process.h"
#include "game_fixture.h"

#include <chrono>
#include <random>
#include <thread>

using fixtures::ChildProcess;
using fixtures::program;

namespace {

// A change of the game `start` makes into `done`, and the stacks before and after it.
struct Operation {
    const char* what;
    std::vector<std::string> applied_first; // packs applied before it, in order
    std::vector<std::string> command;       // after "mod"; the game folder goes last
    std::vector<std::string> stack_before, stack_after;
};

const std::vector<Operation> kOperations{
    {"apply", {}, {"apply", "a.sfxmod"}, {}, {"A"}},
    {"remove", {"a.sfxmod", "b.sfxmod"}, {"remove", "A"}, {"A", "B"}, {"B"}},
    {"remove --all", {"a.sfxmod", "b.sfxmod"}, {"remove", "--all"}, {"A", "B"}, {}},
};

class GameKills : public GameTest {
  protected:
    // Archives of a few MB, so a change takes long enough to be cut anywhere.
    void SetUp() override {
        make_game("base", 5000);
        make_pack("base", "a.sfxmod",
                  {{"MUSIC.SFX", 1, 80000, 1},
                   {"SOUNDS.SFX", 0, 50000, 2},
                   {"SOUNDS.SFX", 4, 100, 3},
                   {"VOICES.SFX", 2, 100000, 4}},
                  "A");
        make_pack("base", "b.sfxmod", {{"SOUNDS.SFX", 0, 1000, 5}, {"VOICES.SFX", 3, 5000, 6}},
                  "B");
        original = archives_of("base");
    }
    std::vector<std::string> args_of(const Operation& op, const std::string& game) const {
        std::vector<std::string> args{"mod"};
        for (const std::string& a : op.command)
            args.push_back(a.ends_with(".sfxmod") ? path(a) : a);
        args.push_back(path(game));
        return args;
    }
    // The game before the operation (as "start") and the archives before and after it.
    void prepare(const Operation& op) {
        copy_game("base", "start");
        for (const std::string& p : op.applied_first)
            ASSERT_EQ(run({"mod", "apply", path(p), path("start")}).code, 0);
        before = archives_of("start");
        copy_game("start", "done");
        const Outcome r = run(args_of(op, "done"));
        ASSERT_EQ(r.code, 0) << r.err;
        after = archives_of("done");
        ASSERT_NE(before, after);
    }
    // What a killed change left in "g", once the next command has run.
    // The next command is any command on the folder: each one completes or rolls back first.
    void check_after_kill(const Operation& op, const std::string& when, int k) {
        const std::vector<std::vector<std::string>> commands{
            {"mod", "list", path("g")},
            {"list", at("g", "SOUNDS.SFX")},
            {"check", at("g", "VOICES.SFX")},
            {"unpack", path("g"), path("out"), "--names"},
        };
        const std::vector<std::string>& command = commands[std::size_t(k) % commands.size()];
        SCOPED_TRACE(std::string(op.what) + ", killed " + when + ", then " + command[0]);
        const Outcome next = run(command);
        ASSERT_EQ(next.code, 0) << next.err;
        const std::vector<std::string> stack = stack_of("g");
        if (stack == op.stack_before) {
            EXPECT_EQ(archives_of("g"), before);
            EXPECT_EQ(next.err.find("completed"), std::string::npos) << next.err;
            ++seen_before;
        } else {
            ASSERT_EQ(stack, op.stack_after);
            EXPECT_EQ(archives_of("g"), after);
            EXPECT_EQ(next.err.find("rolled back"), std::string::npos) << next.err;
            ++seen_after;
        }
        if (!next.err.empty()) {
            EXPECT_EQ(lines(next.err), 1u) << next.err;
            EXPECT_NE(next.err.find("the interrupted change of the mods of " + path("g")),
                      std::string::npos)
                << next.err;
        }
        // Nothing staged beside the archives, no journal, and nothing in the state it does not
        // name (the next change would otherwise find it).
        for (const std::string& name : fixtures::names_in(path("g"))) {
            EXPECT_TRUE(name.front() != '.' || name == ".korvo-mods") << name;
        }
        if (fs::exists(dir / "g/.korvo-mods")) {
            for (const std::string& name : fixtures::names_in(path("g/.korvo-mods")))
                EXPECT_TRUE(name == "lock" || name == "state.json" || name == "packs" ||
                            name == "store")
                    << name;
        }
        if (!stack.empty()) {
            const Outcome all = run({"mod", "remove", "--all", path("g")});
            ASSERT_EQ(all.code, 0) << all.err;
        }
        EXPECT_EQ(archives_of("g"), original);
    }

    Game original, before, after;
    int seen_before = 0, seen_after = 0;
};

} // namespace

// mods_crash dies at step 1, 2, ... of the change until there are no more steps.
TEST_F(GameKills, AKillAtEveryStepOfTheChange) {
    for (const Operation& op : kOperations) {
        prepare(op);
        seen_before = seen_after = 0;
        int steps = 0;
        for (int n = 1; n < 100; ++n) {
            copy_game("start", "g");
            std::vector<std::string> args{std::to_string(n)};
            const auto sfxtool = args_of(op, "g");
            args.insert(args.end(), sfxtool.begin(), sfxtool.end());
            ChildProcess child(program("mods_crash"), args);
            const int code = child.wait();
            if (code != 128 + SIGKILL) {
                EXPECT_EQ(code, 0) << child.err();
                steps = n - 1;
                break;
            }
            check_after_kill(op, "at step " + std::to_string(n), n);
        }
        // begun, three archives staged, the store, the state, committed, three archives in
        // place, the state in place, the journal removed (a remove keeps no new bytes).
        EXPECT_GE(steps, 11) << op.what;
        EXPECT_GT(seen_before, 0) << op.what;
        EXPECT_GT(seen_after, 0) << op.what;
    }
}

// sfxtool itself killed at random moments: 60 kills in all, half of them anywhere in its run and
// half within the change itself (from the moment its journal is there), which is a small part of
// the run.
TEST_F(GameKills, SixtyKillsAtRandomMoments) {
    using Clock = std::chrono::steady_clock;
    using std::chrono::microseconds;
    const fs::path journal = dir / "g/.korvo-mods/journal.json";
    // Until the journal is there (or the program has ended); false when it never was.
    const auto journal_begun = [&](Clock::time_point give_up) {
        while (Clock::now() < give_up) {
            if (fs::exists(journal)) return true;
            std::this_thread::sleep_for(microseconds(100));
        }
        return false;
    };
    std::mt19937 random(34);
    for (const Operation& op : kOperations) {
        prepare(op);
        copy_game("start", "g");
        const auto start = Clock::now();
        microseconds whole{}, change{};
        {
            ChildProcess child(program("sfxtool"), args_of(op, "g"));
            const bool begun = journal_begun(start + std::chrono::seconds(20));
            const auto at = Clock::now();
            ASSERT_EQ(child.wait(), 0);
            ASSERT_TRUE(begun);
            whole = std::chrono::duration_cast<microseconds>(Clock::now() - start);
            change = std::chrono::duration_cast<microseconds>(Clock::now() - at);
        }
        seen_before = seen_after = 0;
        for (int k = 0; k < 20; ++k) {
            copy_game("start", "g");
            const bool in_change = k % 2 == 1;
            const microseconds delay(std::uniform_int_distribution<std::int64_t>(
                0, (in_change ? change : whole).count())(random));
            {
                ChildProcess child(program("sfxtool"), args_of(op, "g"));
                if (in_change) journal_begun(Clock::now() + std::chrono::seconds(20));
                std::this_thread::sleep_for(delay);
                child.kill();
                child.wait();
            }
            check_after_kill(op,
                             "after " + std::to_string(delay.count()) + " us" +
                                 (in_change ? " of the change" : " of the run"),
                             k / 2);
        }
        EXPECT_EQ(seen_before + seen_after, 20);
    }
}
