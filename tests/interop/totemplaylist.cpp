// SPDX-License-Identifier: MIT
// Reads and writes playlists with GNOME's playlist parser, for the interop
// test to compare with the plugins. Fields go through the standard streams
// each ended by a NUL byte, so that any name the file system holds passes.
//
//   totemplaylist read PLAYLIST
//       prints "<entry>\0<title>\0" for each entry the parser reports, the
//       entry as the local path of a file: URI, any other URI as it stands
//   totemplaylist write m3u|pls|xspf PLAYLIST
//       saves "<entry>\0<title>\0" pairs read from standard input, an
//       absolute path given as its file: URI, anything else as it stands
#include <totem-pl-parser.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// An owned GLib string.
struct OwnedText
{
    explicit OwnedText(char *text)
        : text(text)
    {}
    ~OwnedText() { g_free(text); }
    OwnedText(const OwnedText &) = delete;
    OwnedText &operator=(const OwnedText &) = delete;
    char *text;
};

void printField(const char *field)
{
    std::fwrite(field, 1, std::strlen(field) + 1, stdout);
}

void printEntry(TotemPlParser *, const char *uri, GHashTable *metadata, gpointer)
{
    const OwnedText path(g_filename_from_uri(uri, nullptr, nullptr));
    printField(path.text ? path.text : uri);
    const auto *title = static_cast<const char *>(g_hash_table_lookup(metadata, TOTEM_PL_PARSER_FIELD_TITLE));
    printField(title ? title : "");
}

int read(TotemPlParser *parser, const char *playlist)
{
    g_object_set(parser, "recurse", FALSE, nullptr);
    g_signal_connect(parser, "entry-parsed", G_CALLBACK(printEntry), nullptr);
    GFile *file = g_file_new_for_commandline_arg(playlist);
    const OwnedText uri(g_file_get_uri(file));
    g_object_unref(file);
    const TotemPlParserResult result = totem_pl_parser_parse(parser, uri.text, FALSE);
    if (result != TOTEM_PL_PARSER_RESULT_SUCCESS) {
        std::fprintf(stderr, "totemplaylist: %s is not parsed: result %d\n", playlist, int(result));
        return 1;
    }
    return 0;
}

bool typeNamed(const std::string &name, TotemPlParserType &type)
{
    if (name == "m3u")
        type = TOTEM_PL_PARSER_M3U;
    else if (name == "pls")
        type = TOTEM_PL_PARSER_PLS;
    else if (name == "xspf")
        type = TOTEM_PL_PARSER_XSPF;
    else
        return false;
    return true;
}

int write(TotemPlParser *parser, TotemPlParserType type, const char *playlist)
{
    const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    std::vector<std::string> fields;
    for (std::string::size_type start = 0; start < input.size();) {
        const std::string::size_type end = input.find('\0', start);
        if (end == std::string::npos)
            break;
        fields.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    if (fields.size() % 2 != 0) {
        std::fprintf(stderr, "totemplaylist: the entries come in pairs, each field ended by a NUL byte\n");
        return 2;
    }
    TotemPlPlaylist *entries = totem_pl_playlist_new();
    for (std::vector<std::string>::size_type index = 0; index < fields.size(); index += 2) {
        const std::string &entry = fields[index];
        const OwnedText uri(!entry.empty() && entry[0] == '/'
                ? g_filename_to_uri(entry.c_str(), nullptr, nullptr)
                : g_strdup(entry.c_str()));
        TotemPlPlaylistIter iter;
        totem_pl_playlist_append(entries, &iter);
        totem_pl_playlist_set(entries, &iter, TOTEM_PL_PARSER_FIELD_URI, uri.text,
            TOTEM_PL_PARSER_FIELD_TITLE, fields[index + 1].c_str(), nullptr);
    }
    GFile *file = g_file_new_for_commandline_arg(playlist);
    GError *error = nullptr;
    const gboolean saved = totem_pl_parser_save(parser, entries, file, "Interop", type, &error);
    g_object_unref(file);
    g_object_unref(entries);
    if (!saved) {
        std::fprintf(stderr, "totemplaylist: %s is not saved: %s\n", playlist, error->message);
        g_error_free(error);
        return 1;
    }
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: totemplaylist read PLAYLIST | totemplaylist write m3u|pls|xspf PLAYLIST\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3)
        return usage();
    const std::string command = argv[1];
    TotemPlParser *parser = totem_pl_parser_new();
    int status = 2;
    TotemPlParserType type;
    if (command == "read" && argc == 3)
        status = read(parser, argv[2]);
    else if (command == "write" && argc == 4 && typeNamed(argv[2], type))
        status = write(parser, type, argv[3]);
    else
        status = usage();
    g_object_unref(parser);
    return status;
}
