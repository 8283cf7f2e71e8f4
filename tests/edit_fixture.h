// Edits of a new sound written as in a sentence: Edit().trim(0.1, 0.5).fadeIn(0.01).
#pragma once

#include "SoundEdit.h"

#include <optional>

// Each setter changes the held edit and returns the same object, so calls chain in any order; the
// conversion at the end hands over a copy.
struct Edit {
    sfx::SoundEdit e;
    // Leaving out the end clears it, so the sound is kept to its last frame.
    Edit& trim(double start, std::optional<double> end = std::nullopt) {
        e.trim_start = start;
        e.trim_end = end;
        return *this;
    }
    Edit& fadeIn(double s) {
        e.fade_in = s;
        return *this;
    }
    Edit& fadeOut(double s) {
        e.fade_out = s;
        return *this;
    }
    Edit& gain(double db) {
        e.gain_db = db;
        return *this;
    }
    Edit& fit() {
        e.fit = true;
        return *this;
    }
    operator sfx::SoundEdit() const { return e; }
};
