// Running sfxtool in process, as the command line would, and reading what it printed.
#pragma once

#include "App.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

inline Outcome run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = sfxtool::run_sfxtool(args, out, err);
    return {code, out.str(), err.str()};
}

inline std::size_t lines(const std::string& text) {
    return std::count(text.begin(), text.end(), '\n');
}
