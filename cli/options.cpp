#include "cli/options.h"

namespace varnok::cli {
namespace {

std::string nonEmptyPath(std::string& path) { return path.empty() ? "the path is empty" : std::string(); }

// The Windows build reads the drives of the machine it runs on: there the
// options that choose another machine are left out of the help, and a
// command line that gives one is refused with one line (cli/windows/session.cpp).
CLI::Option* linuxOnly(CLI::Option* option) {
#ifdef _WIN32
    option->group("");
#endif
    return option;
}

}  // namespace

std::string choiceNames(const std::vector<std::string>& names) {
    std::string listed;
    for (std::size_t i = 0; i < names.size(); ++i)
        listed += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return listed;
}

void addInputOptions(CLI::App& command, SessionOptions& options) {
    CLI::Option* machine = linuxOnly(
        command.add_option("--machine", options.machineFile, "Machine description (default: the built-in sample)")
            ->check(CLI::Validator(nonEmptyPath, "")));
    command.add_option("--schema", options.schemaFiles, "MOF file, repeatable (default: the built-in schema)")
        ->check(CLI::Validator(nonEmptyPath, ""));
    CLI::Option* live = linuxOnly(command.add_flag("--live", options.live,
                                                   "Read this Linux machine's tapes and disks (sysfs and SCSI generic "
                                                   "nodes) instead of a machine description"));
    live->excludes(machine);
    linuxOnly(command.add_option("--sys-root", options.sysRoot, "With --live: where sysfs is (default /sys)"))
        ->needs(live);
    linuxOnly(command.add_option("--dev-root", options.devRoot, "With --live: where the device nodes are (default /dev)"))
        ->needs(live);
}

}  // namespace varnok::cli
