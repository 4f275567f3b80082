// Options that several subcommands of the varnok command take, added one way
// so that each behaves as the help and the README describe it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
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

// One of the names an option takes, and what it stands for.
template <typename T>
struct Choice {
    const char* name;
    T value;
};

// The value named text, if choices has it (exactly as written).
template <typename T, std::size_t N>
bool choose(std::string_view text, const Choice<T> (&choices)[N], T& target) {
    for (const Choice<T>& choice : choices)
        if (text == choice.name) {
            target = choice.value;
            return true;
        }
    return false;
}

// An option that takes one of a few names. Only the names listed are
// accepted, exactly as written; anything else is refused with a message
// that says which ones there are.
template <typename T, std::size_t N>
CLI::Option* addChoice(CLI::App& command, const std::string& name, T& target, const Choice<T> (&choices)[N],
                       const std::string& description) {
    std::vector<std::string> names;
    for (const Choice<T>& choice : choices)
        names.push_back(choice.name);
    const std::string listed = choiceNames(names);
    CLI::Option* option = command.add_option_function<std::string>(
        name,
        [&target, &choices, name, listed](const std::string& value) {
            if (!choose(value, choices, target))
                throw CLI::ValidationError(name, "\"" + value + "\" is not one of " + listed);
        },
        description);
    option->type_name("NAME");
    return option;
}

// --machine FILE and --schema FILE... (an empty path is refused), and --live
// with --sys-root and --dev-root; --live and --machine exclude each other.
// capture, which reads only this machine, has no --machine.
enum class MachineOption { Offered, Left };
void addInputOptions(CLI::App& command, SessionOptions& options, MachineOption machine = MachineOption::Offered);

}  // namespace varnok::cli
