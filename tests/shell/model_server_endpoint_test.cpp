/*
 * Checks how a model server's address becomes part of the page's content policy, and where that
 * server's key is kept. An address is reduced to a bare origin by canonical_origin, kept in a file
 * by ModelServerOrigin and added to the connect-src directive by content_security_policy, so
 * whatever the first step lets through ends up inside the policy. The key test runs LlmKey over an
 * in-memory store that can be made unreachable midway, and its steps build on one another.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/assets.hpp"
#include "shell/llm_key.hpp"
#include "shell/model_server_origin.hpp"
#include "support/temp_dir.hpp"

namespace tarvik::shell {
namespace {

TEST(ModelServerOrigin, OnlyAPlainHttpOriginPassesAndComesOutAsABrowserWritesIt) {
    // Each pair holds the input and its canonical form, or nullopt for a refusal. Scheme and host
    // come out in lower case, and a port that is the scheme's default disappears: 443 for https,
    // 80 for http, while 8080 stays. Ports 0 and 65536 sit just outside the accepted range.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"HTTPS://Api.OpenAI.com", "https://api.openai.com"},
        {"https://openrouter.ai:443", "https://openrouter.ai"},
        {"http://gpu-box.lan:80", "http://gpu-box.lan"},
        {"http://[::1]:1234", "http://[::1]:1234"},
        {"http://localhost:11434", "http://localhost:11434"},
        // Anything that could carry a second source, a keyword or a wildcard into the policy.
        {"http://a.example http://b.example", std::nullopt},
        {"http://a.example; script-src *", std::nullopt},
        {"http://*.example", std::nullopt},
        {"'unsafe-inline'", std::nullopt},
        {"*", std::nullopt},
        // Not an origin.
        {"http://host/v1", std::nullopt},
        {"http://user@host", std::nullopt},
        {"ftp://host", std::nullopt},
        {"http://", std::nullopt},
        {"http://host:0", std::nullopt},
        {"http://host:65536", std::nullopt},
        {"http://host:", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
    };
    for (const auto& [text, origin] : cases) {
        EXPECT_EQ(canonical_origin(text), origin) << text;
    }
}

TEST(ModelServerOrigin, IsKeptAcrossRunsAndForgottenWhenEmpty) {
    test::TempDir dir;
    // Nothing in the test creates the "data" folder, so the first successful set has to make it.
    const auto file = dir.path() / "data" / "model_server_origin";
    {
        ModelServerOrigin origin(file);
        EXPECT_EQ(origin.get(), std::nullopt);
        ASSERT_TRUE(origin.set("http://127.0.0.1:8080").has_value());
        // A refused value must leave the earlier one in force, which the last check of this block
        // confirms.
        const auto refused = origin.set("http://a; script-src *");
        ASSERT_FALSE(refused.has_value());
        EXPECT_NE(refused.error().find("not an http(s) origin"), std::string::npos);
        EXPECT_EQ(origin.get(), "http://127.0.0.1:8080");
    }
    // A newly built object has only the file to go on, so each of these temporaries stands for a
    // separate run.
    EXPECT_EQ(ModelServerOrigin(file).get(), "http://127.0.0.1:8080");
    ASSERT_TRUE(ModelServerOrigin(file).set("").has_value());
    EXPECT_EQ(ModelServerOrigin(file).get(), std::nullopt);

    // A file edited by hand into something else is no origin at all.
    std::ofstream(file) << "http://a.example http://b.example";
    EXPECT_EQ(ModelServerOrigin(file).get(), std::nullopt);
}

TEST(ModelServerOrigin, WidensThePolicyByThatOriginOnly) {
    const auto connect = [](const std::optional<std::string>& origin) {
        // Cuts a single directive out of the policy, from its name up to the next semicolon. If
        // the directive were last, the count would be huge and substr would simply stop at the end
        // of the text.
        const auto csp = content_security_policy(origin);
        const auto start = csp.find("connect-src ");
        return csp.substr(start, csp.find(';', start) - start);
    };
    const std::string local = "connect-src 'self' http://127.0.0.1:11434 http://localhost:11434";
    EXPECT_EQ(connect(std::nullopt), local);
    // This address is already in the fixed list and must not be listed twice.
    EXPECT_EQ(connect("http://localhost:11434"), local);
    EXPECT_EQ(connect("https://api.openai.com"), local + " https://api.openai.com");
    EXPECT_TRUE(is_local_ollama("http://127.0.0.1:11434"));
    EXPECT_FALSE(is_local_ollama("http://127.0.0.1:8080"));
}

// A store whose answers the test sets: the secret service's availability is what varies here.
class ScriptedStore final : public platform::SecretStore {
  public:
    bool available = true;
    std::optional<std::string> value;

    std::expected<std::optional<std::string>, std::string> read() override {
        if (!available) {
            return std::unexpected("secret service: not provided by any .service files");
        }
        // An empty store is a success holding nullopt, unlike an unreachable one, which is an
        // error.
        return value;
    }
    std::expected<void, std::string> write(const std::string& v) override {
        if (!available) {
            return std::unexpected("secret service: not provided by any .service files");
        }
        value = v;
        return {};
    }
    std::expected<void, std::string> remove() override {
        if (!available) {
            return std::unexpected("secret service: not provided by any .service files");
        }
        value.reset();
        return {};
    }
};

TEST(LlmKey, GoesToTheStoreOrWithoutOneLivesForThisRunOnly) {
    ScriptedStore store;
    LlmKey key(store);
    EXPECT_EQ(key.get(), core::Json::parse(R"({"key":"","stored":true})"));
    EXPECT_EQ(key.set("sk-1"), core::Json::parse(R"({"key":"sk-1","stored":true})"));
    EXPECT_EQ(store.value, "sk-1");
    EXPECT_EQ(key.get(), core::Json::parse(R"({"key":"sk-1","stored":true})"));

    // The store still holds sk-1 here, so the answer sk-2 can only come from the copy in memory.
    store.available = false;
    EXPECT_EQ(key.set("sk-2"), core::Json::parse(R"({"key":"sk-2","stored":false})"));
    EXPECT_EQ(key.get(), core::Json::parse(R"({"key":"sk-2","stored":false})"));

    // Once the store answers again a new key goes there and the run's copy is dropped.
    store.available = true;
    EXPECT_EQ(key.set("sk-3")["stored"], true);
    EXPECT_EQ(store.value, "sk-3");
    // An empty key removes the entry instead of storing an empty text.
    EXPECT_EQ(key.set(""), core::Json::parse(R"({"key":"","stored":true})"));
    EXPECT_EQ(store.value, std::nullopt);
}

}  // namespace
}  // namespace tarvik::shell
