// The editor without a window under test: a temporary folder as the editor's current folder,
// archives of 8-bit sounds with their index files in it, and an Editor answered by scripted
// prompts, playing into a recording output.
#pragma once

#include "ArchiveSession.h"
#include "Editor.h"
#include "Folder.h"
#include "Index.h"
#include "Path.h"
#include "RecordingOutput.h"
#include "ScriptedPrompts.h"
#include "fixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace coretest {

using fixtures::Bytes;

// Runs the event loop until `done` holds, at most `ms`.
inline bool waitUntil(const std::function<bool()>& done, int ms = 30'000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

inline std::vector<Bytes> sounds(std::size_t n, std::size_t big = 0) {
    std::vector<Bytes> out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(fixtures::samples(i == 1 && big ? big : 40 + 10 * i, std::uint32_t(i + 1)));
    return out;
}

// A temporary folder, with archives and their index files in it; the process's current folder
// is left alone.
class InFolder : public ::testing::Test {
  public:
    std::string path(const std::string& name) const { return sfx::join_path(root, name); }
    void archive(const std::string& name, const std::vector<Bytes>& s,
                 const std::string& index = "door slam\nbell\nwind\nrain\n") {
        fixtures::write_file(path(name), fixtures::packed_archive(s, 1, 8000, 8));
        fixtures::write_file(path(sfx::IndexFileName(name)), Bytes(index.begin(), index.end()));
    }
    Bytes bytes(const std::string& name) const { return fixtures::read_file(path(name)); }

    fixtures::TempDir tmp;
    // The folder as the editor names it once it is in it.
    std::string root = sfx::from_path(std::filesystem::canonical(sfx::to_path(tmp.path())));
};

class EditorTest : public InFolder {
  protected:
    FolderRow row(const std::string& name) const { return {QString::fromStdString(name), name}; }
    // Replaces sound `l` by a short wave, through the dialog's commands, answered Yes.
    void replace(int l, std::uint32_t seed) {
        const std::string wave = path("new" + std::to_string(seed) + ".wav");
        fixtures::write_file(wave,
                             fixtures::canonical_wave(fixtures::samples(20, seed), 1, 8000, 8));
        prompts.files.push_back(QString::fromStdString(wave));
        prompts.answers.push_back(true);
        editor.replace().Replace(l, l);
        ASSERT_TRUE(editor.replace().bValidReplace());
        ASSERT_TRUE(waitUntil([&] { return editor.replace().view().buttons; }));
        editor.replace().ReplaceConfirmed();
        ASSERT_TRUE(
            waitUntil([&] { return !editor.writing() && !editor.replace().bValidReplace(); }));
    }
    void undo() {
        prompts.answers.push_back(true);
        editor.undo().Undo();
        ASSERT_TRUE(waitUntil([&] { return !editor.writing(); }));
    }

    ScriptedPrompts prompts;
    RecordingOutput output;
    Editor editor{prompts, output, root};
};

} // namespace coretest
