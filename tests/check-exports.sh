#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The plugin's dynamic symbols, compared line by line with the host's
# interface: it defines exactly its entry points and the record's operations
# under the host's names (const-ness and parameter types included), and it
# leaves exactly the host's tag source to the host process.
#
# Usage: check-exports.sh PLUGIN QT_MAJOR_VERSION
set -eu
plugin=$1
qt_major=$2
status=0

# The metadata entry point moc writes for Q_PLUGIN_METADATA.
if [ "$qt_major" -ge 6 ]; then
    metadata=qt_plugin_query_metadata_v2
else
    metadata=qt_plugin_query_metadata
fi

# Demangled names, one a line, sorted with repeats kept: the constructor and
# the destructor each appear twice, as the complete and the base object
# variant that callers of either kind link against, so that a variant gone
# or added shows as a line gone or added.
compare() { # what, expected, actual
    if ! diff_output=$(diff <(printf '%s\n' "$2") <(printf '%s\n' "$3")); then
        echo "$1 differ from the host's interface (< expected, > built):"
        printf '%s\n' "$diff_output"
        status=1
    fi
}
symbols() { # nm options...
    nm -D --format=posix "$@" "$plugin" | cut -d' ' -f1
}

expected_defined=$(sort <<EXPORTS
$metadata
qt_plugin_instance
qt_plugin_query_verification_data
MediaFile::MediaFile(QString const&)
MediaFile::MediaFile(QString const&)
MediaFile::~MediaFile()
MediaFile::~MediaFile()
MediaFile::path() const
MediaFile::title() const
MediaFile::fileName() const
MediaFile::length() const
MediaFile::year() const
MediaFile::isSelected() const
MediaFile::setSelected(bool)
MediaFile::isCurrent()
MediaFile::setCurrent(bool)
MediaFile::flag() const
MediaFile::setFlag(MediaFile::FLAGS)
MediaFile::changeTitle(QString const&)
MediaFile::readMetadata()
MediaFile::updateTags()
MediaFile::updateTags(FileTag const*)
EXPORTS
)
defined=$(symbols --defined-only | c++filt | sort)
# UndefinedBehaviorSanitizer's checks of dynamic types make the plugin export
# the type information of the Qt classes it checks against.
if nm -D --undefined-only "$plugin" | grep -qF __ubsan_vptr_type_cache; then
    defined=$(grep -vE '^typeinfo (name )?for Q[A-Za-z]*$' <<<"$defined")
fi
compare "the defined symbols" "$expected_defined" "$defined"

# Of the undefined symbols, those of the host's own classes: Qt's and the C++
# runtime's follow their versions.
expected_host=$(sort <<HOST
Decoder::createTag(QString const&)
FileTag::FileTag(FileTag const&)
FileTag::~FileTag()
FileTag::isEmpty() const
FileTag::title() const
FileTag::artist() const
FileTag::album() const
FileTag::genre() const
FileTag::year() const
FileTag::track() const
FileTag::length() const
HOST
)
compare "the host symbols left undefined" "$expected_host" \
    "$(symbols --undefined-only | c++filt | grep -E '^(FileTag|Decoder|MediaFile|PlaylistFormat)\b' | sort)"

# A GNU unique symbol would keep the library from ever being unloaded.
if nm -D "$plugin" | grep -E ' u '; then
    echo "the plugin has unique symbols: it could never be unloaded"
    status=1
fi
exit $status
