/*
 * Lists, searches and reads files, and turns the results into JSON. The operations take a path as
 * text, go through the platform layer for disk access and return a result or an error text;
 * search_files alone has no error and returns what it found. list_directory, file_info and
 * search_files build their entries with make_entry, which also makes names and paths valid UTF-8.
 * The to_json overloads are the last step and work only on the finished structs.
 */
#include "system/file_tools.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "core/base64.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "platform/file_manager.hpp"
#include "platform/file_system.hpp"

namespace tarvik::system {

namespace {

using platform::EntryKind;

bool ends_with_separator(std::string_view path) {
    return !path.empty() && platform::kPathSeparators.find(path.back()) != std::string_view::npos;
}

// Adds a separator only where one is needed: "/home" and "a" give "/home/a", "/" and "a" give
// "/a", and an empty parent gives the name alone.
std::string join(std::string_view parent, std::string_view name) {
    std::string path;
    path.reserve(parent.size() + 1 + name.size());
    path.append(parent);
    if (!path.empty() && !ends_with_separator(path)) {
        path.push_back(platform::kPathSeparator);
    }
    path.append(name);
    return path;
}

// Failed metadata does not drop the entry; size and modified just keep their defaults. A kind that
// is neither directory nor file leaves both flags false. The stored path is the text form, so for
// a name that is not valid UTF-8 it can differ from the bytes on disk.
FileEntry make_entry(std::string_view name, std::string path, EntryKind kind,
                     const std::expected<platform::EntryMetadata, std::string>& meta) {
    FileEntry entry;
    entry.name = core::to_valid_utf8(name);
    entry.path = core::to_valid_utf8(path);
    entry.is_dir = kind == EntryKind::Directory;
    entry.is_file = kind == EntryKind::File;
    if (meta) {
        entry.size = meta->size;
        entry.modified = meta->modified_ms;
    }
    return entry;
}

// The final name component; trailing slashes do not count, and "/", "." or ".." have none.
std::string_view final_component(std::string_view path) {
    // Stopping at one character keeps "/" from becoming an empty path. "/a/b//" is cut to "/a/b"
    // and yields "b".
    while (path.size() > 1 && ends_with_separator(path)) {
        path.remove_suffix(1);
    }
    const auto slash = path.find_last_of(platform::kPathSeparators);
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") {
        return {};
    }
    return last;
}

char ascii_lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Matches a name against the lower-cased needle. Names that are plain ASCII (nearly all of them) are
// lower-cased into a stack buffer; only the others go through full Unicode lower-casing.
class NameMatcher {
  public:
    explicit NameMatcher(std::string needle) : needle_(std::move(needle)) {}

    bool matches(std::string_view name) {
        if (needle_.empty()) {
            return true;
        }
        // The length shortcut holds only for ASCII, where lower-casing keeps the byte count.
        // Unicode lower-casing can change it, so a shorter name of that kind still has to be
        // compared in full.
        if (name.size() < needle_.size() && is_ascii(name)) {
            return false;
        }
        // An ASCII name longer than the buffer takes the general path below, so the buffer size
        // limits speed, not which names can match.
        if (name.size() <= buffer_.size() && is_ascii(name)) {
            for (std::size_t i = 0; i < name.size(); ++i) {
                buffer_[i] = ascii_lower(name[i]);
            }
            return std::string_view(buffer_.data(), name.size()).find(needle_) != std::string_view::npos;
        }
        return core::to_lower(core::to_valid_utf8(name)).find(needle_) != std::string::npos;
    }

  private:
    static bool is_ascii(std::string_view text) noexcept {
        return std::all_of(text.begin(), text.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    }

    std::string needle_;
    std::array<char, 256> buffer_{};
};

// The division rounds down, so 2.9 MiB is printed as 2.
std::string too_large(std::uint64_t size) {
    return "Файл слишком большой: " + std::to_string(size / (1024 * 1024)) + " МБ (лимит " +
           std::to_string(kTextFileLimit / (1024 * 1024)) + " МБ)";
}

std::string_view image_mime(std::string_view path) {
    // The type comes from the name alone, not from the content: "photo.JPG" gives "jpg" and so
    // image/jpeg. The last dot is sought in the whole path, so "/a.b/c" gives "b/c", which matches
    // no entry and falls to the generic type, as does a path without a dot.
    const auto dot = path.rfind('.');
    const std::string ext =
        core::to_lower(dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1));
    static const std::pair<std::string_view, std::string_view> kTypes[] = {
        {"png", "image/png"},   {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},  {"gif", "image/gif"},
        {"webp", "image/webp"}, {"bmp", "image/bmp"},  {"svg", "image/svg+xml"}};
    for (const auto& [known, mime] : kTypes) {
        if (ext == known) {
            return mime;
        }
    }
    return "application/octet-stream";
}

}  // namespace

bool is_skipped_folder(std::string_view name) noexcept {
    static constexpr std::string_view kSkipped[] = {
        "node_modules", ".git",  "target", "$RECYCLE.BIN", "System Volume Information",
        ".gradle",      ".idea", ".vscode"};
    // The whole name must match, ignoring ASCII case: "Target" is skipped, "targets" is not.
    return std::any_of(std::begin(kSkipped), std::end(kSkipped),
                       [name](std::string_view skipped) { return ascii_iequals(name, skipped); });
}

std::optional<std::string> utf8_error(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t width = 0;
        // The range allowed for the second byte, narrowed for four lead bytes below. After E0 and
        // F0 a higher minimum rules out overlong forms, after ED a lower maximum rules out the
        // surrogates U+D800 to U+DFFF, and after F4 it rules out values above U+10FFFF. Later
        // bytes use the plain range 80 to BF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            width = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            width = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            width = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        const auto invalid = [i](std::size_t length) {
            return "invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " +
                   std::to_string(i);
        };
        // Reached by bytes that cannot start a sequence: a stray continuation byte 80 to BF, C0,
        // C1, and F5 upwards.
        if (width == 0) {
            return invalid(1);
        }
        // How many bytes after the lead continue the sequence correctly.
        std::size_t good = 1;
        // For E2 82 41 the loop accepts 82, then refuses 41 with good at 2, so the error names a
        // sequence of 2 bytes. If the text ends after E2 82, the loop runs out of input instead
        // and the sequence is reported as incomplete.
        for (; good < width && i + good < bytes.size(); ++good) {
            const auto c = static_cast<unsigned char>(bytes[i + good]);
            const bool ok = good == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
            if (!ok) {
                return invalid(good);
            }
        }
        if (good < width) {
            return "incomplete utf-8 byte sequence from index " + std::to_string(i);
        }
        i += width;
    }
    return std::nullopt;
}

std::expected<DirectoryListing, std::string> list_directory(std::string_view path) {
    auto reader = platform::DirectoryReader::open(path);
    if (!reader) {
        return std::unexpected("read_dir(" + core::to_valid_utf8(path) + "): " + reader.error());
    }
    DirectoryListing listing;
    std::vector<FileEntry> folders;
    std::vector<FileEntry> others;
    std::size_t kept = 0;
    // The loop runs to the end even when the limit is reached, so that total covers the whole
    // folder. The limit applies before sorting: the entries kept are the first ones the reader
    // returns, not the first by name.
    while (const auto entry = reader->next()) {
        ++listing.total;
        if (kept >= kListLimit) {
            continue;  // counted, not kept
        }
        ++kept;
        FileEntry file =
            make_entry(entry->name, join(path, entry->name), entry->kind, reader->metadata(entry->name));
        (file.is_dir ? folders : others).push_back(std::move(file));
    }
    // Lower-cases each name once, sorts those keys with their indices, then moves the entries into
    // that order. Each index occurs once, so no entry is moved from twice. The sort is stable:
    // names that differ only in case keep the reader's order.
    const auto sort_group = [](std::vector<FileEntry>& group) {
        std::vector<std::pair<std::string, std::size_t>> keys;
        keys.reserve(group.size());
        for (std::size_t i = 0; i < group.size(); ++i) {
            keys.emplace_back(core::to_lower(group[i].name), i);
        }
        std::stable_sort(keys.begin(), keys.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<FileEntry> sorted;
        sorted.reserve(group.size());
        for (const auto& key : keys) {
            sorted.push_back(std::move(group[key.second]));
        }
        group = std::move(sorted);
    };
    sort_group(folders);
    sort_group(others);
    listing.entries = std::move(folders);
    std::move(others.begin(), others.end(), std::back_inserter(listing.entries));
    // A folder of exactly the limit counts as truncated: the page cannot tell it from a bigger one.
    listing.truncated = kept < listing.total || kept == kListLimit;
    return listing;
}

std::expected<FileEntry, std::string> file_info(std::string_view path) {
    auto meta = platform::path_metadata(path, true);
    if (!meta) {
        return std::unexpected("metadata(" + core::to_valid_utf8(path) + "): " + meta.error());
    }
    const std::string_view name = final_component(path);
    // A path without a final component, such as "/", is shown under its full text.
    return make_entry(name.empty() ? path : name, std::string(path), meta->kind, meta);
}

std::expected<TextFile, std::string> read_text_file(std::string_view path) {
    const std::string shown = core::to_valid_utf8(path);
    const auto meta = platform::path_metadata(path, true);
    if (!meta) {
        return std::unexpected("metadata(" + shown + "): " + meta.error());
    }
    // Refuses a large file before any of its content is read.
    if (meta->size > kTextFileLimit) {
        return std::unexpected(too_large(meta->size));
    }
    auto bytes = platform::read_file_prefix(path, kTextFileLimit);
    if (!bytes) {
        return std::unexpected("read(" + shown + "): " + bytes.error());
    }
    // A file that grew since its size was read, or a device without end, is refused like a large file.
    if (bytes->size() > kTextFileLimit) {
        return std::unexpected(too_large(bytes->size()));
    }
    // A file shorter than the probe is examined whole, and the message gives the number of bytes
    // really looked at.
    const std::size_t examined = std::min(bytes->size(), kBinaryProbeBytes);
    if (std::memchr(bytes->data(), '\0', examined) != nullptr) {
        return std::unexpected("Файл похож на бинарный (NUL-байты в первых " + std::to_string(examined) +
                               " Б)");
    }
    if (auto error = utf8_error(*bytes)) {
        return std::unexpected("Не UTF-8: " + *error);
    }
    // The size is the one from the metadata, taken before the read, so it can differ from the
    // content's length if the file changed in between.
    return TextFile{shown, std::move(*bytes), meta->size};
}

SearchResult search_files(std::string_view root, std::string_view query,
                          std::optional<std::uint32_t> max_results) {
    const std::size_t limit = std::min(max_results.value_or(kDefaultSearchHits), kMaxSearchHits);
    SearchResult result;
    // A limit of zero and a root that cannot be opened both give an empty result that is not
    // marked truncated.
    if (limit == 0) {
        return result;
    }
    auto opened = platform::DirectoryReader::open(root);
    if (!opened) {
        return result;
    }
    NameMatcher matcher(core::to_lower(query));

    // The walk keeps its own stack of open folders instead of recursing, and one path buffer that grows
    // and shrinks with it. Pre-order: an entry is judged before the walk descends into it.
    struct Frame {
        platform::DirectoryReader reader;
        // Length of the shared path buffer while it names this frame's folder; cutting the buffer
        // to it restores that folder's path.
        std::size_t path_length;
        int depth;
    };
    std::vector<Frame> stack;
    // Depths run from 0 to kSearchDepth, so the stack holds at most this many frames and does not
    // reallocate while the walk runs.
    stack.reserve(kSearchDepth + 1);
    std::string path(root);
    stack.push_back({std::move(*opened), path.size(), 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        const auto entry = top.reader.next();
        if (!entry) {
            stack.pop_back();
            continue;
        }
        // Tested after another entry has been read, so truncated means that the walk met something
        // more once the hits were full, whether or not it would have matched.
        if (result.hits.size() >= limit) {
            result.truncated = true;
            break;
        }
        const bool is_dir = entry->kind == EntryKind::Directory;
        // Such a folder is neither reported nor entered; a file of the same name is still matched.
        if (is_dir && is_skipped_folder(entry->name)) {
            continue;
        }
        // Undoes what a finished subfolder appended. With the root "/r" the length is 2; after a
        // walk through "/r/sub" the buffer is cut back from 6 to 2 before the next entry of "/r"
        // is joined.
        path.resize(top.path_length);
        if (matcher.matches(entry->name)) {
            result.hits.push_back(make_entry(entry->name, join(path, entry->name), entry->kind,
                                             top.reader.metadata(entry->name)));
        }
        if (is_dir && top.depth < kSearchDepth && result.hits.size() < limit) {
            // A folder that cannot be opened is passed over without an error, and the walk goes on
            // with its siblings.
            auto child = top.reader.open_child(entry->name);
            if (child) {
                const int depth = top.depth + 1;
                if (!path.empty() && !ends_with_separator(path)) {
                    path.push_back(platform::kPathSeparator);
                }
                path.append(entry->name);
                stack.push_back({std::move(*child), path.size(), depth});
            }
        }
    }
    return result;
}

std::expected<void, std::string> open_in_explorer(std::string_view path) {
    const auto meta = platform::path_metadata(path, true);
    if (!meta) {
        return std::unexpected("Путь не существует: " + core::to_valid_utf8(path));
    }
    auto shown = platform::show_in_file_manager(path, meta->kind == EntryKind::File);
    if (!shown) {
        return std::unexpected("explorer: " + shown.error());
    }
    return {};
}

std::expected<std::string, std::string> read_image_data_url(std::string_view path) {
    const std::string shown = core::to_valid_utf8(path);
    auto bytes = platform::read_file_prefix(path, kImageLimit);
    if (!bytes) {
        return std::unexpected("read(" + shown + "): " + bytes.error());
    }
    // No metadata is read here, so this is the only size check. It can fire only because the read
    // above may return more than kImageLimit bytes.
    if (bytes->size() > kImageLimit) {
        return std::unexpected("Файл слишком большой: больше " + std::to_string(kImageLimit / (1024 * 1024)) +
                               " МБ");
    }
    return "data:" + std::string(image_mime(path)) + ";base64," + core::base64_encode(*bytes);
}

core::Json to_json(const FileEntry& entry) {
    core::Json json = core::Json::object();
    json["name"] = entry.name;
    json["path"] = entry.path;
    json["is_dir"] = entry.is_dir;
    json["is_file"] = entry.is_file;
    json["size"] = entry.size;
    // An unknown time is written as null, so the key is present either way.
    json["modified"] = entry.modified ? core::Json(*entry.modified) : core::Json(nullptr);
    return json;
}

namespace {
core::Json entries_json(const std::vector<FileEntry>& entries) {
    core::Json array = core::Json::array();
    for (const FileEntry& entry : entries) {
        array.push_back(to_json(entry));
    }
    return array;
}
}  // namespace

core::Json to_json(const DirectoryListing& listing) {
    core::Json json = core::Json::object();
    json["entries"] = entries_json(listing.entries);
    json["truncated"] = listing.truncated;
    json["total"] = listing.total;
    return json;
}

core::Json to_json(const TextFile& file) {
    core::Json json = core::Json::object();
    json["path"] = file.path;
    json["content"] = file.content;
    json["size"] = file.size;
    // Constant because read_text_file refuses a file over the limit instead of cutting it short.
    json["truncated"] = false;
    return json;
}

core::Json to_json(const SearchResult& result) {
    core::Json json = core::Json::object();
    json["hits"] = entries_json(result.hits);
    json["truncated"] = result.truncated;
    return json;
}

}  // namespace tarvik::system
