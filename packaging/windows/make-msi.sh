#!/usr/bin/env bash
# Builds the installer from the configured WiX source (cmake/windows.cmake
# configures it and runs this in the build directory).
#
#   packaging/windows/make-msi.sh VERSION WXS OUTPUT
#
# wixl writes the package; msibuild then adds what wixl cannot write: the
# Environment row of the PathEntry feature (the install folder appended to
# the system PATH, and taken out again when the feature is removed), the two
# actions that apply it, the main feature's refusal to be left out, and the
# file versions of the modules, which carry the same version in their
# version resources.
set -euo pipefail
if [ $# -ne 3 ]; then
    echo "usage: $0 VERSION WXS OUTPUT" >&2
    exit 2
fi
version=$1 wxs=$2 output=$3
built="$output.part"
rm -f "$built"
wixl --arch x64 -D Version="$version" -o "$built" "$wxs"
queries=(
    'CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE,
     `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)'
    # = set on install, - remove on uninstall, * the system environment; [~] the value there was.
    "INSERT INTO \`Environment\` (\`Environment\`, \`Name\`, \`Value\`, \`Component_\`)
     VALUES ('PathEntry', '=-*PATH', '[~];[INSTALLDIR]', 'PathEntry')"
    "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('RemoveEnvironmentStrings', 3300)"
    "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('WriteEnvironmentStrings', 5200)"
)
# The main feature cannot be deselected in the installer's dialog
# (msidbFeatureAttributesUIDisallowAbsent; wixl drops Absent="disallow").
queries+=("UPDATE \`Feature\` SET \`Attributes\` = 16 WHERE \`Feature\` = 'Collector'")
for module in varnok.exe varnokcollector.dll hlxcore.dll; do
    queries+=("UPDATE \`File\` SET \`Version\` = '$version.0' WHERE \`File\` = '$module'")
done
arguments=()
for query in "${queries[@]}"; do
    arguments+=(-q "$query")
done
msibuild "$built" "${arguments[@]}"
mv "$built" "$output"
