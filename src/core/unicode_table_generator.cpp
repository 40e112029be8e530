// Writes the C++ source of the Unicode tables (unicode_table_data.hpp) from the ICU it is linked with. It
// runs on the build machine, so a Windows build carries the same Unicode data as the Linux build.
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/uversion.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

namespace {

constexpr UChar32 last_code_point = 0x10FFFF;

// Surrogates are halves of UTF-16 pairs with no UTF-8 form. write_tables has to skip them, since
// lower_of would come back empty for one and end the run.
bool is_surrogate(UChar32 cp) {
    return cp >= 0xD800 && cp <= 0xDFFF;
}

std::string hex(UChar32 cp) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(cp));
    return text;
}

// Collapses a yes/no property into its longest runs. The scan goes upwards, so the ranges come out
// sorted and apart, which the binary search in unicode_tables relies on. White space at U+0009 to
// U+000D, for example, becomes the single entry {0x0009, 0x000D}.
void write_ranges(std::ostream& out, const std::string& name, const std::function<bool(UChar32)>& has) {
    out << "constexpr Range " << name << "_ranges[] = {\n";
    for (UChar32 cp = 0; cp <= last_code_point; ++cp) {
        if (!has(cp)) {
            continue;
        }
        UChar32 last = cp;
        // The bound is tested first, so the property is not asked about a value past the last code
        // point.
        while (last < last_code_point && has(last + 1)) {
            ++last;
        }
        out << "    {" << hex(cp) << ", " << hex(last) << "},\n";
        // The loop's own increment then moves past the run.
        cp = last;
    }
    out << "};\n";
}

// ICU calls do nothing once status holds a failure, so an earlier error also ends up here as an
// empty string. The callers pass at most eight UTF-16 units, which need no more than 24 bytes.
std::string to_utf8(const UChar* text, int32_t length, UErrorCode& status) {
    char utf8[32];
    int32_t utf8_length = 0;
    u_strToUTF8(utf8, sizeof utf8, &utf8_length, text, length, &status);
    return U_SUCCESS(status) ? std::string(utf8, static_cast<std::size_t>(utf8_length)) : std::string();
}

struct Mapping {
    std::string original;
    std::string lowered;  // empty when ICU fails
};

// The code point and its full lower-case mapping without context, both in UTF-8.
Mapping lower_of(UChar32 cp) {
    // Two units hold any code point: one below U+10000, a surrogate pair from there on.
    UChar source[2];
    int32_t source_length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF32(source, 2, &source_length, &cp, 1, &status);
    UChar lowered[8];
    // ICU sees the code point without neighbours, so capital sigma maps to the ordinary small one;
    // the final form is chosen later, in unicode_tables::to_lower. A result longer than the buffer
    // sets status and so gives an empty mapping.
    const int32_t lowered_length = u_strToLower(lowered, 8, source, source_length, "", &status);
    Mapping mapping;
    mapping.original = to_utf8(source, source_length, status);
    mapping.lowered = to_utf8(lowered, lowered_length, status);
    return mapping;
}

// Octal escapes, since a hexadecimal one would swallow a following digit.
std::string literal(const std::string& bytes) {
    std::string text = "\"";
    for (const char c : bytes) {
        char escaped[8];
        // The cast keeps bytes from 0x80 up from being sign-extended into a long octal number. The
        // bytes CF 83 become \317\203.
        std::snprintf(escaped, sizeof escaped, "\\%03o", static_cast<unsigned char>(c));
        text += escaped;
    }
    return text + "\"";
}

// The array and span names written here have to match the declarations in unicode_table_data.hpp.
// On false the stream holds only part of the source and must not be used.
bool write_tables(std::ostream& out) {
    UVersionInfo version;
    u_getUnicodeVersion(version);
    char unicode_version[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(version, unicode_version);
    out << "// Generated at build time by unicode_table_generator from ICU " << U_ICU_VERSION << " (Unicode "
        << unicode_version << ").\n"
        << "#include \"core/unicode_table_data.hpp\"\n\n"
        << "namespace tarvik::core::unicode_table_data {\n\nnamespace {\n\n";
    write_ranges(out, "white_space", [](UChar32 cp) { return u_isUWhiteSpace(cp) != 0; });
    write_ranges(out, "changes_when_lowercased",
                 [](UChar32 cp) { return u_hasBinaryProperty(cp, UCHAR_CHANGES_WHEN_LOWERCASED) != 0; });
    write_ranges(out, "cased", [](UChar32 cp) { return u_hasBinaryProperty(cp, UCHAR_CASED) != 0; });
    write_ranges(out, "case_ignorable",
                 [](UChar32 cp) { return u_hasBinaryProperty(cp, UCHAR_CASE_IGNORABLE) != 0; });
    out << "constexpr LowerMapping lower_mappings[] = {\n";
    for (UChar32 cp = 0; cp <= last_code_point; ++cp) {
        if (is_surrogate(cp)) {
            continue;
        }
        const Mapping mapping = lower_of(cp);
        // Empty can only mean failure: even U+0000 yields a string of one zero byte, as lengths
        // are passed explicitly.
        if (mapping.lowered.empty()) {
            std::cerr << "ICU could not lower-case U+" << hex(cp) << "\n";
            return false;
        }
        // Only code points that change are stored; at run time a missing entry means the character
        // stays as written.
        if (mapping.lowered != mapping.original) {
            out << "    {" << hex(cp) << ", " << literal(mapping.lowered) << "},\n";
        }
    }
    out << "};\n\n}  // namespace\n\n";
    // The extern declarations in the included header give these const spans external linkage;
    // without them each would be local to the generated file.
    for (const char* name : {"white_space", "changes_when_lowercased", "cased", "case_ignorable"}) {
        out << "const std::span<const Range> " << name << "{" << name << "_ranges};\n";
    }
    out << "const std::span<const LowerMapping> lower{lower_mappings};\n\n"
        << "}  // namespace tarvik::core::unicode_table_data\n";
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: unicode_table_generator OUTPUT.cpp\n";
        return 2;
    }
    // The whole source is built in memory first, so an ICU failure leaves the output file
    // untouched.
    std::ostringstream text;
    if (!write_tables(text)) {
        return 1;
    }
    std::ofstream file(argv[1], std::ios::binary);
    file << text.str();
    return file.good() ? 0 : 1;
}
