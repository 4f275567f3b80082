#include "cli/options.h"

#include <algorithm>
#include <cctype>

namespace varnok::cli {
namespace {

// CLI11 takes an empty result as acceptance and other text as the error message.
std::string nonEmptyPath(std::string& path) { return path.empty() ? "the path is empty" : std::string(); }

// The Windows build reads the drives of the machine it runs on: there the
// options that choose another machine are left out of the help, and a
// command line that gives one is refused with one line (cli/windows/session.cpp).
CLI::Option* linuxOnly(CLI::Option* option) {
#ifdef _WIN32
    // An empty group hides the option from the help in CLI11, but it is still parsed.
    option->group("");
#endif
    return option;
}

}  // namespace

std::vector<std::string> nearestNames(const std::string& word, const std::vector<std::string>& names) {
    auto lower = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    const std::string a = lower(word);
    // Levenshtein distance, one row at a time.
    auto distance = [&a](const std::string& b) {
        std::vector<std::size_t> row(b.size() + 1);
        for (std::size_t j = 0; j <= b.size(); ++j)
            row[j] = j;
        for (std::size_t i = 1; i <= a.size(); ++i) {
            // row[j] still holds the distance for one character less of a. diagonal keeps the old
            // value of the column to the left, which the inner loop has overwritten by the time
            // the next column needs it.
            std::size_t diagonal = row[0];
            row[0] = i;
            for (std::size_t j = 1; j <= b.size(); ++j) {
                const std::size_t above = row[j];
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
                diagonal = above;
            }
        }
        return row[b.size()];
    };
    // The allowance grows with the word: 7 characters allow 2 edits, 12 allow 3.
    const std::size_t limit = std::max<std::size_t>(2, a.size() / 4);
    std::vector<std::pair<std::size_t, std::string> > near;
    for (const std::string& name : names) {
        // The distance is at least the difference in length: no table needed.
        if ((name.size() > a.size() ? name.size() - a.size() : a.size() - name.size()) > limit)
            continue;
        if (const std::size_t d = distance(lower(name)); d <= limit)
            near.emplace_back(d, name);
    }
    std::stable_sort(near.begin(), near.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::string> nearest;
    // Keeps only the names tied for the smallest distance, three at most: distances 1, 1, 2 give
    // two names. The stable sort leaves ties in the order of names.
    for (std::size_t i = 0; i < near.size() && i < 3 && near[i].first == near[0].first; ++i)
        nearest.push_back(near[i].second);
    return nearest;
}

std::string suggestion(const std::string& word, const std::vector<std::string>& names) {
    const std::vector<std::string> nearest = nearestNames(word, names);
    return nearest.empty() ? std::string() : ": did you mean " + choiceNames(nearest) + "?";
}

// Gives "a", "a or b" or "a, b or c", and an empty text for no names.
std::string choiceNames(const std::vector<std::string>& names) {
    std::string listed;
    for (std::size_t i = 0; i < names.size(); ++i)
        listed += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return listed;
}

void addInputOptions(CLI::App& command, SessionOptions& options, MachineOption offered) {
    CLI::Option* machine =
        offered == MachineOption::Offered
            ? linuxOnly(command.add_option("--machine", options.machineFile,
                                           "Machine description (default: the built-in sample)")
                            ->check(CLI::Validator(nonEmptyPath, "")))
            : nullptr;
    command.add_option("--schema", options.schemaFiles, "MOF file, repeatable (default: the built-in schema)")
        ->check(CLI::Validator(nonEmptyPath, ""));
    CLI::Option* live = linuxOnly(command.add_flag("--live", options.live,
                                                   "Read this Linux machine's tapes and disks (sysfs and SCSI generic "
                                                   "nodes) instead of a machine description"));
    if (machine)
        live->excludes(machine);
    linuxOnly(command.add_option("--sys-root", options.sysRoot, "With --live: where sysfs is (default /sys)"))
        ->needs(live);
    linuxOnly(command.add_option("--dev-root", options.devRoot, "With --live: where the device nodes are (default /dev)"))
        ->needs(live);
}

}  // namespace varnok::cli
