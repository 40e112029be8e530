/*
 * Checks how embedded web files are looked up, unpacked and labelled, and what the page's security
 * policy permits. The tests build their own small asset table from Brotli data made by compress,
 * so they don't depend on the real embedded files.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/assets.hpp"

namespace tarvik::shell {
namespace {

// Brotli uses size both ways: it goes in as the buffer's capacity and comes back as the number of
// bytes written, to which the buffer is then cut. The check is an EXPECT because a fatal ASSERT
// can't be used in a function that returns a value.
std::vector<unsigned char> compress(const std::string& raw) {
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(raw.size()) + 64);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, raw.size(),
                                      reinterpret_cast<const std::uint8_t*>(raw.data()), &size, out.data()));
    out.resize(size);
    return out;
}

TEST(Assets, ServesDecompressedFilesWithTheirTypes) {
    const std::string page = "<!doctype html><title>Tarvik</title>";
    const std::string script = std::string(5000, 'x') + "export {}";
    const auto page_z = compress(page);
    const auto script_z = compress(script);
    // The entries point into page_z and script_z, so those buffers must outlive the table. The
    // last size is the unpacked length: script has 5009 bytes, while /broken.css claims 7.
    const EmbeddedAsset table[] = {
        {"/index.html", page_z.data(), page_z.size(), page.size()},
        {"/assets/index-3f2a.js", script_z.data(), script_z.size(), script.size()},
        {"/broken.css", script_z.data(), script_z.size(), 7},  // size mismatch: refused, not truncated
    };
    // Both "/" and the empty path stand for /index.html.
    for (const char* entry : {"/", "", "/index.html"}) {
        auto asset = load_asset(table, entry);
        ASSERT_TRUE(asset.has_value()) << entry;
        EXPECT_EQ(asset->body, page);
        EXPECT_EQ(asset->mime_type, "text/html");
    }
    auto js = load_asset(table, "/assets/index-3f2a.js");
    ASSERT_TRUE(js.has_value());
    EXPECT_EQ(js->body, script);
    EXPECT_EQ(js->mime_type, "text/javascript");
    EXPECT_FALSE(load_asset(table, "/assets/missing.js").has_value());
    // Lookup is case-sensitive.
    EXPECT_FALSE(load_asset(table, "/INDEX.HTML").has_value());
    EXPECT_FALSE(load_asset(table, "/broken.css").has_value());
}

TEST(Assets, MimeTypes) {
    // The last two have no extension: a dot in a folder name, as in /dir.v2/file, must not be
    // taken for one.
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html"},
        {"/assets/a.js", "text/javascript"},
        {"/assets/a.css", "text/css"},
        {"/icons/icon.png", "image/png"},
        {"/a.svg", "image/svg+xml"},
        {"/fonts/x.woff2", "font/woff2"},
        {"/LICENSE", "application/octet-stream"},
        {"/dir.v2/file", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) {
        EXPECT_EQ(mime_type_for(path), type) << path;
    }
}

TEST(Assets, PolicyAllowsScriptsOnlyFromTheProgramAndConnectionsOnlyToTheModelServer) {
    const std::string csp = content_security_policy(std::nullopt);
    // The closing semicolon is part of the match, so no further source can follow app: unnoticed.
    EXPECT_NE(csp.find("script-src app:;"), std::string::npos);
    EXPECT_NE(csp.find("connect-src 'self' http://127.0.0.1:11434 http://localhost:11434;"),
              std::string::npos);
    EXPECT_NE(csp.find("frame-src 'none'"), std::string::npos);
}

}  // namespace
}  // namespace tarvik::shell
