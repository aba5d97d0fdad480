#!/usr/bin/env bash
# The plugin exports its entry points and the record's operations under the
# host's names, and leaves the host's tag source to the host process.
set -eu
plugin=$1
defined=$(nm -D --defined-only "$plugin" | c++filt)
undefined=$(nm -D --undefined-only "$plugin" | c++filt)
status=0
expect() { # list, kind, symbol
    if ! grep -qF -- " $3" <<<"$1"; then
        echo "not $2: $3"
        status=1
    fi
}
for symbol in qt_plugin_instance qt_plugin_query_verification_data \
    'MediaFile::MediaFile(QString const&)' 'MediaFile::~MediaFile()' \
    'MediaFile::path() const' 'MediaFile::title() const' 'MediaFile::fileName() const' \
    'MediaFile::length() const' 'MediaFile::year() const' 'MediaFile::isSelected() const' \
    'MediaFile::setSelected(bool)' 'MediaFile::isCurrent()' 'MediaFile::setCurrent(bool)' \
    'MediaFile::flag() const' 'MediaFile::setFlag(MediaFile::FLAGS)' \
    'MediaFile::changeTitle(QString const&)' 'MediaFile::readMetadata()' \
    'MediaFile::updateTags()' 'MediaFile::updateTags(FileTag const*)'; do
    expect "$defined" exported "$symbol"
done
for symbol in 'Decoder::createTag(QString const&)' 'FileTag::FileTag(FileTag const&)' \
    'FileTag::~FileTag()' 'FileTag::isEmpty() const' 'FileTag::title() const' \
    'FileTag::artist() const' 'FileTag::album() const' 'FileTag::genre() const' \
    'FileTag::year() const' 'FileTag::track() const' 'FileTag::length() const'; do
    expect "$undefined" "left to the host" "$symbol"
done
# A GNU unique symbol would keep the library from ever being unloaded.
if nm -D "$plugin" | grep -E ' u '; then
    echo "the plugin has unique symbols: it could never be unloaded"
    status=1
fi
if grep -E "(FileTag|Decoder)::" <<<"$defined"; then
    echo "the plugin defines part of the host's tag source"
    status=1
fi
exit $status
