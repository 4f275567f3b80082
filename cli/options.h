// Options that several subcommands of the varnok command take, added one way
// so that each behaves as the help and the README describe it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/session.h"

namespace varnok::cli {

// "a, b or c", for help texts and messages.
std::string choiceNames(const std::vector<std::string>& names);

// The names closest to word (case aside, by edit distance): the nearest, at
// most three of them; none when no name is near enough to be a slip.
std::vector<std::string> nearestNames(const std::string& word, const std::vector<std::string>& names);

// ": did you mean A or B?" for the nearest names, or nothing.
std::string suggestion(const std::string& word, const std::vector<std::string>& names);

// An option that takes one of a few names. Only the names listed are
// accepted, exactly as written; anything else is refused with a message
// that says which ones there are.
template <typename T>
CLI::Option* addChoice(CLI::App& command, const std::string& name, T& target,
                       const std::vector<std::pair<std::string, T> >& choices, const std::string& description) {
    std::vector<std::string> names;
    for (const auto& choice : choices)
        names.push_back(choice.first);
    const std::string listed = choiceNames(names);
    CLI::Option* option = command.add_option_function<std::string>(
        name,
        [&target, choices, name, listed](const std::string& value) {
            for (const auto& [text, choice] : choices)
                if (value == text) {
                    target = choice;
                    return;
                }
            throw CLI::ValidationError(name, "\"" + value + "\" is not one of " + listed);
        },
        description);
    option->type_name("NAME");
    return option;
}

// --machine FILE and --schema FILE... (an empty path is refused), and --live
// with --sys-root and --dev-root; --live and --machine exclude each other.
void addInputOptions(CLI::App& command, SessionOptions& options);

}  // namespace varnok::cli
