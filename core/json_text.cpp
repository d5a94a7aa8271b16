/*
 * Writes JSON values as text, indented on the outer levels and compact below, and measures the
 * nesting of a text without parsing it. append_indented() walks the containers and leaves scalars,
 * keys and deep or empty containers to append_compact(). write_json_indented() builds the top
 * level itself, so that one large member can be written by its caller while its neighbours still
 * go through append_indented(). Strings that need no escaping bypass the library.
 */
#include "core/json_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vireon::core {
namespace {

using Json = nlohmann::json;

// The library's default error handler throws on invalid UTF-8; the replacing one lets a value with
// a damaged string still be written.
void append_compact(std::string& out, const Json& value) {
    out += value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

void append_indented(std::string& out, const Json& value, int level) {
    const bool container = value.is_object() || value.is_array();
    // Empty containers take the compact path too, so they come out as {} or [] rather than as
    // brackets on two lines.
    if (!container || value.empty() || level >= kIndentedLevels) {
        append_compact(out, value);
        return;
    }
    // At level 1 the members get four blanks and the closing bracket two, which lines it up with
    // the line that opened the container.
    const std::string inner(static_cast<std::size_t>(2 * (level + 1)), ' ');
    out += value.is_object() ? "{\n" : "[\n";
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ",\n";
        first = false;
        out += inner;
        if (value.is_object()) {
            append_compact(out, Json(it.key()));
            out += ": ";
        }
        append_indented(out, it.value(), level + 1);
    }
    out += '\n';
    out.append(static_cast<std::size_t>(2 * level), ' ');
    out += value.is_object() ? '}' : ']';
}

// Printable ASCII without quotes or backslashes: the library writes it as it is.
bool needs_no_escape(std::string_view text) {
    // Bytes of 0x80 and above fail one of the two bounds whether char is signed or not, so UTF-8
    // text beyond ASCII goes to the library, which checks it.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\'; });
}

} // namespace

bool json_nests_deeper_than(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // Stops at the first bracket too deep, without reading the rest. With a limit of 2,
            // [[1]] passes and [[[ is refused at its third bracket.
            if (++depth > limit) return true;
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

std::string dump_json_indented(const Json& value) {
    std::string out;
    append_indented(out, value, 0);
    return out;
}

void append_json_string(std::string& out, std::string_view text) {
    if (!needs_no_escape(text)) {
        append_compact(out, Json(std::string(text)));
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

void write_json_string(TextSink& out, std::string_view text) {
    if (!needs_no_escape(text)) {
        std::string escaped;
        append_compact(escaped, Json(std::string(text)));
        out.append(escaped);
        return;
    }
    out.append("\"");
    out.append(text);
    out.append("\"");
}

bool write_json_indented(TextSink& out, const Json& object, const SplicedMember& spliced,
                         std::string_view ending) {
    // The members before the spliced one each end in ",\n", those after it
    // each begin with one: the layout append_indented gives one level down.
    std::string before = "{\n";
    std::string after;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == spliced.key) continue;
        // This comparison must agree with the byte order in which the library's default object
        // sorts its keys. With members a and c and the spliced key b, a goes to the first part
        // with a comma after it, and c to the second with a comma before it. No comma is left over
        // when either part has no members.
        const bool earlier = it.key() < spliced.key;
        std::string& part = earlier ? before : after;
        if (!earlier) part += ",\n";
        part += "  ";
        append_compact(part, Json(it.key()));
        part += ": ";
        // Level 1, because these values sit inside the top-level object whose braces are written
        // by hand here.
        append_indented(part, it.value(), 1);
        if (earlier) part += ",\n";
    }
    before += "  ";
    append_json_string(before, spliced.key);
    before += ": ";
    after += "\n}";
    after += ending;
    out.expect(before.size() + spliced.size + after.size());
    out.append(before);
    // The first part has already been handed over by now, so after a false the caller must discard
    // what the sink received.
    if (!spliced.write(out)) return false;
    out.append(after);
    return true;
}

std::string dump_json_indented(const Json& object, const SplicedMember& spliced) {
    std::string text;
    StringSink sink(text);
    write_json_indented(sink, object, spliced);
    return text;
}

} // namespace vireon::core
