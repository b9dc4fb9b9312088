// The shared ground of both providers: the wire form of bodies, the mapping of answers to
// errors, key scrubbing, the transport's failures and the model-list reader.
#include <cstdlib>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_server.hpp"
#include "glyfo_ai/keychain.hpp"
#include "glyfo_ai/provider.hpp"
#include "glyfo/build_settings.hpp"

namespace glyfo_ai::test {
namespace {

using namespace std::chrono_literals;
using provider::AskError;
using provider::Json;
using provider::ProviderId;
using Kind = provider::AskError::Kind;
using ::testing::HasSubstr;
using ::testing::Not;

// Each occurrence of the key becomes "the key", then the result is cut to 200 characters.
TEST(Without, ReplacesTheKeyAndCutsByCharacters) {
  struct Case {
    const char* name;
    std::string text;
    std::string key;
    std::string expected;
  };
  // 250 "ä" of two bytes each: 500 bytes.
  const std::string umlauts_250 = [] {
    std::string s;
    for (int i = 0; i < 250; ++i) s += "ä";
    return s;
  }();
  // The first 400 bytes are 200 whole "ä", the expected result of cutting at 200 characters.
  const std::string umlauts_200 = umlauts_250.substr(0, 400);
  // "aaaaa" with key "aa" matches at 0 and 2, leaving the last "a". In the cut-after case 195 "y"
  // plus "the key" make 202 characters, cut to 200: "the k".
  const Case cases[] = {
      {"empty key replaces nothing", "a key here", "", "a key here"},
      {"every occurrence", "sk-1 and sk-1", "sk-1", "the key and the key"},
      {"left to right without overlap", "aaaaa", "aa", "the keythe keya"},
      {"case-sensitive", "SK-TEST-123456", "sk-test-123456", "SK-TEST-123456"},
      {"cut to 200", std::string(300, 'x'), "k", std::string(200, 'x')},
      {"cut counts characters, not bytes", umlauts_250, "k", umlauts_200},
      {"cut after replacing", std::string(195, 'y') + "sk-test-123456", "sk-test-123456",
       std::string(195, 'y') + "the k"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(provider::without(c.text, c.key), c.expected) << c.name;
  }
}

TEST(AskErrorMessage, EachVariantNamesTheProvider) {
  struct Case {
    AskError error;
    ProviderId provider;
    const char* expected;
  };
  const Case cases[] = {
      {{Kind::NoKey}, ProviderId::anthropic, "No API key for Anthropic."},
      {{Kind::BadKey}, ProviderId::vek, "Vek refused the API key."},
      {{Kind::BadModel}, ProviderId::anthropic, "Anthropic does not know this model."},
      {{Kind::Limited}, ProviderId::vek, "Vek is not taking requests right now."},
      {{Kind::Offline}, ProviderId::anthropic, "Anthropic could not be reached."},
      {{Kind::Declined}, ProviderId::anthropic, "Anthropic declined to answer."},
      {AskError::other("no reason given"), ProviderId::vek, "Vek: no reason given"},
  };
  // Other puts its reason after the provider name and a colon; every other kind has a fixed
  // sentence.
  for (const auto& c : cases) EXPECT_EQ(c.error.message(c.provider), c.expected);
  // The position of the kind is the position of the Problem kind the shell shows.
  EXPECT_EQ(static_cast<int>(Kind::NoKey), 0);
  // Kinds 0 to 6 are pinned here, NoKey first and Other last; reordering the enum breaks this
  // test.
  EXPECT_EQ(static_cast<int>(Kind::Other), 6);
}

TEST(WireText, PrettyPrintedWithSortedKeysAndMinimalEscapes) {
  // Keys sort by bytes: "Upper" comes first because capitals sort before lowercase, and "emoji10"
  // precedes "emoji2" because '1' is below '2'. Indentation is two spaces per level.
  Json body = Json::object();
  body["zeta"] = Json::array({1, "two"});
  body["emoji2"] = Json::object();
  body["emoji10"] = Json::array();
  // Non-ASCII text, "/" and DEL stay unescaped.
  body["emoji1"] = "ä 😀 / \x7f";
  body["Upper"] = std::string("q\" b\\ \b\t\n\f\r \x01\x1f\0", 15);
  // nullptr becomes JSON null, and the inner object's keys are sorted too.
  body["none of these"] = Json{{"b", true}, {"a", nullptr}};
  const std::string expected =
      "{\n"
      "  \"Upper\": \"q\\\" b\\\\ \\b\\t\\n\\f\\r \\u0001\\u001f\\u0000\",\n"
      "  \"emoji1\": \"ä 😀 / \x7f\",\n"
      "  \"emoji10\": [],\n"
      "  \"emoji2\": {},\n"
      "  \"none of these\": {\n"
      "    \"a\": null,\n"
      "    \"b\": true\n"
      "  },\n"
      "  \"zeta\": [\n"
      "    1,\n"
      "    \"two\"\n"
      "  ]\n"
      "}";
  EXPECT_EQ(provider::wire_text(body), expected);
}

TEST(ModelNames, KeepsStringItemsInArrayOrder) {
  // Only array items that are objects with a string under the field are kept, in array order.
  const Json answer = Json::parse(R"({"data": [
      {"id": "claude-a"}, {"name": "only a name"}, {"id": 7}, "loose", {"id": "claude-b"}]})");
  EXPECT_EQ(provider::model_names(answer, "data", "id"),
            (std::vector<std::string>{"claude-a", "claude-b"}));
  // A missing array, a non-array value or null JSON give an empty list rather than an error;
  // duplicate names are both kept.
  EXPECT_TRUE(provider::model_names(answer, "models", "name").empty());
  EXPECT_TRUE(provider::model_names(Json::parse(R"({"data": {"id": "x"}})"), "data", "id").empty());
  EXPECT_TRUE(provider::model_names(nullptr, "data", "id").empty());
  EXPECT_EQ(provider::model_names(Json::parse(R"({"models":[{"name":"v"},{"name":"v"}]})"),
                                  "models", "name"),
            (std::vector<std::string>{"v", "v"}));
}

// Every status class of the mapping, answered by a real server and read through send().
TEST(Finish, MapsStatusesAndReasonsFromARealServer) {
  struct Case {
    const char* name;
    ProviderId provider;
    int status;
    std::string body;
    AskError expected;
    // For the nullptr case only the count of one line is checked, since that line holds the
    // 300-character reason.
    const char* log_line;  // nullptr: nothing logged
  };
  // 250 + 7 + 43 = 300 characters; cut to 200 the reason is only "r"s, no longer mentions a model,
  // and so is Other rather than BadModel.
  const std::string long_reason = std::string(250, 'r') + " model " + std::string(43, 'r');
  // A reason comes from error.message, a string error, message or detail; fields of the wrong type
  // are passed over, and without any the reason is "no reason given". 404 is BadModel and 529
  // Limited whatever the body; a 500 only when its reason mentions a model.
  const Case cases[] = {
      {"401", ProviderId::anthropic, 401, R"({"error":{"message":"invalid x-api-key"}})",
       {Kind::BadKey}, "WARN Anthropic: status 401: invalid x-api-key"},
      {"403", ProviderId::vek, 403, "", {Kind::BadKey}, "WARN Vek: status 403: no reason given"},
      {"404 whatever the body", ProviderId::anthropic, 404, R"({"message":"gone"})",
       {Kind::BadModel}, "WARN Anthropic: status 404: gone"},
      {"429", ProviderId::vek, 429, R"({"detail":"slow down"})", {Kind::Limited},
       "WARN Vek: status 429: slow down"},
      {"529 whatever the body", ProviderId::anthropic, 529,
       R"({"error":{"message":"unknown model"}})", {Kind::Limited},
       "WARN Anthropic: status 529: unknown model"},
      {"500 mentioning a model", ProviderId::anthropic, 500,
       R"({"error":{"type":"x","message":"Model overloaded"}})", {Kind::BadModel},
       "WARN Anthropic: status 500: Model overloaded"},
      {"402 empty body", ProviderId::vek, 402, "", AskError::other("no reason given"),
       "WARN Vek: status 402: no reason given"},
      {"error as a string", ProviderId::vek, 400, R"({"error":"quota spent"})",
       AskError::other("quota spent"), "WARN Vek: status 400: quota spent"},
      {"wrong types are skipped", ProviderId::vek, 400,
       R"({"error":{"message":5},"message":["x"],"detail":"see detail"})",
       AskError::other("see detail"), "WARN Vek: status 400: see detail"},
      {"top-level message", ProviderId::anthropic, 503, R"({"message":"down for a bit"})",
       AskError::other("down for a bit"), "WARN Anthropic: status 503: down for a bit"},
      {"non-JSON error body", ProviderId::anthropic, 502, "<html>bad gateway</html>",
       AskError::other("no reason given"), "WARN Anthropic: status 502: no reason given"},
      {"3xx is not followed", ProviderId::vek, 302, R"({"message":"moved"})",
       AskError::other("moved"), "WARN Vek: status 302: moved"},
      {"304", ProviderId::vek, 304, "", AskError::other("no reason given"),
       "WARN Vek: status 304: no reason given"},
      {"reason quoting the key", ProviderId::anthropic, 400,
       R"({"error":{"message":"key sk-test-123456 is not valid"}})",
       AskError::other("key the key is not valid"),
       "WARN Anthropic: status 400: key the key is not valid"},
      {"300 characters cut before the model test", ProviderId::vek, 400,
       R"({"message":")" + long_reason + R"("})", AskError::other(std::string(200, 'r')),
       nullptr},
  };
  for (const auto& c : cases) {
    FakeServer server([&](const Seen&) { return Reply{c.status, c.body}; });
    TransportScope scope(server.base());
    LogCapture log;
    // send posts the body with the given key through the scoped transport and maps the answer.
    const auto result = provider::send(c.provider, test_key, Json{{"model", "m"}});
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.expected) << c.name;
    if (c.log_line != nullptr) {
      EXPECT_EQ(log.lines(), std::vector<std::string>{c.log_line}) << c.name;
    } else {
      EXPECT_EQ(log.lines().size(), 1U) << c.name;
    }
    EXPECT_THAT(log.joined(), Not(HasSubstr(test_key))) << c.name;
    // The key is scrubbed from the user-facing message as well as from the log.
    EXPECT_THAT(result.error().message(c.provider), Not(HasSubstr(test_key))) << c.name;
  }
}

TEST(Finish, SuccessBodiesBecomeJsonAndLogNothing) {
  // Only a complete JSON document counts; trailing text makes the whole body null, which is still
  // a success.
  const std::pair<std::string, Json> cases[] = {
      {R"({"ok":[1,2]})", Json{{"ok", {1, 2}}}},
      {"not json at all", nullptr},
      {"", nullptr},
      {R"({"ok":1} trailing)", nullptr},
  };
  for (const auto& [body, expected] : cases) {
    FakeServer server([&](const Seen&) { return Reply{200, body}; });
    TransportScope scope(server.base());
    LogCapture log;
    const auto result = provider::send(ProviderId::vek, test_key, Json::object());
    ASSERT_TRUE(result.has_value()) << body;
    EXPECT_EQ(*result, expected) << body;
    // A success logs nothing at all.
    EXPECT_TRUE(log.lines().empty()) << body;
  }
}

// What a hostile or broken server can send: bodies nested far too deep for the recursive
// parts of the JSON library (copy, compare, write out) count as no JSON, and bodies past the
// cap end the exchange; neither may bring the program down.
TEST(Finish, HostileBodiesNeverCrash) {
  // Builds depth opening brackets, the inner text, then as many closing brackets.
  const auto nested = [](std::size_t depth, std::string_view inner) {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
  };
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::expected<Json, AskError> expected;
    const char* logged;  // a substring of the one log line, or "" for none
  };
  // 100 arrays around 1, the same value nested(100, "1") must parse into normally.
  Json moderate = 1;
  for (int i = 0; i < 100; ++i) moderate = Json::array({moderate});
  // 100000 levels read as null, even inside usage of a 200; in a 500 the reason search finds
  // nothing. The cap is 4 << 20 = 4194304 bytes, and one byte more ends the exchange as Offline.
  const Case cases[] = {
      {"moderately deep", 200, nested(100, "1"), moderate, ""},
      {"deep array", 200, nested(100000, ""), Json(nullptr), ""},
      {"deep usage", 200, R"({"usage":{"input_tokens":)" + nested(100000, "7") + "}}",
       Json(nullptr), ""},
      {"deep reason", 500, R"({"error":{"message":"x","more":)" + nested(100000, "") + "}}",
       std::unexpected(AskError::other("no reason given")), "WARN Vek: status 500: no reason"},
      {"larger than the cap", 200, std::string((std::size_t{4} << 20) + 1, ' '),
       std::unexpected(AskError{Kind::Offline}),
       "WARN Vek: request failed: the answer is larger than 4 MiB"},
  };
  for (const auto& c : cases) {
    FakeServer server([&](const Seen&) { return Reply{c.status, c.body}; });
    TransportScope scope(server.base());
    LogCapture log;
    const auto result = provider::send(ProviderId::vek, test_key, Json::object());
    EXPECT_EQ(result, c.expected) << c.name;
    // An empty logged string means no log line is expected.
    if (*c.logged == '\0') {
      EXPECT_TRUE(log.lines().empty()) << c.name;
    } else {
      EXPECT_THAT(log.joined(), HasSubstr(c.logged)) << c.name;
    }
  }
}

TEST(Finish, TransportFailuresAreOfflineWithTheKeyScrubbed) {
  LogCapture log;
  // Outcome's error side carries the transport's text; finish maps any such failure to Offline and
  // logs the text with the key replaced.
  const provider::Outcome failed = std::unexpected(std::string("proxy said sk-test-123456"));
  const auto result = provider::finish(ProviderId::anthropic, test_key, failed);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), AskError{Kind::Offline});
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"WARN Anthropic: request failed: proxy said the key"});
}

TEST(Send, NoListenerIsOffline) {
  // closed_base gives an address where nothing listens, so the connection fails.
  TransportScope scope(closed_base());
  LogCapture log;
  const auto result = provider::send(ProviderId::vek, test_key, Json::object());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), AskError{Kind::Offline});
  ASSERT_EQ(log.lines().size(), 1U);
  EXPECT_THAT(log.lines()[0], HasSubstr("WARN Vek: request failed: "));
  EXPECT_THAT(log.joined(), Not(HasSubstr(test_key)));
}

TEST(Send, AnswerSlowerThanTheTimeOutIsOffline) {
  FakeServer server([](const Seen&) { return Reply{200, "{}", 1500ms}; });
  // The 300 ms timeout ends the exchange well before the server's 1500 ms delay.
  TransportScope scope(server.base(), 300ms);
  LogCapture log;
  const auto result = provider::send(ProviderId::anthropic, test_key, Json::object());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), AskError{Kind::Offline});
  // curl's own words show that the time-out ended the exchange, not the late answer.
  EXPECT_THAT(log.joined(), HasSubstr("WARN Anthropic: request failed: Timeout was reached"));
}

// The exact bytes of a request, headers in their order, from a bare socket server.
TEST(Send, RequestBytesOnTheWire) {
  struct Case {
    ProviderId provider;
    const char* request_line;
    std::vector<std::string> key_headers;
  };
  const Case cases[] = {
      {ProviderId::anthropic, "POST /v1/messages HTTP/1.1",
       {"x-api-key: sk-test-123456", "anthropic-version: 2026-10-21"}},
      {ProviderId::vek, "POST /v1/quorvalen HTTP/1.1", {"authorization: Bearer sk-test-123456"}},
  };
  for (const auto& c : cases) {
    RawServer server(200, R"({"ok":true})");
    TransportScope scope(server.base());
    Json body = Json::object();
    body["model"] = "m";
    body["max_tokens"] = 2048;
    const auto result = provider::send(c.provider, test_key, body);
    ASSERT_TRUE(result.has_value());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    const std::string& raw = requests[0];
    // The head ends at the first blank line; the rest is the body as wire_text writes it.
    const auto head_end = raw.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos);
    // This body is 40 bytes, matching the Content-Length checked below.
    EXPECT_EQ(raw.substr(head_end + 4), "{\n  \"max_tokens\": 2048,\n  \"model\": \"m\"\n}");

    std::vector<std::string> lines;
    std::string_view head = std::string_view(raw).substr(0, head_end);
    // at <= size also takes the last line, which has no CRLF after it: find returns npos there and
    // min clamps it to the end.
    for (std::size_t at = 0; at <= head.size();) {
      const auto end = std::min(head.find("\r\n", at), head.size());
      lines.emplace_back(head.substr(at, end - at));
      at = end + 2;
    }
    EXPECT_EQ(lines.front(), c.request_line);
    // Our headers stand in the table's order, then the content type.
    std::vector<std::string> ours;
    // Only the lines of the four header names are kept, in lower case as sent; Host,
    // Content-Length and the like stay out of the order check.
    for (const auto& line : lines) {
      if (line.starts_with("x-api-key") || line.starts_with("anthropic-version") ||
          line.starts_with("authorization") || line.starts_with("content-type")) {
        ours.push_back(line);
      }
    }
    auto expected = c.key_headers;
    expected.emplace_back("content-type: application/json; charset=utf-8");
    EXPECT_EQ(ours, expected);
    EXPECT_THAT(lines, ::testing::Contains("Content-Length: 40"));
    // No Expect header, so the body follows the head without waiting for a 100 Continue.
    EXPECT_THAT(lines, Not(::testing::Contains(::testing::StartsWith("Expect"))));
  }
}

TEST(TransportSettings, BuiltInUsesHttpsOnTheConfiguredHosts) {
  ::unsetenv("GLYFO_TEST_CA_FILE");
  const auto plain = provider::Transport::built_in();
  EXPECT_EQ(plain.anthropic_base, "https://api.anthropic.com");
  EXPECT_EQ(plain.vek_base, "https://api.vek.ai");
  // The built-in timeout is 20 seconds.
  EXPECT_EQ(plain.timeout, std::chrono::seconds(20));
  EXPECT_EQ(plain.extra_ca_file, "");
  // Only a test-hooks build trusts the extra bundle; a release build ignores the variable.
  ::setenv("GLYFO_TEST_CA_FILE", "/tmp/loopback-ca.pem", 1);
  EXPECT_EQ(provider::Transport::built_in().extra_ca_file,
            glyfo::build::test_hooks ? "/tmp/loopback-ca.pem" : "");
  ::unsetenv("GLYFO_TEST_CA_FILE");
  // Outside any TransportScope, transport() gives the built-in hosts.
  EXPECT_EQ(provider::transport().anthropic_base, "https://api.anthropic.com");
}

// The keyring is unreachable in this test binary (no session bus): every keyring operation
// reports its text with the error code, and the provider calls stop before sending anything.
TEST(KeyringUnavailable, EveryOperationFailsWithItsText) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/glyfo-no-bus", 1);
  FakeServer server([](const Seen&) { return Reply{200, "{}"}; });
  TransportScope scope(server.base());
  const auto listed = provider::models(ProviderId::anthropic);
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().kind, Kind::Other);
  // The reason ends with the error code in parentheses, which may be negative.
  EXPECT_THAT(listed.error().reason, ::testing::MatchesRegex(
                                         R"(The keyring did not answer \(-?[0-9]+\)\.)"));
  EXPECT_THAT(listed.error().message(ProviderId::anthropic),
              ::testing::StartsWith("Anthropic: The keyring did not answer ("));

  const auto written = keychain::write(ProviderId::vek, test_key);
  ASSERT_FALSE(written.has_value());
  EXPECT_THAT(written.error(),
              ::testing::MatchesRegex(R"(The keyring did not take the key \(-?[0-9]+\)\.)"));
  const auto removed = keychain::remove(ProviderId::vek);
  ASSERT_FALSE(removed.has_value());
  EXPECT_THAT(removed.error(),
              ::testing::MatchesRegex(R"(The keyring did not remove the key \(-?[0-9]+\)\.)"));

  provider::Settings settings;
  settings.provider = ProviderId::vek;
  const auto suggested = provider::suggest(settings, "party time");
  ASSERT_FALSE(suggested.has_value());
  EXPECT_EQ(suggested.error().kind, Kind::Other);
  // The keyring failure stops suggest before any request reaches the server.
  EXPECT_TRUE(server.seen().empty());
}

TEST(Suggest, NoProviderOrNoQuestionAsksNobody) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/glyfo-no-bus", 1);
  FakeServer server([](const Seen&) { return Reply{200, "{}"}; });
  TransportScope scope(server.base());
  // Default Settings name no provider, so suggest answers empty without reading any key.
  provider::Settings none;
  const auto a = provider::suggest(none, "pizza party");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(*a, provider::Suggestions{});
  // With a provider set, the question "   x  " still asks nobody.
  provider::Settings anthropic;
  anthropic.provider = ProviderId::anthropic;
  // A keyring read would fail here, so an empty answer shows that none was tried.
  const auto b = provider::suggest(anthropic, "   x  ");
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(*b, provider::Suggestions{});
  EXPECT_TRUE(server.seen().empty());
}

}  // namespace
}  // namespace glyfo_ai::test
