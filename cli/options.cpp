#include "cli/options.h"

namespace varnok::cli {
namespace {

std::string nonEmptyPath(std::string& path) { return path.empty() ? "the path is empty" : std::string(); }

}  // namespace

std::string choiceNames(const std::vector<std::string>& names) {
    std::string listed;
    for (std::size_t i = 0; i < names.size(); ++i)
        listed += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return listed;
}

void addInputOptions(CLI::App& command, SessionOptions& options) {
    CLI::Option* machine =
        command.add_option("--machine", options.machineFile, "Machine description (default: the built-in sample)")
            ->check(CLI::Validator(nonEmptyPath, ""));
    command.add_option("--schema", options.schemaFiles, "MOF file, repeatable (default: the built-in schema)")
        ->check(CLI::Validator(nonEmptyPath, ""));
    CLI::Option* live = command.add_flag("--live", options.live,
                                         "Read this Linux machine's tapes and disks (sysfs and SCSI generic nodes) "
                                         "instead of a machine description");
    live->excludes(machine);
    command.add_option("--sys-root", options.sysRoot, "With --live: where sysfs is (default /sys)")->needs(live);
    command.add_option("--dev-root", options.devRoot, "With --live: where the device nodes are (default /dev)")
        ->needs(live);
}

}  // namespace varnok::cli
