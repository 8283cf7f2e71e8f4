// Feeds arbitrary text to the readers of a game folder's mod state: state.json and journal.json.
// Either is read and checked, or refused with sfx::Error; one that is read writes back to text
// that reads the same. The state is what the next command trusts to give the originals back, and
// the journal what it follows to complete a change: a damaged one must be refused, never half
// taken.
#include "Error.h"
#include "Journal.h"
#include "State.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const sfx::ModState state = sfx::parse_state(text, "state.json");
        std::string written;
        sfx::write_state(state, [&](std::string_view piece) { written += piece; });
        if (!(sfx::parse_state(written, "state.json") == state)) __builtin_trap();
    } catch (const sfx::Error&) {
    }
    try {
        const sfx::Journal journal = sfx::parse_journal(text, "journal.json");
        if (!(sfx::parse_journal(sfx::journal_json(journal), "journal.json") == journal))
            __builtin_trap();
    } catch (const sfx::Error&) {
    }
    return 0;
}
